/*
 * Copies bytes and finds the first byte equal to, or differing from, a value, with non-positive
 * counts doing nothing.
 */
#include "platform/byte_helpers.h"

#include <cstring>

namespace {

// Below this size a byte loop is as quick as the block copy's set-up.
constexpr int64_t kBlockCopyMinimum = 96;

}  // namespace

void eng_copy_bytes(const void* source, void* destination, int64_t n) {
    if (n <= 0) return;
    const auto* s = static_cast<const unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(destination);
    const uintptr_t a = reinterpret_cast<uintptr_t>(s);
    const uintptr_t b = reinterpret_cast<uintptr_t>(d);
    const uintptr_t distance = a > b ? a - b : b - a;
    // The block copy runs only for more than 96 bytes and only when the areas lie further apart
    // than the count, so they cannot overlap. For example, 200 bytes with areas 150 bytes apart
    // falls to the forward byte loop below.
    if (n > kBlockCopyMinimum && distance > static_cast<uintptr_t>(n)) {
        std::memcpy(d, s, static_cast<size_t>(n));
        return;
    }
    for (int64_t i = 0; i < n; ++i) d[i] = s[i];
}

void eng_move_bytes(const void* source, void* destination, int64_t n) {
    // The guard keeps a negative count from turning into a huge size_t in the conversion below.
    if (n <= 0) return;
    std::memmove(destination, source, static_cast<size_t>(n));
}

int64_t eng_find_byte(const void* bytes, int64_t n, uint8_t value) {
    if (!bytes) return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (int64_t i = 0; i < n; ++i) {
        if (p[i] == value) return i;
    }
    return -1;
}

int64_t eng_find_other_byte(const void* bytes, int64_t n, uint8_t value) {
    if (!bytes) return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (int64_t i = 0; i < n; ++i) {
        if (p[i] != value) return i;
    }
    return -1;
}
