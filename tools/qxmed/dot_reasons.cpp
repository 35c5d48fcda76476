/*
 * Builds the footnotes that explain why cells of a StatTable hold no number. add_dot_reasons walks
 * the table twice: first each row's own columns, then its bootstrap columns. For every empty cell
 * it picks one Why, using the row's flags and the table-wide facts in DotContext. A shared Reasons
 * list gathers the Whys in the order they are first met, with the row names behind each. Each Why
 * is then turned into one line through kSaid, and the lines are appended to the table's footnotes
 * in that order.
 */
#include "tools/qxmed/dot_reasons.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace {

// True for NaN and for both infinities, so an infinite cell counts as holding no number, just as
// NaN does.
bool none(double v) { return !std::isfinite(v); }

// Why cells hold no number; a line each, in the order first met.
enum class Why {
    // These two are added with an empty row name; their lines do not list rows.
    no_standard_errors,    // the table's: said once
    not_positive_definite, // the table's: said once
    no_ratio,
    no_value,
    variance_below_zero,
    share_variance,
    share_of_exact_effects,
    variance_beyond,
    share_variance_beyond,
    model_variance,
    scale_untested,
    held,
    held_without_se,
    zero_se,
    ratio_not_positive,
    follows_value,         // a ratio less 1: every column
    follows_se,            // its standard error, z, p and limits
    follows_test,          // its z and p
    follows_limits,        // its limits
    follows_both,          // its z, p and limits
    z_beyond,
    lower_beyond,
    upper_beyond,
    lower_below_doubles,         // printed 0 on a ratio's row
    follows_lower_below_doubles, // and -1 on its excess
    boot_none,
    boot_uncentred,
    bc_undefined,
    boot_upper_beyond,
    boot_lower_below_doubles,
    follows_boot_lower_below_doubles,
    boot_other,
};

// Keeps one entry per Why, in the order each was first added, and the row names gathered under it.
class Reasons {
public:
    void add(Why why, const std::string& row) {
        for (auto& [w, rows] : items_) {
            if (w != why) continue;
            // Drops a row only when it repeats the last one. That is enough here: each Why is met
            // in table order, so within a pass a row comes back only straight away. For example,
            // ratio_not_positive is added for both the test and the limits of one row, and the row
            // is listed once.
            if (rows.empty() || rows.back() != row) rows.push_back(row);
            return;
        }
        items_.push_back({why, {row}});
    }
    const std::vector<std::pair<Why, std::vector<std::string>>>& items() const { return items_; }

private:
    std::vector<std::pair<Why, std::vector<std::string>>> items_;
};

// Joins the names with ", ", so {"a", "b"} gives "a, b"; an empty list gives "".
std::string listed(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& r : rows) out += (out.empty() ? "" : ", ") + r;
    return out;
}

