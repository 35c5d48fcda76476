// One data row into the main store, with the frequency-weighted sums of the
// outcome response and the mediator that the starting values use.
#include <cmath>
#include <cstring>

#include "engine/frame/data_intake.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "platform/scalar_helpers.h"
#include "platform/trap_guard.h"
#include "qxvela/codes.h"
#include "qxvela/fpmode.h"
#include "qxvela/missing.h"

namespace {

// Host data may hold values whose products overflow, which in the trapping
// mode would end the host's process. Under a guard such a row makes the five
// sums missing instead; the total frequency is kept when its own addition
// had finished, and the role whose terms raised the condition is kept for
// the run's refusal. Missing values in the data pass quietly.
struct WeightedTerms {
    double sums[5];           // sum_f, sum_fy, sum_fyy, sum_fm, sum_fmm after the row
    double total_frequency;   // Instance.total_frequency after the row
    int32_t overflow_role;    // ENG_SUMS_*: the role whose terms raised a condition
};

void add_terms(const Instance* instance, double f, double y, double m, WeightedTerms* out) {
    const double fy = f * y;
    const double fm = f * m;
    out->sums[0] = instance->sum_f + f;
    out->sums[1] = instance->sum_fy + fy;
    out->sums[2] = instance->sum_fyy + y * fy;
    out->sums[3] = instance->sum_fm + fm;
    out->sums[4] = instance->sum_fmm + m * fm;
}

// After a trap: whose terms raised it (the mediator's when neither the
// frequency's nor the outcome's did). The terms again, role by role, with
// the exceptions masked and the raised flags read after each role; inputs
// and results pass through volatile objects so that each role's operations
// stay between the switch of the mode and the reading of the flags.
int32_t raising_role(const Instance* instance, double f, double y) {
    constexpr uint32_t kRaised = QX_MXCSR_FLAG_INVALID | QX_MXCSR_FLAG_DIVZERO | QX_MXCSR_FLAG_OVERFLOW;
    const uint32_t mode = qx_mxcsr_read();
    volatile double in_f = f, in_y = y;
    volatile double sink = 0.0;
    int32_t role = ENG_SUMS_MEDIATOR;
    qx_mxcsr_write(QX_MXCSR_QUIET);
    sink = instance->total_frequency + in_f;
    sink = instance->sum_f + in_f;
    if (qx_mxcsr_read() & kRaised) {
        role = ENG_SUMS_FREQUENCY;
    } else {
        const double fy = in_f * in_y;
        sink = instance->sum_fy + fy;
        sink = instance->sum_fyy + in_y * fy;
        if (qx_mxcsr_read() & kRaised) role = ENG_SUMS_OUTCOME;
    }
    (void)sink;
    qx_mxcsr_write(mode);
    return role;
}

void guarded_terms(const Instance* instance, double f, double y, double m, WeightedTerms* out) {
    ResumeBlock block;
    TrapGuard guard;
    const bool guarded = eng_trap_guard_add(&guard, &block) == 0;
    volatile bool total_done = false;
    out->overflow_role = ENG_SUMS_NONE;
    if (!guarded || ENG_TRAP_ARM(&block) == 0) {
        out->total_frequency = instance->total_frequency + f;
        total_done = true;
        add_terms(instance, f, y, m, out);
    } else {
        eng_trap_guard_resumed();
        for (double& sum : out->sums) sum = MISSING_INVALID;
        if (!total_done) out->total_frequency = MISSING_INVALID;
        out->overflow_role = raising_role(instance, f, y);
    }
    eng_trap_guard_remove(&guard);
}

// Each column the intake reads must lie inside the store's row, whose width
// may differ from the current descriptor's after a second begin_data.
bool column_inside(int32_t column, int64_t row_values) { return column >= 0 && column < row_values; }

// A value that is no usable number (any NaN, a signalling one too, or an
// infinity) enters the sums as the missing value, which leaves them without
// a value as a missing value's arithmetic does, and raises nothing that the
// guard would take for an overflow of the values that are numbers.
double entering(double x) { return eng_usable(x) ? x : MISSING_INVALID; }

// Notes the first row the models use whose response in a role is infinite,
// for the run to refuse; columns outside the row are the run's to refuse.
void note_infinite_responses(Instance* instance, const double* row, int64_t row_values) {
    if (instance->infinite_response.role != ENG_RESPONSE_NONE) return;
    const DataDescriptor& layout = instance->descriptor;
    if (!column_inside(layout.exclusion, row_values) || !eng_exactly_zero(row[layout.exclusion])) return;
    const int32_t columns[] = {layout.outcome_response, layout.mediator_response};
    const int32_t roles[] = {ENG_RESPONSE_OUTCOME, ENG_RESPONSE_MEDIATOR};
    for (int i = 0; i < 2; ++i) {
        if (!column_inside(columns[i], row_values)) continue;
        const double y = row[columns[i]];
        if (eng_usable(y) || eng_is_nan(y)) continue;
        instance->infinite_response.role = roles[i];
        instance->infinite_response.row = instance->row_count;
        instance->infinite_response.value = y;
        return;
    }
}

// The binary exponents of the row's responses, for their units: a row the
// models may use (exclusion exactly 0, a positive frequency) whose response
// is a non-zero number. Integers, so that the sums follow a column's units
// exactly; a value outside the row is the run's to refuse.
void note_response_exponents(Instance* instance, const double* row, int64_t row_values, double f) {
    const DataDescriptor& layout = instance->descriptor;
    if (!column_inside(layout.exclusion, row_values) || !eng_exactly_zero(row[layout.exclusion])) return;
    if (!eng_positive(f)) return;
    const int32_t columns[] = {layout.outcome_response, layout.mediator_response};
    ResponseExponents& e = instance->response_exponents;
    for (int i = 0; i < 2; ++i) {
        if (!column_inside(columns[i], row_values)) continue;
        const double y = row[columns[i]];
        if (!eng_usable(y) || eng_exactly_zero(y)) continue;
        e.sum[i] += eng_binary_exponent(y);
        ++e.rows[i];
    }
}

// Whether f * w, both positive usable numbers, passes the largest double:
// by their exponents, and at the edge by their significands, whose product
// rounds as the whole product does. Nothing is raised.
bool product_overflows(double f, double w) {
    const int32_t e = eng_binary_exponent(f) + eng_binary_exponent(w);
    if (e != 1023) return e > 1023;
    const double significands = std::ldexp(f, -eng_binary_exponent(f)) * std::ldexp(w, -eng_binary_exponent(w));
    return significands >= 2.0;
}

// The weights' exponents, for their own unit, over the rows the models may
// use whose weight is a positive number; and the first such row whose
// frequency times weight leaves the doubles. A weight that is no number, 0
// or negative is the kernels' to judge.
void note_weight_exponents(Instance* instance, const double* row, int64_t row_values, double f) {
    const DataDescriptor& layout = instance->descriptor;
    if (!column_inside(layout.weight, row_values)) return;
    if (!column_inside(layout.exclusion, row_values) || !eng_exactly_zero(row[layout.exclusion])) return;
    const double w = row[layout.weight];
    if (!eng_positive(f) || !eng_positive(w)) return;
    WeightExponents& e = instance->weight_exponents;
    const int32_t exponent = eng_binary_exponent(w);
    if (e.rows == 0 || exponent > e.largest) {
        e.largest = exponent;
        e.largest_row = instance->row_count;
    }
    e.sum += exponent;
    ++e.rows;
    if (!e.product_noted && product_overflows(f, w)) {
        e.product_noted = 1;
        e.product_row = instance->row_count;
        e.product_frequency = f;
        e.product_weight = w;
    }
}

}  // namespace

