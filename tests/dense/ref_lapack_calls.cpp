#include "tests/dense/ref_lapack_calls.h"

#include <gtest/gtest.h>

#include "tests/dense/ref_lapack.h"

std::vector<double> dsyevd_reference(const char* jobz, std::vector<double> a, int n, std::vector<double>& w) {
    w.assign(n, 0.0);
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
