// The record set shared by our optimisers: wiring and buffer sizing.
#include <new>

#include "host/optimizer_object.h"

namespace qxhost {

void wire_records(OptimizerRecords* r, QxOptimizerMethods* methods) {
    // The record pointers point into r itself, so they remain valid only while r keeps this
    // address.
    r->abi.methods = methods;
    r->abi.callbacks = &r->callbacks;
    r->abi.options = &r->options;
    r->abi.point = &r->point;
    r->abi.iteration = &r->iteration;
    r->abi.flags = &r->flags;
    r->abi.hessian = &r->hessian;
    r->iteration.objective_out = &r->objective_sink;
}

bool size_callback_buffers(OptimizerRecords* r) {
    const int32_t p = r->options.param_count;
    // Resets first, so that any failure leaves p = -1 and no buffers offered.
    r->p = -1;
    r->point.gradient = nullptr;
    r->hessian.packed = nullptr;
    // 46340^2 = 2147395600 fits an int32; 46341^2 does not.
    if (p < 0 || p > 46340) return false;  // p * p must fit an int
    const size_t n = static_cast<size_t>(p), packed = n * (n + 1) / 2;
    try {
        r->gradient_buffer.assign(n ? n : 1, 0.0);
        r->hessian_buffer.assign(packed ? packed : 1, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // p and the pointers are set only once both allocations have succeeded.
    r->p = p;
    r->point.gradient = r->gradient_buffer.data();
    r->hessian.packed = r->hessian_buffer.data();
    return true;
}

}  // namespace qxhost
