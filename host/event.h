// Events: manual-reset flags with a value. A post on one thread wakes waiters
// on another and orders everything written before it before everything the
// waiter does after.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/host_state.h"

// One waiter of a wait-for-any: every event it watches signals it.
struct EventWatcher {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

// Links a watcher into one event's list.
struct WatchNode {
    EventWatcher* watcher;
    WatchNode* next;
};

struct HostEvent {
    QxEvent abi;
    Host* host;
    std::mutex mutex;
    std::condition_variable cv;
    bool posted = false;
    std::atomic<bool> posted_hint{false};  // read without the lock by a short spin before sleeping
    int32_t value = 0;
    WatchNode* watchers = nullptr;  // guarded by mutex
    std::atomic<int64_t> refused{0};  // posts the fault switches refused
};

inline HostEvent* event_of(QxEvent* e) { return reinterpret_cast<HostEvent*>(e); }

// Waits for every event (all) or for the first posted one (any; *index gets
// its position). timeout_ms < 0 waits without limit. Returns 0 or
// QXHOST_WAIT_TIMEOUT.
int32_t host_wait_events(int32_t count, QxEvent** events, int32_t* index, bool all, int32_t timeout_ms);

// Posts without fault injection: the host's own posts (a thread's exit).
int32_t host_event_post(QxEvent* e, int32_t value);
