// Test objectives for the optimiser, driven the way the library drives it:
// callbacks that read the parameters from the start vector, write objective,
// gradient and packed Hessian, and count their own evaluations.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qxvela/components_abi.h"

struct TestProblem {
    int p = 0;
    // Fills f, g (p) and the full Hessian H (p x p, row-major); false when the
    // objective is missing at x.
    std::function<bool(const double* x, double* f, double* g, double* h)> eval;
    std::vector<double> start, lower, upper;
    bool count_evaluations = true;
    bool install_hessian = true;
    // Record of the calls: kind 1 objective, 2 with gradient, 3 with Hessian,
    // and the point of each call.
    std::vector<int> kinds;
    std::vector<std::vector<double>> points;
    std::vector<uint32_t> modes;     // MXCSR control bits during each call
    // Called before each evaluation with the call number; may long-jump away.
    std::function<void(int)> before_call;
};

struct FitResult {
    int32_t status = 0;
    std::vector<double> x;
    double gradient_measure = 0, relative_measure = 0;
    uint8_t flag = 0;
    int32_t covariance_status = -99, confirm_status = -99;
    std::vector<double> covariance;  // packed lower by rows
    std::vector<double> gradient;    // gradient buffer after the run
    int32_t evaluations = 0;         // the evaluation count after the run
    int32_t run_calls = 0;           // callback calls during the run
};

struct FitOptions {
    int64_t technique = 0;
    double epsilon = 1e-8;
    int32_t max_iterations = 0;       // 0: default
    int32_t max_evaluations = 0;      // 0: default
    bool limits_missing = false;      // every double limit arrives missing
    bool covariance = true;
};

FitResult run_fit(TestProblem& problem, const FitOptions& options = {});

// Largest finite double: what the library writes for "no bound".
constexpr double kNoBound = 1.7976931348623157e308;
