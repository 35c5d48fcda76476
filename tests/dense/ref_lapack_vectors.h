// Reference LAPACK routines of the eigenvector road, used as oracles; Fortran
// interface with hidden string lengths.
#pragma once

#include <cstddef>

extern "C" {
// Applies the plane rotations given by the pairs (c[i], s[i]) to a; the three trailing size_t are
// the hidden lengths of side, pivot and direct.
void dlasr_(const char* side, const char* pivot, const char* direct, const int* m, const int* n, const double* c,
            const double* s, double* a, const int* lda, size_t, size_t, size_t);
// Writes into index a permutation that merges two sorted runs of a into one ascending list; dtrd1
// and dtrd2 are the strides (1 or -1) at which each run is read, and the entries of index are
// 1-based.
void dlamrg_(const int* n1, const int* n2, const double* a, const int* dtrd1, const int* dtrd2, int* index);
// Eigen-decomposes the symmetric 2 x 2 matrix [[a, b], [b, c]]: rt1 is the eigenvalue of larger
// magnitude, and (cs1, sn1) is its unit eigenvector.
void dlaev2_(const double* a, const double* b, const double* c, double* rt1, double* rt2, double* cs1, double* sn1);
// Implicit QL/QR on the symmetric tridiagonal matrix with diagonal d (n entries) and off-diagonal
// e (n - 1 entries); both are overwritten, and compz decides whether z receives the eigenvectors.
void dsteqr_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             int* info, size_t);
// Same prototype as in ref_lapack_qr.h, and identical repeated declarations inside extern "C" are
// allowed, so a test can include both headers.
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             size_t, size_t);
}

extern "C" {
// Fills x with n random numbers; idist 1, 2 and 3 select uniform on (0, 1), uniform on (-1, 1) and
// standard normal, and the four-entry seed iseed is advanced on return.
void dlarnv_(const int* idist, int* iseed, const int* n, double* x);
}

extern "C" {
// Bisection kernel behind dstebz; ijob selects whether it counts eigenvalues below points, halves
// intervals, or runs to convergence.
void dlaebz_(const int* ijob, const int* nitmax, const int* n, const int* mmax, const int* minp, const int* nbmin,
             const double* abstol, const double* reltol, const double* pivmin, const double* d, const double* e,
             const double* e2, int* nval, double* ab, double* c, int* mout, int* nab, double* work, int* iwork,
             int* info);
// Eigenvalues of a symmetric tridiagonal matrix by bisection; iblock and isplit record the block
// each value belongs to and where the matrix splits, which dstein then reads.
void dstebz_(const char* range, const char* order, const int* n, const double* vl, const double* vu, const int* il,
             const int* iu, const double* abstol, const double* d, const double* e, int* m, int* nsplit, double* w,
             int* iblock, int* isplit, double* work, int* iwork, int* info, size_t, size_t);
// Inverse iteration for the eigenvectors of the values w, using dstebz's iblock and isplit; ifail
// lists the vectors that did not converge.
void dstein_(const int* n, const double* d, const double* e, const int* m, const double* w, const int* iblock,
             const int* isplit, double* z, const int* ldz, double* work, int* iwork, int* ifail, int* info);
// Selected eigenvalues and, optionally, eigenvectors of a dense symmetric matrix; the three
// trailing size_t are the hidden lengths of jobz, range and uplo.
void dsyevx_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, double* work, const int* lwork, int* iwork, int* ifail, int* info,
             size_t, size_t, size_t);
}

extern "C" {
// orgati is a Fortran LOGICAL: nonzero is true.
void dlaed6_(const int* kniter, const int* orgati, const double* rho, const double* d, const double* z,
             const double* finit, double* tau, int* info);
// Finds root i (1-based) of the rank-one secular equation; delta receives d[j] minus that root for
// each j.
void dlaed4_(const int* n, const int* i, const double* d, const double* z, double* delta, const double* rho,
             double* dlam, int* info);
// Merge step of divide and conquer: finds the k roots of the deflated secular equation and updates
// the eigenvectors in q.
void dlaed3_(const int* k, const int* n, const int* n1, double* d, double* q, const int* ldq, const double* rho,
             double* dlamda, const double* q2, const int* indx, const int* ctot, double* w, double* s, int* info);
// Divide-and-conquer eigensolver for a symmetric tridiagonal matrix; lwork = -1 or liwork = -1
// only queries the sizes of work and iwork.
void dstedc_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t);
}

extern "C" {
// Applies H = I - tau v v' to c from side, with unrolled code for small orders; the trailing
// size_t is the length of side.
void dlarfx_(const char* side, const int* m, const int* n, const double* v, const double* tau, double* c,
             const int* ldc, double* work, size_t);
// ltrans is a Fortran LOGICAL: nonzero is true.
void dlaln2_(const int* ltrans, const int* na, const int* nw, const double* smin, const double* ca, const double* a,
             const int* lda, const double* d1, const double* d2, const double* b, const int* ldb, const double* wr,
             const double* wi, double* x, const int* ldx, double* scale, double* xnorm, int* info);
// Real Schur form T = Q' A Q; with sort = 'N', select is never referenced, which lets callers pass
// a null pointer.
void dgees_(const char* jobvs, const char* sort, int (*select)(const double*, const double*), const int* n, double* a,
            const int* lda, int* sdim, double* wr, double* wi, double* vs, const int* ldvs, double* work,
            const int* lwork, int* bwork, int* info, size_t, size_t);
// Eigenvectors of a quasi-triangular T; howmny 'B' back-transforms by the matrix preloaded in vr,
// and select is read only for howmny 'S'.
void dtrevc3_(const char* side, const char* howmny, int* select, const int* n, const double* t, const int* ldt,
              double* vl, const int* ldvl, double* vr, const int* ldvr, const int* mm, int* m, double* work,
              const int* lwork, int* info, size_t, size_t);
}