// Each line with the rows ({0}) and, for a parameter held at its bound,
// that parameter in words ({1}).
struct Said {
    Why why;
    const char* text;
};
// Looked up by a linear search; no_standard_errors has no entry because line builds its text from
// the context.
constexpr Said kSaid[] = {
    {Why::not_positive_definite,
     "no z or p: the covariance matrix of the estimates is not positive definite (see the warning above)"},
    {Why::no_ratio, "no value, standard error, test or limits for {0}: a ratio below the smallest normal double "
                    "(about 2.2e-308) cannot be represented"},
    {Why::no_value, "no value, standard error, test or limits for {0}: its value is no number within double precision"},
    {Why::variance_below_zero, "no standard error, test or limits for {0}: the delta-method variance came out below "
                               "0, which only rounding does (the value hardly moves with the estimates)"},
    {Why::share_variance, "no standard error, test or limits for {0}: the delta-method variance of the share is not "
                          "above 0 (the share does not move with the estimates, but for rounding)"},
    {Why::share_of_exact_effects,
     "no standard error, test or limits for {0}: its effect and the total have standard errors of 0 (their "
     "variances are the rounding of zero beside them), and so the share's delta-method variance, formed of theirs, "
     "is the rounding of zero beside the share"},
    {Why::variance_beyond, "no standard error, test or limits for {0}: the delta-method variance, or a product that "
                           "forms it, lies beyond the range of double precision"},
    {Why::share_variance_beyond, "no standard error, test or limits for {0}: the delta-method variance of the share, "
                                 "or a variance or product that forms it, lies beyond the range of double precision"},
    {Why::model_variance,
     "no standard error, test or limits for {0}: the covariance matrix gives its variance as below 0 or none"},
    {Why::scale_untested, "no z or p for the scale: positive by its nature, a scale is not tested against 0"},
    {Why::held, "no test or limits for {0}: the {1} is held at its bound (see the warning above)"},
    {Why::held_without_se,
     "no standard error, test or limits for {0}: the {1} is held at its bound (see the warning above)"},
    {Why::zero_se, "no z or p for {0}: the standard error is 0"},
    {Why::ratio_not_positive, "no test or limits for {0}: a ratio that is not positive has no logarithm"},
    {Why::follows_value, "no value, standard error, test or limits for {0}: it is its ratio less 1, and the ratio has no "
                         "value"},
    {Why::follows_se, "no standard error, test or limits for {0}: they are its ratio's, which has no standard error"},
    {Why::follows_test, "no z or p for {0}: they are its ratio's, which has none"},
    {Why::follows_limits, "no limits for {0}: they are its ratio's less 1, and the ratio has none"},
    {Why::follows_both, "no z, p or limits for {0}: they are its ratio's, which has none"},
    {Why::z_beyond,
     "no z or p for {0}: the estimate over its standard error lies beyond the range of double precision"},
    {Why::lower_beyond, "no lower limit for {0}: it lies beyond the range of double precision"},
    {Why::upper_beyond, "no upper limit for {0}: it lies beyond the range of double precision"},
    {Why::lower_below_doubles,
     "lower limit 0 for {0}: the limit lies below the smallest normal double (about 2.2e-308)"},
    {Why::follows_lower_below_doubles, "lower limit -1 for {0}: the limit is its ratio's less 1, and the ratio's lies "
                                       "below the smallest normal double (about 2.2e-308)"},
    {Why::boot_none, "no bootstrap standard error or limits for {0}: a replicate gave it no value, or the "
                     "replicates' values do not vary (their variance is below 1e-32 of their mean square)"},
    {Why::boot_uncentred,
     "no normal or bias-corrected bootstrap limits for {0}: they are taken about the estimate, which has no value"},
    {Why::bc_undefined, "no bias-corrected limits for {0}: every replicate's value lies on one side of the estimate, "
                        "where the bias correction is not defined"},
    {Why::boot_upper_beyond, "no normal upper limit for {0}: it lies beyond the range of double precision"},
    {Why::boot_lower_below_doubles,
     "normal lower limit 0 for {0}: the limit lies below the smallest normal double (about 2.2e-308)"},
    {Why::follows_boot_lower_below_doubles,
     "normal lower limit -1 for {0}: the limit is its ratio's less 1, and the ratio's lies below the smallest "
     "normal double (about 2.2e-308)"},
    {Why::boot_other, "no bootstrap limits of a kind for {0}: the bootstrap gave none"},
};

// The text is picked at run time, hence fmt::runtime. Both arguments are passed to every text, and
// fmt ignores those a text does not use. A Why with no entry yields an empty string.
std::string line(Why why, const std::vector<std::string>& rows, const DotContext& c) {
    if (why == Why::no_standard_errors) return "no standard errors, tests or limits: " + c.no_standard_errors;
    for (const Said& said : kSaid)
        if (said.why == why) return fmt::format(fmt::runtime(said.text), listed(rows), c.held_name);
    return {};
}

