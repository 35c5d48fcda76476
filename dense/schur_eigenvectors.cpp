#include "dense/schur_eigenvectors.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "dense/blas_quiet.h"
#include "dense/la_constants.h"
#include "dense/matrix_copy.h"
#include "dense/small_shifted_solve.h"
#include "qxvela/blas.h"

namespace {

constexpr int kBlock = 96;

struct Schur {
    int n;
    const double* t;
    int64_t ldt;
    int ldv;
    double norm_bound;  // n times the largest |T(i, j)| above the diagonal

    double at(int i, int j) const { return t[i + j * ldt]; }
    const double* col(int i, int j) const { return t + i + j * ldt; }
    // A 2 x 2 block in rows j-1, j: a nonzero subdiagonal entry (-0.0 is zero).
    bool pair_ends_at(int j) const { return j > 0 && at(j, j - 1) != 0.0; }
    // Sum of |T(i, j)| over the rows above the diagonal.
    double column_norm(int j) const {
        double s = 0.0;
        for (int i = 0; i < j; ++i) s += std::fabs(at(i, j));
        return s;
    }
};

void scale(int count, double s, double* x) {
    for (int i = 0; i < count; ++i) x[i] *= s;
}

// y := y + a x over count entries: the update of the right-hand side, the
// bulk of the work, through BLAS.
void axpy(int count, double a, const double* x, double* y) { qx_blas::daxpy(count, a, x, 1, y, 1); }

int largest(int count, const double* x) {
    int p = 0;
    for (int i = 1; i < count; ++i)
        if (std::fabs(x[i]) > std::fabs(x[p])) p = i;
    return p;
}

// A solution whose size times the column norm of the coupling it updates
// would exceed LA_HUGE is scaled down by its size first, and the vector
// with it (folded into *s). The norms of columns first and last (at most two)
// are formed only for a solution above 1.
void guard(const Schur& sch, int first, int last, double xnorm, double* x, int count, int ldx, double* s) {
    // The exact column norms only when even the bound could reach the limit.
    if (!(xnorm > 1.0) || !(sch.norm_bound > LA_HUGE / xnorm)) return;
    double beta = sch.column_norm(first);
    if (last != first) beta = std::fmax(beta, sch.column_norm(last));
    if (!(beta > LA_HUGE / xnorm)) return;
    for (int j = 0; j < count; ++j)
        for (int i = 0; i < 2; ++i) x[i + j * ldx] /= xnorm;
    *s = *s / xnorm;
}

// Eigenvector of the real eigenvalue at ki, built in x (ldv entries).
void real_vector(const Schur& s, int ki, double* x) {
    const double wr = s.at(ki, ki);
    x[ki] = 1.0;
    for (int r = 0; r < ki; ++r) x[r] = -s.at(r, ki);
    const double smin = std::fmax(LA_EPS, std::fabs(wr)) * LA_EPS;
    double X[4];
    for (int j = ki - 1; j >= 0;) {
        double sc = 1.0;
        if (s.pair_ends_at(j)) {
            dla_small_shifted_solve(2, 1, smin, s.col(j - 1, j - 1), static_cast<int>(s.ldt), x + j - 1, s.ldv, wr, 0.0,
                                    X, 2, &sc);
            guard(s, j - 1, j, std::fmax(std::fabs(X[0]), std::fabs(X[1])), X, 1, 2, &sc);
            if (sc != 1.0) scale(ki + 1, sc, x);
            x[j - 1] = X[0];
            x[j] = X[1];
            if (j > 1) {
                axpy(j - 1, -X[0], s.col(0, j - 1), x);
                axpy(j - 1, -X[1], s.col(0, j), x);
            }
            j -= 2;
        } else {
            dla_small_shifted_solve(1, 1, smin, s.col(j, j), static_cast<int>(s.ldt), x + j, s.ldv, wr, 0.0, X, 2, &sc);
            guard(s, j, j, std::fabs(X[0]), X, 1, 2, &sc);
            if (sc != 1.0) scale(ki + 1, sc, x);
            x[j] = X[0];
            if (j > 0) axpy(j, -X[0], s.col(0, j), x);
            j -= 1;
        }
    }
}

// Eigenvector re + i im of the pair at (ki-1, ki); im = re + ldv.
void pair_vector(const Schur& s, int ki, double* re) {
    double* im = re + s.ldv;
    const double wr = s.at(ki, ki);
    const double wi = std::sqrt(std::fabs(s.at(ki, ki - 1))) * std::sqrt(std::fabs(s.at(ki - 1, ki)));
    const double smin = (std::fabs(wr) + wi) * LA_EPS;
    if (std::fabs(s.at(ki, ki - 1)) >= std::fabs(s.at(ki - 1, ki))) {
        re[ki - 1] = 1.0;
        im[ki] = wi / s.at(ki - 1, ki);
    } else {
        re[ki - 1] = -wi / s.at(ki, ki - 1);
        im[ki] = 1.0;
    }
    re[ki] = 0.0;
    im[ki - 1] = 0.0;
    for (int r = 0; r < ki - 1; ++r) {
        re[r] = -re[ki - 1] * s.at(r, ki - 1);
        im[r] = -im[ki] * s.at(r, ki);
    }
    double X[4];
    for (int j = ki - 2; j >= 0;) {
        double sc = 1.0;
        if (s.pair_ends_at(j)) {
            dla_small_shifted_solve(2, 0, smin, s.col(j - 1, j - 1), static_cast<int>(s.ldt), re + j - 1, s.ldv, wr, wi,
                                    X, 2, &sc);
            guard(s, j - 1, j, std::fmax(std::fabs(X[0]) + std::fabs(X[2]), std::fabs(X[1]) + std::fabs(X[3])), X, 2, 2,
                  &sc);
            if (sc != 1.0) {
                scale(ki + 1, sc, re);
                scale(ki + 1, sc, im);
            }
            re[j - 1] = X[0];
            re[j] = X[1];
            im[j - 1] = X[2];
            im[j] = X[3];
            if (j > 1) {
                axpy(j - 1, -X[0], s.col(0, j - 1), re);
                axpy(j - 1, -X[1], s.col(0, j), re);
                axpy(j - 1, -X[2], s.col(0, j - 1), im);
                axpy(j - 1, -X[3], s.col(0, j), im);
            }
            j -= 2;
        } else {
            dla_small_shifted_solve(1, 0, smin, s.col(j, j), static_cast<int>(s.ldt), re + j, s.ldv, wr, wi, X, 2, &sc);
            guard(s, j, j, std::fabs(X[0]) + std::fabs(X[2]), X, 2, 2, &sc);
            if (sc != 1.0) {
                scale(ki + 1, sc, re);
                scale(ki + 1, sc, im);
            }
            re[j] = X[0];
            im[j] = X[2];
            if (j > 0) {
                axpy(j, -X[0], s.col(0, j), re);
                axpy(j, -X[2], s.col(0, j), im);
            }
            j -= 1;
        }
    }
}

// The column kinds of the back-transformation live behind its 192 ldv
// doubles: 0 real, 1 the real part of a pair, -1 its imaginary part.
void set_kind(double* work, int ldv, int c, int32_t kind) {
    std::memcpy(reinterpret_cast<unsigned char*>(work + static_cast<ptrdiff_t>(2 * kBlock) * ldv) + c * sizeof(int32_t),
                &kind, sizeof kind);
}
int32_t get_kind(const double* work, int ldv, int c) {
    int32_t kind;
    std::memcpy(&kind,
                reinterpret_cast<const unsigned char*>(work + static_cast<ptrdiff_t>(2 * kBlock) * ldv) + c * sizeof(int32_t),
                sizeof kind);
    return kind;
}

// Multiplies the collected vectors in columns iv..95 by Q, normalises the
// products and stores them in columns ki2.. of vr.
void flush(int ldv, int iv, int ki2, double* vr, double* work) {
    const int nc = kBlock - iv;
    const int kd = ki2 + kBlock - iv;
    double* prod = work + static_cast<ptrdiff_t>(iv + kBlock) * ldv;
    dla_blas_quiet(qx_blas::dgemm, "N", "N", ldv, nc, kd, 1.0, vr, ldv, work + static_cast<ptrdiff_t>(iv) * ldv, ldv,
                   0.0, prod, ldv);
    double remax = 1.0;
    for (int c = iv; c < kBlock; ++c) {
        double* y = work + static_cast<ptrdiff_t>(c + kBlock) * ldv;
        const int32_t kind = get_kind(work, ldv, c);
        if (kind == 0) {
            remax = 1.0 / std::fabs(y[largest(ldv, y)]);
        } else if (kind == 1) {
            const double* yi = y + ldv;
            double emax = 0.0;
            for (int r = 0; r < ldv; ++r) emax = std::fmax(emax, std::fabs(y[r]) + std::fabs(yi[r]));
            remax = 1.0 / emax;
        }
        if (remax != 1.0) scale(ldv, remax, y);
    }
    dla_mat_copy(static_cast<uint32_t>(ldv), static_cast<uint32_t>(nc), prod, static_cast<uint32_t>(ldv),
                 vr + static_cast<ptrdiff_t>(ki2) * ldv, static_cast<uint32_t>(ldv));
}

}  // namespace

