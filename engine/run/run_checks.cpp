// The run's checks of its inputs. Every index and count the workers, the
// kernels and the effect stage rely on is tested here once, on the run
// thread, so that none of them can read outside a row, a string or an array,
// or divide by a zero total on a thread without a handler.
#include "engine/run/run_checks.h"

#include "engine/run/run_refusal.h"

#include "engine/models/weight_unit.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "platform/host_calls.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kColumnAbsent[] = u"The run needs the %hs column; the row layout gives none (%lld).";
constexpr char16_t kColumnOutside[] = u"The %hs column %lld lies outside the row of %lld values.";

struct RoleColumn {
    const char* name;
    int32_t column;
    bool required;
};

// Every column the run, the workers or the kernels read: the required ones
// present, and each present one inside the row.
int32_t check_columns(Instance* instance, const DataDescriptor& d) {
    const RoleColumn columns[] = {
        {"outcome response", d.outcome_response, true}, {"mediator response", d.mediator_response, true},
        {"first covariate", d.first_covariate, true},   {"required", d.required_column, true},
        {"mediator", d.mediator_column, true},          {"exclusion", d.exclusion, true},
        {"interaction", d.interaction, false},          {"frequency", d.frequency, false},
        {"weight", d.weight, false},                    {"censoring status", d.censoring, false},
        {"upper bound", d.upper_bound, false},
    };
    for (const RoleColumn& c : columns) {
        if (c.column < 0) {
            if (c.required) return eng_run_refuse(instance, kColumnAbsent, c.name, int64_t{c.column});
            continue;
        }
        if (c.column >= d.values_per_row) return eng_run_refuse(instance, kColumnOutside, c.name, int64_t{c.column},
                                                        int64_t{d.values_per_row});
    }
    return 0;
}

int32_t check_design(Instance* instance, const DataDescriptor& d) {
    if (d.exposure_count < 1 || d.mediator_count < 1)
        return eng_run_refuse(instance, u"The design has %lld exposure and %lld mediator columns; the run needs at least one "
                                u"of each.",
                      int64_t{d.exposure_count}, int64_t{d.mediator_count});
    if (d.mediator_columns < 1 || d.mediator_columns >= d.outcome_columns)
        return eng_run_refuse(instance, u"The mediator model's %lld design columns must be at least 1 and fewer than the "
                                u"outcome model's %lld.",
                      int64_t{d.mediator_columns}, int64_t{d.outcome_columns});
    // The effect stage finds the exposure, mediator and interaction columns
    // from these counts; a layout that cannot hold them must be refused
    // before any fit, not after both.
    const int64_t k = d.covariate_columns, e = d.exposure_count, m = d.mediator_count;
    const int64_t interactions = d.interaction >= 0 ? e * m : 0;
    if (k < 0)
        return eng_run_refuse(instance, u"The outcome model cannot have %lld covariate columns.", k);
    if (int64_t{d.outcome_columns} < 1 + k + e + m + interactions)
        return eng_run_refuse(instance, u"The outcome model's %lld design columns cannot hold the intercept, %lld covariate, "
                                u"%lld exposure, %lld mediator and %lld interaction columns.",
                      int64_t{d.outcome_columns}, k, e, m, interactions);
    if (int64_t{d.mediator_columns} < 1 + k + e)
        return eng_run_refuse(instance, u"The mediator model's %lld design columns cannot hold the intercept, %lld covariate "
                                u"and %lld exposure columns.",
                      int64_t{d.mediator_columns}, k, e);
    const int64_t end = int64_t{d.first_covariate} + d.outcome_columns;
    if (end > d.values_per_row)
        return eng_run_refuse(instance, u"The design columns end at value %lld, past the row of %lld values.", end,
                      int64_t{d.values_per_row});
    return 0;
}

int32_t check_nodes(Instance* instance, const DataStore* data) {
    const ModelNode* nodes[] = {instance->outcome_node, instance->mediator_node};
    const char* names[] = {"outcome", "mediator"};
    for (int i = 0; i < 2; ++i) {
        if (!nodes[i]) return eng_run_refuse(instance, u"The %hs model node has not been handed over.", names[i]);
        if (nodes[i]->store_handle != data->handle)
            return eng_run_refuse(instance, u"The %hs model node refers to another record store than the run's data.",
                          names[i]);
    }
    return 0;
}

