// Reference LAPACK routines of the block QR machinery and the two-stage
// reduction, used as oracles; Fortran interface with hidden string lengths.
#pragma once

#include <cstddef>

extern "C" {
// Recursive QR of an m x n panel. It returns V below the diagonal of a and the n x n upper
// triangular T in t.
void dgeqrt3_(const int* m, const int* n, double* a, const int* lda, double* t, const int* ldt, int* info);
// Blocked QR with block size nb. t holds one nb x nb triangular factor per block, side by side.
void dgeqrt_(const int* m, const int* n, const int* nb, double* a, const int* lda, double* t, const int* ldt,
             double* work, int* info);
// Applies a block reflector I - V T V' (or its transpose) to c. The four trailing size_t are the
// hidden lengths of side, trans, direct and storev.
void dlarfb_(const char* side, const char* trans, const char* direct, const char* storev, const int* m,
             const int* n, const int* k, const double* v, const int* ldv, const double* t, const int* ldt,
             double* c, const int* ldc, double* work, const int* ldwork, size_t, size_t, size_t, size_t);
// Forms the triangular factor T of k reflectors from V and tau.
void dlarft_(const char* direct, const char* storev, const int* n, const int* k, const double* v, const int* ldv,
             const double* tau, double* t, const int* ldt, size_t, size_t);
// First stage of the two-stage reduction: brings a symmetric matrix to band form with kd
// off-diagonals, stored in ab.
void dsytrd_sy2sb_(const char* uplo, const int* n, const int* kd, double* a, const int* lda, double* ab,
                   const int* ldab, double* tau, double* work, const int* lwork, int* info, size_t);
// Second stage: reduces the band in ab to tridiagonal d and e, keeping the reflectors in hous when
// vectors are requested.
void dsytrd_sb2st_(const char* stage1, const char* vect, const char* uplo, const int* n, const int* kd,
                   double* ab, const int* ldab, double* d, double* e, double* hous, const int* lhous,
                   double* work, const int* lwork, int* info, size_t, size_t, size_t);
// Symmetric eigensolver built on the two-stage tridiagonal reduction, using divide and conquer.
void dsyevd_2stage_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                    double* work, const int* lwork, int* iwork, const int* liwork, int* info, size_t, size_t);
}
