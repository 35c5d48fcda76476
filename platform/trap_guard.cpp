/*
 * Registers, and later removes, the host handler that turns any raised condition into a jump back
 * to the caller's armed ResumeBlock. The guard keeps the task and registration so that the same
 * handler can be removed, whether or not a resumption happened.
 */
#include "platform/trap_guard.h"

#include <cstring>

#include "platform/host_calls.h"
#include "platform/services.h"
#include "qxvela/codes.h"

extern "C" int32_t eff_trap_handler(QxTask* task, void* block, uint32_t code, void* info) {
    // Resuming is expected not to return here. The search-continue result matters only if the
    // host's resumption does come back.
    task->qxTaskResume(task, block, code, info);
    return QX_HANDLER_CONTINUE_SEARCH;
}

int32_t eng_trap_guard_add(TrapGuard* guard, ResumeBlock* block) {
    guard->task = nullptr;
    guard->registration = nullptr;
    std::memset(block, 0, sizeof(ResumeBlock));
    QxServices* services = eng_services();
    QxTask* task = (services && services->qxTaskCurrent) ? services->qxTaskCurrent(services) : nullptr;
    // On this failure path the guard stays cleared, so a later remove does nothing.
    if (!task || !task->qxTaskAddHandler) return 1;
    void* registration = task->qxTaskAddHandler(task, eff_trap_handler, block, 0);
    if (!registration) return 1;
    guard->task = task;
    guard->registration = registration;
    return 0;
}

void eng_trap_guard_resumed() { (void)eng_after_trap_query(); }

void eng_trap_guard_remove(TrapGuard* guard) {
    if (guard->task && guard->registration && guard->task->qxTaskRemoveHandler) {
        guard->task->qxTaskRemoveHandler(guard->task, guard->registration);
    }
    guard->task = nullptr;
    guard->registration = nullptr;
}
