#include "dense/tridiag_dc_driver.h"

#include <cmath>
#include <cstddef>

#include "dense/eigenpair_sort.h"
#include "dense/la_constants.h"
#include "dense/matrix_copy.h"
#include "dense/tridiag_dc_solve.h"
#include "dense/tridiag_ql_vectors.h"
#include "qxvela/codes.h"

namespace {

// Blocks whose largest entry is subnormal are first lifted by this exact
// power of two, so that 1/orgnrm stays finite.
constexpr double kLift = 0x1p600;

// Scales a block of m rows to norm 1, solves it by divide and conquer and
// scales its eigenvalues back.
int solve_large_block(int m, double* d, double* e, double* z, int ldz, double* work, int* iwork) {
    double orgnrm = 0.0;
    for (int i = 0; i < m; ++i) orgnrm = std::fmax(orgnrm, std::fabs(d[i]));
    for (int i = 0; i + 1 < m; ++i) orgnrm = std::fmax(orgnrm, std::fabs(e[i]));
    if (!(orgnrm > 0.0)) {
        for (int i = 0; i < m; ++i) d[i] = 0.0;
        return LA_OK;
    }
    const bool lifted = orgnrm < LA_SMALLEST_NORMAL;
    if (lifted) {
        for (int i = 0; i < m; ++i) d[i] *= kLift;
        for (int i = 0; i + 1 < m; ++i) e[i] *= kLift;
        orgnrm *= kLift;
    }
    const double f = 1.0 / orgnrm;
    for (int i = 0; i < m; ++i) d[i] *= f;
    for (int i = 0; i + 1 < m; ++i) e[i] *= f;
    if (dla_tridiag_dc_solve(m, d, e, z, ldz, work, iwork) != LA_OK) return LA_NO_CONVERGENCE;
    const double back = 1.0 / f;
    for (int i = 0; i < m; ++i) d[i] *= back;
    if (lifted)
        for (int i = 0; i < m; ++i) d[i] /= kLift;
    return LA_OK;
}

}  // namespace

int dla_tridiag_dc_blocks(int n, double* d, double* e, double* z, int ldz, double* work, int* iwork) {
    dla_mat_set_identity(static_cast<uint32_t>(n), z, static_cast<uint32_t>(ldz));
    for (int start = 0; start < n;) {
        // The coupling at the split belongs to no block and is not changed.
        int i = start;
        while (i < n - 1 && !(LA_HALF_EPS * std::sqrt(std::fabs(d[i])) * std::sqrt(std::fabs(d[i + 1])) >
                              std::fabs(e[i])))
            ++i;
        const int m = i - start + 1;
        double* zb = z + start + static_cast<ptrdiff_t>(start) * ldz;
        if (m > kDlaSmallTridiagOrder) {
            if (solve_large_block(m, d + start, e + start, zb, ldz, work, iwork) != LA_OK) return LA_NO_CONVERGENCE;
        } else if (m > 1) {
            if (dla_tridiag_ql_vectors(m, d + start, e + start, zb, ldz, work) > 0) return LA_NO_CONVERGENCE;
        }
        start = i + 1;
    }
    dla_sort_eigenpairs(n, d, z, ldz);
    return LA_OK;
}

int dla_tridiag_dc_driver(int n, double* d, double* e, double* z, double* work, int* iwork) {
    if (n <= kDlaSmallTridiagOrder) return dla_tridiag_ql_vectors(n, d, e, z, n, work);
    return dla_tridiag_dc_blocks(n, d, e, z, n, work, iwork);
}