// The dots of a ratio less 1, whose columns are its ratio's: a standard
// error of 0 says itself, as on the ratio's row, and a limit beyond the
// doubles is beyond them less 1; what else the ratio lacks, the row lacks.
void following_columns(const StatRow& r, bool test, Reasons& out) {
    // A zero standard error is reported as zero_se, and test is cleared so no follows_test or
    // follows_both line repeats it.
    if (test && r.std_error == 0.0) {
        out.add(Why::zero_se, r.name);
        test = false;
    }
    // If the test and both limits are missing, one follows_both line covers them. If the test and
    // only the lower limit are missing, the row gets follows_test and lower_beyond.
    const bool both_limits = none(r.lower) && none(r.upper);
    if (test && both_limits) {
        out.add(Why::follows_both, r.name);
        return;
    }
    if (test) out.add(Why::follows_test, r.name);
    if (both_limits) {
        out.add(Why::follows_limits, r.name);
        return;
    }
    if (none(r.lower)) out.add(Why::lower_beyond, r.name);
    if (none(r.upper)) out.add(Why::upper_beyond, r.name);
}

// Whether a share's effect and the total have standard errors of 0.
bool exact_effects(const StatRow& r, const DotContext& c) {
    // Matches by row name against the list the context supplies.
    const std::vector<std::string>& names = c.shares_of_exact_effects;
    return std::find(names.begin(), names.end(), r.name) != names.end();
}

// The dots of a row's own columns.
void own_columns(const StatRow& r, const DotContext& c, Reasons& out) {
    // A missing estimate leaves every column empty, so one reason covers the row. A ratio less 1
    // is checked before a log-scale ratio.
    if (none(r.estimate)) {
        // Shares of a total of 0 are said by their own line.
        if (!(c.kind == DotContext::Kind::shares && c.total_is_zero))
            out.add(r.follows_ratio ? Why::follows_value : r.log_scale ? Why::no_ratio : Why::no_value, r.name);
        return;
    }
    // A bound is no estimate a test or limits could be built on.
    if (!c.held_row.empty() && r.name == c.held_row) {
        // When the whole table lacks standard errors, the missing one is left to that table-wide
        // line, added below. The held line still covers a missing test or limit.
        if (none(r.std_error) && c.no_standard_errors.empty())
            out.add(Why::held_without_se, r.name);
        else if (none(r.z) || none(r.p) || none(r.lower) || none(r.upper))
            out.add(Why::held, r.name);
        if (none(r.std_error) && !c.no_standard_errors.empty()) out.add(Why::no_standard_errors, "");
        return;
    }
    // Checks run in order: the table-wide reason first, then a row that follows its ratio, then
    // overflow, then the reason the kind of table gives.
    if (none(r.std_error)) {
        if (!c.no_standard_errors.empty())
            out.add(Why::no_standard_errors, "");
        else if (r.follows_ratio)
            out.add(Why::follows_se, r.name);
        else if (r.variance_beyond_doubles)
            out.add(c.kind == DotContext::Kind::shares ? Why::share_variance_beyond : Why::variance_beyond, r.name);
        else if (c.kind == DotContext::Kind::shares)
            out.add(exact_effects(r, c) ? Why::share_of_exact_effects : Why::share_variance, r.name);
        else
            out.add(c.kind == DotContext::Kind::model ? Why::model_variance : Why::variance_below_zero, r.name);
        // Without a standard error no test or limit was built, so nothing further is said.
        return;
    }
    // Said only when the lower limit is a number, i.e. printed as 0 (or -1 on a ratio less 1).
    if (r.lower_below_doubles && !none(r.lower))
        out.add(r.follows_ratio ? Why::follows_lower_below_doubles : Why::lower_below_doubles, r.name);
    const bool test = none(r.z) || none(r.p);
    const bool limits = none(r.lower) || none(r.upper);
    if (!test && !limits) return;
    // A ratio less 1 takes its test and limits from its ratio, so following_columns words them as
    // the ratio's.
    if (r.follows_ratio) {
        following_columns(r, test, out);
        return;
    }
    // The estimate is finite here, so this catches a log-scale ratio of 0 or below.
    const bool not_positive_ratio = r.log_scale && !(r.estimate > 0.0);
    if (test) {
        // The first matching cause wins. Example: an estimate of 1e300 with a standard error of
        // 1e-10 gives an infinite z, which falls through to z_beyond.
        if (c.kind == DotContext::Kind::model && r.name == "scale")
            out.add(Why::scale_untested, r.name);
        else if (c.not_positive_definite)
            out.add(Why::not_positive_definite, "");
        else if (r.std_error == 0.0)
            out.add(Why::zero_se, r.name);
        else if (not_positive_ratio)
            out.add(Why::ratio_not_positive, r.name);
        else
            out.add(Why::z_beyond, r.name);
    }
    if (!limits) return;
    // One reason covers both limits. The same reason added for the test on this row is merged by
    // Reasons::add.
    if (not_positive_ratio) {
        out.add(Why::ratio_not_positive, r.name);
        return;
    }
    if (none(r.lower)) out.add(Why::lower_beyond, r.name);
    if (none(r.upper)) out.add(Why::upper_beyond, r.name);
}

