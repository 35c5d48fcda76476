#include "dense/merge_permutation.h"

#include <cmath>

void dla_sorted_merge_permutation(int count1, int count2, const double* a, int dtrd1, int dtrd2, int* index) {
    if (count1 < 0) return;
    int n1 = count1, n2 = count2;
    int i1 = dtrd1 > 0 ? 0 : count1 - 1;
    int i2 = dtrd2 > 0 ? count1 : count1 + count2 - 1;
    int k = 0;
    while (n1 > 0 && n2 > 0) {
        // A quiet comparison: a NaN must not trap, and it selects the second run.
        if (std::isgreaterequal(a[i2], a[i1])) {
            index[k++] = i1;
            i1 += dtrd1;
            --n1;
        } else {
            index[k++] = i2;
            i2 += dtrd2;
            --n2;
        }
    }
    for (; n2 > 0; --n2, i2 += dtrd2) index[k++] = i2;
    for (; n1 > 0; --n1, i1 += dtrd1) index[k++] = i1;
}
