// Events, waits and the threads the host starts for the library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/qxhost.h"
#include "host_fixture.h"
#include "qxvela/fpmode.h"

namespace {

class EventThreadTest : public HostTest {
protected:
    QxTask* task() { return services->qxTaskCurrent(services); }
    // all becomes 1 for a wait on every event and 0 for any one; a timeout of -1 waits without
    // limit, and 0 returns at once if an event is already posted.
    int32_t wait(int32_t count, QxEvent** events, int32_t* index, bool all, int32_t timeout) {
        return task()->qxTaskWait(task(), count, events, index, all ? 1 : 0, timeout);
    }

    // Starts a routine the way the library does: start record, create, post
    // the start event.
    struct Started {
        QxThread* thread;
        QxEvent* start;
        QxEvent* exit;
    };
    // The start event is posted only when creation succeeded; on failure the thread is null but
    // both events exist, and finish destroys them anyway.
    Started start(QxThreadRoutine routine, void* arg) {
        Started s{nullptr, make_event(), make_event()};
        QxThreadStart ts{};
        ts.routine = routine;
        ts.arg = arg;
        ts.start_event = s.start;
        ts.exit_event = s.exit;
        ts.flags = QX_THREAD_FLAGS;
        s.thread = services->qxThreadCreate(services, &ts, 0, "qxvelaThread");
        if (s.thread) s.start->qxEventPost(s.start, 0);
        return s;
    }
    // The routine's return value arrives as the exit event's value; value stays -1 when no thread
    // was created.
    int32_t finish(Started& s) {
        int32_t value = -1;
        if (s.thread) {
            wait(1, &s.exit, nullptr, true, -1);
            s.exit->qxEventTest(s.exit, &value);
            s.thread->qxThreadRelease(s.thread);
        }
        s.start->qxEventDestroy(s.start);
        s.exit->qxEventDestroy(s.exit);
        return value;
    }
};

TEST_F(EventThreadTest, AnEventStaysPostedWithItsValueUntilReset) {
    QxEvent* e = make_event();
    ASSERT_NE(e, nullptr);
    int32_t value = 99;
    EXPECT_EQ(e->qxEventTest(e, &value), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(e->qxEventPost(e, -1), 0);
    EXPECT_NE(e->qxEventTest(e, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_NE(e->qxEventTest(e, &value), 0);  // testing does not clear
    EXPECT_EQ(e->qxEventReset(e), 0);
    EXPECT_EQ(e->qxEventTest(e, &value), 0);
    e->qxEventDestroy(e);
}

// Counting starts at this call: post 1 succeeds, post 2 fails and leaves the event unposted, and
// post 3 succeeds again, so the failure happens just once.
TEST_F(EventThreadTest, TheKthPostFailsAndLeavesTheEventUnposted) {
    QxEvent* e = make_event();
    qxhost_fail_event_post(services, 2);
    EXPECT_EQ(e->qxEventPost(e, 1), 0);
    e->qxEventReset(e);
    EXPECT_NE(e->qxEventPost(e, 2), 0);
    EXPECT_EQ(e->qxEventTest(e, nullptr), 0);
    EXPECT_EQ(e->qxEventPost(e, 3), 0);
    e->qxEventDestroy(e);
}

// Events stay posted, so the last all-wait succeeds because events[2] and events[0] are still
// posted from before; at the timeout-0 wait both 0 and 2 are posted and the index reported is 0.
TEST_F(EventThreadTest, WaitForAnyTellsWhichAndTimeoutsEnd) {
    QxEvent* events[3] = {make_event(), make_event(), make_event()};
    int32_t index = -1;
    EXPECT_EQ(wait(3, events, &index, false, 20), QXHOST_WAIT_TIMEOUT);
    EXPECT_EQ(wait(3, events, &index, true, 20), QXHOST_WAIT_TIMEOUT);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        events[2]->qxEventPost(events[2], 5);
    });
    EXPECT_EQ(wait(3, events, &index, false, -1), 0);
    EXPECT_EQ(index, 2);
    poster.join();
    events[0]->qxEventPost(events[0], 0);
    EXPECT_EQ(wait(3, events, &index, false, 0), 0);
    EXPECT_EQ(index, 0);
    events[1]->qxEventPost(events[1], 0);
    EXPECT_EQ(wait(3, events, &index, true, -1), 0);
    for (QxEvent* e : events) e->qxEventDestroy(e);
}

// The event is destroyed before the poster is joined, while the poster may still be returning from
// its post; 500 rounds give that overlap many chances to occur.
TEST_F(EventThreadTest, AWaiterMayDestroyTheEventAsSoonAsItWakes) {
    for (int round = 0; round < 500; ++round) {
        QxEvent* e = make_event();
        std::thread poster([e] { e->qxEventPost(e, 0); });
        wait(1, &e, nullptr, true, -1);
        e->qxEventDestroy(e);
        poster.join();
    }
}

struct PingPong {
    QxServices* services;
    QxEvent* mine;
    QxEvent* theirs;
    int32_t rounds;
    // serves picks the side that posts first in each round; the other side only echoes what it
    // received.
    bool serves;
};

// In round r the server posts r and waits for the echo; the other side waits, checks that the
// value is r, resets its event and echoes r. A mismatch ends the thread with 1.
int32_t ping_pong(void* arg) {
    auto* p = static_cast<PingPong*>(arg);
    QxTask* task = p->services->qxTaskCurrent(p->services);
    for (int32_t r = 0; r < p->rounds; ++r) {
        if (p->serves) p->theirs->qxEventPost(p->theirs, r);
        task->qxTaskWait(task, 1, &p->mine, nullptr, 1, -1);
        int32_t v = -1;
        p->mine->qxEventTest(p->mine, &v);
        // Without the reset the event would stay posted, and the next round's wait would return at
        // once with the old value.
        p->mine->qxEventReset(p->mine);
        if (v != r) return 1;
        if (!p->serves) p->theirs->qxEventPost(p->theirs, r);
    }
    return 0;
}

TEST_F(EventThreadTest, HundredThousandPingPongsBetweenTwoHostThreads) {
    QxEvent* ping = make_event();
    QxEvent* pong = make_event();
    const int32_t rounds = 100000;
    // a waits on pong and posts ping, b does the reverse, and only a serves, so a's first post
    // wakes b.
    PingPong a{services, pong, ping, rounds, true};
    PingPong b{services, ping, pong, rounds, false};
    Started ta = start(ping_pong, &a);
    Started tb = start(ping_pong, &b);
    ASSERT_NE(ta.thread, nullptr);
    ASSERT_NE(tb.thread, nullptr);
    EXPECT_EQ(qxhost_counts(services).threads, 2);
    EXPECT_EQ(finish(ta), 0);
    EXPECT_EQ(finish(tb), 0);
    ping->qxEventDestroy(ping);
    pong->qxEventDestroy(pong);
}

struct Probe {
    QxServices* services;
    uint32_t mxcsr;
    bool has_task;
};

int32_t probe(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    // The status flags are masked out, so only the mode bits are compared with the trapping mode;
    // 41 comes back to the test through the exit event.
    p->mxcsr = qx_mxcsr_read() & ~QX_MXCSR_FLAGS;
    p->has_task = p->services->qxTaskCurrent(p->services) != nullptr;
    return 41;
}

TEST_F(EventThreadTest, AHostThreadRunsWithATaskInTheTrappingModeAndPostsItsResult) {
    Probe p{services, 0, false};
    Started s = start(probe, &p);
    ASSERT_NE(s.thread, nullptr);
    EXPECT_EQ(finish(s), 41);
    EXPECT_EQ(p.mxcsr, QX_MXCSR_TRAPPING);
    EXPECT_TRUE(p.has_task);
    EXPECT_EQ(qxhost_running_threads(), 0);
}

TEST_F(EventThreadTest, TheKthThreadCannotBeCreated) {
    // The second creation fails and the third succeeds; finish on the failed one only destroys its
    // events, and its -1 is ignored.
    qxhost_fail_thread_create(services, 2);
    Probe p[3] = {{services, 0, false}, {services, 0, false}, {services, 0, false}};
    Started first = start(probe, &p[0]);
    Started second = start(probe, &p[1]);
    Started third = start(probe, &p[2]);
    EXPECT_NE(first.thread, nullptr);
    EXPECT_EQ(second.thread, nullptr);
    EXPECT_NE(third.thread, nullptr);
    EXPECT_EQ(finish(first), 41);
    finish(second);
    EXPECT_EQ(finish(third), 41);
}

// Polls the go event every millisecond until it is posted, then returns 0.
int32_t wait_for_go(void* arg) {
    auto* go = static_cast<QxEvent*>(arg);
    while (!go->qxEventTest(go, nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

// No fixture here: this test makes its own host, and without a start event the routine runs as
// soon as the thread is created.
TEST(HostTeardownWithThreads, ARunningThreadKeepsTheHostAlive) {
    QxServices* s = qxhost_create(nullptr);
    QxEventAttrs attrs{};
    QxEvent* go = s->qxEventCreate(s, &attrs, 0, 0);
    QxEvent* exit = s->qxEventCreate(s, &attrs, 0, 0);
    QxThreadStart ts{};
    ts.routine = wait_for_go;
    ts.arg = go;
    ts.exit_event = exit;
    QxThread* t = s->qxThreadCreate(s, &ts, 0, "qxvelaThread");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(qxhost_destroy(s), 1);  // nothing freed: the thread still uses its events
    go->qxEventPost(go, 0);
    QxTask* task = s->qxTaskCurrent(s);
    task->qxTaskWait(task, 1, &exit, nullptr, 1, -1);
    t->qxThreadRelease(t);
    go->qxEventDestroy(go);
    exit->qxEventDestroy(exit);
    EXPECT_EQ(qxhost_destroy(s), 0);
}

TEST_F(EventThreadTest, ThreadsWithoutTasksOnRequest) {
    QxHostConfig no_tasks;
    no_tasks.threads_without_task = true;
    QxServices* other = qxhost_create(&no_tasks);
    // has_task starts true, so reading false afterwards shows the probe ran and found no task; the
    // trapping mode still applies.
    Probe p{other, 0, true};
    QxEvent* exit = other->qxEventCreate(other, &event_attrs, 0, 0);
    QxThreadStart ts{};
    ts.routine = probe;
    ts.arg = &p;
    ts.exit_event = exit;  // no start gate
    QxThread* t = other->qxThreadCreate(other, &ts, 0, "qxvelaThread");
    ASSERT_NE(t, nullptr);
    wait(1, &exit, nullptr, true, -1);
    t->qxThreadRelease(t);
    exit->qxEventDestroy(exit);
    EXPECT_FALSE(p.has_task);
    EXPECT_EQ(p.mxcsr, QX_MXCSR_TRAPPING);
    EXPECT_EQ(qxhost_destroy(other), 0);

    // The same switch for the calling thread alone.
    qxhost_set_thread_without_task(true);
    // The switch applies only to the calling thread and is turned off again, so later tests on
    // this thread get their task back.
    EXPECT_EQ(services->qxTaskCurrent(services), nullptr);
    qxhost_set_thread_without_task(false);
    EXPECT_NE(services->qxTaskCurrent(services), nullptr);
}

}  // namespace
