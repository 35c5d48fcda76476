/*
 * Scores computed eigenpairs by their worst residual and, when A is symmetric, by the worst
 * departure of X'X from the identity. keep_max folds each term into a running maximum, and
 * residual_ratio scales the residual maximum.
 */
#include "sparse/eigen_check.h"

#include <cmath>
#include <cstdint>

#include "qxvela/blas.h"
#include "sparse/csc_structure.h"
#include "sparse/matvec.h"
#include "sparse/sparse_dense_products.h"
#include "sparse/spk_internal.h"

namespace {

constexpr double kEps = 1.110223024625157e-16;  // LA_EPS
constexpr double kNoRatio = 1e20;

// The running maximum keeps a NaN once it has one, as DLANGE does.
inline void keep_max(double& max, double t) {
    if (std::isnan(t) || std::isless(max, t)) max = t;
}

// den is n eps ||A||_1: n = 100 and ||A||_1 = 2 give den of about 2.22e-14, so a residual of
// 2.22e-13 reads as 10. A zero norm gives 1e20 instead of a division.
double residual_ratio(double res, int n, const int* colptr, const double* values) {
    const double den = (static_cast<double>(n) * kEps) * spk_csc_norm1(n, colptr, values);
    return den != 0.0 ? res / den : kNoRatio;
}

}  // namespace

void spk_eigen_check_symmetric(int n, int k, const int* colptr, const int* rowind, const double* values,
                               const double* lambda, const double* x, double* residual_out, double* orthogonality_out,
                               double* w) {
    // No BLAS call with an empty dimension: BLAS reports the leading
    // dimension 0 as an illegal value.
    if (n <= 0) {
        *residual_out = kNoRatio;
        *orthogonality_out = k > 0 ? kNoRatio : 0.0;
        return;
    }
    if (k <= 0) {
        *residual_out = residual_ratio(0.0, n, colptr, values);
        *orthogonality_out = 0.0;
        return;
    }
    const unsigned un = static_cast<unsigned>(n), uk = static_cast<unsigned>(k);
    // W (n by k, beta 0) is overwritten with the matrix times X; column i is then compared with
    // lambda[i] times column i of X.
    spk_csr_times_dense("N", un, uk, un, colptr, rowind, values, x, un, 0.0, w, un, nullptr);
    double res = 0.0;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < n; ++j) keep_max(res, std::fabs(w[spk_at(j, i, n)] - x[spk_at(j, i, n)] * lambda[i]));
    *residual_out = residual_ratio(res, n, colptr, values);
    // Only the lower triangle of the k by k X'X is written into W, over the product; the loop
    // below reads only rows r >= i.
    qx_blas::dsyrk("L", "T", k, n, 1.0, x, n, 0.0, w, k);
    double orth = 0.0;
    for (int i = 0; i < k; ++i) {
        keep_max(orth, std::fabs(w[spk_at(i, i, k)] - 1.0));
        for (int r = i + 1; r < k; ++r) keep_max(orth, std::fabs(w[spk_at(r, i, k)]));
    }
    *orthogonality_out = orth / (kEps * static_cast<double>(n));
}

void spk_eigen_check_general(int n, int k, const int* colptr, const int* rowind, const double* values,
                             const double* wr, const double* wi, const double* x, double* residual_out, double* work) {
    if (n <= 0) {
        *residual_out = kNoRatio;
        return;
    }
    // The matvec takes the column pointers as unsigned 32-bit values; the pair loop below reads
    // them as int.
    const uint32_t* p = reinterpret_cast<const uint32_t*>(colptr);
    double res = 0.0;
    int g = 0;
    while (g < k) {
        const double* xr = x + spk_at(0, g, n);
        if (wi[g] == 0.0) {
            const double a = -wr[g];
            for (int j = 0; j < n; ++j) work[j] = a * xr[j];
            spk_csc_matvec(n, n, p, rowind, values, 1.0, xr, work);
            for (int j = 0; j < n; ++j) keep_max(res, std::fabs(work[j]));
            g += 1;
            continue;
        }
        // For the pair wr + i wi, re and im start as the two parts of -(wr + i wi)(xr + i xi). The
        // loop below adds A xr and A xi to them.
        const double* xi = x + spk_at(0, g + 1, n);
        const double a = -wr[g], b = -wi[g];
        double* re = work;
        double* im = work + n;
        for (int j = 0; j < n; ++j) {
            re[j] = a * xr[j] - b * xi[j];
            im[j] = a * xi[j] + b * xr[j];
        }
        for (int c = 0; c < n; ++c)
            for (int e = colptr[c]; e < colptr[c + 1]; ++e) {
                const int r = rowind[e];
                const double v = values[e];
                re[r] = xr[c] * v + re[r];
                im[r] = v * xi[c] + im[r];
            }
        // Each row counts |re| + |im|, not the modulus: re = 3 and im = 4 count 7. Stepping by two
        // skips the conjugate eigenvalue, whose residual has the same size.
        for (int j = 0; j < n; ++j) keep_max(res, std::fabs(re[j]) + std::fabs(im[j]));
        g += 2;
    }
    *residual_out = residual_ratio(res, n, colptr, values);
}
