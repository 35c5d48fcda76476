#include "dense/tridiag_inverse_iteration.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dense/la_constants.h"
#include "dense/random_uniform_vector.h"
#include "qxvela/blas.h"

namespace {

constexpr int kMaxSolves = 5;
constexpr int kPassesNeeded = 2;

// LU factors with partial pivoting of the block T - lambda I of order b (as
// DLAGTF): on entry dia, sup and sub hold T's diagonal, super- and
// subdiagonal; on return dia holds U's diagonal, sup its first and sup2 its
// second superdiagonal, sub the multipliers, swap the interchange flags.
void factor(int b, double lambda, double* dia, double* sup, double* sub, double* sup2, int* swap) {
    dia[0] -= lambda;
    swap[b - 1] = 0;
    if (b == 1) return;
    double scale1 = std::fabs(dia[0]) + std::fabs(sup[0]);
    for (int k = 0; k < b - 1; ++k) {
        dia[k + 1] -= lambda;
        double scale2 = std::fabs(sub[k]) + std::fabs(dia[k + 1]);
        if (k < b - 2) scale2 += std::fabs(sup[k + 1]);
        const double piv1 = dia[k] == 0.0 ? 0.0 : std::fabs(dia[k]) / scale1;
        if (sub[k] == 0.0) {
            swap[k] = 0;
            scale1 = scale2;
            if (k < b - 2) sup2[k] = 0.0;
            continue;
        }
        const double piv2 = std::fabs(sub[k]) / scale2;
        if (piv2 <= piv1) {
            swap[k] = 0;
            scale1 = scale2;
            sub[k] = sub[k] / dia[k];
            dia[k + 1] -= sub[k] * sup[k];
            if (k < b - 2) sup2[k] = 0.0;
        } else {
            swap[k] = 1;
            const double mult = dia[k] / sub[k];
            dia[k] = sub[k];
            const double temp = dia[k + 1];
            dia[k + 1] = sup[k] - mult * temp;
            if (k < b - 2) {
                sup2[k] = sup[k + 1];
                sup[k + 1] = -mult * sup2[k];
            }
            sup[k] = temp;
            sub[k] = mult;
        }
    }
}

// Solves (T - lambda I) x = y in place with the factors (as DLAGTS with job
// -1): pivots too small for the right-hand side are perturbed by tol,
// doubling, so the solve never overflows or divides by zero.
void solve(int b, const double* dia, const double* sup, const double* sub, const double* sup2, const int* swap,
           double* y) {
    double tol = std::fabs(dia[0]);
    if (b > 1) tol = std::fmax(tol, std::fmax(std::fabs(dia[1]), std::fabs(sup[0])));
    for (int k = 2; k < b; ++k)
        tol = std::fmax(tol, std::fmax(std::fabs(dia[k]), std::fmax(std::fabs(sup[k - 1]), std::fabs(sup2[k - 2]))));
    tol *= LA_HALF_EPS;
    // All of U zero: without a floor a zero pivot would never move.
    if (tol == 0.0) tol = LA_HALF_EPS;
    for (int k = 1; k < b; ++k) {
        if (swap[k - 1] == 0) {
            y[k] = y[k] - sub[k - 1] * y[k - 1];
        } else {
            const double temp = y[k - 1];
            y[k - 1] = y[k];
            y[k] = temp - sub[k - 1] * y[k];
        }
    }
    for (int k = b - 1; k >= 0; --k) {
        double temp = y[k];
        if (k <= b - 3) {
            temp = temp - sup[k] * y[k + 1] - sup2[k] * y[k + 2];
        } else if (k == b - 2) {
            temp = temp - sup[k] * y[k + 1];
        }
        double ak = dia[k];
        double pert = ak >= 0.0 ? tol : -tol;
        while (std::fabs(ak) < 1.0) {
            const double absak = std::fabs(ak);
            if (absak < LA_TINY) {
                if (absak == 0.0 || std::fabs(temp) / LA_HUGE >= absak) {
                    ak += pert;
                    pert *= 2.0;
                    continue;
                }
                temp *= LA_HUGE;
                ak *= LA_HUGE;
                break;
            }
            if (std::fabs(temp) > absak * LA_HUGE_BELOW) {
                ak += pert;
                pert *= 2.0;
                continue;
            }
            break;
        }
        y[k] = temp / ak;
    }
}

// Position of the first entry of largest magnitude.
int largest(int b, const double* x) {
    int j = 0;
    double best = std::fabs(x[0]);
    for (int i = 1; i < b; ++i) {
        if (std::fabs(x[i]) > best) {
            best = std::fabs(x[i]);
            j = i;
        }
    }
    return j;
}

void scale(int b, double s, double* x) {
    for (int i = 0; i < b; ++i) x[i] *= s;
}

// Multiplication by 2^k, exact while the product is normal. Two factors,
// each a normal double, so that k reaches the 1074 that takes the smallest
// subnormal to 0.5; for |k| <= 1021 the second is 1.
struct PowerOfTwo {
    double first, second;
    explicit PowerOfTwo(int k)
        : first(std::ldexp(1.0, std::clamp(k, -1021, 1021))), second(std::ldexp(1.0, k - std::clamp(k, -1021, 1021))) {}
    double times(double x) const { return x * first * second; }
};

// The exponent k for which 2^k brings a positive size into [0.5, 1).
int unit_exponent(double size) {
    int exponent = 0;
    std::frexp(size, &exponent);
    return -exponent;
}

// Largest absolute row sum of the block b1..b1+b-1 (b > 1) multiplied by
// `unit`.
double block_one_norm(int b1, int b, const double* d, const double* e, const PowerOfTwo& unit) {
    const int bn = b1 + b - 1;
    auto a = [&](double x) { return std::fabs(unit.times(x)); };
    double onenrm = a(d[b1]) + a(e[b1]);
    onenrm = std::fmax(onenrm, a(d[bn]) + a(e[bn - 1]));
    for (int i = b1 + 1; i < bn; ++i) onenrm = std::fmax(onenrm, a(d[i]) + a(e[i - 1]) + a(e[i]));
    return onenrm;
}

// Whether the start vector's scaling b ||T|| max(LA_EPS, |u_last|) / |x_max|
// stays a normal double in a block of this largest entry and size: its
// floor ||T|| LA_EPS is normal from a largest entry of 2^-969 up, and
// |u_last|, which a shift away from the eigenvalues takes near ||T||, leaves
// b ||T||^2 far from overflow up to a size of 2^400. The eigen driver's
// blocks lie well inside (its split separates couplings below about 7e-147,
// and it scales matrices to entries of at most 2^255).
bool start_scaling_in_range(double largest_entry, double size) {
    return largest_entry * LA_EPS >= LA_SMALLEST_NORMAL && size <= 0x1p400;
}

// How a block of order b > 1 is iterated: multiplied by 2^exponent, where
// its norm is onenrm, and tried a second time multiplied by 2^retry more.
struct BlockScale {
    int exponent = 0;
    double onenrm = 0.0;
    int retry = 0;
};

// Block nblk, rows b1..b1+b-1 (b > 1), with its eigenvalues: those of
// w[0..count-1] that come first with block number nblk.
BlockScale block_scale(int nblk, int b1, int b, const double* d, const double* e, const double* w, const int* iblock,
                       int count) {
    double largest_entry = 0.0, largest_w = 0.0;
    for (int i = b1; i < b1 + b; ++i) largest_entry = std::fmax(largest_entry, std::fabs(d[i]));
    for (int i = b1; i + 1 < b1 + b; ++i) largest_entry = std::fmax(largest_entry, std::fabs(e[i]));
    for (int k = 0; k < count && iblock[k] == nblk; ++k) largest_w = std::fmax(largest_w, std::fabs(w[k]));
    // No eigenvalue of the block exceeds its norm; one far outside its
    // spectrum still decides how far the shifts may be scaled.
    const double size = std::fmax(largest_entry, 0.5 * largest_w);
    BlockScale s;
    // A block too small or too large for the start vector's scaling is
    // iterated, with its eigenvalues, at a size in [0.5, 1): a power of two
    // leaves the eigenvectors as they are.
    if (largest_entry != 0.0 && !start_scaling_in_range(largest_entry, size)) s.exponent = unit_exponent(size);
    const PowerOfTwo unit(s.exponent);
    s.onenrm = block_one_norm(b1, b, d, e, unit);
    // A zero block would scale the start vector to zero and then divide by
    // its zero largest entry; any orthonormal vectors are its eigenvectors,
    // so it is iterated as if of norm 1.
    if (s.onenrm == 0.0) s.onenrm = 1.0;
    // The second try (see the caller) is at norm [0.5, 1), or where the
    // shifts are at most 1 if one lies far outside the spectrum.
    s.retry = unit_exponent(std::fmax(s.onenrm, 0.5 * unit.times(largest_w)));
    return s;
}

// The iterate of one eigenvalue: the block b1..b1+b-1 of T, multiplied by
// 2^(exponent + more) (exact), is factored at 2^more * xj (xj in the units of
// 2^exponent, whose norm is onenrm), and the start x is refined by at most
// five solves, each followed by the reorthogonalisation against the columns
// gpind..j-1 of z. True when the stopping test passed twice within the first
// four solves; false also as soon as the iterate vanishes (every entry
// underflowed or cancelled), since it could never be scaled again. work: the
// iterate x, then 4b doubles of factors.
struct Iteration {
    int b1, b;
    const double* d;
    const double* e;
    int exponent;
    double onenrm, dtpcrt;
    double* work;
    int* swap;
    const double* z;
    int ldz;

