/*
 * Out-of-line scalar helpers: a bit-tested scan for missing values, and integer minimum and
 * maximum.
 */
#include "platform/scalar_helpers.h"

#include "qxvela/missing.h"

int32_t eng_any_missing(const double* values, int64_t n) {
    if (!values) return 0;
    for (int64_t i = 0; i < n; ++i) {
        if (qx_is_missing(values[i])) return 1;
    }
    return 0;
}

int32_t eng_max_int(int32_t a, int32_t b) { return a >= b ? a : b; }

int32_t eng_min_int(int32_t a, int32_t b) { return a < b ? a : b; }
