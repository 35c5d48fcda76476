// Small value helpers: the missing-value scan and integer min/max.
#pragma once

#include <cstdint>

// 1 when any of the n doubles is a missing value (top 16 bits all ones),
// else 0, also for n <= 0 or no data. Tests bits only, so it never traps.
int32_t eng_any_missing(const double* values, int64_t n);
// a when a >= b, else b.
int32_t eng_max_int(int32_t a, int32_t b);
// a when a < b, else b.
int32_t eng_min_int(int32_t a, int32_t b);
