#include "tools/qxmed/report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/dot_reasons.h"
#include "tools/qxmed/library_text.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/model_names.h"
#include "tools/qxmed/report_warnings.h"
#include "tools/qxmed/statistics.h"

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// Positions of the effect set.
const char* const EFFECT_NAMES[] = {"CDE",  "PIE",  "INTmed", "INTref",        "TNIE", "PNDE",
                                    "PAI",  "TNDE", "PE",     "total (ratio)", "total"};
constexpr int EFFECT_PNDE_POSITION = 5;
constexpr int EFFECT_TOTAL_RATIO_POSITION = 9;
const char* const RATIO_NAMES[] = {"CDE", "PNDE", "TNIE", "total"};
constexpr int RATIO_PNDE_POSITION = 1;

StatRow stat_row(const std::string& name, double estimate, double se, double q) {
    StatRow row;
    row.name = name;
    row.estimate = estimate;
    row.std_error = (std::isfinite(se) && se >= 0.0) ? se : NONE;
    const bool usable = std::isfinite(estimate) && std::isfinite(row.std_error) && row.std_error > 0.0;
    row.z = usable ? estimate / row.std_error : NONE;
    row.p = usable ? two_sided_p(row.z) : NONE;
    row.lower = std::isfinite(row.std_error) ? estimate - q * row.std_error : NONE;
    row.upper = std::isfinite(row.std_error) ? estimate + q * row.std_error : NONE;
    return row;
}

// A ratio r with the standard error s of r: tested against a ratio of 1 on
// the log scale, where the delta method gives ln r the standard error s/r,
// with limits exp(ln r -+ q s/r), which are positive whatever r and s. A
// ratio that is not positive has no logarithm, hence no test and no limits.
// A lower limit below the smallest normal double is 0, as the library's
// exponential makes it, and the row says so.
StatRow ratio_row(const std::string& name, double r, double se, double q) {
    StatRow row = stat_row(name, r, se, q);
    row.log_scale = true;
    row.z = row.p = row.lower = row.upper = NONE;
    if (!(std::isfinite(r) && r > 0.0) || std::isnan(row.std_error)) return row;
    const double log_r = std::log(r), log_se = row.std_error / r;
    if (log_se > 0.0) {
        row.z = log_r / log_se;
        row.p = two_sided_p(row.z);
    }
    row.lower = std::exp(log_r - q * log_se);
    row.upper = std::exp(log_r + q * log_se);
    if (row.lower < std::numeric_limits<double>::min()) {
        row.lower = 0.0;
        row.lower_below_doubles = true;
    }
    return row;
}

double at(const std::vector<double>& v, size_t i) { return i < v.size() ? v[i] : NONE; }

// The parameters of a fitted model. Without a covariance matrix there are no
// standard errors, whatever numbers stand in their place; with one that is
// not positive definite there are no tests.
StatTable model_table(const std::string& key, const ModelFit& fit, const std::vector<std::string>& terms, double q,
                      bool no_covariance, bool not_positive_definite, bool no_intercept) {
    StatTable t;
    t.key = key;
    t.with_tests = !not_positive_definite;
    const auto se_at = [&](size_t i) { return no_covariance ? NONE : at(fit.std_errors, i); };
    size_t next = 0;
    for (size_t c = 0; c < fit.aliasing.size() && c < terms.size(); ++c) {
        if (fit.aliasing[c] != '1') {
            // The Cox model has no intercept: its column is always aliased.
            if (c == 0 && no_intercept) continue;
            StatRow row = stat_row(terms[c], NONE, NONE, q);
            row.aliased = true;
            t.rows.push_back(row);
            continue;
        }
        t.rows.push_back(stat_row(terms[c], at(fit.estimates, next), se_at(next), q));
        ++next;
    }
    if (fit.present && fit.has_scale && next < fit.estimates.size()) {
        // A scale is positive by its nature: a test of 0 tells nothing.
        StatRow scale = stat_row("scale", fit.estimates[next], se_at(next), q);
        scale.z = scale.p = NONE;
        t.rows.push_back(scale);
        // The generalized gamma's shape follows its scale.
        if (next + 1 < fit.estimates.size()) t.rows.push_back(stat_row("shape", fit.estimates[next + 1], se_at(next + 1), q));
    }
    if (!t.with_tests)
        for (StatRow& row : t.rows) row.z = row.p = NONE;
    return t;
}

