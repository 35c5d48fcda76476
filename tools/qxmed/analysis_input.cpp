/*
 * Plans a mediation analysis from the options and turns each data row into the library's row
 * layout. plan_analysis fixes the source order (outcome, exposure, mediator, covariates, then any
 * frequency, weight, status and time2 columns), the descriptor's positions and the term names. A
 * RowMaker then takes each row's values in that source order, leaves out incomplete or zero-weight
 * rows, refuses bad values with a UserError, and writes the kept row while adding to counts,
 * ranges and frequency-weighted covariate sums in the shared AnalysisInput. finish, called once
 * after the last row, checks that rows were kept and builds the settings, whose covariates default
 * to those weighted means.
 */
#include "tools/qxmed/analysis_input.h"

#include <cmath>
#include <set>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/model_names.h"
#include "tools/qxmed/number_text.h"
#include "tools/qxmed/options.h"
#include "tools/qxmed/survival_input.h"
#include "tools/qxmed/user_error.h"

namespace {

// The convergence epsilon handed to the optimiser with each model.
constexpr double MODEL_EPSILON = 1e-8;

// Fixed columns at the front of every row; the design values follow.
constexpr int32_t COL_OUTCOME = 0;
constexpr int32_t COL_MEDIATOR = 1;
// The exclusion column is written as 0 for every kept row.
constexpr int32_t COL_EXCLUSION = 2;

// Positions of the values of a CSV row, in used_columns order.
constexpr int32_t SRC_OUTCOME = 0;
constexpr int32_t SRC_EXPOSURE = 1;
constexpr int32_t SRC_MEDIATOR = 2;
// The optional frequency, weight, status and time2 values take the next positions after the
// covariates, in that order, and plan_analysis counts them the same way.
constexpr int32_t SRC_FIRST_COVARIATE = 3;

// Every field not set here keeps what ModelNode{} gives it; has_scale follows the family's code.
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
    // Example: three --a0 values, one --a1 and no --m give 3 settings; three --a0 values with two
    // --m values are refused, because 2 is neither 1 nor 3.
    for (size_t n : {o.a0.size(), o.a1.size(), o.m.size(), o.at.size()})
        if (n > 1 && n != d)
            throw UserError(fmt::format("--a0, --a1, --m and --at must be given once or {} times each", d));
    return d;
}

// A single value is shared by every setting; otherwise i must be below v.size(), which
// setting_count has already checked.
double pick(const std::vector<double>& v, size_t i, double fallback) {
    if (v.empty()) return fallback;
    return v.size() == 1 ? v[0] : v[i];
}

// Reads a comma list such as "age=40,sex=1" into the named covariates' slots and leaves the other
// slots as they are. Because the loop runs while start <= size, an empty text or a trailing comma
// yields an empty item, which has no '=' and is refused. Once the last item is read, start becomes
// size + 1 and the loop ends.
void apply_at(const std::string& text, const std::vector<std::string>& covariates, std::vector<double>& values) {
    std::vector<bool> given(covariates.size(), false);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            throw CommandLineError(fmt::format("--at {}: expected name=value", quote_text(item)));
        const std::string name = item.substr(0, eq);
        const std::string number = item.substr(eq + 1);
        size_t slot = covariates.size();
        for (size_t c = 0; c < covariates.size(); ++c)
            if (covariates[c] == name) slot = c;
        if (slot == covariates.size()) throw UserError(fmt::format("--at: {} is not a covariate", quote_text(name)));
        if (given[slot]) throw UserError(fmt::format("--at: {} is given twice", quote_text(name)));
        given[slot] = true;
        // The value is read with the same rule as any other numeric option.
        values[slot] = option_number("--at", number);
        start = end + 1;
    }
}

