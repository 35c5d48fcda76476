// What every likelihood kernel does with a row's design values: the linear
// predictor over the estimable columns and the compact copy of those values.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/models/model_state.h"
#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"

// eta over the estimable columns (aliasing '1') of the c design values plus
// the offset; MISSING_INVALID at the first design value among them that is
// not usable (eng_usable). Aliased columns are never read.
inline double eng_kernel_linear_predictor(const ModelState* m, const double* design, double offset) {
    double eta = 0.0;
    int32_t j = 0;
    for (int32_t k = 0; k < m->columns; ++k) {
        if (m->aliasing[k] != '1') continue;
        const double x = design[k];
        if (!eng_usable(x)) return MISSING_INVALID;
        eta += m->estimates[j++] * x;
    }
    return eta + offset;
}

// The design values of the estimable columns, in column order.
inline void eng_kernel_compact_design(const ModelState* m, const double* design, double* compact) {
    int32_t j = 0;
    for (int32_t k = 0; k < m->columns; ++k)
        if (m->aliasing[k] == '1') compact[j++] = design[k];
}

// Every parameter the kernel is handed is a usable number.
inline bool eng_kernel_parameters_usable(const ModelState* m) {
    for (int32_t i = 0; i < m->param_count; ++i)
        if (!eng_usable(m->estimates[i])) return false;
    return true;
}
