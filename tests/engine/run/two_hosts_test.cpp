// Two hosts in one process, each with its own instance: every instance keeps
// the host it was created on, whatever host loaded the library last, and one
// host going away leaves the other's instance working. Each host counts the
// calls into its services from threads that work for the other (the
// harness's calls, the run's workers); there must be none.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "run_harness.h"

namespace {

std::vector<double> outcome_estimates(RunHarness& h) { return h.doubles(RESULT_OUTCOME_ESTIMATES); }

TEST(TwoHosts, AnExtensionObjectCreatesItsInstancesOnItsOwnHost) {
    QxHostConfig config;
    config.cpu_count = 8;
    QxServices* first = qxhost_create(&config);
    const QxServices* before = qxhost_claim_thread(first);
    qxextent(first);
    ExtensionObject* extension = qxvela(first, nullptr);
    ASSERT_NE(extension, nullptr);
    // A second host loads the library after the first made its factory.
    QxServices* second = qxhost_create(&config);
    qxextent(second);

    InstanceParams params{};
    params.worker_threads = 2;
    InstanceHandle* handle = extension->create_instance(extension, &params, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(qxhost_counts(first).threads, 2);
    EXPECT_EQ(qxhost_counts(first).journals, 3);  // the instance's and two workers'
    EXPECT_EQ(qxhost_counts(second).threads, 0);
    EXPECT_EQ(qxhost_counts(second).pools, 0);

    EXPECT_EQ(handle->methods->destroy(&handle), 0);
    EXPECT_EQ(extension->destroy(extension), 0);
    EXPECT_EQ(qxhost_foreign_calls(second), 0);
    qxhost_claim_thread(before);
    qxextent(nullptr);
    EXPECT_EQ(qxhost_destroy(second), 0);
    EXPECT_EQ(qxhost_destroy(first), 0);
}

TEST(TwoHosts, RunsGoThroughTheInstancesHostAndOutliveTheOtherHost) {
    const RunData data = run_simulated_data(300, 7);
    auto a = std::make_unique<RunHarness>(2);
    auto b = std::make_unique<RunHarness>(2);  // the process-wide pointer now names b's host
    ASSERT_EQ(a->load(data, {}, {}), 0);
    ASSERT_EQ(b->load(data, {}, {}), 0);

    const int64_t b_pools = qxhost_counts(b->services).pools;
    const int64_t b_events = qxhost_counts(b->services).events;
    ASSERT_EQ(a->run(), 0);
    // a's work pools and everything else of its run came from a's host.
    EXPECT_EQ(qxhost_counts(b->services).pools, b_pools);
    EXPECT_EQ(qxhost_counts(b->services).events, b_events);
    EXPECT_EQ(qxhost_foreign_calls(b->services), 0);
    EXPECT_EQ(qxhost_foreign_calls(a->services), 0);
    const std::vector<double> first = outcome_estimates(*a);
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(b->run(), 0);
    EXPECT_EQ(outcome_estimates(*b), first);
    EXPECT_EQ(qxhost_foreign_calls(a->services), 0);
    // b's instance and host go; its destructor checks that its host ends
    // with nothing alive and leaves the process-wide pointer on that host.
    b.reset();
    ASSERT_EQ(a->run(), 0);
    EXPECT_EQ(outcome_estimates(*a), first);
    EXPECT_EQ(qxhost_foreign_calls(a->services), 0);
}

TEST(TwoHosts, ConcurrentSessionsRunAndEndIndependently) {
    const RunData data = run_simulated_data(400, 11);
    auto a = std::make_unique<RunHarness>(3);
    auto b = std::make_unique<RunHarness>(2);
    ASSERT_EQ(a->load(data, {}, {}), 0);
    ASSERT_EQ(b->load(data, {}, {}), 0);
    ASSERT_EQ(a->run(), 0);
    ASSERT_EQ(b->run(), 0);
    const std::vector<double> reference = outcome_estimates(*a);
    const std::vector<double> reference_b = outcome_estimates(*b);

    std::vector<std::vector<double>> from_a, from_b;
    std::thread session_a([&] {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(a->run(), 0);
            from_a.push_back(outcome_estimates(*a));
        }
    });
    std::thread session_b([&] {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(b->run(), 0);
            from_b.push_back(outcome_estimates(*b));
        }
        // b's host goes while a may still be running; its destructor finds
        // no call from a's threads.
        b.reset();
    });
    session_a.join();
    session_b.join();
    for (const auto& e : from_a) EXPECT_EQ(e, reference);
    for (const auto& e : from_b) EXPECT_EQ(e, reference_b);
    ASSERT_EQ(a->run(), 0);
    EXPECT_EQ(outcome_estimates(*a), reference);
    EXPECT_EQ(qxhost_foreign_calls(a->services), 0);
}

}  // namespace