// The evaluation rows as the effect stage reads them: allocated for the
// current D and k, and k no more than the outcome model's non-intercept
// columns, whose aliasing the run counts.
int32_t check_evaluation(Instance* instance, const DataDescriptor& d) {
    const int64_t count = instance->evaluation_count;
    const int64_t k = instance->evaluation_covariates;
    if (count < 0 || k < 0)
        return eng_run_refuse(instance, u"%lld evaluation settings with %lld covariates cannot be evaluated.", count,
                      k);
    if (k > int64_t{d.outcome_columns} - 1)
        return eng_run_refuse(instance, u"%lld evaluation covariates exceed the outcome model's %lld columns after its "
                                u"intercept.",
                      k, int64_t{d.outcome_columns} - 1);
    if (count == 0) return 0;
    if (!instance->evaluation_rows || instance->rows_allocated != count ||
        instance->rows_allocated_covariates != k)
        return eng_run_refuse(instance, u"The evaluation rows were not allocated for %lld settings of %lld covariates.",
                      count, k);
    if (k != d.covariate_columns)
        return eng_run_refuse(instance, u"The evaluation settings give %lld covariates; the outcome model has %lld.", k,
                      int64_t{d.covariate_columns});
    return 0;
}

// A response the models would use that is infinite: neither a value of the
// likelihood nor a missing one to leave out.
int32_t check_responses(Instance* instance, const DataDescriptor& d) {
    const char* name = nullptr;
    int64_t column = -1;
    switch (instance->infinite_response.role) {
    case ENG_RESPONSE_OUTCOME: name = "outcome response"; column = d.outcome_response; break;
    case ENG_RESPONSE_MEDIATOR: name = "mediator response"; column = d.mediator_response; break;
    default: return 0;
    }
    return eng_run_refuse(instance, u"Row %lld has the value %g in the %hs column %lld: a response must be a finite "
                                    u"number, or missing to leave the row out.",
                          instance->infinite_response.row + 1, instance->infinite_response.value, name, column);
}

// Values whose weighted sums overflowed at intake: the column that did it,
// rather than the total frequency they leave without a value.
int32_t check_sums(Instance* instance, const DataDescriptor& d) {
    const char* name = nullptr;
    int64_t column = -1;
    switch (instance->sums_overflow.role) {
    case ENG_SUMS_FREQUENCY: name = "frequency"; column = d.frequency; break;
    case ENG_SUMS_OUTCOME: name = "outcome response"; column = d.outcome_response; break;
    case ENG_SUMS_MEDIATOR: name = "mediator"; column = d.mediator_column; break;
    default: return 0;
    }
    return eng_run_refuse(instance, u"The values of the %hs column %lld overflow the weighted sums of the data rows (first at "
                            u"row %lld).",
                  name, column, instance->sums_overflow.row + 1);
}

// A frequency that is no usable number leaves the total frequency without a
// value: the row and the column say why, where the total could only say
// that it is not positive.
int32_t check_frequencies(Instance* instance, const DataDescriptor& d) {
    const UnusableFrequency& u = instance->unusable_frequency;
    if (!u.noted) return 0;
    const int64_t row = u.row + 1;
    const int64_t column = d.frequency;
    if (eng_is_nan(u.value))
        return eng_run_refuse(instance, u"Row %lld has a missing frequency in the frequency column %lld: every row's "
                                        u"frequency enters the total frequency, which it leaves without a value.",
                              row, column);
    return eng_run_refuse(instance, u"Row %lld has the frequency %g in the frequency column %lld: a frequency must be "
                                    u"a finite number.",
                          row, u.value, column);
}

