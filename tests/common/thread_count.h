// The threads of this process, as the kernel lists them in /proc/self/task.
#pragma once

#include <cstdint>

// The number of threads the kernel lists now.
int64_t os_thread_count();

// The number of threads once the list has come back to `expected`, or the
// last count seen when it has not within `seconds`. The kernel takes a
// thread out of the list a moment after a join on it has returned, later
// still on a loaded machine, so a count taken at once may still hold it.
int64_t os_thread_count_settled(int64_t expected, double seconds = 10.0);