// The library's warning of the given code about the model's rows, in the
// file's terms; empty when it wrote none.
std::string library_model_warning(const AnalysisInput& in, const AnalysisResult& res, int32_t stage, uint32_t code) {
    for (const JournalMessage& m : res.messages)
        if (m.code == code && library_message_model(m) == stage) return escape_text(library_message_text(m, in));
    return {};
}

ModelReport model_report(const std::string& key, const std::string& response, const ModelNode& node,
                         const ModelFit& fit, const std::vector<std::string>& terms, const AnalysisInput& in,
                         const AnalysisResult& res, int32_t stage, double q) {
    ModelReport m;
    m.key = key;
    m.response = response;
    m.family = family_name(node.family);
    m.link = link_name(resolved_link(node.family, node.link));
    const bool no_covariance = reported(res, stage, RUN_COVARIANCE_FAILED);
    const bool not_pd = reported(res, stage, RUN_NOT_POSITIVE_DEFINITE);
    m.table = model_table(key, fit, terms, q, no_covariance, not_pd, node.proportional_hazards != 0);
    m.table.title = fmt::format("{} model: {} ({}, {} link)", stage == 1 ? "Outcome" : "Mediator", response,
                                m.family, m.link);
    if (reported(res, stage, RUN_FIT_FAILED)) {
        m.unavailable = fit_failure(res, node);
    } else if (!fit.fitted) {
        m.unavailable = stage == 2 && reported(res, 1, RUN_FIT_FAILED)
                            ? "not fitted, because the outcome model's fit failed"
                            : "not fitted";
    }
    if (!m.unavailable.empty()) {
        m.table.rows.clear();
        return m;
    }
    // What the data make of the estimates comes before what the fit does:
    // responses outside the range of the link, which no mean on it reaches,
    // and fitted probabilities numerically 0 or 1, where the estimates may
    // have run off toward no maximum.
    for (uint32_t code : {ENG_WARN_RESPONSES_OUTSIDE_LINK_FITTED, ENG_WARN_FITTED_PROBABILITIES_EXTREME})
        if (const std::string said = library_model_warning(in, res, stage, code); !said.empty())
            m.warnings.push_back(said);
    const std::optional<HeldParameter> held = held_parameter(node, fit, res, stage);
    if (held && !m.table.rows.empty() && m.table.rows.back().name == held->row) {
        StatRow& row = m.table.rows.back();
        row.z = row.p = row.lower = row.upper = NONE;
        m.warnings.push_back(fmt::format("{}; no test or limits for the {}", held->at_bound, held->name));
    }
    // Said before any effect computed from the model.
    if (const std::string problems = fit_problems(res, stage, held.has_value()); !problems.empty())
        m.warnings.push_back(problems);
    DotContext dots;
    dots.kind = DotContext::Kind::model;
    if (no_covariance) dots.no_standard_errors = "the fit has no covariance matrix of its estimates (see the warning above)";
    dots.not_positive_definite = not_pd;
    if (held) {
        dots.held_row = held->row;
        dots.held_name = held->name;
    }
    add_dot_reasons(m.table, dots, BootstrapReport{});
    return m;
}

// Positions of a set that hold ratios: [first, end).
struct RatioPositions {
    size_t first = 0, end = 0;
};

// The set's positions whose standard errors the doubles could not hold
// (SettingResult.se_beyond_doubles), as bits.
uint64_t beyond_doubles(const SettingResult& r, int set) { return (r.se_beyond_doubles >> (16 * set)) & 0xFFFF; }

