// One root of the secular equation 1/rho + sum z(i)^2 / (p(i) - lambda) = 0
// of a rank-one modified diagonal matrix diag(p) + rho z z' (after LAPACK's
// DLAED4, for three poles or more).
#pragma once

// Root j (0-based) of k >= 3 strictly ascending poles p, weights z of 2-norm
// at most 1, rho > 0 and r = 1/rho. Root j < k-1 lies in (p(j), p(j+1)), the
// last in (p(k-1), p(k-1) + rho]. delta (k doubles) receives p(i) - lambda
// formed from the chosen origin pole, *lambda the root. Returns LA_OK, or
// LA_NO_CONVERGENCE after 30 steps (*lambda then the last iterate) or when
// a three-pole step failed (*lambda not written).
int dla_secular_root(int k, int j, const double* p, const double* z, double rho, double r, double* delta,
                     double* lambda);
