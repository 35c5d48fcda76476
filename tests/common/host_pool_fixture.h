// Our host with the library's services handed over and one plain pool for
// the test's blocks. Teardown destroys the pool and requires the host to end
// with nothing left running.
#pragma once

#include <gtest/gtest.h>

#include "platform/services.h"
#include "host/qxhost.h"

class HostPoolTest : public ::testing::Test {
protected:
    explicit HostPoolTest(const char* pool_name) : pool_name_(pool_name) {}
    void SetUp() override {
        QxHostConfig config;
        services = qxhost_create(&config);
        eng_set_services(services);
        QxPoolAttrs attrs{};
        pool = services->qxPoolCreate(services, &attrs, nullptr, pool_name_);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        pool->qxPoolDestroy(pool);
        eng_set_services(nullptr);
        EXPECT_EQ(qxhost_destroy(services), 0);
    }
    QxServices* services = nullptr;
    QxPool* pool = nullptr;

private:
    const char* pool_name_;
};
