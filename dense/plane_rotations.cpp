#include "dense/plane_rotations.h"

#include <cmath>
#include <cstddef>

namespace {

// Rotation (c, s) of the pair (x, y) in place: y := c y - s x, x := s y + c x,
// with the old y in both.
inline void rotate(double c, double s, double& x, double& y) {
    const double t = y;
    y = c * t - s * x;
    x = s * t + c * x;
}

// Columns k and k+1 of every row, for the rotations in [first, last] walked in
// steps of dir (+1 forward, -1 backward). Two rotations share one pass over
// the rows, so three neighbouring columns stream through the cache together;
// each element still sees its rotations in the same order.
void apply_right(int m, int first, int last, int dir, const double* c, const double* s, double* a, int lda) {
    auto column = [&](int j) { return a + static_cast<ptrdiff_t>(j) * lda; };
    int k = first;
    const int count = (last - first) * dir + 1;
    for (int done = 0; done + 1 < count; done += 2, k += 2 * dir) {
        // Rotations k and k + dir touch columns lo, lo + 1, lo + 2; forward the
        // first acts on the lower pair, backward on the upper one.
        const int k2 = k + dir;
        const int lo = dir > 0 ? k : k - 1;
        const bool lower_first = dir > 0;
        double* x0 = column(lo);
        double* x1 = column(lo + 1);
        double* x2 = column(lo + 2);
        const double cl = c[lower_first ? k : k2], sl = s[lower_first ? k : k2];
        const double cu = c[lower_first ? k2 : k], su = s[lower_first ? k2 : k];
        for (int i = 0; i < m; ++i) {
            double a0 = x0[i], a1 = x1[i], a2 = x2[i];
            if (lower_first) {
                rotate(cl, sl, a0, a1);
                rotate(cu, su, a1, a2);
            } else {
                rotate(cu, su, a1, a2);
                rotate(cl, sl, a0, a1);
            }
            x0[i] = a0;
            x1[i] = a1;
            x2[i] = a2;
        }
    }
    if (count % 2 == 1) {
        double* x0 = column(last);
        double* x1 = column(last + 1);
        for (int i = 0; i < m; ++i) rotate(c[last], s[last], x0[i], x1[i]);
    }
}

// Rows k and k+1 of every column, two rotations per pass down a column.
void apply_left(int n, int first, int last, int dir, const double* c, const double* s, double* a, int lda) {
    const int count = (last - first) * dir + 1;
    for (int j = 0; j < n; ++j) {
        double* x = a + static_cast<ptrdiff_t>(j) * lda;
        int k = first;
        int done = 0;
        for (; done + 1 < count; done += 2, k += 2 * dir) {
            const int k2 = k + dir;
            rotate(c[k], s[k], x[k], x[k + 1]);
            rotate(c[k2], s[k2], x[k2], x[k2 + 1]);
        }
        if (done < count) rotate(c[k], s[k], x[k], x[k + 1]);
    }
}

}  // namespace

void dla_rotation_generate(double* f, double* g, double* c, double* s) {
    const double scale = std::fabs(*f) + std::fabs(*g);
    if (scale == 0.0) {
        *c = 1.0;
        *s = 0.0;
        return;
    }
    const double fs = *f / scale;
    const double gs = *g / scale;
    const double r = scale * std::sqrt(fs * fs + gs * gs);
    const double g_in = *g;
    *g = 0.0;
    *c = *f / r;
    *s = g_in / r;
    *f = r;
}

void dla_rotation_sequence_apply(char side, char direct, int m, int n, const double* c, const double* s,
                                 double* a, int lda) {
    if (m <= 0 || n <= 0) return;
    const bool left = side == 'L';
    const int z = left ? m : n;
    if (z < 2) return;
    const bool forward = direct == 'F';
    const int first = forward ? 0 : z - 2;
    const int last = forward ? z - 2 : 0;
    const int dir = forward ? 1 : -1;
    if (left) {
        apply_left(n, first, last, dir, c, s, a, lda);
    } else {
        apply_right(m, first, last, dir, c, s, a, lda);
    }
}
