// The generalized gamma's distribution function near its normal limit, from
// the uniform asymptotic expansion of the incomplete gamma function for a
// large shape a = 1/Q^2 (the Digital Library of Mathematical Functions,
// 8.12.3 to 8.12.9, with lambda = b/a): with u = Q x, lambda = e^u and
// eta = g(u) = sign(u) sqrt(2 (lambda - 1 - u)),
//   F(x) = P(a, a lambda) = Phi(z) - Q phi(z) (c0 + Q^2 c1 + Q^4 c2 + ...),  z = eta / Q,
//   c0 = 1/(lambda - 1) - 1/eta,
//   c1 = 1/eta^3 - 1/(lambda - 1)^3 - 1/(lambda - 1)^2 - 1/(12 (lambda - 1)),
//   c2 = (dc1/du + 1/288) / (lambda - 1)
// (c_k = (1/eta) dc_{k-1}/deta + (-1)^k gamma_k / (lambda - 1), gamma_k the
// coefficients of Stirling's series, and eta deta = (lambda - 1) du), uniformly
// in x. Up to Q = 1/16 the second derivative in Q keeps six digits or more
// (seven at 1/20), where the continued fractions lose theirs to cancellation
// as a = 1/Q^2 grows; a normal approximation exact to first order in Q
// leaves that derivative wrong at order 1.
//
// Every function of u here is computed from its Taylor series below |u| = 1,
// where the closed forms cancel, and from the closed forms above.
#include <cmath>

#include "engine/models/censored.h"
#include "engine/models/gengamma_terms.h"
#include "specfun/specfun.h"

