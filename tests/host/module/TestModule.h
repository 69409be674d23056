// What the test module records; the start argument block carries {Record*, value}.
#pragma once
#include <cstddef>

struct TestModuleRecord {
    int startValue = 0;
    size_t startSize = 0;
    const void* startBlock = nullptr;
    int stopCalls = 0;
};

struct TestModuleArgument {
    TestModuleRecord* record;
    int value;
};
