// Choosing a generator by method name.
#pragma once

#include <cstdint>

#include "rng/generator.h"

// Fills the record with the generator the name selects. name: ASCII text, or
// UTF-16 when bit 0 of flags (RNG_STREAM_WIDE_NAME) is set, or null; length
// in characters, negative to measure up to the terminator. Surrounding blanks
// and case do not matter. No name (null, empty or blank) reads the option
// "OSENV.ZOL_RNG_METHOD", whose value is taken as it stands. Returns 0, or
// RNG_RC_UNKNOWN_METHOD or RNG_RC_NO_RDRAND, and then the record holds
// MTSWITCH. A null record gives 0 and nothing is written.
int32_t rng_make_by_name(const void* name, int64_t length, RandomGenerator* record, uint64_t flags);
