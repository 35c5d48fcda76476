#include "dense/small_reflector.h"

#include <cstddef>

namespace {

// x(0..K-1) at stride s: sum = v(0) x(0) + ... left to right, then
// x(i) := x(i) - t(i) sum. K fixed at compile time for the written-out orders.
template <int K>
inline void reflect_fixed(const double* v, const double* t, double* x, ptrdiff_t s) {
    double sum = v[0] * x[0];
    for (int i = 1; i < K; ++i) sum = sum + v[i] * x[i * s];
    for (int i = 0; i < K; ++i) x[i * s] = x[i * s] - t[i] * sum;
}

inline void reflect_any(int k, const double* v, double tau, double* x, ptrdiff_t s) {
    double sum = v[0] * x[0];
    for (int i = 1; i < k; ++i) sum = sum + v[i] * x[i * s];
    for (int i = 0; i < k; ++i) x[i * s] = x[i * s] - (tau * v[i]) * sum;
}

// Applies the reflector of order k to `count` vectors: vector r starts at
// c + r * step and has its k entries at stride s.
template <int K>
void apply_fixed(int count, const double* v, double tau, double* c, ptrdiff_t step, ptrdiff_t s) {
    double t[K];
    for (int i = 0; i < K; ++i) t[i] = tau * v[i];
    for (int r = 0; r < count; ++r) reflect_fixed<K>(v, t, c + r * step, s);
}

}  // namespace

void dla_small_reflector_apply(const char* side, int m, int n, const double* v, double tau, double* c, int ldc) {
    const bool left = side[0] == 'L';
    int k = left ? m : n;
    // A NaN is not a zero: only exact zeros are trimmed.
    while (k > 0 && v[k - 1] == 0.0) --k;
    if (k == 0) return;
    // Left: the vectors are the columns (entries at stride 1, next column at
    // ldc); right: the rows (entries at stride ldc, next row at 1).
    const int count = left ? n : m;
    const ptrdiff_t step = left ? ldc : 1;
    const ptrdiff_t s = left ? 1 : ldc;
    switch (k) {
        case 1: {
            const double f = 1.0 - (tau * v[0]) * v[0];
            for (int r = 0; r < count; ++r) c[r * step] = f * c[r * step];
            return;
        }
        case 2: apply_fixed<2>(count, v, tau, c, step, s); return;
        case 3: apply_fixed<3>(count, v, tau, c, step, s); return;
        case 4: apply_fixed<4>(count, v, tau, c, step, s); return;
        default:
            for (int r = 0; r < count; ++r) reflect_any(k, v, tau, c + r * step, s);
            return;
    }
}
