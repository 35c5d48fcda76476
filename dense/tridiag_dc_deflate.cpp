#include "dense/tridiag_dc_deflate.h"

#include <cmath>
#include <cstddef>

#include "dense/la_constants.h"
#include "dense/reflectors.h"

namespace {

inline double* column(double* q, int ldq, int j) { return q + static_cast<ptrdiff_t>(j) * ldq; }

// First position of the largest magnitude.
int largest(int n, const double* x) {
    int k = 0;
    for (int i = 1; i < n; ++i)
        if (std::fabs(x[i]) > std::fabs(x[k])) k = i;
    return k;
}

// Plane rotation of two columns: x := c x + s y, y := c y - s x.
void rotate(int n, double* x, double* y, double c, double s) {
    for (int i = 0; i < n; ++i) {
        const double xi = x[i], yi = y[i];
        x[i] = c * xi + s * yi;
        y[i] = c * yi - s * xi;
    }
}

// The walk: k survivors so far, the deflated ones from indxp(k2) on.
struct Walk {
    const DlaDcDeflation& m;
    double tol;
    int k, k2;

    // pj deflates for its small weight.
    void drop(int pj) {
        --k2;
        m.coltyp[pj] = 3;
        m.indxp[k2] = pj;
    }

    // The neighbours pj and nj (pj the lower): when they lie within tol of
    // each other after the rotation that puts their whole weight on nj, the
    // rotation is applied, pj deflates with its new value (inserted into the
    // descending run of deflated values), nj carries on with its new value,
    // and the result is true. With out_of_order, a pair whose values are not
    // ascending deflates as well.
    bool pair(int pj, int nj, bool out_of_order) {
        double* d = m.d;
        double* z = m.z;
        double s = z[pj], c = z[nj];
        const double tau = dla_safe_hypot(c, s);
        c = c / tau;
        s = -s / tau;
        const double t = d[nj] - d[pj];
        if (!(tol >= std::fabs((t * s) * c)) && !(out_of_order && !(t > 0.0))) return false;
        z[nj] = tau;
        z[pj] = 0.0;
        if (m.coltyp[nj] != m.coltyp[pj]) m.coltyp[nj] = 1;
        m.coltyp[pj] = 3;
        rotate(m.nm, column(m.q, m.ldq, pj), column(m.q, m.ldq, nj), c, s);
        const double dp = d[pj], dn = d[nj];
        d[nj] = dp * s * s + dn * c * c;
        d[pj] = s * dn * s + dp * c * c;
        --k2;
        int place = k2;
        while (place + 1 < m.nm && d[pj] < d[m.indxp[place + 1]]) {
            m.indxp[place] = m.indxp[place + 1];
            ++place;
        }
        m.indxp[place] = pj;
        return true;
    }

    // Records pj as the next survivor. Each rotation since pj was found apart
    // from the survivor before it moved its value by a unit or two, so the
    // two are compared again with their current values: when they no longer
    // stand apart (or no longer in order), the earlier one deflates into pj
    // like any close pair, and pj meets the survivor before that. Without
    // this, two survivors can reach the secular equation as equal poles.
    void keep(int pj) {
        while (k > 0 && pair(m.indxp[k - 1], pj, true)) --k;
        m.dlamda[k] = m.d[pj];
        m.w[k] = m.z[pj];
        m.indxp[k] = pj;
        ++k;
    }
};

}  // namespace

int dla_tridiag_dc_deflate(const DlaDcDeflation& m, double rho) {
    const int nm = m.nm;
    const int imax = largest(nm, m.z), jmax = largest(nm, m.d);
    const double tol = LA_DEFLATE_FACTOR * std::fmax(std::fabs(m.d[jmax]), std::fabs(m.z[imax]));
    if (tol >= std::fabs(m.z[imax]) * rho) return 0;
    for (int i = 0; i < nm; ++i) m.coltyp[i] = i < m.m1 ? 0 : 2;
    Walk f{m, tol, 0, nm};
    int pj = -1;
    for (int j = 0; j < nm; ++j) {
        const int nj = m.indx[j];
        if (tol >= std::fabs(m.z[nj]) * rho) {
            f.drop(nj);
        } else if (pj < 0) {
            pj = nj;
        } else {
            if (!f.pair(pj, nj, false)) f.keep(pj);
            pj = nj;
        }
    }
    f.keep(pj);
    return f.k;
}
