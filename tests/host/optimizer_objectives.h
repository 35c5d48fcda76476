// Analytic objectives with known minimiser and inverse Hessian there.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "optimizer_problem.h"

// 1/2 (x - a)' A (x - a) + 3 with A = [[4,1,0],[1,3,1],[0,1,2]];
// A^-1 = [[5,-2,1],[-2,8,-4],[1,-4,11]] / 18.
inline TestProblem quadratic3() {
    TestProblem pb;
    pb.p = 3;
    pb.start = {0.0, 0.0, 0.0};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        static const double A[9] = {4, 1, 0, 1, 3, 1, 0, 1, 2};
        const double a[3] = {1.5, -2.0, 0.25};
        double r[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
        *f = 3.0;
        for (int i = 0; i < 3; ++i) {
            g[i] = 0.0;
            for (int j = 0; j < 3; ++j) {
                g[i] += A[i * 3 + j] * r[j];
                h[i * 3 + j] = A[i * 3 + j];
            }
            *f += 0.5 * r[i] * g[i];
        }
        return true;
    };
    return pb;
}

// Rosenbrock: minimum (1, 1), Hessian [[802,-400],[-400,200]] there.
inline TestProblem rosenbrock() {
    TestProblem pb;
    pb.p = 2;
    pb.start = {-1.2, 1.0};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
        *f = 100.0 * a * a + b * b;
        g[0] = -400.0 * x[0] * a - 2.0 * b;
        g[1] = 200.0 * a;
        h[0] = 1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0;
        h[1] = h[2] = -400.0 * x[0];
        h[3] = 200.0;
        return true;
    };
    return pb;
}

// (x - c0)^2 + (y - c1)^2: Hessian 2I.
inline TestProblem bowl(double c0, double c1) {
    TestProblem pb;
    pb.p = 2;
    pb.start = {0.5, 0.5};
    pb.eval = [c0, c1](const double* x, double* f, double* g, double* h) {
        *f = (x[0] - c0) * (x[0] - c0) + (x[1] - c1) * (x[1] - c1);
        g[0] = 2.0 * (x[0] - c0);
        g[1] = 2.0 * (x[1] - c1);
        h[0] = h[3] = 2.0;
        h[1] = h[2] = 0.0;
        return true;
    };
    return pb;
}

// e^x - 2x + (y - 1)^2, missing where x > 1.5: minimum (ln 2, 1), Hessian 2I.
// From x = -3 the first Newton step lands deep in the missing half-space.
inline TestProblem half_space() {
    TestProblem pb;
    pb.p = 2;
    pb.start = {-3.0, 0.0};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        if (std::isnan(x[0]) || x[0] > 1.5) return false;
        const double e = std::exp(x[0]);
        *f = e - 2.0 * x[0] + (x[1] - 1.0) * (x[1] - 1.0);
        g[0] = e - 2.0;
        g[1] = 2.0 * (x[1] - 1.0);
        h[0] = e;
        h[1] = h[2] = 0.0;
        h[3] = 2.0;
        return true;
    };
    return pb;
}

// x^4/4 - x^2/2 + (y - 1)^2/2: indefinite at x = 0.2, minimum (1, 1) with
// Hessian diag(2, 1).
inline TestProblem double_well() {
    TestProblem pb;
    pb.p = 2;
    pb.start = {0.2, 0.0};
    pb.eval = [](const double* x, double* f, double* g, double* h) {
        const double u = x[0];
        *f = 0.25 * u * u * u * u - 0.5 * u * u + 0.5 * (x[1] - 1.0) * (x[1] - 1.0);
        g[0] = u * u * u - u;
        g[1] = x[1] - 1.0;
        h[0] = 3.0 * u * u - 1.0;
        h[1] = h[2] = 0.0;
        h[3] = 1.0;
        return true;
    };
    return pb;
}

// Poisson regression, log link, on one binary covariate: counts {2,3,0,5} in
// group 0 and {7,9,12,8,4} in group 1. The ML fit is closed-form: b0 = ln 2.5,
// b1 = ln(8 / 2.5); var b0 = 1/10, var b1 = 1/10 + 1/40, cov = -1/10 (the
// inverse of the Fisher information, sums of counts per group). The objective
// is missing where a linear predictor exceeds 700, as the library's guarded
// exponential makes it.
inline TestProblem poisson_two_groups() {
    TestProblem pb;
    pb.p = 2;
    pb.start = {0.0, 0.0};
    pb.eval = [](const double* b, double* f, double* g, double* h) {
        static const double y[9] = {2, 3, 0, 5, 7, 9, 12, 8, 4};
        *f = 0.0;
        g[0] = g[1] = 0.0;
        h[0] = h[1] = h[2] = h[3] = 0.0;
        for (int k = 0; k < 9; ++k) {
            const double x1 = k < 4 ? 0.0 : 1.0, eta = b[0] + b[1] * x1;
            if (std::isnan(eta) || eta > 700.0) return false;
            const double mu = std::exp(eta);
            *f += mu - y[k] * eta + std::lgamma(y[k] + 1.0);
            g[0] += mu - y[k];
            g[1] += (mu - y[k]) * x1;
            h[0] += mu;
            h[1] += mu * x1;
            h[3] += mu * x1 * x1;
        }
        h[2] = h[1];
        return true;
    };
    return pb;
}

