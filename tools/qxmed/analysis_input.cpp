#include "tools/qxmed/analysis_input.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/model_names.h"
#include "tools/qxmed/number_text.h"
#include "tools/qxmed/survival_input.h"
#include "tools/qxmed/user_error.h"

namespace {

// The convergence epsilon handed to the optimiser with each model.
constexpr double MODEL_EPSILON = 1e-8;

// Fixed columns at the front of every row; the design values follow.
constexpr int32_t COL_OUTCOME = 0;
constexpr int32_t COL_MEDIATOR = 1;
constexpr int32_t COL_EXCLUSION = 2;

ModelNode make_node(const std::string& family, const std::string& link, double alpha) {
    ModelNode node{};
    node.family = family_code(family);
    node.link = link_code(link);
    node.fixed_scale = -1.0;
    node.epsilon = MODEL_EPSILON;
    node.alpha = alpha;
    node.has_scale = family_has_scale(node.family) ? 1 : 0;
    return node;
}

// How many settings the levels describe: each list holds none, one (shared
// by every setting) or exactly one value per setting.
size_t setting_count(const Options& o) {
    size_t d = 1;
    for (size_t n : {o.a0.size(), o.a1.size(), o.m.size(), o.at.size()})
        if (n > d) d = n;
    for (size_t n : {o.a0.size(), o.a1.size(), o.m.size(), o.at.size()})
        if (n > 1 && n != d)
            throw UserError(fmt::format("--a0, --a1, --m and --at must be given once or {} times each", d));
    return d;
}

double pick(const std::vector<double>& v, size_t i, double fallback) {
    if (v.empty()) return fallback;
    return v.size() == 1 ? v[0] : v[i];
}

void apply_at(const std::string& text, const std::vector<std::string>& covariates, std::vector<double>& values) {
    std::vector<bool> given(covariates.size(), false);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq == std::string::npos) throw UserError(fmt::format("--at {}: expected name=value", quote_text(item)));
        const std::string name = item.substr(0, eq);
        const std::string number = item.substr(eq + 1);
        size_t slot = covariates.size();
        for (size_t c = 0; c < covariates.size(); ++c)
            if (covariates[c] == name) slot = c;
        if (slot == covariates.size()) throw UserError(fmt::format("--at: {} is not a covariate", quote_text(name)));
        if (given[slot]) throw UserError(fmt::format("--at: {} is given twice", quote_text(name)));
        given[slot] = true;
        if (!read_number(number, values[slot]))
            throw UserError(fmt::format("--at: {} is not a number", quote_text(number)));
        start = end + 1;
    }
}

// Frequencies and weights count observations; a negative one is a data error.
void check_not_negative(const std::string& path, const CsvColumns& csv, int32_t column, int64_t row,
                        const char* what) {
    if (column < 0 || !(csv.values[column][row] < 0.0)) return;
    throw UserError(fmt::format("{}: row {}, column {}: a {} must not be negative", escape_text(path), row + 1,
                                quote_text(csv.names[column]), what));
}

// What a family's likelihood can take, checked before the analysis as R's glm
// checks it before a fit; null when the value is fine.
const char* response_problem(int32_t family, double y) {
    switch (family) {
    case FAMILY_BINOMIAL: return y == 0.0 || y == 1.0 ? nullptr : "is not 0 or 1";
    case FAMILY_POISSON:
    case FAMILY_NEGATIVE_BINOMIAL: return y < 0.0 ? "is negative" : nullptr;
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN: return y > 0.0 ? nullptr : "is not positive";
    default: return nullptr;
    }
}

void check_response(const std::string& path, const CsvColumns& csv, int32_t column, int64_t row,
                    const ModelNode& node, const char* model) {
    const double y = csv.values[column][row];
    if (const char* problem = response_problem(node.family, y))
        throw UserError(fmt::format("{}: row {}, column {}: {} {} ({} {} model)", escape_text(path), row + 1,
                                    quote_text(csv.names[column]), y, problem, family_name(node.family), model));
}

// A row without a missing value in a used column; a survival row's times may
// be open on one side, which survival_row judges. Its survival values go to
// *times.
bool complete_row(const AnalysisInput& in, const CsvColumns& csv, int64_t r, SurvivalRow* times) {
    for (size_t column = 0; column < csv.values.size(); ++column) {
        const bool time = in.survival && (column == 0 || static_cast<int32_t>(column) == in.times.time2);
        if (!time && std::isnan(csv.values[column][r])) return false;
    }
    return !in.survival || survival_row(in.path, csv, in.times, r, times);
}

void check_distinct(const std::vector<std::string>& columns) {
    std::set<std::string> seen;
    for (const std::string& c : columns)
        if (!seen.insert(c).second) throw UserError(fmt::format("column {} is used twice", quote_text(c)));
}

}  // namespace

std::vector<std::string> used_columns(const Options& o) {
    std::vector<std::string> columns{o.outcome, o.exposure, o.mediator};
    columns.insert(columns.end(), o.covariates.begin(), o.covariates.end());
    if (!o.freq.empty()) columns.push_back(o.freq);
    if (!o.weight.empty()) columns.push_back(o.weight);
    if (!o.status.empty()) columns.push_back(o.status);
    if (!o.time2.empty()) columns.push_back(o.time2);
    return columns;
}