extern "C" int32_t eng_add_row(InstanceHandle* handle, const double* row) {
    Instance* instance = eng_instance_of(handle);
    if (!instance || !row) return qx_status(QX_BAD_ARGUMENT);
    DataStore* data = eng_open_data_store(instance);
    if (!data || !data->row_buffer || !data->store->methods->qxStoreAppend) return -1;

    const DataDescriptor& layout = instance->descriptor;
    const int64_t row_values = data->row_bytes / static_cast<int64_t>(sizeof(double));
    const bool weighted = layout.frequency >= 0;
    if ((weighted && !column_inside(layout.frequency, row_values)) ||
        !column_inside(layout.outcome_response, row_values) || !column_inside(layout.mediator_column, row_values))
        return qx_status(QX_BAD_ARGUMENT);

    double* buffer = data->row_buffer;
    std::memcpy(buffer, row, static_cast<size_t>(data->row_bytes));
    const double f = weighted ? entering(buffer[layout.frequency]) : 1.0;
    const bool unusable_frequency = weighted && !eng_usable(buffer[layout.frequency]);
    WeightedTerms terms;
    guarded_terms(instance, f, entering(buffer[layout.outcome_response]), entering(buffer[layout.mediator_column]),
                  &terms);
    instance->sum_f = terms.sums[0];
    instance->sum_fy = terms.sums[1];
    instance->sum_fyy = terms.sums[2];
    instance->sum_fm = terms.sums[3];
    instance->sum_fmm = terms.sums[4];
    if (terms.overflow_role != ENG_SUMS_NONE && instance->sums_overflow.role == ENG_SUMS_NONE) {
        instance->sums_overflow.role = terms.overflow_role;
        instance->sums_overflow.row = instance->row_count;
    }

    const int32_t status = data->store->methods->qxStoreAppend(data->store, data->handle, buffer);
    if (status != 0) return status;
    note_infinite_responses(instance, buffer, row_values);
    note_response_exponents(instance, buffer, row_values, f);
    note_weight_exponents(instance, buffer, row_values, f);
    if (unusable_frequency && !instance->unusable_frequency.noted)
        instance->unusable_frequency = {1, instance->row_count, eng_quiet_nan(buffer[layout.frequency])};
    ++data->rows;
    ++instance->row_count;
    ++instance->row_counter;
    instance->total_frequency = terms.total_frequency;
    return 0;
}