    bool run(double xj, int more, int gpind, int j) const {
        double* x = work;
        double* sup = work + b;
        double* sub = work + 2 * b;
        double* dia = work + 3 * b;
        double* sup2 = work + 4 * b;
        const PowerOfTwo unit(exponent + more), relative(more);
        for (int i = 0; i < b; ++i) dia[i] = unit.times(d[b1 + i]);
        for (int i = 0; i + 1 < b; ++i) sup[i] = sub[i] = unit.times(e[b1 + i]);
        factor(b, relative.times(xj), dia, sup, sub, sup2, swap);
        const double norm = relative.times(onenrm);
        int nrmchk = 0;
        for (int its = 1; its <= kMaxSolves; ++its) {
            int jmax = largest(b, x);
            scale(b, ((b * norm) * std::fmax(LA_EPS, std::fabs(dia[b - 1]))) / std::fabs(x[jmax]), x);
            solve(b, dia, sup, sub, sup2, swap, x);
            // Modified Gram-Schmidt against the cluster's vectors.
            for (int i = gpind; i < j; ++i) {
                const double* zi = z + b1 + static_cast<ptrdiff_t>(i) * ldz;
                const double ztr = -qx_blas::ddot(b, x, 1, zi, 1);
                qx_blas::daxpy(b, ztr, zi, 1, x, 1);
            }
            jmax = largest(b, x);
            if (x[jmax] == 0.0) return false;
            if (std::fabs(x[jmax]) >= dtpcrt) ++nrmchk;
            if (its == kMaxSolves) return false;
            if (nrmchk >= kPassesNeeded) return true;
        }
        return false;
    }
};

}  // namespace

