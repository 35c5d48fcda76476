// Accuracy of computed eigenpairs of a sparse matrix (order n, compressed
// columns), as ratios of order 1 for pairs accurate to working precision:
// the largest residual |A x - lambda x| over n eps ||A||_1, and the loss of
// orthonormality max |X'X - I| over n eps. A NaN term makes the ratio NaN
// (it is never hidden by a later maximum). No rows or no 1-norm gives 1e20
// for the residual.
#pragma once

// Symmetric A with both triangles stored; k real pairs (lambda, X n x k).
// W: max(n k, k k) doubles. n = 0 gives 1e20 for both ratios (0.0 for the
// orthogonality when k = 0 too); k = 0 gives 0.0 for both.
void spk_eigen_check_symmetric(int n, int k, const int* colptr, const int* rowind, const double* values,
                               const double* lambda, const double* x, double* residual_out, double* orthogonality_out,
                               double* w);

// General real A; eigenvalue g with wi[g] != 0 starts a complex pair whose
// eigenvector is X(:, g) + i X(:, g+1) (LAPACK's DGEEV layout): a pair in the
// last position reads a column k of X, which the caller provides. work: 2n
// doubles.
void spk_eigen_check_general(int n, int k, const int* colptr, const int* rowind, const double* values,
                             const double* wr, const double* wi, const double* x, double* residual_out, double* work);
