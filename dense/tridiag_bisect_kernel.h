// The inner engine of eigenvalue bisection for a symmetric tridiagonal matrix
// (after LAPACK's DLAEBZ, serial form): Sturm counts at interval ends (job 1),
// refinement of intervals until each holds eigenvalues that agree to the
// tolerance or none (job 2), binary search for target counts (job 3).
#pragma once

// Intervals are stored in pairs: ab[2i] and ab[2i+1] are the ends of interval
// i, nab[2i] and nab[2i+1] the Sturm counts there; mmax intervals at most.
// d holds the diagonal, e2 the squared off-diagonal (0 where T splits).
// Job 1: nab at both ends of intervals 0..minp-1, *mout the eigenvalues they
// hold, *info 0. Jobs 2 and 3: *mout the final number of intervals, *info
// those not converged within nitmax passes, or mmax + 1 when job 2 needed
// more intervals (then *mout is not written). c: job 2 writes midpoints, job
// 3 starts from the caller's points. nval: job 3's targets. The convergence
// tolerances are LA_TINY absolute and LA_ULP relative, whatever abstol and
// reltol hold.
void dla_tridiag_bisect_kernel(int ijob, int nitmax, int n, int mmax, int minp, double abstol, double reltol,
                               double pivmin, const double* d, const double* e2, int* nval, double* ab, double* c,
                               int* mout, int* nab, int* info);
