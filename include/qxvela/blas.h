// BLAS through its reference (Fortran) interface: arguments by reference,
// 32-bit integers. Every character option carries a hidden length argument at
// the end of the list; gfortran-built BLAS reads it, so it is always passed.
// Call BLAS through the qx_blas:: wrappers, which pass those lengths.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The 32-bit integer interface, so sizes, leading dimensions and increments above 2^31 - 1 cannot
// be passed.
typedef int32_t blas_int;
// The type of the hidden length arguments, one per character option, placed after all the listed
// arguments in the options' order.
typedef size_t blas_strlen;

// Computes y = a x + y over n elements, stepping x by incx and y by incy.
void daxpy_(const blas_int* n, const double* a, const double* x, const blas_int* incx, double* y,
            const blas_int* incy);
// Exchanges n elements of x and y.
void dswap_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy);
// Returns the position of the first element of largest absolute value.
blas_int idamax_(const blas_int* n, const double* x, const blas_int* incx);
// Copies n elements of x into y.
void dcopy_(const blas_int* n, const double* x, const blas_int* incx, double* y, const blas_int* incy);
// Applies the plane rotation (c, s) to each pair (x_i, y_i).
void drot_(const blas_int* n, double* x, const blas_int* incx, double* y, const blas_int* incy,
           const double* c, const double* s);
// Returns the Euclidean norm of x.
double dnrm2_(const blas_int* n, const double* x, const blas_int* incx);
// Scales x by a.
void dscal_(const blas_int* n, const double* a, double* x, const blas_int* incx);
// Returns the dot product of x and y.
double ddot_(const blas_int* n, const double* x, const blas_int* incx, const double* y,
             const blas_int* incy);
// Computes y = alpha op(A) x + beta y, where A is m by n and column-major with leading dimension
// lda, and trans selects op. It takes one hidden length.
void dgemv_(const char* trans, const blas_int* m, const blas_int* n, const double* alpha,
            const double* a, const blas_int* lda, const double* x, const blas_int* incx,
            const double* beta, double* y, const blas_int* incy, blas_strlen);
// Like dgemv for a symmetric A, reading only the triangle that uplo names.
void dsymv_(const char* uplo, const blas_int* n, const double* alpha, const double* a,
            const blas_int* lda, const double* x, const blas_int* incx, const double* beta, double* y,
            const blas_int* incy, blas_strlen);
// Computes A += alpha (x y^T + y x^T), touching only the triangle that uplo names.
void dsyr2_(const char* uplo, const blas_int* n, const double* alpha, const double* x,
            const blas_int* incx, const double* y, const blas_int* incy, double* a,
            const blas_int* lda, blas_strlen);
// Computes A += alpha x y^T. It has no character option, so it takes no hidden length.
void dger_(const blas_int* m, const blas_int* n, const double* alpha, const double* x,
           const blas_int* incx, const double* y, const blas_int* incy, double* a,
           const blas_int* lda);
// Computes x = op(A) x for a triangular A. Its three options are followed by three hidden lengths
// in the same order.
void dtrmv_(const char* uplo, const char* trans, const char* diag, const blas_int* n,
            const double* a, const blas_int* lda, double* x, const blas_int* incx, blas_strlen,
            blas_strlen, blas_strlen);
// Computes C = alpha op(A) op(B) + beta C, where C is m by n and k is the inner size. It takes two
// hidden lengths, for transa and transb.
void dgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n,
            const blas_int* k, const double* alpha, const double* a, const blas_int* lda,
            const double* b, const blas_int* ldb, const double* beta, double* c,
            const blas_int* ldc, blas_strlen, blas_strlen);
// Like dgemm with a symmetric A, which side places on the left or the right of B.
void dsymm_(const char* side, const char* uplo, const blas_int* m, const blas_int* n,
            const double* alpha, const double* a, const blas_int* lda, const double* b,
            const blas_int* ldb, const double* beta, double* c, const blas_int* ldc, blas_strlen,
            blas_strlen);
// Rank-2k update of the triangle of C that uplo names: alpha (A B^T + B A^T) + beta C, or with the
// transposes when trans asks for it.
void dsyr2k_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k,
             const double* alpha, const double* a, const blas_int* lda, const double* b,
             const blas_int* ldb, const double* beta, double* c, const blas_int* ldc, blas_strlen,
             blas_strlen);
// Rank-k update of a triangle of C: alpha A A^T + beta C, or A^T A when trans asks for it.
void dsyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k,
            const double* alpha, const double* a, const blas_int* lda, const double* beta,
            double* c, const blas_int* ldc, blas_strlen, blas_strlen);
