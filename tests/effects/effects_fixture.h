// Our host with the library's services handed over, one pool and an
// instance handle around it: everything the direct entry and the kernels
// touch. On teardown no block may be left in the pool.
#pragma once

#include <gtest/gtest.h>

#include "engine/records/instance.h"
#include "host/qxhost.h"
#include "qxvela/exports.h"

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = qxhost_create(&config);
        qxextent(services);
        QxPoolAttrs attrs{};
        attrs.flags = QX_POOL_FLAGS_INSTANCE;
        pool = services->qxPoolCreate(services, &attrs, nullptr, "effects test pool");
        ASSERT_NE(pool, nullptr);
        instance.pool = pool;
        handle.instance = &instance;
    }
    void TearDown() override {
        EXPECT_EQ(qxhost_pool_live_blocks(pool), 0);
        pool->qxPoolDestroy(pool);
        qxextent(nullptr);
        EXPECT_EQ(qxhost_destroy(services), 0);
    }

    QxHostConfig config;
    QxServices* services = nullptr;
    QxPool* pool = nullptr;
    Instance instance{};
    InstanceHandle handle{};
};
