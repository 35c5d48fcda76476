// A host for one test: built fresh, and checked on teardown that nothing the
// test made is still alive.
#pragma once

#include <gtest/gtest.h>

#include "host/qxhost.h"

class HostTest : public ::testing::Test {
protected:
    void SetUp() override { services = qxhost_create(&config); }
    void TearDown() override {
        if (!services) return;  // SetUp skipped the test
        QxHostCounts c = qxhost_counts(services);
        EXPECT_EQ(c.pools, 0);
        EXPECT_EQ(c.blocks, 0);
        EXPECT_EQ(c.journals, 0);
        EXPECT_EQ(c.events, 0);
        EXPECT_EQ(c.threads, 0);
        EXPECT_EQ(c.transcoders, 0);
        EXPECT_EQ(qxhost_destroy(services), 0);
    }

    QxEvent* make_event() { return services->qxEventCreate(services, &event_attrs, 0, 0); }

    QxHostConfig config;
    QxServices* services = nullptr;
    QxEventAttrs event_attrs{};
};