// Normal linear model, parameters (b0, b1, b2, sigma): negative
// log-likelihood of y = X b + e over columns 1, t, t^2, t = 1..8, with e the
// cubic orthogonal contrast, so that the OLS fit is b = (1, -2, 0.5) exactly
// and sigma^2 = 264 / 8 = 33 (tests/oracles/optimizer_normal_ols.py).
// Column j is multiplied by scale[j] (units), which divides b_j by scale[j];
// the response by scale[3], which multiplies every b_j and sigma by it (sigma
// starts at scale[3] and has its lower bound 1e-8 times it).
inline TestProblem normal_linear_model(const double* scale = nullptr) {
    static const double kUnit[4] = {1.0, 1.0, 1.0, 1.0};
    if (!scale) scale = kUnit;
    const double c0 = scale[0], c1 = scale[1], c2 = scale[2], response = scale[3];
    TestProblem pb;
    pb.p = 4;
    pb.start = {0.0, 0.0, 0.0, response};
    pb.lower = {-kNoBound, -kNoBound, -kNoBound, 1e-8 * response};
    pb.eval = [c0, c1, c2, response](const double* b, double* f, double* g, double* h) {
        static const double e[8] = {-7, 5, 7, 3, -3, -7, -5, 7};
        const double s = b[3];
        double rss = 0.0, xr[3] = {0, 0, 0}, xtx[9] = {0};
        for (int k = 0; k < 8; ++k) {
            const double t = k + 1.0, xrow[3] = {c0, c1 * t, c2 * t * t};
            const double y = response * (1.0 - 2.0 * t + 0.5 * t * t + e[k]);
            const double r = y - (b[0] * xrow[0] + b[1] * xrow[1] + b[2] * xrow[2]);
            rss += r * r;
            for (int i = 0; i < 3; ++i) {
                xr[i] += xrow[i] * r;
                for (int j = 0; j < 3; ++j) xtx[i * 3 + j] += xrow[i] * xrow[j];
            }
        }
        const double n = 8.0, s2 = s * s;
        *f = n * std::log(s) + rss / (2.0 * s2) + 0.5 * n * std::log(2.0 * M_PI);
        for (int i = 0; i < 3; ++i) {
            g[i] = -xr[i] / s2;
            for (int j = 0; j < 3; ++j) h[i * 4 + j] = xtx[i * 3 + j] / s2;
            h[i * 4 + 3] = h[3 * 4 + i] = 2.0 * xr[i] / (s2 * s);
        }
        g[3] = n / s - rss / (s2 * s);
        h[15] = -n / s2 + 3.0 * rss / (s2 * s2);
        return true;
    };
    return pb;
}

// Logistic regression on n rows of p - 1 pseudo-random covariates plus an
// intercept (a fixed linear congruential sequence, so the data never change).
inline TestProblem logistic_regression(int n, int p) {
    TestProblem pb;
    pb.p = p;
    pb.start.assign(p, 0.0);
    std::vector<double> x(static_cast<size_t>(n) * p), y(n);
    uint64_t state = 12345;
    auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (int k = 0; k < n; ++k) {
        double eta = 0.3;
        x[k * p] = 1.0;
        for (int j = 1; j < p; ++j) {
            x[k * p + j] = 4.0 * uniform() - 2.0;
            eta += (j % 2 ? 0.8 : -0.5) * x[k * p + j];
        }
        y[k] = uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
    }
    pb.eval = [x, y, n, p](const double* b, double* f, double* g, double* h) {
        *f = 0.0;
        std::fill(g, g + p, 0.0);
        std::fill(h, h + p * p, 0.0);
        for (int k = 0; k < n; ++k) {
            const double* xk = &x[static_cast<size_t>(k) * p];
            double eta = 0.0;
            for (int j = 0; j < p; ++j) eta += xk[j] * b[j];
            if (std::isnan(eta) || std::fabs(eta) > 700.0) return false;
            const double mu = 1.0 / (1.0 + std::exp(-eta));
            // -log-likelihood: log(1 + e^eta) - y eta, in a form that keeps its digits.
            *f += (eta > 0 ? eta + std::log1p(std::exp(-eta)) : std::log1p(std::exp(eta))) - y[k] * eta;
            for (int i = 0; i < p; ++i) {
                g[i] += (mu - y[k]) * xk[i];
                for (int j = 0; j < p; ++j) h[i * p + j] += mu * (1.0 - mu) * xk[i] * xk[j];
            }
        }
        return true;
    };
    return pb;
}
