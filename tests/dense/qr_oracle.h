// Reference LAPACK calls of the QR and LQ families behind small wrappers that
// make the workspace query themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/dense/block_test_util.h"
#include "tests/dense/ref_lapack_qr.h"

namespace qroracle {

using blocktest::Mat;

// Runs a LAPACK routine twice: once with lwork = -1 to learn the size, once
// for real. call(work, lwork, info).
template <class F>
int with_workspace(F call) {
    double query = 0.0;
    int lwork = -1, info = 0;
    call(&query, &lwork, &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(lwork);
    call(work.data(), &lwork, &info);
    return info;
}

inline std::vector<double> geqrf(Mat& a) {
    std::vector<double> tau(std::max(1, std::min(a.m, a.n)));
    const int lda = std::max(1, a.m);
    EXPECT_EQ(with_workspace([&](double* w, int* lw, int* info) { dgeqrf_(&a.m, &a.n, a.data(), &lda, tau.data(), w, lw, info); }), 0);
    return tau;
}

inline std::vector<double> gelqf(Mat& a) {
    std::vector<double> tau(std::max(1, std::min(a.m, a.n)));
    const int lda = std::max(1, a.m);
    EXPECT_EQ(with_workspace([&](double* w, int* lw, int* info) { dgelqf_(&a.m, &a.n, a.data(), &lda, tau.data(), w, lw, info); }), 0);
    return tau;
}

// c := op(Q) c or c op(Q) with Q from dgeqrf (k reflectors in a).
inline void ormqr(char side, char trans, int k, const Mat& a, const std::vector<double>& tau, Mat& c) {
    const int lda = std::max(1, a.m), ldc = std::max(1, c.m);
    EXPECT_EQ(with_workspace([&](double* w, int* lw, int* info) {
                  dormqr_(&side, &trans, &c.m, &c.n, &k, a.data(), &lda, tau.data(), c.data(), &ldc, w, lw, info, 1, 1);
              }),
              0);
}

inline void ormlq(char side, char trans, int k, const Mat& a, const std::vector<double>& tau, Mat& c) {
    const int lda = std::max(1, a.m), ldc = std::max(1, c.m);
    EXPECT_EQ(with_workspace([&](double* w, int* lw, int* info) {
                  dormlq_(&side, &trans, &c.m, &c.n, &k, a.data(), &lda, tau.data(), c.data(), &ldc, w, lw, info, 1, 1);
              }),
              0);
}

inline void orgqr(int k, Mat& a, const std::vector<double>& tau) {
    const int lda = std::max(1, a.m);
    EXPECT_EQ(with_workspace([&](double* w, int* lw, int* info) { dorgqr_(&a.m, &a.n, &k, a.data(), &lda, tau.data(), w, lw, info); }), 0);
}

inline void orglq(int k, Mat& a, const std::vector<double>& tau) {
    const int lda = std::max(1, a.m);
    EXPECT_EQ(with_workspace([&](double* w, int* lw, int* info) { dorglq_(&a.m, &a.n, &k, a.data(), &lda, tau.data(), w, lw, info); }), 0);
}

// B := the dgels('N') solution (B has max(m, n) rows).
inline int gels(Mat a, Mat& b) {
    const int lda = std::max(1, a.m), ldb = std::max(1, b.m);
    return with_workspace([&](double* w, int* lw, int* info) {
        dgels_("N", &a.m, &a.n, &b.n, a.data(), &lda, b.data(), &ldb, w, lw, info, 1);
    });
}

}  // namespace qroracle