void dla_schur_right_eigenvectors(int ldv, int n, const double* t, int64_t ldt, int backtransform, double* vr,
                                  double* work) {
    const bool back = backtransform == 1;
    if (back && ldv > 0) {
        const size_t count = static_cast<size_t>(2 * kBlock) * static_cast<size_t>(ldv);
        for (size_t i = 0; i < count; ++i) work[i] = 0.0;
    }
    if (n <= 0) return;
    double tmax = 0.0;
    for (int j = 1; j < n; ++j)
        for (int i = 0; i < j; ++i) tmax = std::fmax(tmax, std::fabs(t[i + j * ldt]));
    const Schur s{n, t, ldt, ldv, tmax * n};
    int iv = kBlock - 1;
    for (int ki = n - 1; ki >= 0; --ki) {
        const bool pair = s.pair_ends_at(ki);
        int ki2 = ki;
        if (!pair) {
            double* x = back ? work + static_cast<ptrdiff_t>(iv) * ldv : work;
            real_vector(s, ki, x);
            if (back) {
                for (int r = ki + 1; r < ldv; ++r) x[r] = 0.0;
                set_kind(work, ldv, iv, 0);
            } else {
                double* v = vr + static_cast<ptrdiff_t>(ki) * ldv;
                for (int r = 0; r <= ki; ++r) v[r] = x[r];
                const double remax = 1.0 / std::fabs(v[largest(ki + 1, v)]);
                if (remax != 1.0) scale(ki + 1, remax, v);
                for (int r = ki + 1; r < ldv; ++r) v[r] = 0.0;
            }
        } else {
            double* re = back ? work + static_cast<ptrdiff_t>(iv - 1) * ldv : work;
            double* im = re + ldv;
            pair_vector(s, ki, re);
            if (back) {
                for (int r = ki + 1; r < ldv; ++r) re[r] = im[r] = 0.0;
                set_kind(work, ldv, iv, -1);
                set_kind(work, ldv, iv - 1, 1);
                --iv;
            } else {
                double* vre = vr + static_cast<ptrdiff_t>(ki - 1) * ldv;
                double* vim = vre + ldv;
                double emax = 0.0;
                for (int r = 0; r <= ki; ++r) {
                    vre[r] = re[r];
                    vim[r] = im[r];
                    emax = std::fmax(emax, std::fabs(vre[r]) + std::fabs(vim[r]));
                }
                const double remax = 1.0 / emax;
                scale(ki + 1, remax, vre);
                scale(ki + 1, remax, vim);
                for (int r = ki + 1; r < ldv; ++r) vre[r] = vim[r] = 0.0;
            }
            ki2 = ki - 1;
            --ki;
        }
        if (!back) continue;
        if (iv >= 2 && ki2 > 0) {
            --iv;
            continue;
        }
        flush(ldv, iv, ki2, vr, work);
        iv = kBlock - 1;
    }
}
