// Events and waiting on them.
#include "host/event.h"

#include <chrono>
#include <vector>

// Everything is signalled while the event's lock is held, so that a waiter
// that returns and destroys the event at once never races the poster.
int32_t host_event_post(QxEvent* e, int32_t value) {
    HostEvent* ev = event_of(e);
    std::lock_guard<std::mutex> lock(ev->mutex);
    ev->posted = true;
    ev->posted_hint.store(true, std::memory_order_relaxed);
    ev->value = value;
    ev->cv.notify_all();
    for (WatchNode* n = ev->watchers; n; n = n->next) {
        std::lock_guard<std::mutex> wl(n->watcher->mutex);
        n->watcher->signalled = true;
        n->watcher->cv.notify_all();
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;

int32_t event_destroy(QxEvent* e) {
    if (!e) return 0;
    HostEvent* ev = event_of(e);
    ev->host->events.remove(ev);
    delete ev;
    return 0;
}

int32_t event_reset(QxEvent* e) {
    if (!e) return qx_status(QX_BAD_ARGUMENT);
    HostEvent* ev = event_of(e);
    std::lock_guard<std::mutex> lock(ev->mutex);
    ev->posted = false;
    ev->posted_hint.store(false, std::memory_order_relaxed);
    return 0;
}

int32_t event_post(QxEvent* e, int32_t value) {
    if (!e) return qx_status(QX_BAD_ARGUMENT);
    Host* host = event_of(e)->host;
    // Acquire: what the thread that lifted the refusal did before (a test
    // reading an event's refusals, say) happens before the posts it lets
    // through, and what they lead to (the event's destruction among them).
    if (host->refuse_posts.load(std::memory_order_acquire) || host->fail_post.fires()) {
        event_of(e)->refused.fetch_add(1, std::memory_order_relaxed);
        return qx_status(QX_FAILED);
    }
    return host_event_post(e, value);
}

int32_t event_test(QxEvent* e, int32_t* value) {
    if (!e) return 0;
    HostEvent* ev = event_of(e);
    std::lock_guard<std::mutex> lock(ev->mutex);
    if (!ev->posted) return 0;
    if (value) *value = ev->value;
    return 1;
}

QxEvent* event_create(QxServices* services, QxEventAttrs*, uint64_t, uint64_t) {
    Host* host = host_of(services);
    auto* ev = new (std::nothrow) HostEvent{};
    if (!ev) return nullptr;
    ev->host = host;
    ev->abi.qxEventDestroy = event_destroy;
    ev->abi.qxEventReset = event_reset;
    ev->abi.qxEventPost = event_post;
    ev->abi.qxEventTest = event_test;
    host->events.add(ev);
    return &ev->abi;
}

// A post usually follows within microseconds when threads hand work back and
// forth; a short spin saves the sleep and wake-up. The lock taken afterwards
// is what orders memory.
void spin_briefly(HostEvent* ev) {
    for (int k = 0; k < 256 && !ev->posted_hint.load(std::memory_order_relaxed); ++k) __builtin_ia32_pause();
}

bool wait_one(HostEvent* ev, bool limited, Clock::time_point deadline) {
    spin_briefly(ev);
    std::unique_lock<std::mutex> lock(ev->mutex);
    if (!limited) {
        ev->cv.wait(lock, [ev] { return ev->posted; });
        return true;
    }
    return ev->cv.wait_until(lock, deadline, [ev] { return ev->posted; });
}

void unwatch(HostEvent* ev, WatchNode* node) {
    std::lock_guard<std::mutex> lock(ev->mutex);
    for (WatchNode** p = &ev->watchers; *p; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            return;
        }
    }
}

// One round of a wait-for-any: the watcher goes on every event's list (or
// the round ends at the first event already posted), sleeps until a post
// signals it or the deadline passes, and leaves the lists again.
int32_t wait_any_round(int32_t count, QxEvent** events, bool limited, Clock::time_point deadline) {
    EventWatcher watcher;
    std::vector<WatchNode> nodes(static_cast<size_t>(count));
    int32_t registered = 0;
    int32_t found = -1;
    for (; registered < count; ++registered) {
        HostEvent* ev = event_of(events[registered]);
        std::lock_guard<std::mutex> lock(ev->mutex);
        if (ev->posted) {
            found = registered;
            break;
        }
        nodes[registered] = {&watcher, ev->watchers};
        ev->watchers = &nodes[registered];
    }
    if (found < 0) {
        std::unique_lock<std::mutex> wl(watcher.mutex);
        if (limited) watcher.cv.wait_until(wl, deadline, [&] { return watcher.signalled; });
        else watcher.cv.wait(wl, [&] { return watcher.signalled; });
    }
    for (int32_t k = 0; k < registered; ++k) unwatch(event_of(events[k]), &nodes[k]);
    for (int32_t k = 0; k < count && found < 0; ++k)
        if (event_test(events[k], nullptr)) found = k;
    return found;
}

int32_t wait_any(int32_t count, QxEvent** events, int32_t* index, bool limited, Clock::time_point deadline) {
    for (;;) {
        int32_t found = wait_any_round(count, events, limited, deadline);
        if (found >= 0) {
            if (index) *index = found;
            return 0;
        }
        // Reset again before we looked: wait on, unless the time is up.
        if (limited && Clock::now() >= deadline) return QXHOST_WAIT_TIMEOUT;
    }
}

}  // namespace

int32_t host_wait_events(int32_t count, QxEvent** events, int32_t* index, bool all, int32_t timeout_ms) {
    if (count < 0 || (count > 0 && !events)) return qx_status(QX_BAD_ARGUMENT);
    for (int32_t k = 0; k < count; ++k)
        if (!events[k]) return qx_status(QX_BAD_ARGUMENT);
    bool limited = timeout_ms >= 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
    if (count == 0) return 0;
    if (!all) return wait_any(count, events, index, limited, deadline);
    // Waiting for each in turn is enough: nothing resets an event we wait for
    // until the wait is over.
    for (int32_t k = 0; k < count; ++k)
        if (!wait_one(event_of(events[k]), limited, deadline)) return QXHOST_WAIT_TIMEOUT;
    if (index) *index = 0;
    return 0;
}

void host_install_events(Host* host) { host->abi.qxEventCreate = event_create; }

int64_t host_free_events(Host* host) {
    int64_t n = 0;
    for (HostEvent* ev : host->events.take()) {
        delete ev;
        ++n;
    }
    return n;
}

void qxhost_fail_event_post(QxServices* services, int64_t k) { host_of(services)->fail_post.arm(k); }

void qxhost_refuse_event_posts(QxServices* services, bool refuse) {
    host_of(services)->refuse_posts.store(refuse, std::memory_order_release);
}

int64_t qxhost_event_refusals(const QxEvent* event) {
    return event ? reinterpret_cast<const HostEvent*>(event)->refused.load(std::memory_order_relaxed) : 0;
}