// What a family's likelihood can take, checked before the analysis as R's glm
// checks it before a fit; null when the value is fine.
const char* response_problem(int32_t family, double y) {
    // Missing values never reach here, because make leaves out rows with NaN before it checks
    // responses. Families not listed put no limit on the value.
    switch (family) {
    case FAMILY_BINOMIAL: return y == 0.0 || y == 1.0 ? nullptr : "is not 0 or 1";
    case FAMILY_POISSON:
    case FAMILY_NEGATIVE_BINOMIAL: return y < 0.0 ? "is negative" : nullptr;
    case FAMILY_GAMMA:
    case FAMILY_INVERSE_GAUSSIAN: return y > 0.0 ? nullptr : "is not positive";
    default: return nullptr;
    }
}

// For example, a column named both as the mediator and as a covariate is refused before any data
// is read.
void check_distinct(const std::vector<std::string>& columns) {
    std::set<std::string> seen;
    for (const std::string& c : columns)
        if (!seen.insert(c).second) throw UserError(fmt::format("column {} is used twice", quote_text(c)));
}

std::string infinity_text(double v) { return v > 0.0 ? "Inf" : "-Inf"; }

}  // namespace

// The order built here sets the SRC_ positions that RowMaker reads from each row's values.
std::vector<std::string> used_columns(const Options& o) {
    std::vector<std::string> columns{o.outcome, o.exposure, o.mediator};
    columns.insert(columns.end(), o.covariates.begin(), o.covariates.end());
    if (!o.freq.empty()) columns.push_back(o.freq);
    if (!o.weight.empty()) columns.push_back(o.weight);
    if (!o.status.empty()) columns.push_back(o.status);
    if (!o.time2.empty()) columns.push_back(o.time2);
    return columns;
}

AnalysisInput plan_analysis(const Options& o) {
    AnalysisInput in;
    in.source_names = used_columns(o);
    check_distinct(in.source_names);
    in.outcome = make_node(o.outcome_family, o.outcome_link, o.alpha);
    in.mediator = make_node(o.mediator_family, o.mediator_link, o.alpha);
    in.covariates = o.covariates;
    const int32_t k = static_cast<int32_t>(o.covariates.size());
    // Example with two covariates, a frequency and a weight: frequency at source 5, weight at 6,
    // and then status at 7 and time2 at 8 if they are given.
    const int32_t freq_src = o.freq.empty() ? -1 : SRC_FIRST_COVARIATE + k;
    const int32_t weight_src = o.weight.empty() ? -1 : SRC_FIRST_COVARIATE + k + (freq_src >= 0 ? 1 : 0);
    in.path = o.data;
    in.survival = is_survival_family(in.outcome.family);
    in.times.log_time = is_log_time_family(in.outcome.family);
    int32_t next_src = SRC_FIRST_COVARIATE + k + (freq_src >= 0 ? 1 : 0) + (weight_src >= 0 ? 1 : 0);
    in.times.status = o.status.empty() ? -1 : next_src++;
    in.times.time2 = o.time2.empty() ? -1 : next_src++;
    // A proportional-hazards outcome is marked as such; any other survival family is fitted as
    // location-scale, on the log of the time when the family asks for it.
    if (in.outcome.family == FAMILY_PROPORTIONAL_HAZARDS) {
        in.outcome.proportional_hazards = 1;
    } else if (in.survival) {
        in.outcome.location_scale = 1;
        in.outcome.log_response = in.times.log_time ? 1 : 0;
    }

    DataDescriptor& d = in.descriptor;
    // The written row holds outcome, mediator and exclusion, then any frequency and weight, then
    // the design from first_covariate on: the intercept's 1, the covariates, the exposure, the
    // mediator and any interaction. Example with k = 2 and no frequency or weight: the design
    // starts at 3, the mediator model has 4 columns and the outcome model 5 (6 with the
    // interaction, at 3 + 2 + 3 = 8), giving 9 values per row.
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
    // With the example above, censoring goes to 9, the upper bound to 10, and a row holds 11
    // values.
    d.upper_bound = in.survival ? d.values_per_row + 1 : -1;
    if (in.survival) d.values_per_row += 2;

    in.mediator_terms.push_back("(intercept)");
    in.mediator_terms.insert(in.mediator_terms.end(), o.covariates.begin(), o.covariates.end());
    in.mediator_terms.push_back(o.exposure);
    in.outcome_terms = in.mediator_terms;
    in.outcome_terms.push_back(o.mediator);
    if (o.interaction) in.outcome_terms.push_back(o.exposure + ":" + o.mediator);

    // The row's values by position, as analysis_row writes them.
    in.layout_names = {o.outcome, o.mediator, "(exclusion)"};
    if (freq_src >= 0) in.layout_names.push_back(o.freq);
    if (weight_src >= 0) in.layout_names.push_back(o.weight);
    in.layout_names.insert(in.layout_names.end(), in.outcome_terms.begin(), in.outcome_terms.end());
    if (in.survival) {
        in.layout_names.push_back(!o.status.empty() ? o.status : "(censoring status)");
        in.layout_names.push_back(!o.time2.empty() ? o.time2 : "(upper bound)");
    }

    in.frequency_source = freq_src;
    in.weight_source = weight_src;
    in.interaction = o.interaction;
    setting_count(o);  // inconsistent levels are refused before the file is read
    return in;
}

