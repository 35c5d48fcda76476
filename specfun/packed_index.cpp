#include "specfun/specfun.h"

// 64-bit arithmetic: m(m + 1) overflows 32 bits from m = 46341 on.
int64_t sf_packed_index(int32_t i, int32_t j) {
    int64_t m = i > j ? i : j;
    int64_t k = i > j ? j : i;
    return k + ((m * (m + 1)) >> 1);
}
