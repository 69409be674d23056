// What the test plug-in hands back to its host: the argument block of its start entry carries
// the inputs the host wrote (script images, pictures) and the report that the module fills,
// one result per family of the exported interface.
#pragma once
#include <cstddef>
#include <cstdint>

struct PluginInput {
    const char* name;
    const void* data;
    size_t size;
};

struct PluginFamilyResult {
    char family[32];
    int32_t checks;    // expectations evaluated
    int32_t failures;
    char firstFailure[256];  // "file:line: expression"
};

struct PluginReport {
    static constexpr int kMaxFamilies = 64;
    int32_t familyCount;
    PluginFamilyResult families[kMaxFamilies];
};

struct PluginArgument {
    PluginReport* report;
    const PluginInput* inputs;
    int32_t inputCount;
};