// The input is held by reference and must outlive this RowMaker, which writes its counts, ranges
// and settings into it.
RowMaker::RowMaker(AnalysisInput& input, const Options& options)
    : in_(input), options_(options), sums_(input.covariates.size(), 0.0) {
    in_.covariate_ranges.assign(input.covariates.size(), ColumnRange{});
}

// An infinity is a bound no interval reaches: -Inf as the lower bound of an
// interval (--time with --time2, left-censored) and Inf as its upper bound
// (--time2, right-censored). Anywhere else it is refused.
void RowMaker::check_infinities(int64_t r, const double* values) const {
    const size_t count = in_.source_names.size();
    for (size_t c = 0; c < count; ++c) {
        const double v = values[c];
        if (!std::isinf(v)) continue;
        // The lower bound is read from the outcome (--time) column, and only when --time2 is
        // given.
        const bool lower_bound = in_.times.time2 >= 0 && c == SRC_OUTCOME && v < 0.0;
        const bool upper_bound = in_.times.time2 >= 0 && static_cast<int32_t>(c) == in_.times.time2 && v > 0.0;
        if (lower_bound || upper_bound) continue;
        throw UserError(fmt::format("{}: row {}, column {}: {} is not a finite number; only an interval's open bounds "
                                    "may be infinite, with --time2: -Inf in --time, Inf in --time2",
                                    escape_text(in_.path), r + 1, quote_text(in_.source_names[c]), infinity_text(v)));
    }
}