// A set's rows but the one at `skip`; `beyond`: the positions whose
// standard errors the doubles could not hold.
StatTable set_table(const std::string& key, const std::string& title, const std::vector<double>& values,
                    const std::vector<double>& se, const char* const* names, size_t count, size_t skip,
                    RatioPositions ratios, double q, uint64_t beyond) {
    StatTable t;
    t.key = key;
    t.title = title;
    for (size_t i = 0; i < count && i < values.size(); ++i) {
        if (i == skip) continue;
        const bool ratio = i >= ratios.first && i < ratios.end;
        t.rows.push_back(ratio ? ratio_row(names[i], values[i], at(se, i), q)
                               : stat_row(names[i], values[i], at(se, i), q));
        t.rows.back().variance_beyond_doubles = ((beyond >> i) & 1) != 0 && std::isnan(t.rows.back().std_error);
    }
    return t;
}

// The bootstrap columns of a set's rows; positions follow the rows' own
// (the set table leaves out at most the one position `skip`). The library
// gives a ratio's normal lower limit below the doubles as 0.
void attach_bootstrap(StatTable& t, const BootSet& b, size_t skip) {
    if (b.std_error.empty()) return;
    t.bootstrap = true;
    size_t row = 0;
    for (size_t i = 0; row < t.rows.size(); ++i) {
        if (i == skip) continue;
        StatRow& r = t.rows[row++];
        r.boot_se = at(b.std_error, i);
        for (int k = 0; k < 6; ++k) r.boot_limits[k] = at(b.limits[k], i);
        r.boot_extremes = i < b.extremes.size() ? b.extremes[i] : 0;
        r.boot_normal_lower_below_doubles = r.log_scale && r.boot_limits[2] == 0.0;
    }
}

// The rows whose percentile or bias-corrected limits are the smallest or
// the largest replicate value, by the columns' names: such a limit says
// little of where the limit lies, and more replicates may move it far.
std::string extreme_limits_warning(const StatTable& t, bool percentile, bool bc, int32_t replicates) {
    const struct {
        bool wanted;
        int32_t bit;
        const char* column;
    } limits[] = {{percentile, BOOT_EXTREME_PERCENTILE_LOWER, "pctile low"},
                  {percentile, BOOT_EXTREME_PERCENTILE_UPPER, "pctile high"},
                  {bc, BOOT_EXTREME_BC_LOWER, "bc low"},
                  {bc, BOOT_EXTREME_BC_UPPER, "bc high"}};
    std::string which;
    for (const auto& l : limits) {
        if (!l.wanted) continue;
        std::string rows;
        for (const StatRow& r : t.rows)
            if (r.boot_extremes & l.bit) rows += (rows.empty() ? "" : ", ") + r.name;
        if (!rows.empty()) which += fmt::format("{}{} of {}", which.empty() ? "" : "; ", l.column, rows);
    }
    if (which.empty()) return {};
    return fmt::format("extreme order statistics used as endpoints: these limits are the smallest or the largest of "
                       "the {} replicates and may lie far from where more replicates would put them: {}",
                       replicates, which);
}