namespace {

// Below this |u| the series.
constexpr double SERIES_U = 1.0;
constexpr int32_t SERIES_TERMS = 22;

// Taylor coefficients at u = 0 (exact rationals, rounded): g(u); m(u) =
// (u g'(u) - g(u))/u^2; c0 and c1 as functions of u.
constexpr double G_SERIES[SERIES_TERMS] = {
    0, 1, 0.16666666666666666, 0.027777777777777776, 0.0037037037037037038, 0.00038580246913580245,
    3.1231628453850679e-05, 2.0208700764256318e-06, 1.2247697432882619e-07, 8.930612711476909e-09,
    6.2759139833899779e-10, 1.4022160410722694e-11, -2.6230086298237932e-12, -1.1856906386313562e-13,
    3.6851365577220981e-14, 4.1029128494648452e-15, -2.4491271578283152e-16, -7.0860798005253144e-17,
    -8.977250071541828e-19, 9.4095903196361449e-19, 7.1152967461066279e-20, -8.9928344545643424e-21};
constexpr double M_SERIES[SERIES_TERMS] = {
    0.16666666666666666, 0.055555555555555552, 0.011111111111111112, 0.0015432098765432098,
    0.00015615814226925339, 1.2125220458553792e-05, 8.5733882030178326e-07, 7.1444901691815272e-08,
    5.64832258505098e-09, 1.4022160410722693e-10, -2.8853094928061723e-11, -1.4228287663576275e-12,
    4.790677525038728e-13, 5.7440779892507836e-14, -3.6736907367424729e-15, -1.1337727680840503e-15,
    -1.5261325121621107e-17, 1.6937262575345061e-17, 1.3519063817602592e-18, -1.7985668909128687e-19,
    -3.3391309579257743e-20, 6.5024720824707372e-22};
constexpr double C0_SERIES[SERIES_TERMS] = {
    -0.33333333333333331, 0.083333333333333329, -0.00092592592592592596, -0.0014660493827160495,
    5.5114638447971785e-06, 3.4538506760728982e-05, 3.0619243582206547e-08, -8.4585660395845583e-07,
    -1.8106076276515234e-09, 2.1036308922519649e-08, 3.8487183763246863e-11, -5.2818912035344044e-10,
    -5.7520365001266156e-13, 1.3339418520731317e-11, 5.9700598772577269e-15, -3.3788585242406042e-13,
    -1.9271348873851283e-17, 8.5677349721669591e-15, -9.5257983323951833e-19, -2.1726244384852979e-16,
    3.0484954712892609e-20, 5.5075279932802397e-18};
constexpr double C1_SERIES[SERIES_TERMS] = {
    -0.0018518518518518519, -0.003472222222222222, 0.0020667989417989417, -0.00020484273956496179,
    -8.1753380364491478e-05, 1.4486729619831471e-05, 2.8694651438778667e-06, -6.8213928990524868e-07,
    -9.34807586404482e-08, 2.7345088434342226e-08, 2.8995170792356236e-09, -1.0006510675254092e-09,
    -8.6924465616145481e-11, 3.4495649421891658e-11, 2.5424929692640543e-12, -1.1397782999554207e-12,
    -7.3007837457415431e-14, 3.6478537378208006e-14, 2.0668471757280549e-15, -1.1387824171936544e-15,
    -5.7858169659010734e-17, 3.4845034517886292e-17};

// Beyond this |x| the partials (of degree up to 5 in x) could overflow; the
// tails there are 0 or 1 to every digit.
constexpr double LARGE_X = 1e50;

constexpr double C2_SERIES[SERIES_TERMS] = {
    0.0041335978835978834, -0.0026813271604938273, 0.00032471707818930039, 0.00018472972393689986,
    -5.1992268146139034e-05, -6.4937217045198869e-06, 3.6652525156593945e-06, 1.0119025531253683e-07,
    -1.9452170794910743e-07, 4.5393140544800211e-09, 8.8414095334380742e-09, -5.1970113239743519e-10,
    -3.6379742685392918e-10, 3.1686778808701098e-11, 1.3959837686290508e-11, -1.5570023342604169e-12,
    -5.0859788423200546e-13, 6.7952863560248421e-14, 1.7800606695576672e-14, -2.7437179004394309e-15,
    -6.0336964890761238e-16, 1.0474145415444299e-16};

// A function of u with its first two derivatives.
struct Jet {
    double v, d1, d2;
};

Jet series(const double (&c)[SERIES_TERMS], double u) {
    Jet j{0.0, 0.0, 0.0};
    for (int32_t k = SERIES_TERMS - 1; k >= 0; --k) {
        j.d2 = j.d2 * u + 2.0 * j.d1;
        j.d1 = j.d1 * u + j.v;
        j.v = j.v * u + c[k];
    }
    return j;
}

// The functions of u the expansion is made of.
struct UTerms {
    Jet g, c0, c1, c2;
    double g_over_u;  // g/u, 1 at u = 0
    double m, dm;     // m and its first derivative
};

double l2_of(double l) { return l * l; }

// The d-th derivative in u (d <= 3) of -L^-n, L = e^u - 1, whose derivative
// is lambda = e^u.
double minus_inverse_power(double l, double lambda, int32_t n, int32_t d) {
    const double p1 = 1.0 / std::pow(l, n + 1);
    const double p2 = p1 / l, p3 = p2 / l;
    const double n1 = n * (n + 1.0), n2 = n1 * (n + 2.0);
    switch (d) {
    case 0: return -p1 * l;
    case 1: return n * lambda * p1;
    case 2: return n * lambda * p1 - n1 * lambda * lambda * p2;
    default: return n * lambda * p1 - 3.0 * n1 * lambda * lambda * p2 + n2 * lambda * lambda * lambda * p3;
    }
}

UTerms u_terms(double u) {
    UTerms t;
    if (std::fabs(u) < SERIES_U) {
        t.g = series(G_SERIES, u);
        t.g_over_u = 0.0;
        for (int32_t k = SERIES_TERMS - 1; k >= 1; --k) t.g_over_u = t.g_over_u * u + G_SERIES[k];
        const Jet m = series(M_SERIES, u);
        t.m = m.v;
        t.dm = m.d1;
        t.c0 = series(C0_SERIES, u);
        t.c1 = series(C1_SERIES, u);
        t.c2 = series(C2_SERIES, u);
        return t;
    }
    // g g' = lambda - 1, so g'^2 + g g'' = lambda and 3 g' g'' + g g''' = lambda.
    const double lambda = sf_exp(u);
    const double l = sf_expm1(u);
    const double g = std::copysign(std::sqrt(2.0 * (l - u)), u);
    const double g1 = l / g;
    const double g2 = (lambda - g1 * g1) / g;
    const double g3 = (lambda - 3.0 * g1 * g2) / g;
    t.g = {g, g1, g2};
    t.g_over_u = g / u;
    t.m = (u * g1 - g) / (u * u);
    t.dm = g2 / u - 2.0 * t.m / u;
    const double g_2 = g * g, g_3 = g_2 * g, g_4 = g_3 * g, g_5 = g_4 * g, g_6 = g_5 * g;
    t.c0 = {1.0 / l - 1.0 / g, -lambda / l2_of(l) + g1 / g_2,
            lambda * (lambda + 1.0) / (l * l * l) + g2 / g_2 - 2.0 * g1 * g1 / g_3};
    // c1 = g^-3 - L^-3 - L^-2 - L^-1/12 (L = lambda - 1, L' = lambda), up to
    // its third derivative, which c2'' needs.
    const double c1_derivatives[4] = {
        1.0 / g_3 + minus_inverse_power(l, lambda, 3, 0) + minus_inverse_power(l, lambda, 2, 0) +
            minus_inverse_power(l, lambda, 1, 0) / 12.0,
        -3.0 * g1 / g_4 + minus_inverse_power(l, lambda, 3, 1) + minus_inverse_power(l, lambda, 2, 1) +
            minus_inverse_power(l, lambda, 1, 1) / 12.0,
        -3.0 * g2 / g_4 + 12.0 * g1 * g1 / g_5 + minus_inverse_power(l, lambda, 3, 2) +
            minus_inverse_power(l, lambda, 2, 2) + minus_inverse_power(l, lambda, 1, 2) / 12.0,
        -3.0 * g3 / g_4 + 36.0 * g1 * g2 / g_5 - 60.0 * g1 * g1 * g1 / g_6 + minus_inverse_power(l, lambda, 3, 3) +
            minus_inverse_power(l, lambda, 2, 3) + minus_inverse_power(l, lambda, 1, 3) / 12.0};
    t.c1 = {c1_derivatives[0], c1_derivatives[1], c1_derivatives[2]};
    // c2 L = c1' + 1/288, differentiated twice.
    const double c2 = (c1_derivatives[1] + 1.0 / 288.0) / l;
    const double c2_1 = (c1_derivatives[2] - lambda * c2) / l;
    const double c2_2 = (c1_derivatives[3] - lambda * c2 - 2.0 * lambda * c2_1) / l;
    t.c2 = {c2, c2_1, c2_2};
    return t;
}

}  // namespace

