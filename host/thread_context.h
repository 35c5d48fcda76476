// Threads that the host does not start itself (worker-pool threads, a tool's
// own threads) join the host with these: enter gives the calling thread its
// task and the trapping floating-point mode; leave frees the task.
#pragma once

void qxhost_thread_enter(const char* name);
void qxhost_thread_leave();
