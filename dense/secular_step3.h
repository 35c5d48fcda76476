// One root of a secular equation reduced to three poles, by the cubically
// convergent scheme of Gragg, Thornton and Warner on a shrinking bracket
// (after LAPACK's DLAED6).
#pragma once

// f(x) = finit + x sum z(i) / (d(i) (d(i) - x)) with poles d(0) < d(1) < d(2)
// around 0 and nonnegative weights. orgati nonzero: the root lies between
// d(1) and d(2), else between d(0) and d(1). no_guess nonzero: start from 0;
// zero: start from the quadratic model with constant rho. Writes the root to
// *tau and returns LA_OK, or LA_NO_CONVERGENCE after 40 iterations with
// *tau untouched.
int dla_secular_step3(int no_guess, int orgati, double rho, const double* d, const double* z, double finit,
                      double* tau);
