// Worker counts, the threads' life and the release with and without stop.
#include <chrono>
#include <future>
#include <thread>

#include "engine/workers/job_dispatch.h"
#include "engine/workers/row_distribution.h"
#include "engine/workers/workers.h"
#include "worker_fixture.h"

namespace {

using WorkerThreads = WorkerTest;

TEST_F(WorkerThreads, CountFollowsRequestWithinTheProcessorCount) {
    struct Case {
        int64_t cpu;        // "host.cpucount"; < 0: absent
        int32_t requested;
        int32_t expected;
    };
    const Case cases[] = {
        {4, 2, 2}, {4, 4, 4}, {4, 0, 4}, {4, -1, 4}, {4, 9, 4}, {3, 1, 1},
        {-1, 3, 1},  // unreadable option: one processor
        {0, 2, 1},   // a processor count below one is taken as one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cpu " << c.cpu << " requested " << c.requested);
        if (c.cpu < 0) qxhost_remove_name(services, u"host.cpucount");
        else qxhost_set_int64(services, u"host.cpucount", c.cpu);
        ASSERT_NE(create(c.requested), nullptr);
        EXPECT_EQ(instance->worker_count, c.expected);
        EXPECT_EQ(instance->processor_count, c.cpu < 1 ? 1 : c.cpu);
        EXPECT_EQ(qxhost_counts(services).threads, c.expected);
        for (int32_t i = 0; i < c.expected; ++i) {
            const WorkerSlot& s = instance->workers[i];
            EXPECT_EQ(s.index, i);
            EXPECT_EQ(s.active, 1);
            EXPECT_EQ(s.start_released, 1);
            EXPECT_EQ(s.finished, 0);
            EXPECT_EQ(instance->wait_events[i], s.done_event);
            EXPECT_STREQ(qxhost_journal_name(s.journal), "ContextJnl");
        }
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
        EXPECT_EQ(qxhost_counts(services).threads, 0);
    }
}

TEST_F(WorkerThreads, StopValueEndsTheWorkerAndReleaseThenPostsNothing) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    WorkerSlot* slot = &instance->workers[1];
    // Any non-zero go value ends the routine; the host then posts the exit event.
    ASSERT_EQ(slot->go_event->qxEventPost(slot->go_event, 5), 0);
    eng_wait_all(1, &slot->exit_event);
    EXPECT_EQ(slot->finished, 1);
    // Stopping posts go once, to worker 0 only: the second post from now on
    // is made to fail, and it must still be ahead after the release.
    qxhost_fail_event_post(services, 2);
    EXPECT_EQ(eng_release_workers(instance, 1), 0);
    EXPECT_EQ(qxhost_counts(services).threads, 0);
    QxEventAttrs attrs{};
    QxEvent* probe = services->qxEventCreate(services, &attrs, 0, 0);
    EXPECT_NE(probe->qxEventPost(probe, 0), 0);
    qxhost_fail_event_post(services, 0);
    probe->qxEventDestroy(probe);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(instance->workers[i].finished, 1);
        EXPECT_EQ(instance->workers[i].start_released, 0);
        EXPECT_EQ(instance->workers[i].go_event, nullptr);
        EXPECT_EQ(instance->workers[i].journal, nullptr);
    }
}

TEST_F(WorkerThreads, DestroyStopsEveryWorkerWhenTheHostRefusesAStopPost) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    // The next post, worker 0's stop, is refused once.
    qxhost_fail_event_post(services, 1);
    std::promise<int32_t> answered;
    std::future<int32_t> answer = answered.get_future();
    std::thread destroyer([&] { answered.set_value(eng_destroy_instance(&handle)); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        destroyer.detach();
        FAIL() << "destroy waits for a worker that was never told to stop";
    }
    destroyer.join();
    EXPECT_EQ(answer.get(), 0);
    EXPECT_EQ(qxhost_counts(services).threads, 0);
    EXPECT_EQ(qxhost_running_threads(), 0);
}

// A refusal that passes within the policy's patience: destroy waits it out,
// stops every worker and reports success.
TEST_F(WorkerThreads, DestroyWaitsOutAPassingRefusalOfItsPosts) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    qxhost_refuse_event_posts(services, true);
    std::thread host([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        qxhost_refuse_event_posts(services, false);
    });
    EXPECT_EQ(eng_destroy_instance(&handle), 0);
    host.join();
    EXPECT_EQ(qxhost_counts(services).threads, 0);
    EXPECT_EQ(qxhost_running_threads(), 0);
}

// What a host would do with the workers destroy could not stop, here the
// test's part: each one that still has its thread is stopped and released
// with its events and journal, then the instance pool that holds the slots.
void release_kept_workers(Instance* kept) {
    for (int32_t i = 0; i < kept->worker_count; ++i) {
        WorkerSlot* slot = &kept->workers[i];
        if (!slot->thread) continue;
        ASSERT_EQ(slot->go_event->qxEventPost(slot->go_event, WORKER_GO_STOP), 0);
        eng_wait_all(1, &slot->exit_event);
        slot->thread->qxThreadRelease(slot->thread);
        for (QxEvent* e : {slot->done_event, slot->go_event, slot->exit_event, slot->start_event})
            e->qxEventDestroy(e);
        slot->journal->qxJournalDestroy(slot->journal);
    }
    kept->pool->qxPoolDestroy(kept->pool);
}

