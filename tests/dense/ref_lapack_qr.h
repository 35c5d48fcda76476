// Reference LAPACK routines of the QR and LQ families, used as oracles;
// Fortran interface with hidden string lengths.
#pragma once

#include <cstddef>

extern "C" {
// Blocked QR factorisation in place: R lands on and above the diagonal, the Householder vectors
// below it and their scalars in tau; with lwork = -1 it only writes the optimal workspace size to
// work[0].
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
// Unblocked form of dgeqrf with the same output layout; it takes no lwork, and work must hold n
// entries.
void dgeqr2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, int* info);
// The trailing size_t is the hidden Fortran length of trans, which the callers pass as 1.
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, double* work, const int* lwork, int* info, size_t);
// Applies Q from dgeqrf to c; the two trailing size_t are the hidden lengths of side and then
// trans.
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             size_t, size_t);
// LQ counterpart of dgeqrf: L lands on and below the diagonal, and the row-wise vectors lie to its
// right.
void dgelqf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
// Recursive LQ that writes the triangular block factor into t instead of a tau array.
void dgelqt3_(const int* m, const int* n, double* a, const int* lda, double* t, const int* ldt, int* info);
void dormlq_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             size_t, size_t);
// Builds the explicit m x n Q from the first k reflectors of dgeqrf, overwriting a.
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
void dorglq_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
}
