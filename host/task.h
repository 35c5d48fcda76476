// Tasks: the execution context of a thread, with its chain of condition
// handlers. A thread's task pointer lives in initial-exec TLS, so the SIGFPE
// dispatcher can read it without any allocation.
#pragma once

#include <cstdint>

#include "host/host_state.h"

struct HandlerRegistration {
    HandlerRegistration* newer;
    HandlerRegistration* older;
    QxConditionHandler handler;
    void* context;
};

struct HostTask {
    QxTask abi;
    HandlerRegistration* newest;
    char name[16];
};

inline HostTask* task_of(QxTask* t) { return reinterpret_cast<HostTask*>(t); }

HostTask* host_task_make(const char* name);
void host_task_free(HostTask* task);

// The calling thread's task as it stands: no task is made. Safe in a signal
// handler.
HostTask* host_thread_task_raw();
// The calling thread's task, made on first use, or null when the thread is
// switched to have none.
HostTask* host_thread_task();

// Calls the task's handlers newest first; a handler that resumes does not
// come back. Returns how many handlers returned.
int32_t host_task_dispatch(HostTask* task, uint32_t code, void* info);
