/*
 * Counts the processors this process may run on from its affinity mask, and falls back to the
 * online count when the mask can't be read.
 */
#include "tools/qxmed/processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

int32_t usable_processors() {
    // The set grows until it can hold every processor the kernel knows of.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool read = sched_getaffinity(0, bytes, set) == 0;
        const int count = read ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (read) return count > 0 ? count : 1;
        // EINVAL means the mask is smaller than the kernel's, so the loop retries at double the
        // size; any other error stops it.
        if (errno != EINVAL) break;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; that, or a count too large for int32_t, yields 1.
    return online > 0 && online < INT32_MAX ? static_cast<int32_t>(online) : 1;
}