// The library sums each design value's square, and each response's, times
// the row's frequency (and for the design its weight, which it takes in the
// weights' own unit, near 1 for a typical row: the weights' size is the
// library's to judge, with the product of frequency and weight); a value
// whose term alone passes the largest double stops the fit without a
// result, so it is refused here, with its row and column.
void RowMaker::check_magnitudes(int64_t r, const double* values, const SurvivalRow& times) const {
    // Only the frequency scales the terms here; the weight is the library's to judge.
    const double f = in_.frequency_source >= 0 ? values[in_.frequency_source] : 1.0;
    const char* with = in_.frequency_source >= 0 ? " times the row's frequency" : "";
    const auto refuse = [&](const std::string& what, double v, const char* rescale = "the column") {
        throw UserError(fmt::format("{}: row {}, {}: {} is too large for the model's sums (its square{} passes the "
                                    "largest double); rescale {}",
                                    escape_text(in_.path), r + 1, what, v, with, rescale));
    };
    const auto column = [&](int32_t c) { return "column " + quote_text(in_.source_names[c]); };
    const double y = in_.survival ? times.response : values[SRC_OUTCOME];
    // A left-censored row's time is its upper bound.
    const bool from_time2 = in_.survival && !std::isfinite(values[SRC_OUTCOME]);
    // Example: y = 1e155 with no frequency gives y·y = 1e310, which is infinite, so the row is
    // refused. With frequency 1e10, y = 1e150 is refused as well.
    if (!std::isfinite(f * y * y)) refuse(column(from_time2 ? in_.times.time2 : SRC_OUTCOME), y);
    const double m = values[SRC_MEDIATOR];
    if (!std::isfinite(f * m * m)) refuse(column(SRC_MEDIATOR), m);
    const double a = values[SRC_EXPOSURE];
    if (!std::isfinite(f * a * a)) refuse(column(SRC_EXPOSURE), a);
    for (size_t c = 0; c < in_.covariates.size(); ++c) {
        const double x = values[SRC_FIRST_COVARIATE + c];
        if (!std::isfinite(f * x * x)) refuse(column(SRC_FIRST_COVARIATE + static_cast<int32_t>(c)), x);
    }
    // With an interaction, the design also holds a·m, so its square is checked as well; a
    // column-by-column check cannot catch it.
    if (in_.interaction && !std::isfinite(f * (a * m) * (a * m)))
        refuse(fmt::format("the product of columns {} and {}", quote_text(in_.source_names[SRC_EXPOSURE]),
                           quote_text(in_.source_names[SRC_MEDIATOR])),
               a * m, "the columns");
}

bool RowMaker::make(int64_t r, const double* values, double* row) {
    // This runs first, so an infinite value is refused even in a row that a missing value would
    // otherwise leave out.
    check_infinities(r, values);
    // Rows with a missing value in a used column are left out; a survival
    // row's times may be open on one side, which survival_row judges.
    const size_t count = in_.source_names.size();
    for (size_t c = 0; c < count; ++c) {
        // For a survival outcome, NaN in the time columns is not treated as missing here;
        // survival_row decides those rows.
        const bool time = in_.survival && (c == SRC_OUTCOME || static_cast<int32_t>(c) == in_.times.time2);
        if (!time && std::isnan(values[c])) {
            ++in_.rows_dropped;
            return false;
        }
    }
    SurvivalRow times;
    if (in_.survival && !survival_row(in_.path, in_.source_names, values, in_.times, r, &times)) {
        ++in_.rows_dropped;
        return false;
    }
    // Frequencies and weights count observations; a negative one is a data
    // error, and a row of weight 0 counts for nothing.
    for (const auto& [source, what] : {std::pair{in_.frequency_source, "frequency"},
                                       std::pair{in_.weight_source, "weight"}}) {
        // A NaN frequency or weight has already led to the row being left out, so only real
        // negatives reach this check.
        if (source >= 0 && values[source] < 0.0)
            throw UserError(fmt::format("{}: row {}, column {}: a {} must not be negative", escape_text(in_.path),
                                        r + 1, quote_text(in_.source_names[source]), what));
    }
    // Zero-weight rows are counted apart from the other dropped rows so that finish can name both
    // counts. A zero frequency is kept and adds nothing to the sums.
    if (in_.weight_source >= 0 && values[in_.weight_source] == 0.0) {
        ++in_.rows_dropped;
        ++in_.rows_zero_weight;
        return false;
    }
    const auto check_response = [&](int32_t source, const ModelNode& node, const char* model) {
        const double y = values[source];
        if (const char* problem = response_problem(node.family, y))
            throw UserError(fmt::format("{}: row {}, column {}: {} {} ({} {} model)", escape_text(in_.path), r + 1,
                                        quote_text(in_.source_names[source]), y, problem, family_name(node.family),
                                        model));
    };
    // A survival outcome's times were already judged by survival_row, so only a non-survival
    // outcome is checked against its family here.
    if (!in_.survival) check_response(SRC_OUTCOME, in_.outcome, "outcome");
    check_response(SRC_MEDIATOR, in_.mediator, "mediator");
    check_magnitudes(r, values, times);

    const double f = in_.frequency_source >= 0 ? values[in_.frequency_source] : 1.0;
    const size_t k = in_.covariates.size();
    // The covariate sums are weighted by frequency, while the ranges below take each kept row
    // once, whatever its frequency.
    for (size_t c = 0; c < k; ++c) sums_[c] += f * values[SRC_FIRST_COVARIATE + c];
    in_.exposure_range.add(values[SRC_EXPOSURE]);
    in_.mediator_range.add(values[SRC_MEDIATOR]);
    for (size_t c = 0; c < k; ++c) in_.covariate_ranges[c].add(values[SRC_FIRST_COVARIATE + c]);
    in_.total_frequency += f;
    in_.outcome_sum += f * (in_.survival ? times.response : values[SRC_OUTCOME]);
    // An event adds the row's frequency, so a row with frequency 3 counts as three events.
    if (in_.survival && times.status == static_cast<double>(CENSOR_EXACT)) in_.survival_events += f;
    ++in_.row_count;

    const double a = values[SRC_EXPOSURE], m = values[SRC_MEDIATOR];
    // The order written here must match the descriptor built by plan_analysis and the
    // layout_names. row must have room for values_per_row values.
    double* out = row;
    *out++ = in_.survival ? times.response : values[SRC_OUTCOME];
    *out++ = m;
    *out++ = 0.0;
    if (in_.frequency_source >= 0) *out++ = values[in_.frequency_source];
    if (in_.weight_source >= 0) *out++ = values[in_.weight_source];
    *out++ = 1.0;
    for (size_t c = 0; c < k; ++c) *out++ = values[SRC_FIRST_COVARIATE + c];
    *out++ = a;
    *out++ = m;
    if (in_.interaction) *out++ = a * m;
    if (in_.survival) {
        *out++ = times.status;
        *out++ = times.upper;
    }
    return true;
}