// A row that is its ratio r less 1 (the PNDE and the total excess) is
// computed from the ratio's row, never from the components, whose sum may
// cancel far beyond the ratio's size: r - 1 with the standard error of r,
// which the delta method gives r - 1; the ratio's z and p, a test of a
// ratio of 1 on the log scale, which is r - 1 = 0; and the ratio's limits
// less 1, delta-method and bootstrap, which lie above -1. Its bootstrap
// columns are the ratio's, less 1, where the ratio's table has them.
void follow_ratio(StatRow& excess, const StatRow& ratio, bool with_bootstrap) {
    excess.estimate = ratio.estimate - 1.0;
    excess.std_error = ratio.std_error;
    excess.z = ratio.z;
    excess.p = ratio.p;
    excess.lower = ratio.lower - 1.0;
    excess.upper = ratio.upper - 1.0;
    excess.log_scale = true;
    excess.follows_ratio = true;
    excess.lower_below_doubles = ratio.lower_below_doubles;
    excess.variance_beyond_doubles = ratio.variance_beyond_doubles;
    excess.boot_se = with_bootstrap ? ratio.boot_se : NONE;
    for (int k = 0; k < 6; ++k) excess.boot_limits[k] = with_bootstrap ? ratio.boot_limits[k] - 1.0 : NONE;
    excess.boot_extremes = with_bootstrap ? ratio.boot_extremes : 0;
    excess.boot_normal_lower_below_doubles = with_bootstrap && ratio.boot_normal_lower_below_doubles;
}

// The effects that are ratios less 1: the PNDE, from the ratio table's
// PNDE, and the total, from the total ratio above it. A ratio the run did
// not give leaves its row without a value.
void follow_ratios(StatTable& effects, const StatTable& ratios, double q) {
    if (effects.rows.size() != EFFECT_TOTAL_RATIO_POSITION + 2) return;
    const StatRow none = ratio_row("", NONE, NONE, q);
    const bool pnde_given = ratios.rows.size() > RATIO_PNDE_POSITION;
    follow_ratio(effects.rows[EFFECT_PNDE_POSITION], pnde_given ? ratios.rows[RATIO_PNDE_POSITION] : none,
                 pnde_given && ratios.bootstrap);
    follow_ratio(effects.rows.back(), effects.rows[EFFECT_TOTAL_RATIO_POSITION], effects.bootstrap);
}

// The excess set repeats the effects but the total excess, as the library
// gives it up to rounding: it takes the effects' rows, so that one row
// carries one set of numbers wherever it stands.
void repeat_effects(StatTable& excess, const StatTable& effects) {
    excess.rows.assign(effects.rows.begin(),
                       effects.rows.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                  effects.rows.size(), EFFECT_TOTAL_RATIO_POSITION + 1)));
    excess.bootstrap = effects.bootstrap;
}

// Under the ratio scale's effects: which rows are their ratios less 1, and
// which test their p is.
std::string follows_ratio_footnote(const EffectMeasure& m) {
    return fmt::format("the PNDE and the total are computed as their {0} r - 1 (the PNDE's {1} is in the table of "
                       "{0}): each has the standard error of r (by the delta method that of r - 1), the z and p of r "
                       "(a test of r = 1 on the log scale) and the limits of r less 1, delta-method and bootstrap",
                       m.ratios_name, m.ratio_name);
}

