// Comparison of computed eigenvalues with an oracle's, in the style of
// LAPACK's own test suite: |lambda - lambda_ref| <= 20 n eps ||A||, with
// eps = 2^-53 and ||A|| the largest absolute entry.
#pragma once

#include <gtest/gtest.h>

#include <vector>

// Passes when w(0..n-1) is ascending and within 20 n eps norm of ref.
::testing::AssertionResult EigenvaluesMatch(const double* w, const double* ref, int n, double norm);
// The same for count values of a matrix of order n (tolerance 20 n eps norm).
::testing::AssertionResult EigenvaluesMatch(const double* w, const double* ref, int count, int n, double norm);

// ||A V - V diag(w)||_F / (n ||A||_F eps) for the n x n symmetric matrix a
// (both triangles, leading dimension n) and m eigenpairs (w, V), V n x m with
// leading dimension ldv. The matrix and w are divided by their largest entry
// first, so scaled copies near the overflow limit are measured too.
double EigenResidualRatio(const std::vector<double>& a, int n, const double* w, const double* v, int ldv, int m);

// ||V' V - I||_F / (n eps) for the n x m matrix V.
double OrthogonalityRatio(const double* v, int n, int ldv, int m);

// Residual and orthogonality ratios both at most limit (50 in the style of
// LAPACK's own tests).
::testing::AssertionResult EigenvectorsAccurate(const std::vector<double>& a, int n, const double* w,
                                                const double* v, int ldv, int m, double limit = 50.0);
