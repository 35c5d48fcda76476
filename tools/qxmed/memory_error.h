// Running out of memory, said as such: what was being held and how much more
// was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/qxmed/user_error.h"

struct MemoryError : UserError {
    using UserError::UserError;
};

// "memory ran out: <what> asked for <n> MB" (or KB, or bytes).
[[noreturn]] void throw_memory_error(const std::string& what, uint64_t bytes);

// A size in bytes as people read it: "12.3 MB".
std::string byte_text(uint64_t bytes);

// Why the library's record store could not take a row: row `file_row` of
// `file`, after `stored` rows of `values` values each, in a store opened for
// `capacity` rows. The first row handed over is said as such.
std::string store_shortage_text(int64_t file_row, const std::string& file, int64_t stored, int64_t capacity,
                                int64_t values);

// v grown to hold n elements, or MemoryError naming `what`.
template <class T>
void grow_buffer(std::vector<T>& v, size_t n, const char* what) {
    if (n <= v.size()) return;
    try {
        if (n > v.capacity()) v.reserve(std::max(n, v.capacity() + v.capacity() / 2));
        v.resize(n);
    } catch (const std::bad_alloc&) {
        throw_memory_error(what, static_cast<uint64_t>(std::max(n, v.capacity() + v.capacity() / 2)) * sizeof(T));
    } catch (const std::length_error&) {
        throw_memory_error(what, static_cast<uint64_t>(n) * sizeof(T));
    }
}