// Overwrites B with alpha op(A) B, or with alpha B op(A) when side is "R". A is triangular. It
// takes four hidden lengths.
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const blas_int* m, const blas_int* n, const double* alpha, const double* a,
            const blas_int* lda, double* b, const blas_int* ldb, blas_strlen, blas_strlen,
            blas_strlen, blas_strlen);
// Overwrites B with the solution X of op(A) X = alpha B, or of X op(A) = alpha B when side is "R".
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const blas_int* m, const blas_int* n, const double* alpha, const double* a,
            const blas_int* lda, double* b, const blas_int* ldb, blas_strlen, blas_strlen,
            blas_strlen, blas_strlen);
}

// Value-argument wrappers. Option characters are passed as one-character
// strings; only their first character is read.
namespace qx_blas {

// Each wrapper passes the addresses of its own by-value parameters, which live for the length of
// the call.
inline void daxpy(int n, double a, const double* x, int incx, double* y, int incy) {
    daxpy_(&n, &a, x, &incx, y, &incy);
}
inline void dswap(int n, double* x, int incx, double* y, int incy) { dswap_(&n, x, &incx, y, &incy); }
// 1-based, as BLAS returns it.
inline int idamax(int n, const double* x, int incx) { return idamax_(&n, x, &incx); }
inline void dcopy(int n, const double* x, int incx, double* y, int incy) { dcopy_(&n, x, &incx, y, &incy); }
inline void drot(int n, double* x, int incx, double* y, int incy, double c, double s) {
    drot_(&n, x, &incx, y, &incy, &c, &s);
}
inline double dnrm2(int n, const double* x, int incx) { return dnrm2_(&n, x, &incx); }
inline void dscal(int n, double a, double* x, int incx) { dscal_(&n, &a, x, &incx); }
inline double ddot(int n, const double* x, int incx, const double* y, int incy) {
    return ddot_(&n, x, &incx, y, &incy);
}
inline void dgemv(const char* trans, int m, int n, double alpha, const double* a, int lda, const double* x,
                  int incx, double beta, double* y, int incy) {
    // The trailing 1 is trans's hidden length, matching one-character strings such as "N" or "T".
    dgemv_(trans, &m, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void dsymv(const char* uplo, int n, double alpha, const double* a, int lda, const double* x, int incx,
                  double beta, double* y, int incy) {
    dsymv_(uplo, &n, &alpha, a, &lda, x, &incx, &beta, y, &incy, 1);
}
inline void dsyr2(const char* uplo, int n, double alpha, const double* x, int incx, const double* y, int incy,
                  double* a, int lda) {
    dsyr2_(uplo, &n, &alpha, x, &incx, y, &incy, a, &lda, 1);
}
inline void dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy, double* a,
                 int lda) {
    dger_(&m, &n, &alpha, x, &incx, y, &incy, a, &lda);
}
inline void dtrmv(const char* uplo, const char* trans, const char* diag, int n, const double* a, int lda,
                  double* x, int incx) {
    // Three 1s, one for each of uplo, trans and diag.
    dtrmv_(uplo, trans, diag, &n, a, &lda, x, &incx, 1, 1, 1);
}
inline void dgemm(const char* ta, const char* tb, int m, int n, int k, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
    // For example, dgemm("N", "T", m, n, k, ...) computes C = alpha A B^T + beta C.
    dgemm_(ta, tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void dsymm(const char* side, const char* uplo, int m, int n, double alpha, const double* a, int lda,
                  const double* b, int ldb, double beta, double* c, int ldc) {
    dsymm_(side, uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void dsyr2k(const char* uplo, const char* trans, int n, int k, double alpha, const double* a, int lda,
                   const double* b, int ldb, double beta, double* c, int ldc) {
    dsyr2k_(uplo, trans, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void dsyrk(const char* uplo, const char* trans, int n, int k, double alpha, const double* a, int lda,
                  double beta, double* c, int ldc) {
    dsyrk_(uplo, trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc, 1, 1);
}
inline void dtrmm(const char* side, const char* uplo, const char* ta, const char* diag, int m, int n,
                  double alpha, const double* a, int lda, double* b, int ldb) {
    dtrmm_(side, uplo, ta, diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}
inline void dtrsm(const char* side, const char* uplo, const char* ta, const char* diag, int m, int n,
                  double alpha, const double* a, int lda, double* b, int ldb) {
    dtrsm_(side, uplo, ta, diag, &m, &n, &alpha, a, &lda, b, &ldb, 1, 1, 1, 1);
}

}  // namespace qx_blas
