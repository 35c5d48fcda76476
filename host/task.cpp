// Tasks, their handler chains, software raise, resumption and waiting.
#include "host/task.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "host/event.h"
#include "host/thread_context.h"
#include "qxvela/fpmode.h"

namespace {

// The calling thread's task, or null before its first use and after qxhost_thread_leave.
__attribute__((tls_model("initial-exec"))) thread_local HostTask* t_task = nullptr;
// When set, host_thread_task and qxhost_thread_enter make no task for this thread.
__attribute__((tls_model("initial-exec"))) thread_local bool t_without_task = false;

// Frees the thread's task when the thread ends without leaving.
struct TaskOwner {
    bool armed = false;
    // Runs at thread exit only on threads that touched t_owner, and frees a task that
    // qxhost_thread_leave did not take.
    ~TaskOwner() {
        if (t_task) host_task_free(t_task);
        t_task = nullptr;
    }
};
thread_local TaskOwner t_owner;

// Spreads every input bit over the whole output, so nearby clock readings give seeds far apart.
uint64_t mix64(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ull;
    v ^= v >> 33;
    return v;
}

// Differs between tasks and between runs: the clock seed adds it.
uint64_t fresh_seed_material(const void* task) {
    static std::atomic<uint64_t> counter{0};
    uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The counter goes into the high bits, so two tasks made in the same tick at the same reused
    // address still get different material.
    return mix64(now ^ reinterpret_cast<uintptr_t>(task) ^ (counter.fetch_add(1) << 48));
}

// Links a new registration in as the newest of the doubly linked chain and returns it as the
// handle for removal; returns null on bad arguments or when memory runs out.
void* task_add_handler(QxTask* t, QxConditionHandler handler, void* context, uint64_t) {
    if (!t || !handler) return nullptr;
    HostTask* task = task_of(t);
    auto* reg = new (std::nothrow) HandlerRegistration{nullptr, task->newest, handler, context};
    if (!reg) return nullptr;
    if (task->newest) task->newest->newer = reg;
    task->newest = reg;
    return reg;
}

int32_t task_remove_handler(QxTask* t, void* registration) {
    if (!t || !registration) return qx_status(QX_BAD_ARGUMENT);
    HostTask* task = task_of(t);
    HandlerRegistration* reg = task->newest;
    while (reg && reg != registration) reg = reg->older;
    if (!reg) return qx_status(QX_NOT_FOUND);
    // Unlinks by mending both neighbours; removing the newest moves task->newest to the next older
    // registration.
    if (reg->newer) reg->newer->older = reg->older;
    else task->newest = reg->older;
    if (reg->older) reg->older->newer = reg->newer;
    delete reg;
    return 0;
}

int32_t task_raise(QxTask* t, uint32_t code, void* info) {
    if (!t) return qx_status(QX_BAD_ARGUMENT);
    // Handlers run synchronously on the calling thread; the result is 0 even when no handler is
    // registered.
    host_task_dispatch(task_of(t), code, info);
    return 0;
}

// A jump out of a signal handler leaves the handler's fresh, fully masked
// floating-point state behind; the trapping mode must be put back first.
void task_resume(QxTask*, void* block, uint32_t code, void*) {
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    // Without a block there is nowhere to jump to, so the process aborts with the condition code.
    if (!block) {
        std::fprintf(stderr, "qxhost: resume without a resume block (condition 0x%08X)\n", code);
        std::abort();
    }
    // The value 1 makes the matching setjmp return nonzero, telling the code there that it was
    // resumed.
    std::longjmp(static_cast<ResumeBlock*>(block)->env, 1);
}

int32_t task_wait(QxTask*, int32_t count, QxEvent** events, int32_t* index, uint8_t all, int32_t timeout) {
    return host_wait_events(count, events, index, all != 0, timeout);
}

}  // namespace

HostTask* host_task_make(const char* name) {
    auto* task = new (std::nothrow) HostTask{};
    if (!task) return nullptr;
    task->abi.seed_material = fresh_seed_material(task);
    task->abi.qxTaskRemoveHandler = task_remove_handler;
    task->abi.qxTaskAddHandler = task_add_handler;
    task->abi.qxTaskRaise = task_raise;
    task->abi.qxTaskResume = task_resume;
    task->abi.qxTaskWait = task_wait;
    // snprintf cuts a long name to fit the 16-byte field, and a null name becomes empty.
    std::snprintf(task->name, sizeof task->name, "%s", name ? name : "");
    return task;
}

void host_task_free(HostTask* task) {
    if (!task) return;
    // Registrations still in the chain are freed along with the task.
    HandlerRegistration* reg = task->newest;
    while (reg) {
        HandlerRegistration* older = reg->older;
        delete reg;
        reg = older;
    }
    delete task;
}

HostTask* host_thread_task_raw() { return t_task; }

// Makes the task lazily, named after the thread; the result is also null when allocation fails.
HostTask* host_thread_task() {
    if (t_without_task) return nullptr;
    if (!t_task) {
        char name[16] = "";
        pthread_getname_np(pthread_self(), name, sizeof name);
        t_owner.armed = true;  // registers the owner's destructor for this thread
        t_task = host_task_make(name);
    }
    return t_task;
}

int32_t host_task_dispatch(HostTask* task, uint32_t code, void* info) {
    int32_t returned = 0;
    HandlerRegistration* reg = task->newest;
    while (reg) {
        HandlerRegistration* older = reg->older;  // the handler may remove itself
        reg->handler(&task->abi, reg->context, code, info);
        ++returned;
        // The count covers only handlers that returned; a handler that resumes leaves by longjmp
        // and is not counted.
        reg = older;
    }
    return returned;
}

void qxhost_set_thread_without_task(bool without) { t_without_task = without; }

void qxhost_thread_enter(const char* name) {
    // Cut to 15 characters because a thread name, with its terminator, must fit in 16 bytes.
    if (name) pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
    if (!t_without_task && !t_task) {
        t_owner.armed = true;
        t_task = host_task_make(name);
    }
    // The trapping mode is set even on a thread that has no task.
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
}

void qxhost_thread_leave() {
    HostTask* task = t_task;
    // Clearing t_task first keeps the TaskOwner destructor from freeing the same task again at
    // thread exit.
    t_task = nullptr;
    host_task_free(task);
}

namespace {

QxTask* task_current(QxServices*) {
    HostTask* task = host_thread_task();
    return task ? &task->abi : nullptr;
}

}  // namespace

void host_install_tasks(Host* host) {
    host->abi.qxTaskCurrent = task_current;
    if (host->config.with_default_task) {
        host->default_task = host_task_make("default");
        // The default task is optional: a failed allocation leaves the slot null.
        host->abi.default_task = host->default_task ? &host->default_task->abi : nullptr;
    }
}
