#include "dense/secular_root.h"

#include <cmath>

#include "dense/la_constants.h"
#include "dense/secular_step3.h"
#include "qxvela/codes.h"

namespace {

constexpr int kMaxSteps = 30;

// The secular function at the current offset, split around the origin o.
struct Eval {
    double psi, dpsi, phi, dphi;
    double w, dw;  // value and derivative
    double e;      // error bound
    double w0;     // value without the origin's term (roots before the last)
};

// Poles below o: psi = sum z(i) (z(i)/delta(i)), dpsi = sum (z(i)/delta(i))^2,
// ascending, and the error sum of the partial values of psi.
void below(int o, const double* z, const double* delta, Eval* v) {
    v->psi = v->dpsi = v->e = 0.0;
    for (int i = 0; i < o; ++i) {
        const double t = z[i] / delta[i];
        v->psi += z[i] * t;
        v->dpsi += t * t;
        v->e += v->psi;
    }
    v->e = std::fabs(v->e);
}

// Evaluation for an interior origin (roots before the last).
Eval evaluate(int k, int o, const double* z, const double* delta, double r, double tau) {
    Eval v;
    below(o, z, delta, &v);
    v.phi = v.dphi = 0.0;
    for (int i = o + 1; i < k; ++i) {
        const double t = z[i] / delta[i];
        v.phi += z[i] * t;
        v.dphi += t * t;
        v.e += v.phi;
    }
    v.w0 = r + v.psi + v.phi;
    double t = z[o] / delta[o];
    v.dw = v.dpsi + v.dphi + t * t;
    t = z[o] * t;
    v.w = ((r + v.psi) + v.phi) + t;
    v.e = v.e + 2.0 * r + 8.0 * (v.phi - v.psi) + std::fabs(tau) * v.dw + 3.0 * std::fabs(t);
    return v;
}

// Evaluation for the last root: the origin is the last pole.
Eval evaluate_last(int k, const double* z, const double* delta, double r, double tau) {
    Eval v;
    const int o = k - 1;
    below(o, z, delta, &v);
    const double t = z[o] / delta[o];
    v.phi = z[o] * t;
    v.dphi = t * t;
    v.e = 8.0 * (-v.phi - v.psi) + v.e - v.phi + r + std::fabs(tau) * (v.dpsi + v.dphi);
    v.w = r + v.phi + v.psi;
    v.dw = v.dpsi + v.dphi;
    v.w0 = 0.0;
    return v;
}

// The unit roundoff, not half of it: a root that lies between two adjacent
// doubles leaves |w| near the unit roundoff times e at both of them, and the
// iterate would alternate between the two until its steps ran out.
bool converged(const Eval& v) { return std::fabs(v.w) <= LA_UNIT_ROUNDOFF * v.e; }

// Keeps tau + eta inside [lo, hi]: a step leaving it goes halfway to the end
// the root is known to lie towards. A step onto the origin pole itself (tau
// + eta = 0, an end of the first bracket) would make the next evaluation
// divide by zero; the root lies strictly inside, so that step bisects too.
double safeguard(double eta, double tau, double lo, double hi, double w) {
    const double next = tau + eta;
    if (next > hi || next < lo || next == 0.0) eta = w < 0.0 ? (hi - tau) / 2.0 : (lo - tau) / 2.0;
    return eta;
}

// The root lies above tau where w <= 0 and below it otherwise.
void tighten(double w, double tau, double* lo, double* hi) {
    if (w <= 0.0) {
        *lo = std::fmax(*lo, tau);
    } else {
        *hi = std::fmin(*hi, tau);
    }
}

void shift(int k, double* delta, double eta) {
    for (int i = 0; i < k; ++i) delta[i] -= eta;
}

int last_root(int k, const double* p, const double* z, double rho, double r, double* delta, double* lambda) {
    const int n = k - 1;
    const double m = rho / 2.0;
    for (int i = 0; i < k; ++i) delta[i] = (p[i] - p[n]) - m;
    double s = 0.0;
    for (int i = 0; i <= k - 3; ++i) s += z[i] * z[i] / delta[i];
    const double c = r + s;
    const double g = c + z[n - 1] * z[n - 1] / delta[n - 1] + z[n] * z[n] / delta[n];
    const double del = p[n] - p[n - 1];
    // The quadratic guess, formed only where it is used: its c can be <= 0
    // on the branch that starts from rho.
    auto quadratic_guess = [&] {
        const double a = -c * del + z[n - 1] * z[n - 1] + z[n] * z[n];
        const double b = z[n] * z[n] * del;
        const double root = std::sqrt(a * a + 4.0 * b * c);
        return a < 0.0 ? 2.0 * b / (root - a) : (a + root) / (2.0 * c);
    };
    double tau, lo, hi;
    if (g <= 0.0) {
        const double h = z[n - 1] * z[n - 1] / ((rho + p[n]) - p[n - 1]) + z[n] * z[n] / rho;
        tau = c <= h ? rho : quadratic_guess();
        lo = m;
        hi = rho;
    } else {
        tau = quadratic_guess();
        lo = 0.0;
        hi = m;
    }
    for (int i = 0; i < k; ++i) delta[i] = (p[i] - p[n]) - tau;
    Eval v = evaluate_last(k, z, delta, r, tau);
    for (int step = 0;; ++step) {
        if (step == kMaxSteps) {
            *lambda = p[n] + tau;
            return LA_NO_CONVERGENCE;
        }
        if (converged(v)) {
            *lambda = p[n] + tau;
            return LA_OK;
        }
        tighten(v.w, tau, &lo, &hi);
        double cc = v.w - delta[n - 1] * v.dpsi - delta[n] * v.dphi;
        if (step == 0 && cc < 0.0) cc = std::fabs(cc);
        const double a = (delta[n - 1] + delta[n]) * v.w - delta[n - 1] * delta[n] * (v.dpsi + v.dphi);
        const double b = delta[n - 1] * delta[n] * v.w;
        double eta;
        if (cc == 0.0) {
            // The quadratic would divide by zero: a Newton step instead. On
            // the first step a jump to the upper end would halve back from
            // there and could spend every step doing so.
            eta = -v.w / (v.dpsi + v.dphi);
        } else {
            const double root = std::sqrt(std::fabs(a * a - 4.0 * b * cc));
            eta = a >= 0.0 ? (a + root) / (2.0 * cc) : 2.0 * b / (a - root);
        }
        if (v.w * eta > 0.0) eta = -v.w / (v.dpsi + v.dphi);
        eta = safeguard(eta, tau, lo, hi, v.w);
        shift(k, delta, eta);
        tau += eta;
        v = evaluate_last(k, z, delta, r, tau);
    }
}

int interior_root(int k, int j, const double* p, const double* z, double rho, double r, double* delta,
                  double* lambda) {
    (void)rho;
    const int j1 = j + 1;
    const double del = p[j1] - p[j];
    const double m = del / 2.0;
    for (int i = 0; i < k; ++i) delta[i] = (p[i] - p[j]) - m;
    // The poles below j ascending, those above j + 1 descending, each side
    // summed apart before both join 1/rho.
    double psi = 0.0, phi = 0.0;
    for (int i = 0; i < j; ++i) psi += z[i] * z[i] / delta[i];
    for (int i = k - 1; i > j1; --i) phi += z[i] * z[i] / delta[i];
    const double c = (r + psi) + phi;
    const double g = c + z[j] * z[j] / delta[j] + z[j1] * z[j1] / delta[j1];
    const bool left = g > 0.0;
    double tau, lo, hi;
    if (left) {
        const double a = c * del + z[j] * z[j] + z[j1] * z[j1];
        const double b = z[j] * z[j] * del;
        const double root = std::sqrt(std::fabs(a * a - 4.0 * b * c));
        tau = a > 0.0 ? 2.0 * b / (a + root) : (a - root) / (2.0 * c);
        lo = 0.0;
        hi = m;
    } else {
        const double a = c * del - z[j] * z[j] - z[j1] * z[j1];
        const double b = z[j1] * z[j1] * del;
        const double root = std::sqrt(std::fabs(a * a + 4.0 * b * c));
        tau = a < 0.0 ? 2.0 * b / (a - root) : -(a + root) / (2.0 * c);
        lo = -m;
        hi = 0.0;
    }
    const int o = left ? j : j1;
    for (int i = 0; i < k; ++i) delta[i] = (p[i] - p[o]) - tau;
    Eval v = evaluate(k, o, z, delta, r, tau);
    bool three = left ? v.w0 < 0.0 : v.w0 > 0.0;
    if (o == 0 || o == k - 1) three = false;
    bool sw = false;
    for (int step = 0;; ++step) {
        if (converged(v)) {
            *lambda = p[o] + tau;
            return LA_OK;
        }
        tighten(v.w, tau, &lo, &hi);
        double eta;
        if (!three) {
            // Two poles, j and j + 1, whatever the origin.
            double dpsi = v.dpsi, dphi = v.dphi, c2;
            if (!sw) {
                if (left) {
                    const double t = z[j] / delta[j];
                    c2 = v.w - delta[j1] * v.dw - (p[j] - p[j1]) * (t * t);
                } else {
                    const double t = z[j1] / delta[j1];
                    c2 = v.w - delta[j] * v.dw - (p[j1] - p[j]) * (t * t);
                }
            } else {
                const double t = z[o] / delta[o];
                if (left) {
                    dpsi += t * t;
                } else {
                    dphi += t * t;
                }
                c2 = v.w - delta[j] * dpsi - delta[j1] * dphi;
            }
            double a = (delta[j] + delta[j1]) * v.w - delta[j] * delta[j1] * v.dw;
            const double b = delta[j] * delta[j1] * v.w;
            if (c2 == 0.0) {
                if (a == 0.0) {
                    if (sw) {
                        a = delta[j] * delta[j] * dpsi + delta[j1] * delta[j1] * dphi;
                    } else if (left) {
                        a = z[j] * z[j] + delta[j1] * delta[j1] * (dpsi + dphi);
                    } else {
                        a = z[j1] * z[j1] + delta[j] * delta[j] * (dpsi + dphi);
                    }
                }
                eta = b / a;
            } else {
                const double root = std::sqrt(std::fabs(a * a - 4.0 * b * c2));
                eta = a <= 0.0 ? (a - root) / (2.0 * c2) : 2.0 * b / (a + root);
            }
        } else {
            // Three poles around the origin.
            const double t = r + v.psi + v.phi;
            double c3, zz[3];
            zz[1] = z[o] * z[o];
            if (step > 0 && sw) {
                c3 = t - delta[o - 1] * v.dpsi - delta[o + 1] * v.dphi;
                zz[0] = delta[o - 1] * delta[o - 1] * v.dpsi;
                zz[2] = delta[o + 1] * delta[o + 1] * v.dphi;
            } else if (left) {
                double t1 = z[o - 1] / delta[o - 1];
                t1 = t1 * t1;
                c3 = t - delta[o + 1] * (v.dpsi + v.dphi) - (p[o - 1] - p[o + 1]) * t1;
                zz[0] = z[o - 1] * z[o - 1];
                zz[2] = delta[o + 1] * delta[o + 1] * ((v.dpsi + v.dphi) - t1);
            } else {
                double t1 = z[o + 1] / delta[o + 1];
                t1 = t1 * t1;
                c3 = t - delta[o - 1] * (v.dpsi + v.dphi) - (p[o + 1] - p[o - 1]) * t1;
                zz[0] = delta[o - 1] * delta[o - 1] * ((v.dpsi + v.dphi) - t1);
                zz[2] = z[o + 1] * z[o + 1];
            }
            if (dla_secular_step3(step, left ? 1 : 0, c3, delta + o - 1, zz, v.w, &eta) != LA_OK)
                return LA_NO_CONVERGENCE;
        }
        if (v.w * eta >= 0.0) eta = -v.w / v.dw;
        eta = safeguard(eta, tau, lo, hi, v.w);
        shift(k, delta, eta);
        tau += eta;
        const double w_prev = v.w;
        v = evaluate(k, o, z, delta, r, tau);
        if (step == 0) {
            sw = left ? -v.w > std::fabs(w_prev) / 10.0 : v.w > std::fabs(w_prev) / 10.0;
        } else if (v.w * w_prev > 0.0 && std::fabs(v.w) > std::fabs(w_prev) / 10.0) {
            sw = !sw;
        }
        if (step + 1 == kMaxSteps) {
            *lambda = p[o] + tau;
            return LA_NO_CONVERGENCE;
        }
    }
}

}  // namespace

int dla_secular_root(int k, int j, const double* p, const double* z, double rho, double r, double* delta,
                     double* lambda) {
    return j == k - 1 ? last_root(k, p, z, rho, r, delta, lambda) : interior_root(k, j, p, z, rho, r, delta, lambda);
}
