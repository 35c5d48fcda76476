/*
 * Finds all eigenvalues and eigenvectors of a symmetric tridiagonal matrix (d, e) by implicitly
 * shifted QL/QR, collecting every plane rotation into z, which starts as the identity. The driver
 * splits the matrix into unreduced blocks, scales each block into a safe range, and runs ql or qr
 * on it through one Solver. The Solver holds the arrays, the rotation buffers in work and a sweep
 * counter that is never reset, so the sweep budget covers the whole matrix rather than each block.
 * After the last block the eigenpairs are reordered together.
 */
#include "dense/tridiag_ql_vectors.h"

#include <cmath>
#include <cstddef>

#include "dense/eigenpair_sort.h"
#include "dense/la_constants.h"
#include "dense/matrix_copy.h"
#include "dense/plane_rotations.h"
#include "dense/reflectors.h"
#include "dense/sym2x2_eigen.h"
#include "dense/tridiag_split.h"

namespace {

enum class Scale { none, down, up };

// The iteration state shared by the QL and QR passes over one block.
struct Solver {
    int n;
    double* d;
    double* e;
    double* z;
    int ldz;
    double* cosines;  // work(0..n-2)
    double* sines;    // work(n..2n-2)
    // Counts sweeps over every block so far; ql and qr stop before a sweep once it reaches nmaxit.
    int jtot;
    int nmaxit;

    double* column(int j) const { return z + static_cast<ptrdiff_t>(j) * ldz; }

    // e(i) coupling rows i and i+1 is negligible: relative to the diagonal
    // neighbours, with the smallest normal as the only absolute floor (a
    // larger floor would drop couplings of tiny but well-scaled blocks).
    bool negligible(int i) const {
        return e[i] * e[i] <= std::fabs(d[i] * d[i + 1]) * LA_HALF_EPS_SQ + LA_SMALLEST_NORMAL;
    }

    bool ql(int l, int lend);
    bool qr(int l, int lend);
};

// Largest absolute row sum of the block l..m (m > l).
double block_row_sum_norm(int l, int m, const double* d, const double* e) {
    double anorm = std::fabs(d[l]) + std::fabs(e[l]);
    for (int i = l + 1; i < m; ++i) {
        const double row = std::fabs(e[i - 1]) + std::fabs(d[i]) + std::fabs(e[i]);
        if (row > anorm) anorm = row;
    }
    const double last = std::fabs(e[m - 1]) + std::fabs(d[m]);
    return last > anorm ? last : anorm;
}

// Shifted sweep quantity g = d(far) - p + e_near / (g0 +- hypot(g0, 1)) with
// g0 = (d(next) - p) / (2 e_near).
double shift_start(double p, double next, double e_near, double d_far) {
    // Taking g + r or g - r with r = hypot(g, 1) keeps both terms the same sign and avoids
    // cancellation. Example: p = 1, next = 3, e_near = 1 gives g = 1, r ≈ 1.414, shift ≈ 1 -
    // 1/2.414 ≈ 0.586, and the result d_far - 0.586.
    const double g = (next - p) / (2.0 * e_near);
    const double r = dla_safe_hypot(g, 1.0);
    return g >= 0.0 ? d_far - p + e_near / (g + r) : d_far - p + e_near / (g - r);
}

bool Solver::ql(int l, int lend) {
    while (l < lend) {
        int mm = l;
        while (mm < lend && !negligible(mm)) ++mm;
        // Setting the coupling to exactly zero makes the split final for later passes.
        if (mm < lend) e[mm] = 0.0;
        if (mm == l) {
            ++l;
            continue;
        }
        if (mm == l + 1) {
            double rt1, rt2;
            // A 2 x 2 block is solved in closed form; its single rotation goes only to columns l
            // and l+1.
            dla_sym2x2_eigensystem(d[l], e[l], d[l + 1], &rt1, &rt2, &cosines[l], &sines[l]);
            dla_rotation_sequence_apply('R', 'B', n, 2, cosines + l, sines + l, column(l), ldz);
            d[l] = rt1;
            d[l + 1] = rt2;
            e[l] = 0.0;
            l += 2;
            continue;
        }
        if (jtot >= nmaxit) return false;
        ++jtot;
        double g = shift_start(d[l], d[l + 1], e[l], d[mm]);
        double s = 1.0, c = 1.0, p = 0.0;
        // Chases the bulge from row mm up to l. Each rotation is saved so the columns of z are
        // updated once per sweep rather than once per rotation.
        for (int i = mm - 1; i >= l; --i) {
            double f = s * e[i];
            const double b = c * e[i];
            dla_rotation_generate(&g, &f, &c, &s);
            // The first rotation has no coupling behind it to write back.
            if (i != mm - 1) e[i + 1] = g;
            g = d[i + 1] - p;
            const double r = (d[i] - g) * s + 2.0 * c * b;
            p = s * r;
            d[i + 1] = g + p;
            g = c * r - b;
            cosines[i] = c;
            sines[i] = -s;
        }
        // 'B' applies the saved rotations starting from the last index, which is the order they
        // were made in, from mm-1 down to l.
        dla_rotation_sequence_apply('R', 'B', n, mm - l + 1, cosines + l, sines + l, column(l), ldz);
        // The correction p still owed to row l and the remaining coupling g finish the sweep.
        d[l] = d[l] - p;
        e[l] = g;
    }
    return true;
}

bool Solver::qr(int l, int lend) {
    while (l > lend) {
        int mm = l;
        while (mm > lend && !negligible(mm - 1)) --mm;
        if (mm > lend) e[mm - 1] = 0.0;
        if (mm == l) {
            --l;
            continue;
        }
        if (mm == l - 1) {
            double rt1, rt2;
            // The rotation is saved at index mm, which equals l-1 here, so that 'F' applies it to
            // columns l-1 and l.
            dla_sym2x2_eigensystem(d[l - 1], e[l - 1], d[l], &rt1, &rt2, &cosines[mm], &sines[mm]);
            dla_rotation_sequence_apply('R', 'F', n, 2, cosines + mm, sines + mm, column(l - 1), ldz);
            d[l - 1] = rt1;
            d[l] = rt2;
            e[l - 1] = 0.0;
            l -= 2;
            continue;
        }
        if (jtot >= nmaxit) return false;
        ++jtot;
        double g = shift_start(d[l], d[l - 1], e[l - 1], d[mm]);
        double s = 1.0, c = 1.0, p = 0.0;
        for (int i = mm; i < l; ++i) {
            double f = s * e[i];
            const double b = c * e[i];
            dla_rotation_generate(&g, &f, &c, &s);
            if (i != mm) e[i - 1] = g;
            g = d[i] - p;
            const double r = (d[i + 1] - g) * s + 2.0 * c * b;
            p = s * r;
            d[i] = g + p;
            g = c * r - b;
            cosines[i] = c;
            sines[i] = s;
        }
        dla_rotation_sequence_apply('R', 'F', n, l - mm + 1, cosines + mm, sines + mm, column(mm), ldz);
        d[l] = d[l] - p;
        e[l - 1] = g;
    }
    return true;
}

int count_nonzero(int n, const double* e) {
    int count = 0;
    for (int i = 0; i + 1 < n; ++i)
        if (e[i] != 0.0) ++count;
    return count;
}

}  // namespace

