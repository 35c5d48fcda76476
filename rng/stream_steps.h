// The steps of binding a random stream, shared by its source files.
#pragma once

#include <cstdint>

#include "rng/random_stream.h"

// The first problem of a binding wins.
inline void rng_stream_flag(RandomStream* stream, uint32_t status) {
    if (stream->status == 0) stream->status = static_cast<int32_t>(status);
}

// Whether the bound generator works in 64-bit words (a signed test: LEHMER's
// 31 and RDRAND's 0 count as narrow).
inline bool rng_stream_wide_words(const RandomStream* stream) {
    return static_cast<int32_t>(stream->generator->output_bits) > 32;
}

// Settles RandomStream.seed from the seed option, or an automatic seed.
void rng_settle_stream_seed(RandomStream* stream);
// Checks the key option and RandomStream.key; the option never becomes the key.
void rng_check_stream_key(RandomStream* stream);
// Writes the stream note once per named method.
void rng_write_stream_note(RandomStream* stream);
