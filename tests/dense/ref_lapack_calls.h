// Reference LAPACK drivers called with their workspace queried first.
#pragma once

#include <vector>

#include "tests/dense/matrix_families.h"

// dsyevd(jobz, 'L') on a copy of the n x n matrix a (leading dimension n):
// eigenvalues into w, and the matrix as dsyevd leaves it (the eigenvectors for
// jobz "V") as the result.
std::vector<double> dsyevd_reference(const char* jobz, std::vector<double> a, int n, std::vector<double>& w);

// dstebz(range, order) with abstol 0, block numbers turned 0-based (isplit
// needs no change: LAPACK's 1-based last row is our one-past end).
struct TridiagSelection {
    int info = -1, m = -1, nsplit = -1;
    std::vector<double> w;
    std::vector<int> iblock, isplit;
};
TridiagSelection dstebz_reference(char range, char order, const TridiagonalMatrix& t, double vl, double vu, int il,
                                  int iu);
