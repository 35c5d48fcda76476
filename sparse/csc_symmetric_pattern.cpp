#include <cstring>

#include "sparse/csc_structure.h"

void spk_csc_symmetric_pattern(int n, const int* ap, const int* ai, int* cp, int* ci, int* tp, int* ti, int* mark) {
    if (n < 0) return;
    spk_csc_pattern_transpose(n, n, ap, ai, tp, ti);
    if (n > 0) std::memset(mark, 0xFF, static_cast<size_t>(n) * sizeof(int));
    // The marks hold column numbers, so they never need clearing between
    // columns; marking j first keeps the diagonal out.
    int count = 0;
    cp[0] = 0;
    for (int j = 0; j < n; ++j) {
        mark[j] = j;
        auto add = [&](int i) {
            if (mark[i] != j) {
                ci[count++] = i;
                mark[i] = j;
            }
        };
        for (int k = ap[j]; k < ap[j + 1]; ++k) add(ai[k]);
        for (int k = tp[j]; k < tp[j + 1]; ++k) add(ti[k]);
        cp[j + 1] = count;
    }
}