// A host that refuses every post past the policy's patience: destroy says
// so instead of 0, and the worker it could not stop keeps its slot, events
// and journal: the host still holds them all, the instance pool with the
// slots among them, before anything of theirs is touched. A go that comes
// after all finds them (no use after free: the AddressSanitizer run would
// say): it does nothing, and a stop ends the worker, after which the host's
// objects can go.
TEST_F(WorkerThreads, AWorkerThatCannotBeStoppedKeepsWhatItUses) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    Instance* kept = instance;
    const QxHostCounts before = qxhost_counts(services);
    qxhost_refuse_event_posts(services, true);
    EXPECT_EQ(eng_destroy_instance(&handle), qx_status(QX_FAILED));
    EXPECT_EQ(handle, nullptr);
    qxhost_refuse_event_posts(services, false);
    // Destroy tried both workers and both refused: both still wait, and so
    // does everything they use. Only the instance journal went.
    const QxHostCounts after = qxhost_counts(services);
    ASSERT_EQ(after.threads, 2);
    ASSERT_EQ(qxhost_running_threads(), 2);
    ASSERT_EQ(after.events, before.events);
    ASSERT_EQ(after.journals, before.journals - 1);
    ASSERT_EQ(after.pools, before.pools);
    for (int32_t i = 0; i < 2; ++i) {
        WorkerSlot* slot = &kept->workers[i];
        ASSERT_NE(slot->thread, nullptr);
        ASSERT_NE(slot->journal, nullptr);
        ASSERT_EQ(slot->go_event->qxEventPost(slot->go_event, WORKER_GO_RUN), 0);
        eng_wait_all(1, &slot->done_event);
        int32_t answer = -1;
        EXPECT_EQ(slot->done_event->qxEventTest(slot->done_event, &answer), 1);
        EXPECT_EQ(answer, 0);
        slot->done_event->qxEventReset(slot->done_event);
    }
    release_kept_workers(kept);
    EXPECT_EQ(qxhost_running_threads(), 0);
}

// Destroy waits out refused posts for all workers at once: while the first
// worker's stop is still being tried, the last one's is tried too, so a
// refusal that passes then lets destroy stop every worker (one after
// another, the first would have been given up by the time the last is
// tried: about a second per worker).
TEST_F(WorkerThreads, DestroyTriesTheRefusedWorkersTogether) {
    constexpr int32_t kWorkers = 3;
    qxhost_set_int64(services, u"host.cpucount", kWorkers);
    ASSERT_NE(create(kWorkers), nullptr);
    Instance* kept = instance;
    QxEvent* last_go = instance->workers[kWorkers - 1].go_event;
    qxhost_refuse_event_posts(services, true);
    std::promise<int32_t> answered;
    std::future<int32_t> answer = answered.get_future();
    std::thread destroyer([&] { answered.set_value(eng_destroy_instance(&handle)); });
    const auto destroyed = [&] { return answer.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; };
    while (qxhost_event_refusals(last_go) == 0 && !destroyed()) {
    }
    qxhost_refuse_event_posts(services, false);
    destroyer.join();
    const int32_t result = answer.get();
    EXPECT_EQ(result, 0);
    if (result != 0) release_kept_workers(kept);
    EXPECT_EQ(qxhost_counts(services).threads, 0);
    EXPECT_EQ(qxhost_running_threads(), 0);
}

TEST_F(WorkerThreads, ResetKeepsThreadsAndJournalsAndDropsTheWorkPools) {
    qxhost_set_int64(services, u"host.cpucount", 3);
    ASSERT_NE(create(3), nullptr);
    fill({{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}}, 1);
    const int64_t pools_before = qxhost_counts(services).pools;
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    EXPECT_EQ(qxhost_counts(services).pools, pools_before + 3);
    EXPECT_EQ(eng_reset_instance(handle), 0);
    EXPECT_EQ(qxhost_counts(services).pools, pools_before);
    EXPECT_EQ(qxhost_counts(services).threads, 3);
    for (int32_t i = 0; i < 3; ++i) {
        const WorkerSlot& s = instance->workers[i];
        EXPECT_EQ(s.work_pool, nullptr);
        EXPECT_EQ(s.store, nullptr);
        EXPECT_EQ(s.split, 0);
        EXPECT_EQ(s.row_buffer, nullptr);
        EXPECT_NE(s.journal, nullptr);
        EXPECT_NE(s.thread, nullptr);
    }
}

TEST_F(WorkerThreads, FailedThreadCreationFailsTheInstance) {
    qxhost_set_int64(services, u"host.cpucount", 4);
    qxhost_fail_thread_create(services, 3);
    EXPECT_EQ(create(4), nullptr);
    qxhost_fail_thread_create(services, 0);
    EXPECT_EQ(qxhost_counts(services).threads, 0);
}

}  // namespace
