// The rows of a survival outcome, checked once on the run thread before any
// fit: values the likelihood cannot take are refused with the row that holds
// them, so that no fit fails later without a reason, and rows without a
// status are counted (the kernels leave them out).
#include <cstring>

#include "engine/models/censored.h"
#include "engine/run/run_refusal.h"
#include "engine/run/run_steps.h"
#include "engine/workers/row_distribution.h"
#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kBadStatus[] =
    u"Row %lld has the censoring status %.17g; the status must be 0 (event), -1 (right-censored), -2 "
    u"(left-censored) or -3 (interval-censored).";
constexpr char16_t kNoUpperColumn[] =
    u"Row %lld is interval-censored (status -3), but the row layout names no upper-bound column.";
constexpr char16_t kUpperBelow[] =
    u"In row %lld the interval's upper bound %.17g is not above its lower bound %.17g.";
constexpr char16_t kNotPositive[] =
    u"Row %lld has the survival time %.17g; the model takes the logarithm of the time, which must be positive.";

constexpr char16_t kUnsorted[] =
    u"Row %lld has the time %.17g after the time %.17g; a proportional-hazards outcome takes its rows in "
    u"decreasing order of time.";

constexpr char16_t kNoEvents[] =
    u"The proportional-hazards outcome has no events (every row is censored or has frequency 0): its partial "
    u"likelihood is flat and gives no estimates.";

// A location-scale likelihood takes exact, interval-, left- and
// right-censored rows alike; without a row it has nothing to fit, and when
// every row is censored on the same side its value keeps growing as the
// times move to that side, with no maximum.
constexpr char16_t kNoRows[] =
    u"The survival outcome has no row with a censoring status and a positive frequency: there is nothing to fit.";
constexpr char16_t kOneSided[] =
    u"Every row of the survival outcome is %hs-censored: its likelihood keeps growing as the times move %hs, "
    u"so the model has no finite estimates.";

constexpr char16_t kWithoutStatus[] = u"%lld rows without a censoring status are left out of the outcome model.";

struct SurvivalRows {
    Instance* instance;
    const DataDescriptor* layout;
    bool log_response;
    bool decreasing;      // proportional hazards: times must not rise
    double last_time;     // the last usable time of a used row
    bool any_time;
    int64_t events;       // rows with an event (uncensored) and a positive frequency
    int64_t right, left, interval;  // censored rows of positive frequency, by kind
    int64_t row;
    int64_t without_status;
};

double value_at(const uint8_t* row, int32_t column) {
    double v = 0.0;
    std::memcpy(&v, row + static_cast<size_t>(column) * sizeof(double), sizeof v);
    return v;
}

int32_t check_row(void* context, const uint8_t* bytes) {
    SurvivalRows* c = static_cast<SurvivalRows*>(context);
    const DataDescriptor& d = *c->layout;
    const int64_t row = ++c->row;
    // Rows the kernels never use are not checked.
    if (!eng_exactly_zero(value_at(bytes, d.exclusion))) return 0;
    // Every NaN is missing, a signalling one too. The host's values are
    // told by their bits until they are known to be numbers
    // (platform/scalar_helpers.h says why).
    const double y = value_at(bytes, d.outcome_response);
    if (eng_is_nan(y)) return 0;
    // The partial likelihood's risk sets are running sums over the rows in
    // order; rows out of order would give wrong ones without a sign.
    if (c->decreasing && eng_usable(y)) {
        if (c->any_time && y > c->last_time) return eng_run_refuse(c->instance, kUnsorted, row, y, c->last_time);
        c->last_time = y;
        c->any_time = true;
    }
    int32_t code = CENSOR_EXACT;
    if (d.censoring >= 0) {
        const double status = value_at(bytes, d.censoring);
        code = eng_censoring_code(status);
        if (code == ENG_NO_STATUS) {
            ++c->without_status;
            return 0;
        }
        if (code == ENG_BAD_STATUS) return eng_run_refuse(c->instance, kBadStatus, row, status);
    }
    const bool counts = d.frequency < 0 || eng_positive(value_at(bytes, d.frequency));
    if (code == CENSOR_EXACT && counts) ++c->events;
    if (code == CENSOR_RIGHT && counts) ++c->right;
    if (code == CENSOR_LEFT && counts) ++c->left;
    if (c->log_response && !(y > 0.0)) return eng_run_refuse(c->instance, kNotPositive, row, y);
    if (code != CENSOR_INTERVAL) return 0;
    if (d.upper_bound < 0) return eng_run_refuse(c->instance, kNoUpperColumn, row);
    const double u = value_at(bytes, d.upper_bound);
    if (eng_upper_bound_open(u)) {
        c->right += counts ? 1 : 0;  // right-censored at the lower bound
        return 0;
    }
    if (!(u > y)) return eng_run_refuse(c->instance, kUpperBelow, row, u, y);
    c->interval += counts ? 1 : 0;
    return 0;
}

bool survival_outcome(const ModelNode* node) {
    if (!node) return false;
    if (node->proportional_hazards) return true;
    switch (node->family) {
    case FAMILY_EXPONENTIAL:
    case FAMILY_CENSORED_NORMAL:
    case FAMILY_GENERALIZED_GAMMA:
    case FAMILY_CENSORED_LOGISTIC:
    case FAMILY_WEIBULL: return node->location_scale != 0;
    default: return false;
    }
}

// Data whose likelihood has no maximum are refused with the reason: a
// proportional-hazards outcome without an event, a location-scale outcome
// without a row, or with every row censored on one side. True when refused.
bool refuse_without_maximum(Instance* instance, const SurvivalRows& rows) {
    if (rows.decreasing) {
        if (rows.events != 0) return false;
        eng_run_refuse(instance, kNoEvents);
        return true;
    }
    if (rows.events != 0 || rows.interval != 0 || (rows.right != 0 && rows.left != 0)) return false;
    if (rows.right == 0 && rows.left == 0)
        eng_run_refuse(instance, kNoRows);
    else if (rows.right != 0)
        eng_run_refuse(instance, kOneSided, "right", "up");
    else
        eng_run_refuse(instance, kOneSided, "left", "down");
    return true;
}

}  // namespace

int32_t eng_run_check_survival_rows(InstanceHandle* handle) {
    Instance* instance = handle->instance;
    const ModelNode* node = instance->outcome_node;
    if (!survival_outcome(node)) return 0;
    SurvivalRows rows{};
    rows.instance = instance;
    rows.layout = &instance->descriptor;
    // The normal and logistic models take the response as it is.
    rows.decreasing = node->proportional_hazards != 0;
    rows.log_response = node->log_response != 0 && !node->proportional_hazards &&
                        node->family != FAMILY_CENSORED_NORMAL && node->family != FAMILY_CENSORED_LOGISTIC;
    // Without a window to read the rows, the distribution of the rows fails
    // and says so; only a refusal of this check stops the run here.
    const int32_t visited = eng_visit_main_rows(instance, check_row, &rows);
    if (visited > 0) return 1;
    if (visited == 0 && refuse_without_maximum(instance, rows)) {
        eng_run_report_status(handle, 1, RUN_FIT_FAILED, 0.0, 0.0);
        return 1;
    }
    if (rows.without_status > 0) {
        eng_journal_print_text(instance->journal, QX_SEV_WARNING, kWithoutStatus, rows.without_status);
        eng_run_report_failed_rows(handle, static_cast<int32_t>(rows.without_status > INT32_MAX ? INT32_MAX
                                                                                             : rows.without_status));
    }
    return 0;
}