int dla_tridiag_ql_vectors(int n, double* d, double* e, double* z, int ldz, double* work) {
    // The default budget is 30 sweeps per row; a negative n gives 0 and is then rejected by the
    // callee.
    return dla_tridiag_ql_vectors_budget(n, d, e, z, ldz, work, 30 * (n > 0 ? n : 0));
}

int dla_tridiag_ql_vectors_budget(int n, double* d, double* e, double* z, int ldz, double* work, int max_sweeps) {
    if (n <= 0) return 0;
    // z is the identity before any check, so a matrix that is already diagonal, or is skipped,
    // still gets unit eigenvectors.
    dla_mat_set_identity(static_cast<uint32_t>(n), z, static_cast<uint32_t>(ldz));
    if (max_sweeps <= 0) return 0;
    Solver sv{n, d, e, z, ldz, work, work + n, 0, max_sweeps};
    int l1 = 0;
    while (l1 < n) {
        // Split off the next unreduced block l..m.
        const int m = dla_tridiag_block_end(l1, n, d, e);
        const int l = l1;
        l1 = m + 1;
        if (m == l) continue;

        // Scaling a block by f leaves its eigenvectors unchanged, so only d is multiplied back
        // afterwards and z needs no correction.
        const double anorm = block_row_sum_norm(l, m, d, e);
        Scale kind = Scale::none;
        double f = 1.0;
        if (anorm > LA_BLOCK_CEILING) {
            kind = Scale::down;
            f = LA_BLOCK_CEILING / anorm;
        } else if (anorm < LA_EPS) {
            kind = Scale::up;
            f = LA_EPS / anorm;
        }
        if (kind != Scale::none) {
            for (int i = l; i <= m; ++i) d[i] = f * d[i];
            for (int i = l; i < m; ++i) e[i] = f * e[i];
        }
        // Work from the end with the smaller magnitude towards the larger.
        if (std::fabs(d[l]) > std::fabs(d[m])) {
            sv.qr(m, l);
        } else {
            sv.ql(l, m);
        }
        if (kind != Scale::none) {
            const double u = kind == Scale::down ? anorm / LA_BLOCK_CEILING : anorm / LA_EPS;
            for (int i = l; i <= m; ++i) d[i] = u * d[i];
        }
        // When the budget runs out, the result counts the couplings still nonzero in all of e;
        // blocks not yet reached stay untouched and d is left unsorted.
        if (sv.jtot >= sv.nmaxit) return count_nonzero(n, e);
    }
    // Reorders d together with the columns of z, so that each column stays with its eigenvalue.
    dla_sort_eigenpairs(n, d, z, ldz);
    return 0;
}
