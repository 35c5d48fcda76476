#include "dense/small_shifted_solve.h"

#include <cmath>
#include <cstddef>

#include "dense/la_constants.h"

namespace {

// (br + i bi) / (cr + i ci) by Smith's division.
void smith_divide(double br, double bi, double cr, double ci, double* xr, double* xi) {
    // Dividing by the larger part keeps e at most 1, so cr^2 + ci^2 is never formed and cannot
    // overflow. Example: 1 / (2 + i) gives e = 0.5, f = 2.5 and x = 0.4 - 0.2i.
    if (std::fabs(cr) > std::fabs(ci)) {
        const double e = ci / cr;
        const double f = cr + ci * e;
        *xr = (br + bi * e) / f;
        *xi = (bi - br * e) / f;
    } else {
        const double e = cr / ci;
        const double f = ci + cr * e;
        *xr = (br * e + bi) / f;
        *xi = (bi * e - br) / f;
    }
}

void solve_1x1(int realshift, double smin, const double* a, const double* b, int ldb, double wr, double wi,
               double* x, int ldx, double* scale) {
    if (realshift == 1) {
        double c = a[0] - wr;
        double cnorm = std::fabs(c);
        // A shifted entry smaller than smin is replaced by smin itself, dropping its sign.
        if (smin > cnorm) {
            c = smin;
            cnorm = smin;
        }
        const double bnorm = std::fabs(b[0]);
        *scale = cnorm < 1.0 && bnorm > LA_RMAX * cnorm ? 1.0 / bnorm : 1.0;
        x[0] = *scale != 1.0 ? (*scale * b[0]) / c : b[0] / c;
        return;
    }
    // The imaginary part of a(0, 0) - (wr + i wi) is -wi.
    double cr = a[0] - wr, ci = -wi;
    double cnorm = std::fabs(cr) + std::fabs(ci);
    if (smin > cnorm) {
        cr = smin;
        ci = 0.0;
        cnorm = smin;
    }
    const double bnorm = std::fabs(b[0]) + std::fabs(b[ldb]);
    *scale = cnorm < 1.0 && bnorm > LA_RMAX * cnorm ? 1.0 / bnorm : 1.0;
    double br = b[0], bi = b[ldb];
    if (*scale != 1.0) {
        br = *scale * b[0];
        bi = *scale * b[ldb];
    }
    smith_divide(br, bi, cr, ci, &x[0], &x[ldx]);
}

void solve_2x2(int realshift, double smin, const double* a, int lda, const double* b, int ldb, double wr, double wi,
               double* x, int ldx, double* scale) {
    *scale = 1.0;
    const bool real = realshift == 1;
    // Real and imaginary parts of A - w I; both diagonal entries from a(0, 0).
    const double e11 = a[0] - wr, e21 = a[1], e12 = a[lda];
    // With a real shift the imaginary part is zero, so the complex branch below is never reached.
    const double f11 = real ? 0.0 : -wi;
    // Pivot: the largest of |e11| (+ |f11|), |e21|, |e12|, the first on ties.
    const double m11 = std::fabs(e11) + std::fabs(f11), m21 = std::fabs(e21), m12 = std::fabs(e12);
    int pivot = 0;
    double cmax = m11;
    if (m21 > cmax) {
        pivot = 1;
        cmax = m21;
    }
    if (m12 > cmax) {
        pivot = 2;
        cmax = m12;
    }
    // When every coefficient is below smin, the matrix is treated as smin I, so x = scale b /
    // smin.
    if (smin > cmax) {
        double bnorm = real ? std::fmax(std::fabs(b[0]), std::fabs(b[1]))
                            : std::fmax(std::fabs(b[0]) + std::fabs(b[ldb]), std::fabs(b[1]) + std::fabs(b[1 + ldb]));
        if (smin < 1.0 && bnorm > LA_RMAX * smin) *scale = 1.0 / bnorm;
        const double temp = *scale / smin;
        const int cols = real ? 1 : 2;
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < 2; ++i) x[i + static_cast<ptrdiff_t>(j) * ldx] = b[i + static_cast<ptrdiff_t>(j) * ldb] * temp;
        return;
    }
    // Roles after complete pivoting: u11 the pivot, c21 below it, u12 beside
    // it, c22 the last; the imaginary parts follow their entries (only the
    // diagonal ones are nonzero).
    double ur11, cr21, ur12, cr22, ui11, ci21, ui12, ci22;
    // a(1, 1) is never read. Both diagonal entries of the shifted block are the same value.
    const double e22 = e11, f22 = f11;
    switch (pivot) {
        case 0:
            ur11 = e11, cr21 = e21, ur12 = e12, cr22 = e22;
            ui11 = f11, ci21 = 0.0, ui12 = 0.0, ci22 = f22;
            break;
        case 1:
            ur11 = e21, cr21 = e11, ur12 = e22, cr22 = e12;
            ui11 = 0.0, ci21 = f11, ui12 = f22, ci22 = 0.0;
            break;
        default:
            ur11 = e12, cr21 = e22, ur12 = e11, cr22 = e21;
            ui11 = 0.0, ci21 = f22, ui12 = f11, ci22 = 0.0;
            break;
    }
    // A pivot in row 1 swaps the rows of b. A pivot in column 1 swaps the columns, so the two
    // solution entries come out swapped.
    const bool swap_rows = pivot == 1, swap_solution = pivot == 2;
    double br1 = swap_rows ? b[1] : b[0], br2 = swap_rows ? b[0] : b[1];
    if (real) {
        const double ur11r = 1.0 / ur11;
        const double lr21 = cr21 * ur11r;
        double ur22 = cr22 - ur12 * lr21;
        // Raising the last pivot to smin keeps the back substitution finite when the block is
        // nearly singular.
        if (std::fabs(ur22) < smin) ur22 = smin;
        br2 = br2 - lr21 * br1;
        const double xr2 = br2 / ur22;
        const double xr1 = (br1 - ur12 * xr2) * ur11r;
        x[0] = swap_solution ? xr2 : xr1;
        x[1] = swap_solution ? xr1 : xr2;
        return;
    }
    double ur11r, ui11r, lr21, li21, ur12s, ui12s, ur22, ui22;
    if (pivot == 0) {
        // Complex pivot, real partners.
        if (std::fabs(ur11) > std::fabs(ui11)) {
            const double t = ui11 / ur11;
            ur11r = 1.0 / (ur11 * (1.0 + t * t));
            ui11r = -t * ur11r;
        } else {
            const double t = ur11 / ui11;
            ui11r = -1.0 / (ui11 * (1.0 + t * t));
            ur11r = -t * ui11r;
        }
        lr21 = cr21 * ur11r;
        li21 = cr21 * ui11r;
        ur12s = ur12 * ur11r;
        ui12s = ur12 * ui11r;
        ur22 = cr22 - ur12 * lr21;
        ui22 = ci22 - ur12 * li21;
    } else {
        // Real pivot.
        ur11r = 1.0 / ur11;
        ui11r = 0.0;
        lr21 = cr21 * ur11r;
        li21 = ci21 * ur11r;
        ur12s = ur12 * ur11r;
        ui12s = ui12 * ur11r;
        ur22 = cr22 + ui12 * li21 - ur12 * lr21;
        ui22 = -ur12 * li21 - ui12 * lr21;
    }
    // The 1-norm of the complex last pivot is compared with smin.
    if (std::fabs(ur22) + std::fabs(ui22) < smin) {
        ur22 = smin;
        ui22 = 0.0;
    }
    double bi1 = swap_rows ? b[1 + ldb] : b[ldb], bi2 = swap_rows ? b[ldb] : b[1 + ldb];
    // Forward elimination with the complex multiplier l21 = lr21 + i li21.
    br2 = br2 - lr21 * br1 + li21 * bi1;
    bi2 = bi2 - li21 * br1 - lr21 * bi1;
    double xr2, xi2;
    smith_divide(br2, bi2, ur22, ui22, &xr2, &xi2);
    // x1 = (b1 - u12 x2) / u11, using the scaled u12s = u12 / u11 and the reciprocal of u11.
    const double xr1 = ur11r * br1 - ui11r * bi1 - ur12s * xr2 + ui12s * xi2;
    const double xi1 = ui11r * br1 + ur11r * bi1 - ui12s * xr2 - ur12s * xi2;
    x[0] = swap_solution ? xr2 : xr1;
    x[1] = swap_solution ? xr1 : xr2;
    x[ldx] = swap_solution ? xi2 : xi1;
    x[1 + ldx] = swap_solution ? xi1 : xi2;
}

}  // namespace

void dla_small_shifted_solve(int na, int realshift, double smin, const double* a, int lda, const double* b, int ldb,
                             double wr, double wi, double* x, int ldx, double* scale) {
    // Any na other than 1 takes the 2 x 2 path.
    if (na == 1) {
        solve_1x1(realshift, smin, a, b, ldb, wr, wi, x, ldx, scale);
    } else {
        solve_2x2(realshift, smin, a, lda, b, ldb, wr, wi, x, ldx, scale);
    }
}