// The kernels sum each row's frequency times its weight in the weights'
// own unit (engine/models/weight_unit.h): a product beyond the doubles in
// the data's units is beyond them in any unit beside ordinary rows, and a
// weight farther above the weights' typical size than the sums can take
// (their unit times 2^ENG_WEIGHT_SPREAD_ROOM) would leave them with its
// terms. Both are said with the row and the columns.
int32_t check_weights(Instance* instance, const DataDescriptor& d) {
    const WeightExponents& e = instance->weight_exponents;
    if (e.product_noted)
        return eng_run_refuse(instance, u"Row %lld has the frequency %g in the frequency column %lld and the weight %g "
                                        u"in the weight column %lld: their product, which the model's sums take, is "
                                        u"beyond the largest double.",
                              e.product_row + 1, e.product_frequency, int64_t{d.frequency}, e.product_weight,
                              int64_t{d.weight});
    if (e.rows == 0) return 0;
    const int64_t unit = eng_binary_exponent(eng_weight_unit_from_exponents(e.sum, e.rows));
    if (int64_t{e.largest} - unit <= ENG_WEIGHT_SPREAD_ROOM) return 0;
    return eng_run_refuse(instance, u"The weights in the weight column %lld spread wider than the model's sums can "
                                    u"take: the weight at row %lld is 2^%lld times their typical size of 2^%lld, "
                                    u"beyond the 2^%lld that the sums leave room for.",
                          int64_t{d.weight}, e.largest_row + 1, int64_t{e.largest} - unit, unit,
                          int64_t{ENG_WEIGHT_SPREAD_ROOM});
}

// The bootstrap's limits lie at alpha/2 and 1 - alpha/2 of the replicates,
// and every replicate draws as many units as the total frequency holds.
int32_t check_bootstrap(Instance* instance) {
    if (!instance->params || instance->params->bootstrap.replicates <= 0) return 0;
    // The node's alpha comes from the host as it is, a signalling NaN among
    // the possibilities: usable (by bits) before any comparison.
    const double alpha = instance->outcome_node->alpha;
    if (!(eng_usable(alpha) && alpha > 0.0 && alpha < 1.0))
        return eng_run_refuse(instance, u"The interval level alpha of the outcome model must lie between 0 and 1 for "
                                u"the bootstrap.");
    if (!(instance->total_frequency < 2147483648.0))
        return eng_run_refuse(instance, u"The bootstrap cannot resample a total frequency of 2^31 units or more.");
    // A stratified resample draws the first stratum's units from the first
    // of two ranges, which must lie within the total.
    const bool stratified = instance->mediator_node->controls_only && !instance->params->bootstrap.unstratified;
    const double first = instance->first_stratum_frequency;
    // The value itself is not printed: a NaN is not for the host's formatter.
    if (stratified && !(eng_usable(first) && first >= 0.0 && first <= instance->total_frequency))
        return eng_run_refuse(instance, u"The stratified bootstrap's first stratum must be a number of units between 0 "
                                        u"and the total frequency of %.17g.",
                              instance->total_frequency);
    return 0;
}

}  // namespace

int32_t eng_run_check_inputs(Instance* instance) {
    const DataStore* data = eng_open_data_store(instance);
    if (!data) return eng_run_refuse(instance, u"The run has no open record store of data rows.");
    if (data->rows < 1) return eng_run_refuse(instance, u"The record store of data rows holds no row.");
    const DataDescriptor& d = instance->descriptor;
    if (d.rows == 0 || d.values_per_row < 1)
        return eng_run_refuse(instance, u"The row layout gives %lld rows of %lld values.", int64_t{d.rows},
                      int64_t{d.values_per_row});
    if (int64_t{d.values_per_row} * 8 != data->row_bytes)
        return eng_run_refuse(instance, u"Rows of %lld values do not match the record store's rows of %lld bytes.",
                      int64_t{d.values_per_row}, data->row_bytes);
    if (check_columns(instance, d) != 0) return 1;
    if (check_design(instance, d) != 0) return 1;
    if (check_nodes(instance, data) != 0) return 1;
    if (check_evaluation(instance, d) != 0) return 1;
    if (check_responses(instance, d) != 0) return 1;
    if (check_sums(instance, d) != 0) return 1;
    if (check_frequencies(instance, d) != 0) return 1;
    if (check_weights(instance, d) != 0) return 1;
    // The summary's total comes from the host as it is, a signalling NaN
    // among the possibilities.
    if (!eng_positive(instance->total_frequency) || !eng_positive(instance->sum_f))
        return eng_run_refuse(instance, u"The total frequency of the rows is not positive.");
    return check_bootstrap(instance);
}