void dla_tridiag_inverse_iteration(int n, const double* d, const double* e, int m, const double* w,
                                   const int* iblock, const int* isplit, double* z, int ldz, double* work, int* iwork,
                                   int* ifail, int* info) {
    *info = 0;
    if (m <= 0) return;
    if (n == 1) {
        z[0] = 1.0;
        return;
    }
    int seed[4] = {1, 1, 1, 1};
    int j = 0;
    double xjm = 0.0;
    for (int nblk = 0; nblk <= iblock[m - 1]; ++nblk) {
        const int b1 = nblk == 0 ? 0 : isplit[nblk - 1];
        const int b = isplit[nblk] - b1;
        double* x = work;
        double onenrm = 0.0, ortol = 0.0, dtpcrt = 0.0;
        BlockScale scaling;
        if (b > 1) {
            scaling = block_scale(nblk, b1, b, d, e, w + j, iblock + j, m - j);
            onenrm = scaling.onenrm;
            ortol = 0.001 * onenrm;
            dtpcrt = std::sqrt(0.1 / b);
        }
        const PowerOfTwo unit(scaling.exponent);
        int gpind = j;
        for (int jblk = 0; j < m && iblock[j] == nblk; ++j, ++jblk) {
            double xj = unit.times(w[j]);
            if (b == 1) {
                x[0] = 1.0;
            } else {
                if (jblk > 0) {
                    // Close eigenvalues get distinct shifts.
                    const double pertol = 10.0 * std::fabs(LA_EPS * xj);
                    if (xj - xjm < pertol) xj = xjm + pertol;
                }
                if (jblk > 0 && std::fabs(xj - xjm) > ortol) gpind = j;
                const Iteration it{b1, b, d, e, scaling.exponent, onenrm, dtpcrt, work, iwork, z, ldz};
                dla_random_uniform_vector(b, seed, x);
                bool done = it.run(xj, 0, gpind, j);
                if (!done) {
                    // The stopping test is absolute: the start is scaled by
                    // the block's norm times max(LA_EPS, |u_last|), and in a
                    // block far below norm 1 the floor LA_EPS outweighs the
                    // last pivot of a tight cluster, so the solves there grow
                    // the iterate too little to pass it however well they
                    // converge. The vector is tried once more, from a new
                    // start, on the block taken to norm [0.5, 1) by a power
                    // of two, where the test measures what it does at norm 1.
                    dla_random_uniform_vector(b, seed, x);
                    done = it.run(xj, scaling.retry, gpind, j);
                }
                if (done) {
                    double s = 1.0 / qx_blas::dnrm2(b, x, 1);
                    if (x[largest(b, x)] < 0.0) s = -s;
                    scale(b, s, x);
                } else {
                    ifail[*info] = j;
                    ++*info;
                }
            }
            double* zj = z + static_cast<ptrdiff_t>(j) * ldz;
            for (int i = 0; i < n; ++i) zj[i] = 0.0;
            for (int i = 0; i < b; ++i) zj[b1 + i] = x[i];
            xjm = xj;
        }
    }
}
