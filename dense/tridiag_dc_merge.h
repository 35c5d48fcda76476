// One merge of the divide-and-conquer tridiagonal eigensolver: the roots of
// the secular equation of diag(p) + rho z z', their eigenvectors through the
// Loewner weights (Gu and Eisenstat), and the products with the eigenvectors
// of the two halves (after LAPACK's DLAED3 with DLAED4 and DLAED5).
#pragma once

// k >= 1 undeflated values of a block of order n whose upper half has n1
// rows. poles (k, ascending) and z (k weights; overwritten) define the
// problem; rho > 0. q2 packs the undeflated eigenvectors of the halves: the
// upper rows of the columns of types 0 and 1 (n1 x n12, leading dimension
// n1), then the lower rows of the columns of types 1 and 2 (n2 x n23);
// type_counts[0..2] count the columns of each type, perm maps rows of the
// secular eigenvector matrix to q2's column order. Writes the k roots to
// d(0..k-1), ascending, and their eigenvectors to columns 0..k-1 of q
// (leading dimension ldq); later entries of d and columns of q are not
// touched. work: max(k, n12 k, n23 k) doubles. Returns LA_OK or
// LA_NO_CONVERGENCE (a root failed; no products are formed).
int dla_tridiag_dc_merge(int k, int n, int n1, double* d, double* q, int ldq, double rho, const double* poles,
                         const double* q2, const int* perm, const int* type_counts, double* z, double* work);