void RowMaker::finish(int64_t rows_read) {
    // The caller passes the number of rows read; the kept and dropped counts are already held in
    // the input.
    in_.rows_read = rows_read;
    if (in_.row_count == 0) {
        // If no row had weight 0, every dropped row was left out for a missing value or by
        // survival_row.
        if (in_.rows_zero_weight == 0)
            throw UserError("no complete rows: every row has a missing value in a used column");
        throw UserError(fmt::format("no rows to analyse: {} rows have a missing value in a used column and {} a "
                                    "weight of 0",
                                    in_.rows_dropped - in_.rows_zero_weight, in_.rows_zero_weight));
    }
    // The row count must fit an int32_t before an analysis is planned over these rows.
    if (in_.row_count > INT32_MAX) throw UserError("too many rows for one analysis");
    const Options& o = options_;
    const size_t count = setting_count(o);
    const size_t k = in_.covariates.size();
    // Each setting defaults to a0 = 0, a1 = 1 and m = 0, with each covariate at its
    // frequency-weighted mean. If every frequency is 0, the mean falls back to 0.
    for (size_t i = 0; i < count; ++i) {
        Setting s;
        s.a0 = pick(o.a0, i, 0.0);
        s.a1 = pick(o.a1, i, 1.0);
        s.m = pick(o.m, i, 0.0);
        s.covariates.resize(k);
        for (size_t c = 0; c < k; ++c)
            s.covariates[c] = in_.total_frequency > 0.0 ? sums_[c] / in_.total_frequency : 0.0;
        // --at replaces only the covariates it names, using the shared text or this setting's own
        // text.
        if (!o.at.empty()) apply_at(o.at.size() == 1 ? o.at[0] : o.at[i], o.covariates, s.covariates);
        in_.settings.push_back(std::move(s));
    }
}
