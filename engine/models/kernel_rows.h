// What every likelihood kernel does with a row's design values: the linear
// predictor over the estimable columns and the compact copy of those values.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/models/glm_kernel.h"
#include "engine/records/model_state.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

// Rows whose weight, in the weights' own unit (engine/models/weight_unit.h),
// is below this are left out of every likelihood.
constexpr double ENG_KERNEL_WEIGHT_FLOOR = 1e-16;

// A pass whose work space could not be had: the request's size goes to
// WorkerSlot.wanted_bytes, from which the dispatcher says what the worker
// could not have. Returns ENG_KERNEL_NO_MEMORY.
inline int32_t eng_kernel_no_memory(WorkerSlot* slot, int64_t doubles) {
    slot->wanted_bytes = doubles * static_cast<int64_t>(sizeof(double));
    return ENG_KERNEL_NO_MEMORY;
}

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

// Whether every design column is estimable, which a kernel tests once per
// pass: its rows then take the forms below.
inline bool eng_kernel_all_estimable(const ModelState* m) {
    for (int32_t k = 0; k < m->columns; ++k)
        if (m->aliasing[k] != '1') return false;
    return true;
}

// The same eta when every column is estimable: the values are tested first
// (eng_all_usable), and the sum is the same sum; a row with a value that is
// not usable goes column by column, so that whatever the products before
// that value raise is raised as it always was.
inline double eng_kernel_linear_predictor(const ModelState* m, const double* design, double offset,
                                          bool all_estimable) {
    if (!all_estimable || !eng_all_usable(design, m->columns))
        return eng_kernel_linear_predictor(m, design, offset);
    double eta = 0.0;
    for (int32_t k = 0; k < m->columns; ++k) eta += m->estimates[k] * design[k];
    return eta + offset;
}

// The design values of the estimable columns, in column order.
inline void eng_kernel_compact_design(const ModelState* m, const double* design, double* compact) {
    int32_t j = 0;
    for (int32_t k = 0; k < m->columns; ++k)
        if (m->aliasing[k] == '1') compact[j++] = design[k];
}
inline void eng_kernel_compact_design(const ModelState* m, const double* design, double* compact,
                                      bool all_estimable) {
    if (!all_estimable) return eng_kernel_compact_design(m, design, compact);
    for (int32_t k = 0; k < m->columns; ++k) compact[k] = design[k];
}

// Every parameter the kernel is handed is a usable number.
inline bool eng_kernel_parameters_usable(const ModelState* m) {
    for (int32_t i = 0; i < m->param_count; ++i)
        if (!eng_usable(m->estimates[i])) return false;
    return true;
}

// The call every likelihood kernel starts from: a model to evaluate, a job
// result to write, an evaluation kind the kernels know and parameters that
// are all usable numbers; and the worker's design values, for a kernel that
// has no substitute for them.
inline bool eng_kernel_call_usable(const WorkerSlot* slot, bool reads_design) {
    const ModelState* m = slot->current_model;
    const int32_t kind = slot->eval_kind;
    if (!m || !slot->job_result || kind < JOB_OBJECTIVE || kind > JOB_HESSIAN) return false;
    if (reads_design && !slot->covariates) return false;
    return eng_kernel_parameters_usable(m);
}

// The pass of a kernel that takes its rows one at a time: row() for every
// row of the worker's pass until one gives anything but ENG_KERNEL_OK.
template <class Row>
inline int32_t eng_kernel_each_row(WorkerSlot* slot, Row&& row) {
    int32_t status = ENG_KERNEL_OK;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (status == ENG_KERNEL_OK && eng_rows_next(slot, &pass)) status = row();
    return status;
}

// The screening every likelihood kernel gives a row before its model sees
// it: the exclusion value exactly 0, the outcome 0 for a controls-only
// model, a frequency that is not 0 and a weight not below the floor.
enum class RowScreen { use, skip, fail };
// A frequency that is not usable or negative and a weight that is not
// usable fail the evaluation: they are data errors, not rows to leave out;
// with missing_weight_is_one a missing weight (a NaN) counts as 1 instead,
// as the location-scale likelihood has it. *f and *w get the row's
// frequency and weight, the weight in the weights' own unit: times
// `to_own`, the reciprocal of that unit (eng_weight_to_own), read once per
// pass; a power of two, so the product is exact.
inline RowScreen eng_kernel_screen_row(const ModelState* m, const WorkerSlot* slot, double to_own, double* f,
                                       double* w, bool missing_weight_is_one = false) {
    if (!eng_exactly_zero(*slot->exclusion)) return RowScreen::skip;
    if (m->controls_only && !eng_exactly_zero(*slot->outcome_response)) return RowScreen::skip;
    *f = eng_row_frequency(slot);
    if (!eng_usable(*f) || *f < 0.0) return RowScreen::fail;
    if (eng_exactly_zero(*f)) return RowScreen::skip;
    *w = *slot->weight;
    if (!eng_usable(*w)) {
        if (!missing_weight_is_one || !eng_is_nan(*w)) return RowScreen::fail;
        *w = 1.0;
    }
    *w *= to_own;
    return *w < ENG_KERNEL_WEIGHT_FLOOR ? RowScreen::skip : RowScreen::use;
}
