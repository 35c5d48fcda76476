// Small dense helpers shared by the block QR and two-stage tests: seeded
// random matrices, explicit orthogonal factors and residual norms.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace blocktest {

// Column-major m x n matrix with leading dimension m.
struct Mat {
    int m = 0, n = 0;
    std::vector<double> a;
    Mat() = default;
    Mat(int rows, int cols, double fill = 0.0) : m(rows), n(cols), a(static_cast<size_t>(rows) * cols, fill) {}
    double& operator()(int i, int j) { return a[i + static_cast<size_t>(j) * m]; }
    double operator()(int i, int j) const { return a[i + static_cast<size_t>(j) * m]; }
    double* data() { return a.data(); }
    const double* data() const { return a.data(); }
};

inline Mat random_mat(int m, int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat x(m, n);
    for (double& v : x.a) v = u(rng);
    return x;
}

// Symmetric random matrix, both triangles filled.
inline Mat random_symmetric(int n, unsigned seed) {
    Mat x = random_mat(n, n, seed);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) x(i, j) = x(j, i);
    return x;
}

inline Mat transpose(const Mat& a) {
    Mat t(a.n, a.m);
    for (int j = 0; j < a.n; ++j)
        for (int i = 0; i < a.m; ++i) t(j, i) = a(i, j);
    return t;
}

inline double max_abs(const Mat& x) {
    double r = 0.0;
    for (double v : x.a) r = std::fmax(r, std::fabs(v));
    return r;
}

// Largest |x(i, j) - y(i, j)| over the leading rows x cols block.
inline double max_diff(const Mat& x, const Mat& y, int rows, int cols) {
    double r = 0.0;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) r = std::fmax(r, std::fabs(x(i, j) - y(i, j)));
    return r;
}

// Largest difference on the upper triangle (diagonal included) of the leading
// k x k block.
inline double max_diff_upper(const Mat& x, const Mat& y, int k) {
    double r = 0.0;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= j; ++i) r = std::fmax(r, std::fabs(x(i, j) - y(i, j)));
    return r;
}

// The explicit unit lower trapezoidal V (m x k) of reflectors stored below the
// diagonal of a.
inline Mat explicit_v(const Mat& a, int k) {
    Mat v(a.m, k);
    for (int j = 0; j < k; ++j) {
        v(j, j) = 1.0;
        for (int i = j + 1; i < a.m; ++i) v(i, j) = a(i, j);
    }
    return v;
}

// Q = I - V T V' (m x m) by plain loops, T upper triangular k x k.
inline Mat explicit_q(const Mat& v, const Mat& t, int k) {
    const int m = v.m;
    Mat vt(m, k);
    for (int j = 0; j < k; ++j)
        for (int l = 0; l <= j; ++l)
            for (int i = 0; i < m; ++i) vt(i, j) += v(i, l) * t(l, j);
    Mat q(m, m);
    for (int j = 0; j < m; ++j) {
        q(j, j) = 1.0;
        for (int l = 0; l < k; ++l)
            for (int i = 0; i < m; ++i) q(i, j) -= vt(i, l) * v(j, l);
    }
    return q;
}

// max |Q'Q - I|.
inline double orthogonality_error(const Mat& q) {
    double r = 0.0;
    for (int j = 0; j < q.n; ++j)
        for (int i = 0; i < q.n; ++i) {
            double s = 0.0;
            for (int l = 0; l < q.m; ++l) s += q(l, i) * q(l, j);
            r = std::fmax(r, std::fabs(s - (i == j ? 1.0 : 0.0)));
        }
    return r;
}

// max |Q R - A| with R the upper trapezoid of the factored matrix.
inline double reconstruction_error(const Mat& q, const Mat& factored, const Mat& original) {
    double r = 0.0;
    for (int j = 0; j < original.n; ++j)
        for (int i = 0; i < original.m; ++i) {
            double s = 0.0;
            for (int l = 0; l <= j && l < original.m; ++l) s += q(i, l) * factored(l, j);
            r = std::fmax(r, std::fabs(s - original(i, j)));
        }
    return r;
}

}  // namespace blocktest
