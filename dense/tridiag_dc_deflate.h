// The deflation of one merge of divide and conquer (after LAPACK's DLAED2):
// eigenpairs whose weight in the coupling vector is negligible, and pairs of
// close eigenvalues that one rotation separates into a negligible and a
// surviving weight, need no secular equation.
#pragma once

// The arrays of one merge, indexed relative to the block of nm rows whose
// first m1 rows came from the upper half.
struct DlaDcDeflation {
    int nm, m1;
    double* d;        // both halves' eigenvalues; rotated pairs get new values
    double* z;        // the coupling vector; rotated pairs get new weights
    double* q;        // the block's eigenvectors (leading dimension ldq)
    int ldq;
    const int* indx;  // visits d in ascending order
    int* indxp;       // out: the survivors from the front, the deflated ones from the back
    int* coltyp;      // out: column types, 0 upper only, 1 both halves, 2 lower only, 3 deflated
    double* dlamda;   // out: the survivors' values, strictly ascending
    double* w;        // out: their weights
};

// With tol = 8 LA_HALF_EPS max(|d|, |z|): when tol >= rho |z| for the
// largest weight, nothing is touched and the result is 0. Otherwise the walk
// through indx deflates every weight with tol >= rho |z(i)| and every
// neighbour pair that lies within tol after the rotation that zeroes the
// lower one's weight, then returns K >= 1, the number of survivors.
// Neighbouring survivors stand apart by more than tol with their final
// values, so the poles dlamda of the secular equation are strictly
// ascending.
int dla_tridiag_dc_deflate(const DlaDcDeflation& m, double rho);
