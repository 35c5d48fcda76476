/*
 * Counts this process's threads from the kernel's task list and polls that count until it reaches
 * an expected value or a deadline passes.
 */
#include "thread_count.h"

#include <dirent.h>

#include <chrono>
#include <thread>

int64_t os_thread_count() {
    int64_t n = 0;
    // A directory that cannot be opened gives a count of 0, and the loop skips the . and ..
    // entries.
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

int64_t os_thread_count_settled(int64_t expected, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int64_t n = os_thread_count();
    while (n != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = os_thread_count();
    }
    return n;
}
