// Threads the library starts: each gets its task and the trapping mode,
// waits at the start gate, runs the routine and posts the exit event with the
// routine's result. Release joins it, which makes destroying its events safe.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "host/event.h"
#include "host/host_state.h"
#include "host/task.h"
#include "host/thread_context.h"
#include "qxvela/fpmode.h"

namespace {

// Process-wide count of library threads whose routine has not finished; host->threads instead
// counts each thread until it is released.
std::atomic<int64_t> g_running{0};

struct HostThread {
    QxThread abi;
    Host* host;
    pthread_t id;
    QxThreadStart start;
    char name[16];
    bool without_task;
};

void* trampoline(void* arg) {
    auto* t = static_cast<HostThread*>(arg);
    // Must come before qxhost_thread_enter, which otherwise makes a task for the thread.
    if (t->without_task) qxhost_set_thread_without_task(true);
    host_own_thread(t->host);
    qxhost_thread_enter(t->name);
    // Waits with no timeout, so the routine cannot start before its start event is posted.
    if (t->start.start_event) host_wait_events(1, &t->start.start_event, nullptr, true, -1);
    int32_t result = t->start.routine ? t->start.routine(t->start.arg) : 0;
    qxhost_thread_leave();
    // Lowered before the exit event is posted, so a waiter woken by that event already sees this
    // thread as no longer running.
    g_running.fetch_sub(1);
    if (t->start.exit_event) host_event_post(t->start.exit_event, result);
    return nullptr;
}

int32_t thread_release(QxThread* thread) {
    if (!thread) return 0;
    auto* t = reinterpret_cast<HostThread*>(thread);
    // Joining first means the thread has finished with its events before anyone can destroy them,
    // and qxhost_destroy keeps the host alive while this count is above zero.
    pthread_join(t->id, nullptr);
    t->host->threads.fetch_sub(1);
    delete t;
    return 0;
}

QxThread* thread_create(QxServices* services, QxThreadStart* start, uint64_t, const char* name) {
    Host* host = host_of(services);
    // fail_thread is fault injection: when it fires, creation fails before anything is allocated.
    if (!start || host->fail_thread.fires()) return nullptr;
    auto* t = new (std::nothrow) HostThread{};
    if (!t) return nullptr;
    t->host = host;
    t->start = *start;
    t->without_task = host->config.threads_without_task;
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "qxhost");
    t->abi.qxThreadRelease = thread_release;
    // Both counts rise before pthread_create, because the new thread may finish and lower
    // g_running before the call returns; both are undone on failure.
    host->threads.fetch_add(1);
    g_running.fetch_add(1);
    if (pthread_create(&t->id, nullptr, trampoline, t) != 0) {
        g_running.fetch_sub(1);
        host->threads.fetch_sub(1);
        delete t;
        return nullptr;
    }
    return &t->abi;
}

}  // namespace

void host_install_threads(Host* host) { host->abi.qxThreadCreate = thread_create; }

// Arms the host's fault injection with k.
void qxhost_fail_thread_create(QxServices* services, int64_t k) { host_of(services)->fail_thread.arm(k); }

int64_t qxhost_running_threads() { return g_running.load(); }
