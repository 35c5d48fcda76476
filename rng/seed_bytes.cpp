// Seeding from a byte string: the first B bytes of the state take the string,
// repeated, copied or expanded word by word with the MurmurHash3 finalizer.
// Nothing behind the first B bytes is touched.
#include <cstring>

#include "rng/generator.h"

namespace {
// Mode bits; repeat is tested first, so with both bits set the string is tiled.
constexpr uint64_t kModeCopyOnly = 1;
constexpr uint64_t kModeRepeat = 2;
}  // namespace

int32_t rng_seed_bytes_into(void* state, int32_t seed_bytes, const uint8_t* bytes, int32_t length,
                            uint64_t mode) {
    // Result codes: 0 nothing written, 1 copied only, 2 the string filled the state (cut to B
    // bytes), 3 tiled, 4 expanded; a string of B bytes or more wins over any mode.
    if (length <= 0 || !bytes || !state) return 0;
    auto* s = static_cast<uint8_t*>(state);
    const int32_t b = seed_bytes;
    if (length >= b) {
        std::memcpy(s, bytes, static_cast<size_t>(b));
        return 2;
    }
    if (mode & kModeRepeat) {
        for (int32_t filled = 0; filled < b; filled += length) {
            // The last piece is cut short: B = 8 and length 3 copy 3, 3 and 2 bytes.
            const int32_t n = b - filled < length ? b - filled : length;
            std::memcpy(s + filled, bytes, static_cast<size_t>(n));
        }
        return 3;
    }
    std::memcpy(s, bytes, static_cast<size_t>(length));
    if (mode & kModeCopyOnly) return 1;
    const int32_t first_word_end = b < 8 ? b : 8;
    // The hash reads whole words, so a string shorter than the first word is zero-padded to it, or
    // to B when B is below 8.
    if (length < first_word_end) std::memset(s + length, 0, static_cast<size_t>(first_word_end - length));
    // Word i hashes word i - k: with B = 32 and length 12, k = 1, words 1 to 3 each hash the one
    // before, and word 1 overwrites string bytes 8 to 11.
    const int32_t k = length / 8 > 0 ? length / 8 : 1;
    for (int32_t i = k; i < b / 8; ++i) {
        uint64_t w;
        std::memcpy(&w, s + 8 * (i - k), 8);
        w = fmix64(w);
        std::memcpy(s + 8 * i, &w, 8);
    }
    return 4;
}

#define RNG_SEED_BYTES(B)                                                                  \
    int32_t rng_seed_bytes##B(void* state, const uint8_t* bytes, int32_t length, uint64_t mode) { \
        return rng_seed_bytes_into(state, B, bytes, length, mode);                        \
    }
RNG_SEED_BYTES(4)
RNG_SEED_BYTES(8)
RNG_SEED_BYTES(16)
RNG_SEED_BYTES(32)
RNG_SEED_BYTES(128)
RNG_SEED_BYTES(512)
RNG_SEED_BYTES(2496)
#undef RNG_SEED_BYTES

int32_t rng_no_seed_bytes(void*, const uint8_t*, int32_t length, uint64_t) { return length > 0 ? -1 : 0; }
