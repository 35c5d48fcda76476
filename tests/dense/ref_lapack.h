// Reference LAPACK routines used as oracles, declared with their Fortran
// interface: arguments by reference, hidden string lengths at the end.
#pragma once

#include <cstddef>

extern "C" {
// Returns sqrt(x*x + y*y), computed so that it avoids needless overflow.
double dlapy2_(const double* x, const double* y);
// Builds an elementary reflector. alpha and x are overwritten with beta and v, and tau returns its
// factor.
void dlarfg_(const int* n, double* alpha, double* x, const int* incx, double* tau);
// The trailing size_t here and in the following declarations is the hidden length of each
// character argument, and callers pass 1.
void dlarf_(const char* side, const int* m, const int* n, const double* v, const int* incv, const double* tau,
            double* c, const int* ldc, double* work, size_t);
void dlarfy_(const char* uplo, const int* n, const double* v, const int* incv, const double* tau, double* c,
             const int* ldc, double* work, size_t);
void dlacpy_(const char* uplo, const int* m, const int* n, const double* a, const int* lda, double* b,
             const int* ldb, size_t);
void dlaset_(const char* uplo, const int* m, const int* n, const double* alpha, const double* beta, double* a,
             const int* lda, size_t);
// Computes the eigenvalues of the symmetric tridiagonal (d, e) without vectors. d returns them and
// e is destroyed.
void dsterf_(const int* n, double* d, double* e, int* info);
// Reduces a symmetric matrix to tridiagonal form. Called with lwork = -1, it only returns the
// workspace size in work[0].
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info, size_t);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, size_t, size_t);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, size_t, size_t);
}

extern "C" {
// Forms the orthogonal Q explicitly from the reflectors and tau that dsytrd left in a.
void dorgtr_(const char* uplo, const int* n, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info, size_t);
}