// The dots of a row's bootstrap columns, but those of a kind of limits that
// too few replicates succeeded for.
void bootstrap_columns(const StatRow& r, const DotContext& c, const BootstrapReport& b, Reasons& out) {
    // boot_limits holds lower and upper pairs: 0–1 percentile, 2–3 normal, 4–5 bias-corrected, as
    // missing reads them.
    if (b.normal && r.boot_normal_lower_below_doubles && !none(r.boot_limits[2]))
        out.add(r.follows_ratio ? Why::follows_boot_lower_below_doubles : Why::boot_lower_below_doubles, r.name);
    // With no bootstrap standard error, one line covers all of the row's bootstrap columns.
    if (none(r.boot_se)) {
        out.add(Why::boot_none, r.name);
        return;
    }
    const auto missing = [&](int lower) { return none(r.boot_limits[lower]) || none(r.boot_limits[lower + 1]); };
    // A kind of limits counts only when the report computed it, the context does not mark it
    // absent and one of its two limits is missing.
    const bool normal = b.normal && !c.normal_absent && missing(2);
    const bool bc = b.bc && !c.bc_absent && missing(4);
    const bool percentile = b.percentile && !c.percentile_absent && missing(0);
    // Normal and bias-corrected limits are centred on the estimate, so a missing estimate explains
    // both. Percentile limits are still checked below.
    if (none(r.estimate) && (normal || bc)) {
        out.add(Why::boot_uncentred, r.name);
    } else {
        if (bc) out.add(Why::bc_undefined, r.name);
        // On a log-scale row whose normal lower limit is present, the missing normal limit is the
        // upper one, which overflowed.
        if (normal && r.log_scale && !none(r.boot_limits[2]))
            out.add(Why::boot_upper_beyond, r.name);
        else if (normal)
            out.add(Why::boot_other, r.name);
    }
    if (percentile) out.add(Why::boot_other, r.name);
}

}  // namespace

// Aliased rows are skipped in both passes. The new lines go after any footnotes the table already
// has.
void add_dot_reasons(StatTable& table, const DotContext& context, const BootstrapReport& b) {
    Reasons reasons;
    // The rows' own columns first, then their bootstrap columns, as printed.
    for (const StatRow& r : table.rows)
        if (!r.aliased) own_columns(r, context, reasons);
    // A separate second pass, so every own-column reason comes before any bootstrap reason,
    // matching the printed column order.
    for (const StatRow& r : table.rows)
        if (!r.aliased && table.bootstrap) bootstrap_columns(r, context, b, reasons);
    // One line per Why, in first-met order, listing its rows.
    for (const auto& [why, rows] : reasons.items()) table.footnotes.push_back(line(why, rows, context));
}