int32_t eng_gg_expansion_end(double x, double q, int32_t force, GammaEnd* e) {
    const double u = q * x;
    if (!(std::fabs(x) < LARGE_X) || !(std::fabs(u) < GG_LARGE_U)) return 1;
    const UTerms t = u_terms(u);
    const double g = t.g.v, g1 = t.g.d1, g2 = t.g.d2;
    const double q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
    // z = g/Q, formed as x g/u so that Q = 0 (the normal distribution) has it.
    const double z = x * t.g_over_u;
    // K = c0 + Q^2 c1 + Q^4 c2 and its partial derivatives in u and Q.
    const double k = t.c0.v + q2 * t.c1.v + q4 * t.c2.v;
    const double ku = t.c0.d1 + q2 * t.c1.d1 + q4 * t.c2.d1;
    const double kuu = t.c0.d2 + q2 * t.c1.d2 + q4 * t.c2.d2;
    const double kq = 2.0 * q * t.c1.v + 4.0 * q3 * t.c2.v;
    const double kuq = 2.0 * q * t.c1.d1 + 4.0 * q3 * t.c2.d1;
    const double kqq = 2.0 * t.c1.v + 12.0 * q2 * t.c2.v;
    double log_cdf = 0.0, log_sf = 0.0, log_pdf = 0.0;
    if (sf_normal_log_tails(z, &log_cdf, &log_sf, &log_pdf) != 0) return 1;
    // F = Phi(z) - phi(z) Q K and S = Phi(-z) + phi(z) Q K: the tail of z's
    // side unless one is forced, its log through the ratio of phi to it.
    const int32_t lower = force == GG_FORCE_LOWER ? 1 : force == GG_FORCE_UPPER ? 0 : (z <= 0.0 ? 1 : 0);
    const double base = lower ? log_cdf : log_sf;
    const double correction = (lower ? -q * k : q * k) * sf_exp(log_pdf - base);
    if (!(correction > -1.0)) return 1;
    e->x = x;
    e->lower = lower;
    e->log_tail = base + sf_log1p(correction);
    e->log_scale = log_pdf;
    // Partials of F divided by phi(z), at fixed x or Q: with B = F_x/phi and
    // A = F_Q/phi, z_x = g' and z_Q = x^2 m, F_xx = phi (B_x - z z_x B) and
    // the others alike.
    const double one_gk = 1.0 + g * k;
    const double b = g1 * one_gk - q2 * ku;
    const double a = x * x * t.m * one_gk - u * ku - k - q * kq;
    const double zq = x * x * t.m;
    e->fx = b;
    e->fxx = -z * g1 * b + q * (g2 * one_gk + g1 * (g1 * k + g * ku) - q2 * kuu);
    e->fq = a;
    const double db =
        x * g2 * one_gk + g1 * (x * g1 * k + g * x * ku + g * kq) - 2.0 * q * ku - q2 * x * kuu - q2 * kuq;
    e->fxq = -z * zq * b + db;
    const double x3 = x * x * x;
    const double da = x3 * t.dm * one_gk + x3 * t.m * (g1 * k + g * ku) + x * x * t.m * g * kq - 2.0 * x * ku -
                      u * x * kuu - 2.0 * u * kuq - 2.0 * kq - q * kqq;
    e->fqq = -z * zq * a + da;
    return 0;
}
