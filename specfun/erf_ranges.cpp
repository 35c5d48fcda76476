// Cody's erf/erfc forms (as in his routine CALERF): each polynomial's leading
// coefficient is stored last and its last pair is added outside the loop, as
// the classic routine does, and a factor in front of a ratio multiplies its
// numerator before the division, (y*A)/B. e^(-y^2) is one call of the
// exponential.
#include "specfun/erf_ranges.h"

#include <cmath>

#include "specfun/specfun.h"

namespace {
constexpr double kZeroSquareBelow = 4.2e-16;
constexpr double kErfcZeroBeyond = 1003.7843389117924;  // 709.782712893384 * sqrt(2)
constexpr double kLarge = 4.0;
constexpr double kInvSqrtPi = 0.5641895835477563;

constexpr double A1[] = {3.16112374387056560E00, 1.13864154151050156E02, 3.77485237685302021E02,
                         3.20937758913846947E03, 1.85777706184603153E-1};
constexpr double B1[] = {2.36012909523441209E01, 2.44024637934444173E02, 1.28261652607737228E03,
                         2.84423683343917062E03};
constexpr double A2[] = {5.64188496988670089E-1, 8.88314979438837594E00, 6.61191906371416295E01,
                         2.98635138197400131E02, 8.81952221241769090E02, 1.71204761263407058E03,
                         2.05107837782607147E03, 1.23033935479799725E03, 2.15311535474403846E-8};
constexpr double B2[] = {1.57449261107098347E01, 1.17693950891312499E02, 5.37181101862009858E02,
                         1.62138957456669019E03, 3.29079923573345963E03, 4.36261909014324716E03,
                         3.43936767414372164E03, 1.23033935480374942E03};
constexpr double A3[] = {3.05326634961232344E-1, 3.60344899949804439E-1, 1.25781726111229246E-1,
                         1.60837851487422766E-2, 6.58749161529837803E-4, 1.63153871373020978E-2};
constexpr double B3[] = {2.56852019228982242E00, 1.87295284992346047E00, 5.27905102951428412E-1,
                         6.05183413124413191E-2, 2.33520497626869185E-3};

// Cody's rational form: numerator a[N-1] x^(N-1) + a[0] x^(N-2) + ... + a[N-2],
// monic denominator x^(N-1) + b[0] x^(N-2) + ... + b[N-2].
struct CodyTerms {
    double num, den;
};

template <int N>
CodyTerms cody_terms(double x, const double (&a)[N], const double (&b)[N - 1]) {
    double num = a[N - 1] * x;
    double den = x;
    for (int i = 0; i < N - 2; ++i) {
        num = (num + a[i]) * x;
        den = (den + b[i]) * x;
    }
    return {num + a[N - 2], den + b[N - 2]};
}
}  // namespace

double sf_erf_small(double y) {
    const double z = std::fabs(y) > kZeroSquareBelow ? y * y : 0.0;
    const CodyTerms r = cody_terms(z, A1, B1);
    return y * r.num / r.den;
}

double sf_erfc_scaled_large(double y) {
    const double u = 1.0 / (y * y);
    const CodyTerms r = cody_terms(u, A3, B3);
    return (kInvSqrtPi - u * r.num / r.den) / y;
}

double sf_erfc_above_small(double y) {
    if (y > kErfcZeroBeyond) return 0.0;
    if (y > kLarge) {
        double e = -y * y;
        if (e < SF_EXP_GUARD_LOW) return 0.0;
        return sf_exp(e) * sf_erfc_scaled_large(y);
    }
    const CodyTerms r = cody_terms(y, A2, B2);
    return sf_exp(-y * y) * (r.num / r.den);
}

double sf_erfc_nonnegative(double y) {
    if (y <= SF_ERF_SMALL_LIMIT) return 1.0 - sf_erf_small(y);
    return sf_erfc_above_small(y);
}