std::string capitalised(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Why no setting has effects when the data leave a key column aliased (a
// combination of the columns before it): the library then fails every
// setting's evaluation and says why in its journal, and each setting says
// it too instead of a numerical failure. Empty when every key column is
// estimable.
std::string aliased_key(const AnalysisInput& in, const AnalysisResult& res) {
    const size_t exposure = in.covariates.size() + 1;
    const auto aliased = [](const ModelFit& fit, size_t c) {
        return fit.present && c < fit.aliasing.size() && fit.aliasing[c] != '1';
    };
    const auto term = [](const std::vector<std::string>& terms, size_t c) { return c < terms.size() ? terms[c] : ""; };
    if (aliased(res.outcome, exposure))
        return fmt::format("the exposure {} is aliased in the outcome model", term(in.outcome_terms, exposure));
    if (aliased(res.outcome, exposure + 1))
        return fmt::format("the mediator {} is aliased in the outcome model", term(in.outcome_terms, exposure + 1));
    if (aliased(res.mediator, exposure))
        return fmt::format("the exposure {} is aliased in the mediator model", term(in.mediator_terms, exposure));
    return {};
}

// What every setting's tables share: the measure, the warnings that hold
// for every setting, and why bootstrap columns hold no limits of a kind.
struct SettingFrame {
    EffectMeasure measure;
    std::vector<std::string> warnings;
    bool formulas_follow_mediator_model = true;
    std::vector<std::string> bootstrap_footnotes;
    bool percentile = false, bc = false;  // the bootstrap limits asked for
    BootstrapReport bootstrap;            // the kinds of limits shown
    // The kinds of limits that too few replicates succeeded for.
    bool normal_absent = false, percentile_absent = false, bc_absent = false;
    std::string aliased;
    double q = 0.0;
};

std::string bootstrap_message(const std::array<int32_t, 3>& m) {
    const int32_t a = m[1], b = m[2];
    switch (m[0]) {
    case BOOT_MSG_COMPLETE: return fmt::format("bootstrap: all {} replicates succeeded", a);
    case BOOT_MSG_INCOMPLETE: return fmt::format("bootstrap: {} of {} replicates succeeded", b, a);
    case BOOT_MSG_NO_RESULTS:
        return fmt::format("bootstrap: no results, because {} replicates succeeded and {} are needed", b, a);
    case BOOT_MSG_NO_BIAS_CORRECTED:
        return fmt::format("bootstrap: no bias-corrected limits, because {} replicates succeeded and {} are needed",
                           b, a);
    case BOOT_MSG_NO_PERCENTILE:
        return fmt::format("bootstrap: no percentile limits, because {} replicates succeeded and {} are needed", b,
                           a);
    case BOOT_MSG_NO_NORMAL:
        return fmt::format("bootstrap: no normal-theory limits, because {} replicates succeeded and {} are needed",
                           b, a);
    default: return fmt::format("bootstrap message {} ({}, {})", m[0], a, b);
    }
}

// Why a kind of bootstrap limits that was asked for is not in the columns:
// the bootstrap's closing messages that say so.
std::vector<std::string> missing_limit_reasons(const BootstrapRun& b) {
    std::vector<std::string> out;
    for (const auto& m : b.messages)
        if (m[0] == BOOT_MSG_NO_PERCENTILE || m[0] == BOOT_MSG_NO_BIAS_CORRECTED || m[0] == BOOT_MSG_NO_NORMAL)
            out.push_back(bootstrap_message(m));
    return out;
}

// The shares whose effect and the total show a standard error of 0, by the
// effects' rows as printed (on the ratio scale the PNDE and the total take
// their ratios' standard errors).
std::vector<std::string> shares_of_exact_effects(const StatTable& effects) {
    const auto exact = [](const StatRow& r) { return !r.aliased && r.std_error == 0.0; };
    std::vector<std::string> out;
    for (const StatRow& total : effects.rows) {
        if (total.name != "total") continue;
        if (!exact(total)) return out;
        for (const StatRow& r : effects.rows)
            if (exact(r) && r.name != "total") out.push_back(r.name);
    }
    return out;
}

SettingReport setting_report(const Setting& setting, const SettingResult& r, const SettingFrame& frame) {
    SettingReport s;
    s.setting = setting;
    s.trapped = r.trapped;
    if (r.effects.empty()) {
        s.unavailable = "not evaluated, because the models were not both fitted";
        return s;
    }
    const bool ratio = !r.excess.empty() || !r.ratios.empty();
    s.scale = ratio ? "ratio" : "additive";
    if (r.trapped) {
        s.unavailable = frame.aliased.empty() ? "a numerical failure stopped its evaluation" : frame.aliased;
        return s;
    }
    const EffectMeasure& m = frame.measure;
    const double q = frame.q;
    const size_t none = static_cast<size_t>(-1);
    // On the ratio scale the effect and excess sets hold the total as a
    // ratio at one position; the ratio set holds nothing else.
    const RatioPositions total_ratio{EFFECT_TOTAL_RATIO_POSITION, EFFECT_TOTAL_RATIO_POSITION + 1};
    s.tables.push_back(set_table("effects", effects_title(m), r.effects, r.effects_se, EFFECT_NAMES, 11,
                                 ratio ? none : EFFECT_TOTAL_RATIO_POSITION, ratio ? total_ratio : RatioPositions{},
                                 q, beyond_doubles(r, 0)));
    if (!m.definition.empty()) s.tables.back().footnotes.push_back(m.definition);
    if (ratio) s.tables.back().footnotes.push_back(follows_ratio_footnote(m));
    s.tables.push_back(set_table("proportions", "Proportions of the total effect", r.proportions, r.proportions_se,
                                 EFFECT_NAMES, 9, none, RatioPositions{}, q, beyond_doubles(r, 1)));
    // A total of 0 has no shares.
    const bool total_is_zero =
        r.effects.size() > EFFECT_TOTAL_RATIO_POSITION + 1 && r.effects[EFFECT_TOTAL_RATIO_POSITION + 1] == 0.0;
    if (total_is_zero)
        s.tables.back().footnotes.push_back("no proportions: the total effect is 0, and a share of 0 is not defined");
    if (ratio) {
        // The components over the total ratio's excess, which are the
        // effects' own: JSON repeats the effects' rows (below).
        s.tables.push_back(StatTable{});
        s.tables.back().key = "excess";
        s.tables.back().title = "Components on the excess scale of the total ratio";
        s.tables.back().in_text = false;
        s.tables.push_back(set_table("ratios", capitalised(m.ratios_name), r.ratios, r.ratios_se, RATIO_NAMES, 4, none,
                                     {0, 4}, q, beyond_doubles(r, 3)));
        if (!m.direction.empty()) s.tables.back().footnotes.push_back(m.direction);
    }
    // The bootstrap summarises the effects on the additive scale, and the
    // excess components and ratios on the ratio scale; proportions on both.
    s.replicates_used = r.replicates_used;
    attach_bootstrap(s.tables[0], ratio ? r.boot_excess : r.boot_effects, ratio ? none : EFFECT_TOTAL_RATIO_POSITION);
    attach_bootstrap(s.tables[1], r.boot_proportions, none);
    if (ratio) {
        attach_bootstrap(s.tables[3], r.boot_ratios, none);
        follow_ratios(s.tables[0], s.tables[3], q);
        repeat_effects(s.tables[2], s.tables[0]);
    }
    for (StatTable& t : s.tables) {
        if (!t.bootstrap) continue;
        t.footnotes.insert(t.footnotes.end(), frame.bootstrap_footnotes.begin(), frame.bootstrap_footnotes.end());
        if (const std::string w = extreme_limits_warning(t, frame.percentile, frame.bc, s.replicates_used); !w.empty())
            t.bootstrap_warnings.push_back(w);
    }
    // Under each table, why its cells that hold no number hold none.
    const std::vector<double>* errors[] = {&r.effects_se, &r.proportions_se, &r.effects_se, &r.ratios_se};
    for (size_t i = 0; i < s.tables.size(); ++i) {
        StatTable& t = s.tables[i];
        DotContext dots;
        dots.kind = t.key == "proportions" ? DotContext::Kind::shares : DotContext::Kind::effects;
        if (errors[i]->empty())
            dots.no_standard_errors = "the effects are given without standard errors because of a model problem (see "
                                      "the model's warning)";
        dots.total_is_zero = total_is_zero;
        if (dots.kind == DotContext::Kind::shares) dots.shares_of_exact_effects = shares_of_exact_effects(s.tables[0]);
        dots.normal_absent = frame.normal_absent;
        dots.percentile_absent = frame.percentile_absent;
        dots.bc_absent = frame.bc_absent;
        add_dot_reasons(t, dots, frame.bootstrap);
    }
    return s;
}

std::string report_text(const RunReport& r) {
    const char* model = r.stage == 1 ? "outcome model: " : r.stage == 2 ? "mediator model: " : "";
    switch (r.code) {
    case RUN_COVARIANCE_FAILED: return fmt::format("{}no covariance matrix of the estimates", model);
    case RUN_GRADIENT_CHECK: return fmt::format("{}the gradient at the solution is large ({:.3g})", model, r.value);
    case RUN_OPTIMIZER_FLAG: return fmt::format("{}the optimiser flagged its solution", model);
    case RUN_RELATIVE_CHECK: return fmt::format("{}the relative convergence check failed", model);
    case RUN_NOT_POSITIVE_DEFINITE: return fmt::format("{}the covariance matrix is not positive definite", model);
    case RUN_COVARIANCE_UNCHECKED: return fmt::format("{}the covariance matrix was not checked", model);
    case RUN_COVARIANCE_BEYOND_DOUBLES:
        return fmt::format("{}covariances beyond double precision in the data's units", model);
    case RUN_EFFECTS_AFTER_PROBLEM: return "effects are given without standard errors because of a model problem";
    case RUN_STANDARD_ERRORS_BEYOND_DOUBLES:
        return fmt::format("setting {:g}: standard errors missing where their delta-method variances lie beyond double "
                           "precision (see the lines under its tables)",
                           r.value + 1.0);
    case RUN_BOOTSTRAP_SKIPPED: return "the bootstrap was skipped because of a model problem";
    default: return fmt::format("{}run report {}", model, r.code);
    }
}

// Names from the user's file and command line as every output shows them:
// control characters and bytes that are not UTF-8 escaped, so that a
// terminal shows them as text and a JSON document can hold them.
std::vector<std::string> escaped(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(escape_text(t));
    return out;
}

}  // namespace

Report build_report(const Options& o, const AnalysisInput& in, const AnalysisResult& res) {
    const double q = normal_upper_quantile(o.alpha / 2.0);
    Report rep;
    rep.data = escape_text(o.data);
    rep.rows_read = in.rows_read;
    rep.rows_used = in.row_count;
    rep.rows_dropped = in.rows_dropped;
    rep.alpha = o.alpha;
    rep.covariates = escaped(in.covariates);
    rep.models = {model_report("outcome", escape_text(o.outcome), in.outcome, res.outcome, escaped(in.outcome_terms),
                               in, res, 1, q),
                  model_report("mediator", escape_text(o.mediator), in.mediator, res.mediator,
                               escaped(in.mediator_terms), in, res, 2, q)};
    rep.measure = effect_measure(in.outcome.family, in.outcome.link);
    SettingFrame frame;
    frame.measure = rep.measure;
    frame.aliased = escape_text(aliased_key(in, res));
    frame.q = q;
    // Said under every setting, before its effects, and once in the notes.
    const std::string formulas = mediator_formulas_warning(in.mediator, rep.measure);
    const std::string rare = rare_outcome_warning(rep.measure, in);
    frame.formulas_follow_mediator_model = formulas.empty();
    for (const std::string& w : {formulas, rare})
        if (!w.empty()) frame.warnings.push_back(w);
    frame.bootstrap_footnotes = missing_limit_reasons(res.bootstrap);
    frame.percentile = o.want_percentile;
    frame.bc = o.want_bc;
    frame.bootstrap.normal = o.want_normal;
    frame.bootstrap.percentile = o.want_percentile;
    frame.bootstrap.bc = o.want_bc;
    for (const auto& m : res.bootstrap.messages) {
        frame.normal_absent = frame.normal_absent || m[0] == BOOT_MSG_NO_NORMAL;
        frame.percentile_absent = frame.percentile_absent || m[0] == BOOT_MSG_NO_PERCENTILE;
        frame.bc_absent = frame.bc_absent || m[0] == BOOT_MSG_NO_BIAS_CORRECTED;
    }
    const std::string exposure = escape_text(o.exposure), mediator = escape_text(o.mediator);
    for (size_t i = 0; i < in.settings.size() && i < res.settings.size(); ++i) {
        rep.settings.push_back(setting_report(in.settings[i], res.settings[i], frame));
        SettingReport& s = rep.settings.back();
        s.warnings = level_warnings(in.settings[i], in, rep.covariates, exposure, mediator);
        if (s.unavailable.empty()) s.warnings.insert(s.warnings.end(), frame.warnings.begin(), frame.warnings.end());
        s.formulas_follow_mediator_model = frame.formulas_follow_mediator_model;
    }

    const int64_t missing = in.rows_dropped - in.rows_zero_weight;
    if (missing > 0)
        rep.notes.push_back(
            fmt::format("{} of {} rows left out for a missing value in a used column", missing, in.rows_read));
    if (in.rows_zero_weight > 0)
        rep.notes.push_back(fmt::format("{} of {} rows left out for a weight of 0", in.rows_zero_weight, in.rows_read));
    if (!rare.empty()) rep.notes.push_back(rare);
    // The optimiser flags a parameter held at its bound; the note says so in
    // words.
    const std::optional<HeldParameter> held[2] = {held_parameter(in.outcome, res.outcome, res, 1),
                                                  held_parameter(in.mediator, res.mediator, res, 2)};
    bool any_effects = false;
    for (const SettingReport& s : rep.settings) any_effects = any_effects || !s.tables.empty();
    for (const RunReport& r : res.reports) {
        // Said of effects that were given, not of settings without any.
        if (r.code == RUN_EFFECTS_AFTER_PROBLEM && !any_effects) continue;
        if (r.code == RUN_OPTIMIZER_FLAG && (r.stage == 1 || r.stage == 2) && held[r.stage - 1])
            continue;
        if (r.code == RUN_FIT_FAILED)
            rep.notes.push_back((r.stage == 1 ? "outcome model: " : "mediator model: ") +
                                fit_failure(res, r.stage == 1 ? in.outcome : in.mediator));
        else
            rep.notes.push_back(report_text(r));
    }
    for (int stage = 1; stage <= 2; ++stage)
        if (held[stage - 1])
            rep.notes.push_back(fmt::format("{} model: {}", stage == 1 ? "outcome" : "mediator", held[stage - 1]->at_bound));
    rep.bootstrap.run = res.bootstrap.requested > 0;
    rep.bootstrap.skipped_because = bootstrap_skipped_because(res);
    rep.bootstrap.skipped = !rep.bootstrap.skipped_because.empty();
    if (rep.bootstrap.run && !rep.bootstrap.skipped) {
        // Memory that left the bootstrap fewer workers than the run's: the
        // library's warning names what the first worker left out could not
        // have (a run that completes writes no other warning of a shortage).
        for (const JournalMessage& m : res.messages)
            if (m.code == QX_OUT_OF_MEMORY && m.severity == QX_SEV_WARNING)
                rep.bootstrap.warnings.push_back("memory ran out: " + escape_text(library_message_text(m, in)));
        if (const std::string w = bootstrap_failures(res.bootstrap); !w.empty()) rep.bootstrap.warnings.push_back(w);
    }
    rep.bootstrap.normal = o.want_normal;
    rep.bootstrap.percentile = o.want_percentile;
    rep.bootstrap.bc = o.want_bc;
    rep.bootstrap.counts = res.bootstrap;
    for (const auto& m : res.bootstrap.messages) rep.notes.push_back(bootstrap_message(m));
    for (const JournalMessage& m : res.messages) rep.notes.push_back(escape_text(library_message_text(m, in)));
    if (const std::string note = mediator_link_note(in.mediator); !note.empty()) rep.notes.push_back(note);
    return rep;
}

bool no_setting_estimated(const Report& report) {
    if (report.settings.empty()) return false;
    for (const SettingReport& s : report.settings)
        if (s.unavailable.empty()) return false;
    return true;
}
