// The test plug-in's entry points and its allocation operators: object allocation goes to the
// framework's main heap, as in every plug-in.
#include <cstdio>
#include <cstring>

#include "PluginCheck.h"
#include "hux/PluginAllocation.h"

namespace {
// Links PluginCheck objects into one list as they are constructed; the start entry then runs their
// bodies in that order and returns how many families failed. RunAll points a check at its result
// slot and at the host's argument before calling the body, because Expect and Input work through
// those two pointers. Both list ends are constant-initialized, so they are null before a load-time
// constructor appends to them.
PluginCheck* s_first = nullptr;
PluginCheck* s_last = nullptr;
}  // namespace

PluginCheck::PluginCheck(const char* family, Body body) : m_family(family), m_body(body), m_next(nullptr) {
    // Kept in registration order, so that the report reads like the sources.
    (s_last ? s_last->m_next : s_first) = this;
    s_last = this;
}

void PluginCheck::Expect(bool ok, const char* expression, const char* file, int line) {
    ++m_result->checks;
    // The increment sits behind the short circuit: a pass leaves failures alone, and only the
    // failure that finds it at 0 goes on to write the text.
    if (ok || m_result->failures++ > 0) return;
    const char* base = std::strrchr(file, '/');
    std::snprintf(m_result->firstFailure, sizeof m_result->firstFailure, "%s:%d: %s",
                  base ? base + 1 : file, line, expression);
}

const PluginInput* PluginCheck::Input(const char* name) const {
    for (int i = 0; i < m_argument->inputCount; ++i)
        if (std::strcmp(m_argument->inputs[i].name, name) == 0) return &m_argument->inputs[i];
    return nullptr;
}

int PluginCheck::RunAll(const PluginArgument& argument) {
    PluginReport& report = *argument.report;
    int failed = 0;
    // Results are added after the familyCount already in the report, so the host must set it up
    // beforehand; checks beyond slot 64 are not run.
    for (PluginCheck* check = s_first; check && report.familyCount < PluginReport::kMaxFamilies;
         check = check->m_next) {
        PluginFamilyResult& result = report.families[report.familyCount++];
        std::snprintf(result.family, sizeof result.family, "%s", check->m_family);
        check->m_result = &result;
        check->m_argument = &argument;
        check->m_body(*check);
        if (result.failures) ++failed;
    }
    return failed;
}

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t argSize, void* argBlock) {
    // The size comparison refuses a host built with another argument layout; -1 cannot be mistaken
    // for a count of failed families.
    if (argSize != sizeof(PluginArgument) || argBlock == nullptr) return -1;
    return PluginCheck::RunAll(*static_cast<PluginArgument*>(argBlock));
}

extern "C" __attribute__((visibility("default"))) int hux_module_stop(size_t, void*) { return 0; }
