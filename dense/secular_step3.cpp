#include "dense/secular_step3.h"

#include <cmath>

#include "dense/la_constants.h"
#include "qxvela/codes.h"

namespace {

constexpr int kMaxIterations = 40;

// Root of the quadratic model in the stable form, after dividing a, b, c by
// the largest of their magnitudes: b / a for c = 0, (a - sqrt|a^2 - 4bc|) /
// (2c) for a <= 0, 2b / (a + sqrt|a^2 - 4bc|) otherwise. With a = c = 0 the
// model has no root (b / a would divide by zero, a trap in the host's mode);
// false then, and the caller bisects, as an infinite step would have made it.
bool quadratic_step(double a, double b, double c, double* x) {
    const double m = std::fmax(std::fabs(a), std::fmax(std::fabs(b), std::fabs(c)));
    if (m == 0.0) return false;
    a /= m;
    b /= m;
    c /= m;
    if (c == 0.0) {
        if (a == 0.0) return false;
        *x = b / a;
        return true;
    }
    const double root = std::sqrt(std::fabs(a * a - 4.0 * b * c));
    *x = a <= 0.0 ? (a - root) / (2.0 * c) : 2.0 * b / (a + root);
    return true;
}

// f is increasing: the root lies above tau where f(tau) <= 0, else below.
void narrow(double f, double tau, double* lbd, double* ubd) {
    if (f <= 0.0) {
        *lbd = tau;
    } else {
        *ubd = tau;
    }
}

// The sums over the three poles at tau: fc of z / (d (d - tau)), erretm of
// their magnitudes (only where erretm is given), df of z / (d - tau)^2 and
// ddf of z / (d - tau)^3. False when tau sits on a pole (the reciprocal would
// divide by zero).
bool pole_sums(const double* ds, const double* zs, double tau, double* fc, double* df, double* ddf, double* erretm) {
    *fc = 0.0;
    *df = 0.0;
    *ddf = 0.0;
    double err = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (ds[i] == tau) return false;
        const double r = 1.0 / (ds[i] - tau);
        const double u1 = zs[i] * r;
        const double u2 = u1 * r;
        const double u4 = u1 / ds[i];
        *fc += u4;
        if (erretm != nullptr) err += std::fabs(u4);
        *df += u2;
        *ddf += u2 * r;
    }
    if (erretm != nullptr) *erretm = err;
    return true;
}

}  // namespace

int dla_secular_step3(int no_guess, int orgati, double rho, const double* d, const double* z, double finit,
                      double* tau_out) {
    double lbd = orgati ? d[1] : d[0];
    double ubd = orgati ? d[2] : d[1];
    if (finit < 0.0) {
        lbd = 0.0;
    } else {
        ubd = 0.0;
    }
    double tau = 0.0;

    if (no_guess == 0) {
        double a, b, c;
        if (orgati) {
            const double t = (d[2] - d[1]) * 0.5;
            c = rho + z[0] / ((d[0] - d[1]) - t);
            a = c * (d[1] + d[2]) + z[1] + z[2];
            b = c * d[1] * d[2] + z[1] * d[2] + z[2] * d[1];
        } else {
            const double t = (d[0] - d[1]) * 0.5;
            c = rho + z[2] / ((d[2] - d[1]) - t);
            a = c * (d[0] + d[1]) + z[0] + z[1];
            b = c * d[0] * d[1] + z[1] * d[0] + z[0] * d[1];
        }
        if (!quadratic_step(a, b, c, &tau) || tau < lbd || tau > ubd) tau = (lbd + ubd) * 0.5;
        if (d[0] == tau || d[1] == tau || d[2] == tau) {
            tau = 0.0;
        } else {
            const double g = finit + tau * z[0] / (d[0] * (d[0] - tau)) + tau * z[1] / (d[1] * (d[1] - tau)) +
                             tau * z[2] / (d[2] * (d[2] - tau));
            narrow(g, tau, &lbd, &ubd);
            if (std::fabs(g) >= std::fabs(finit)) tau = 0.0;
        }
    }

    // A start within LA_HALF_EPS_SQ of a bracketing pole: work on data scaled
    // up by 1/LA_ULP_SQ (the iteration is invariant under the scaling).
    const double dist = orgati ? std::fmin(std::fabs(d[1] - tau), std::fabs(d[2] - tau))
                               : std::fmin(std::fabs(d[0] - tau), std::fabs(d[1] - tau));
    const bool scaled = dist <= LA_HALF_EPS_SQ;
    double ds[3], zs[3];
    for (int i = 0; i < 3; ++i) {
        ds[i] = scaled ? d[i] / LA_ULP_SQ : d[i];
        zs[i] = scaled ? z[i] / LA_ULP_SQ : z[i];
    }
    if (scaled) {
        tau /= LA_ULP_SQ;
        lbd /= LA_ULP_SQ;
        ubd /= LA_ULP_SQ;
    }

    double fc, df, ddf, erretm;
    // The rescaling can round a pole onto tau: tau is then the root.
    if (pole_sums(ds, zs, tau, &fc, &df, &ddf, nullptr)) {
        double f = finit + tau * fc;
        narrow(f, tau, &lbd, &ubd);
        int iter = 0;
        for (; iter < kMaxIterations; ++iter) {
            const double t1 = orgati ? ds[1] - tau : ds[0] - tau;
            const double t2 = orgati ? ds[2] - tau : ds[1] - tau;
            const double a = (t1 + t2) * f - t1 * t2 * df;
            const double b = t1 * t2 * f;
            const double c = f - (t1 + t2) * df + t1 * t2 * ddf;
            double eta = 0.0;
            if (quadratic_step(a, b, c, &eta)) {
                // A step away from the root: one Newton step instead.
                if (f * eta >= 0.0) eta = -f / df;
                tau = tau + eta;
                if (tau < lbd || tau > ubd) tau = (lbd + ubd) * 0.5;
            } else {
                tau = (lbd + ubd) * 0.5;
            }
            if (!pole_sums(ds, zs, tau, &fc, &df, &ddf, &erretm)) break;
            f = finit + tau * fc;
            erretm = 8.0 * (std::fabs(finit) + std::fabs(tau) * erretm) + std::fabs(tau) * df;
            if (std::fabs(f) <= LA_ULP * erretm || ubd - lbd <= LA_ULP * std::fabs(tau)) break;
            narrow(f, tau, &lbd, &ubd);
        }
        if (iter == kMaxIterations) return LA_NO_CONVERGENCE;
    }
    *tau_out = scaled ? tau * LA_ULP_SQ : tau;
    return LA_OK;
}
