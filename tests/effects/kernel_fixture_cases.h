// The cases of tests/fixtures/effects_kernels.txt: random coefficients,
// levels, covariates and positive definite covariance blocks with the
// effects, ratios and covariances the published formulas give for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KernelCase {
    int32_t code = 0;
    int32_t has_intercept = 1;
    int32_t covariate_count = 0;
    int32_t with_se = 1;
    std::vector<double> levels;    // a, a*, m
    std::vector<double> mediator;  // beta0, beta1, sigma^2
    std::vector<double> outcome;   // theta1, theta2, theta3
    std::vector<double> covariates, betac, outcome_cov, mediator_cov;
    std::vector<double> effects, ratios, effects_cov, ratios_cov;
};

std::vector<KernelCase> load_kernel_cases(const std::string& path);
