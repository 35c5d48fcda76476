#include "dense/tridiag_dc_driver.h"

#include "dense/tridiag_ql_vectors.h"
#include "qxvela/codes.h"

int dla_tridiag_dc_driver(int n, double* d, double* e, double* z, double* work, int* iwork) {
    (void)iwork;
    if (n <= kDlaSmallTridiagOrder) return dla_tridiag_ql_vectors(n, d, e, z, n, work);
    return LA_NO_CONVERGENCE;
}
