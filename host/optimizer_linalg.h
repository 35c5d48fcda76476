// Small dense symmetric kernels for the optimiser: Cholesky with a relative
// pivot test, solves and inverses, and a Jacobi eigensolver. Matrices are
// full, row-major, n x n with leading dimension n. Orders are small (the
// number of model parameters), and Jacobi gives eigenvalues to high relative
// accuracy, which the covariance of a nearly singular Hessian needs.
#pragma once

#include <cstdint>

namespace qxhost {

// Factors a = L L^T in place (L in the lower triangle, the strict upper
// triangle is left as it was). Fails when a pivot is not finite or not above
// rel_tol times the largest diagonal element of the input.
bool chol_factor(double* a, int n, double rel_tol);

// Solves L L^T x = b with the factor of chol_factor; x may alias b.
void chol_solve(const double* l, int n, const double* b, double* x);

// b^T (L L^T)^{-1} b as the squared norm of L^{-1} b (never negative);
// work holds n doubles.
double chol_quadratic(const double* l, int n, const double* b, double* work);

// The full inverse of L L^T into inv (n x n); work holds n doubles.
void chol_inverse(const double* l, int n, double* inv, double* work);

// Eigenvalues of the symmetric a (destroyed) into w, eigenvectors into the
// columns of v (v[i*n+k] is component i of vector k). Returns false when the
// rotations did not converge or a is not finite.
bool jacobi_eigen(double* a, int n, double* w, double* v);

// Packed lower triangle by rows <-> full symmetric.
void unpack_lower_rows(const double* packed, int n, double* full);
void pack_lower_rows(const double* full, int n, double* packed);

// True when x is neither infinite nor a NaN (a bit test; safe in any mode).
bool is_finite_bits(double x);

}  // namespace qxhost
