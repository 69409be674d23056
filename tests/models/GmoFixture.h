// Shared set-up of the model-library tests: the library's allocation hooks count what is
// live (every test must give everything back) and can be told to fail after n requests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "support/GmoWriter.h"
#include "models/GmoModel.h"
#include "hux/Libc.h"
#include "huxhost/kernel/DeviceWindow.h"

class GmoFixture : public ::testing::Test {
protected:
    using Bytes = GmoWriter::Bytes;

    void SetUp() override {
        DeviceWindow::EnsureMapped();
        s_live = 0;
        s_dataRequests = 0;
        s_budget = -1;
        qorGmoSetAllocator(Allocate, Release);
        qorGmoSetDataAllocator(AllocateData, Release);
    }
    void TearDown() override {
        EXPECT_EQ(s_live, 0) << "model-library blocks left alive";
        qorGmoSetAllocator(nullptr, nullptr);
    }

    // A model loaded from a file image; null when the load fails.
    static GmoModel* Load(const Bytes& file, int n = 0) {
        GmoModel* model = qorGmoModelCreate(nullptr);
        if (!qorGmoModelLoad(model, file.data(), file.size(), n)) {
            qorGmoModelRelease(model);
            return nullptr;
        }
        return model;
    }

    static void* Allocate(size_t size) {
        if (s_budget == 0) return nullptr;
        if (s_budget > 0) --s_budget;
        ++s_live;
        return qorHuxMallocAlias(size);
    }
    static void* AllocateData(size_t size) {
        ++s_dataRequests;
        return Allocate(size);
    }
    static void Release(void* block) {
        --s_live;
        qorHuxFreeAlias(block);
    }

    static inline int s_live = 0;
    static inline int s_dataRequests = 0;
    static inline int s_budget = -1;  // requests left before failures; -1 unlimited
};
