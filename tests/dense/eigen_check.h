// Comparison of computed eigenvalues with an oracle's, in the style of
// LAPACK's own test suite: |lambda - lambda_ref| <= 20 n eps ||A||, with
// eps = 2^-53 and ||A|| the largest absolute entry.
#pragma once

#include <gtest/gtest.h>

#include <vector>

// Passes when w(0..n-1) is ascending and within 20 n eps norm of ref.
::testing::AssertionResult EigenvaluesMatch(const double* w, const double* ref, int n, double norm);