AnalysisInput build_analysis(const Options& o, const CsvColumns& csv) {
    check_distinct(csv.names);
    AnalysisInput in;
    in.outcome = make_node(o.outcome_family, o.outcome_link, o.alpha);
    in.mediator = make_node(o.mediator_family, o.mediator_link, o.alpha);
    in.covariates = o.covariates;
    const int32_t k = static_cast<int32_t>(o.covariates.size());
    const int32_t freq_src = o.freq.empty() ? -1 : 3 + k;
    const int32_t weight_src = o.weight.empty() ? -1 : 3 + k + (freq_src >= 0 ? 1 : 0);
    in.path = o.data;
    in.survival = is_survival_family(in.outcome.family);
    in.times.log_time = is_log_time_family(in.outcome.family);
    int32_t next_src = 3 + k + (freq_src >= 0 ? 1 : 0) + (weight_src >= 0 ? 1 : 0);
    in.times.status = o.status.empty() ? -1 : next_src++;
    in.times.time2 = o.time2.empty() ? -1 : next_src++;
    const bool cox = in.outcome.family == FAMILY_PROPORTIONAL_HAZARDS;
    if (cox) {
        in.outcome.proportional_hazards = 1;
    } else if (in.survival) {
        in.outcome.location_scale = 1;
        in.outcome.log_response = in.times.log_time ? 1 : 0;
    }

    DataDescriptor& d = in.descriptor;
    int32_t next = COL_EXCLUSION + 1;
    d.frequency = freq_src >= 0 ? next++ : -1;
    d.weight = weight_src >= 0 ? next++ : -1;
    d.first_covariate = next;
    d.covariate_columns = k;
    d.exposure_count = 1;
    d.mediator_count = 1;
    d.mediator_columns = 1 + k + 1;
    d.outcome_columns = d.mediator_columns + 1 + (o.interaction ? 1 : 0);
    d.values_per_row = d.first_covariate + d.outcome_columns;
    d.outcome_response = COL_OUTCOME;
    d.mediator_response = COL_MEDIATOR;
    d.required_column = COL_OUTCOME;
    d.mediator_column = COL_MEDIATOR;
    d.exclusion = COL_EXCLUSION;
    d.interaction = o.interaction ? d.first_covariate + k + 3 : -1;
    // A survival outcome's status and upper bound follow the design values.
    d.censoring = in.survival ? d.values_per_row : -1;
    d.upper_bound = in.survival ? d.values_per_row + 1 : -1;
    if (in.survival) d.values_per_row += 2;

    in.mediator_terms.push_back("(intercept)");
    in.mediator_terms.insert(in.mediator_terms.end(), o.covariates.begin(), o.covariates.end());
    in.mediator_terms.push_back(o.exposure);
    in.outcome_terms = in.mediator_terms;
    in.outcome_terms.push_back(o.mediator);
    if (o.interaction) in.outcome_terms.push_back(o.exposure + ":" + o.mediator);

    // Rows with a missing value in any used column are left out.
    in.frequency_source = freq_src;
    in.weight_source = weight_src;
    in.interaction = o.interaction;
    in.rows_read = csv.rows;
    std::vector<double> sums(k, 0.0);
    for (int64_t r = 0; r < csv.rows; ++r) {
        SurvivalRow times;
        if (!complete_row(in, csv, r, &times)) {
            ++in.rows_dropped;
            continue;
        }
        const double f = freq_src >= 0 ? csv.values[freq_src][r] : 1.0;
        if (!in.survival) check_response(o.data, csv, 0, r, in.outcome, "outcome");
        check_response(o.data, csv, 2, r, in.mediator, "mediator");
        check_not_negative(o.data, csv, freq_src, r, "frequency");
        check_not_negative(o.data, csv, weight_src, r, "weight");
        for (int32_t c = 0; c < k; ++c) sums[c] += f * csv.values[3 + c][r];
        in.total_frequency += f;
        ++in.row_count;
        if (cox) in.order.push_back(r);
    }
    if (cox) {
        const std::vector<double>& time = csv.values[0];
        std::stable_sort(in.order.begin(), in.order.end(), [&](int64_t x, int64_t y) { return time[x] > time[y]; });
    }
    if (in.row_count == 0) throw UserError("no complete rows: every row has a missing value in a used column");
    if (in.row_count > INT32_MAX) throw UserError("too many rows for one analysis");
    d.rows = static_cast<int32_t>(in.row_count);

    const size_t count = setting_count(o);
    for (size_t i = 0; i < count; ++i) {
        Setting s;
        s.a0 = pick(o.a0, i, 0.0);
        s.a1 = pick(o.a1, i, 1.0);
        s.m = pick(o.m, i, 0.0);
        s.covariates.resize(k);
        for (int32_t c = 0; c < k; ++c)
            s.covariates[c] = in.total_frequency > 0.0 ? sums[c] / in.total_frequency : 0.0;
        if (!o.at.empty()) apply_at(o.at.size() == 1 ? o.at[0] : o.at[i], o.covariates, s.covariates);
        in.settings.push_back(std::move(s));
    }
    return in;
}

bool analysis_row(const AnalysisInput& in, const CsvColumns& csv, int64_t r, double* row) {
    SurvivalRow times;
    if (!complete_row(in, csv, r, &times)) return false;
    const int32_t k = in.descriptor.covariate_columns;
    const double a = csv.values[1][r], m = csv.values[2][r];
    double* out = row;
    *out++ = in.survival ? times.response : csv.values[0][r];
    *out++ = m;
    *out++ = 0.0;
    if (in.frequency_source >= 0) *out++ = csv.values[in.frequency_source][r];
    if (in.weight_source >= 0) *out++ = csv.values[in.weight_source][r];
    *out++ = 1.0;
    for (int32_t c = 0; c < k; ++c) *out++ = csv.values[3 + c][r];
    *out++ = a;
    *out++ = m;
    if (in.interaction) *out++ = a * m;
    if (in.survival) {
        *out++ = times.status;
        *out++ = times.upper;
    }
    return true;
}
