// The optimiser's option defaults and their resolution for a run. Every
// double limit can arrive missing (a NaN pattern) from the caller, so each is
// tested by bit pattern before it is compared.
#include <cstring>

#include "host/optimizer_linalg.h"
#include "host/optimizer_object.h"

namespace qxhost {

namespace {

constexpr int32_t kDefaultIterations = 200;
constexpr int32_t kDefaultEvaluations = 1000;
constexpr double kDefaultGradientTol = 1e-5;
constexpr double kDefaultSingularTol = 2.107342425544702e-08;  // sqrt(2 * 2^-52)
constexpr double kDefaultRidge = 1e-3;
constexpr double kDefaultDecrementTol = 1e-8;

// v when it is a finite positive number, else the fallback.
double positive_or(double v, double fallback) { return (is_finite_bits(v) && v > 0.0) ? v : fallback; }

}  // namespace

void init_options(QxOptimizerOptions* o) {
    std::memset(o, 0, sizeof *o);
    o->limit_int_first = kDefaultIterations;
    o->limit_int_ninth = kDefaultEvaluations;
    o->limit_d0 = kDefaultGradientTol;
    o->limit_150 = kDefaultSingularTol;
    o->limit_148 = kDefaultRidge;
    o->epsilon = kDefaultDecrementTol;
}

OptSettings resolve_settings(const QxOptimizerOptions& o) {
    OptSettings s;
    s.max_iterations = o.limit_int_first > 0 ? o.limit_int_first : kDefaultIterations;
    s.max_evaluations = o.limit_int_ninth > 0 ? o.limit_int_ninth : kDefaultEvaluations;
    s.gradient_tol = positive_or(o.limit_d0, kDefaultGradientTol);
    s.abs_change_tol = positive_or(o.limit_e0, 0.0);
    s.rel_change_tol = positive_or(o.limit_178, 0.0);
    s.rel_step_tol = positive_or(o.limit_180, 0.0);
    s.max_step = positive_or(o.limit_160, 0.0);
    s.singular_tol = positive_or(o.limit_150, kDefaultSingularTol);
    s.ridge0 = positive_or(o.limit_148, kDefaultRidge);
    s.decrement_tol = positive_or(o.epsilon, kDefaultDecrementTol);
    if (!(s.decrement_tol < 1.0)) s.decrement_tol = kDefaultDecrementTol;
    // Only the trust region has a code of its own; anything else is Newton.
    s.technique = (o.limit_tenth == 1u) ? 1 : 0;
    return s;
}

}  // namespace qxhost
