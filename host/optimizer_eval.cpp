// How the optimiser calls its callbacks: the point goes into the start vector
// first (the callbacks read the parameters there), the callback runs in the
// caller's floating-point mode, and its answer is accepted only when the
// objective exists and every number it wrote is finite. A callback that
// answers 1 may leave partial sums behind; they are never read.
#include <cstring>

#include "host/optimizer_linalg.h"
#include "host/optimizer_object.h"
#include "qxvela/fpmode.h"

namespace qxhost {
namespace {

int32_t call_back(OptimizerObject* o, QxOptimizerCallback cb, const double* point) {
    double* start = o->options.start;
    if (start && point && point != start && o->p > 0)
        std::memcpy(start, point, sizeof(double) * static_cast<size_t>(o->p));
    o->at_x = false;
    o->trial_full = false;
    qx_mxcsr_write(o->caller_mxcsr);
    const int32_t answer = cb(&o->abi);
    qx_mxcsr_write(QX_MXCSR_QUIET);
    o->ft = o->point.objective;
    return answer;
}

// Copies the gradient the callback wrote; false when an element is not finite.
bool take_gradient(OptimizerObject* o) {
    for (int i = 0; i < o->p; ++i) {
        o->gt[i] = o->gradient_buffer[i];
        if (!is_finite_bits(o->gt[i])) return false;
    }
    return true;
}

}  // namespace

bool eval_full(OptimizerObject* o, const double* point) {
    if (call_back(o, o->callbacks.objective_gradient_hessian, point) != 0 || !is_finite_bits(o->ft)) return false;
    if (!take_gradient(o)) return false;
    const int n = o->p;
    const size_t packed = static_cast<size_t>(n) * (n + 1) / 2;
    for (size_t k = 0; k < packed; ++k)
        if (!is_finite_bits(o->hessian_buffer[k])) return false;
    unpack_lower_rows(o->hessian_buffer.data(), n, o->ht.data());
    o->trial_full = true;
    return true;
}

bool eval_gradient(OptimizerObject* o, const double* point) {
    if (call_back(o, o->callbacks.objective_gradient, point) != 0 || !is_finite_bits(o->ft)) return false;
    return take_gradient(o);
}

void accept_trial(OptimizerObject* o) {
    o->x.swap(o->xt);
    o->g.swap(o->gt);
    o->h.swap(o->ht);
    o->f = o->ft;
    o->at_x = o->trial_full;
    o->trial_full = false;
}

}  // namespace qxhost
