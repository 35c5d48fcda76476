/*
 * Wraps two reference LAPACK drivers for the tests: dsyevd on a copy of a symmetric matrix, sizing
 * its work arrays from a first query call, and dstebz on a tridiagonal matrix with abstol 0, with
 * the results repacked into a TridiagSelection.
 */
#include "tests/dense/ref_lapack_calls.h"

#include <gtest/gtest.h>

#include "tests/dense/ref_lapack.h"
#include "tests/dense/ref_lapack_vectors.h"

std::vector<double> dsyevd_reference(const char* jobz, std::vector<double> a, int n, std::vector<double>& w) {
    w.assign(n, 0.0);
    // Both lwork and liwork are -1, so the first call only reports sizes: the real workspace
    // length comes back in query and the integer workspace length in iquery.
    int lwork = -1, liwork = -1, info = 0, iquery = 0;
    double query = 0;
    dsyevd_(jobz, "L", &n, a.data(), &n, w.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    liwork = iquery;
    std::vector<double> work(lwork);
    std::vector<int> iwork(liwork);
    dsyevd_(jobz, "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    return a;
}

TridiagSelection dstebz_reference(char range, char order, const TridiagonalMatrix& t, double vl, double vu, int il,
                                  int iu) {
    int n = static_cast<int>(t.d.size());
    TridiagSelection r;
    r.w.assign(n, 0.0);
    r.iblock.assign(n, 0);
    r.isplit.assign(n, 0);
    std::vector<double> work(4 * static_cast<size_t>(n)), e = t.e;
    // Padding e with a trailing zero gives it n entries, so e.data() points at storage even when n
    // is 1 and the off-diagonal is empty.
    e.push_back(0.0);
    std::vector<int> iwork(3 * static_cast<size_t>(n));
    const double abstol = 0.0;
    // These are null-terminated one-character strings, and the hidden string lengths passed at the
    // end of the call are 1.
    const char rg[2] = {range, 0}, od[2] = {order, 0};
    dstebz_(rg, od, &n, &vl, &vu, &il, &iu, &abstol, t.d.data(), e.data(), &r.m, &r.nsplit, r.w.data(),
            r.iblock.data(), r.isplit.data(), work.data(), iwork.data(), &r.info, 1, 1);
    // Every entry is decremented, so slots past r.m that dstebz leaves at their initial 0 end up
    // as -1.
    for (int& b : r.iblock) --b;
    return r;
}
