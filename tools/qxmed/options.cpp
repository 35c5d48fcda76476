/*
 * Turns qxmed's command line into an Options value, or into an exception the caller reports.
 * parse_options registers every option with CLI11, but the numeric ones land first as texts in
 * NumberTexts, so that they are read afterwards by the same rule as the data cells rather than by
 * CLI11's own conversion. After CLI11 has parsed, check_options validates the whole set in a fixed
 * order. It checks names before anything uses them, then the survival options, which rewrite the
 * outcome and time columns, then the numbers, counts and interval kinds. A value that cannot be
 * read as its kind throws CommandLineError; one that reads but is out of place throws UserError.
 */
#include "tools/qxmed/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/effect_measure.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/model_names.h"
#include "tools/qxmed/number_text.h"
#include "tools/qxmed/user_error.h"

namespace {

// Only registers the three column names; whether they may be used, and with what, is decided after
// parsing by check_survival.
void add_survival_options(CLI::App& app, Options& o) {
    app.add_option("--time", o.time,
                   "survival time column: the outcome of a survival family (--outcome is then not needed); -Inf only "
                   "as the open lower bound of an interval, with --time2");
    app.add_option("--status", o.status,
                   "event indicator column: 1 = event, 0 = right-censored (default: every row an event)");
    app.add_option("--time2", o.time2,
                   "upper bound of an interval: a row with both times is interval-censored, a missing or Inf "
                   "--time2 is right-censored at --time, a missing or -Inf --time left-censored at --time2 "
                   "(instead of --status)");
}

// The survival options against the outcome family: the time column becomes
// the outcome.
void check_survival(Options& o) {
    // family_code cannot throw here when called from check_options, because check_model_names has
    // already read this name.
    const bool survival = is_survival_family(family_code(o.outcome_family));
    if (!survival) {
        // Outside a survival family the survival options are refused rather than ignored, so a
        // mistyped family is not silently fitted as another model.
        if (!o.time.empty() || !o.status.empty() || !o.time2.empty())
            throw UserError(fmt::format("--time, --status and --time2 need a survival outcome family ({}), not {}",
                                        survival_family_names(), quote_text(o.outcome_family)));
        // --outcome is not marked required with CLI11 because a survival family may name its
        // column with --time instead; this is where it becomes required.
        if (o.outcome.empty()) throw UserError("--outcome is required");
        return;
    }
    // A survival family accepts its time column under either name, but needs one of them.
    if (o.time.empty() && o.outcome.empty()) throw UserError("a survival outcome family needs --time");
    if (!o.time.empty() && !o.outcome.empty() && o.time != o.outcome)
        throw UserError(fmt::format("--outcome {} and --time {} name different columns", quote_text(o.outcome),
                                    quote_text(o.time)));
    // After these two lines both fields name the same column: --outcome t alone gives time t,
    // --time t alone gives outcome t, and both given must already agree.
    if (o.time.empty()) o.time = o.outcome;
    o.outcome = o.time;
    // --time2 replaces --status as the source of censoring, so giving both would leave two answers
    // for one row.
    if (!o.status.empty() && !o.time2.empty())
        throw UserError("--status and --time2 cannot be used together: with --time2 the two times say how each row "
                        "is censored");
    // The proportional-hazards family adds its own refusals on top of the general survival checks
    // above.
    if (family_code(o.outcome_family) == FAMILY_PROPORTIONAL_HAZARDS) {
        if (!o.weight.empty())
            throw UserError("--weight cannot be used with a cox outcome: the partial likelihood counts frequencies "
                            "(--freq) and takes no weights");
        if (!o.time2.empty()) throw UserError("--time2 cannot be used with a cox outcome: it takes --time and --status");
    }
}

// Reads each text with option_number, in order. An empty list stays empty, and the first
// unreadable or out-of-size text throws before any later one is read.
std::vector<double> option_numbers(const char* option, const std::vector<std::string>& texts) {
    std::vector<double> values;
    for (const std::string& t : texts) values.push_back(option_number(option, t));
    return values;
}

// A whole number between low and high. A count that is no whole number
// cannot be read as one; a whole number outside the range can.
int option_count(const char* option, const std::string& text, int low, int high) {
    // Built once and thrown from two places: a number too large for a double and a finite number
    // outside the range both get this one message.
    const auto outside = [&] {
        return UserError(fmt::format("{} must be a whole number from {} to {}, not {}", option, low, high,
                                     quote_text(text)));
    };
    // A count beyond the doubles is a whole number outside the range too.
    if (is_too_large_number(text)) throw outside();
    // Goes through option_number, so a text that is no number throws CommandLineError, and 1e-400
    // throws UserError as too small.
    const double v = option_number(option, text);
    // A written exponent is fine as long as the value is whole: "1e3" reads as 1000, while "2.5"
    // is refused here as a bad command line.
    if (v != std::floor(v))
        throw CommandLineError(fmt::format("{}: {} is not a whole number", option, quote_text(text)));
    // The range is inclusive at both ends, so --threads 1025 is refused as bad input. A value that
    // passes is whole and between low and high, so the cast to int drops nothing.
    if (!(v >= low && v <= high)) throw outside();
    return static_cast<int>(v);
}

// The texts of the options that hold numbers, before they are read.
struct NumberTexts {
    // Defaults are kept as texts too, so they take the same path as a given value. For example,
    // alpha "0.05" is read by option_number in check_options.
    std::vector<std::string> a0, a1, m;
    std::string alpha = "0.05";
    std::string threads = "0", bootstrap = "0", seed = "0";
    // The default names all three kinds, so the list alone cannot show whether --intervals was
    // given; intervals_given records that from the option's count after parsing.
    std::vector<std::string> intervals = {"normal", "percentile", "bc"};
    bool intervals_given = false;
};

// The match is exact and case-sensitive. An empty text, or "Normal", falls through to the
// CommandLineError.
void read_interval_kind(Options& o, const std::string& k) {
    if (k == "normal")
        o.want_normal = true;
    else if (k == "percentile")
        o.want_percentile = true;
    else if (k == "bc")
        o.want_bc = true;
    else
        throw CommandLineError(fmt::format("--intervals: {} is not normal, percentile or bc", quote_text(k)));
}

// Each value is a comma-separated list, split here with its empty items
// (CLI11 drops some of them): an empty item names no kind, as a misspelt
// one names none.
void read_intervals(Options& o, const std::vector<std::string>& values) {
    // Options starts with all three kinds true; clearing them here leaves exactly the kinds named
    // in the values.
    o.want_normal = o.want_percentile = o.want_bc = false;
    for (const std::string& value : values) {
        // A value without a comma is a single item and goes whole to read_interval_kind. An empty
        // value is therefore refused there as an unknown kind, while an empty item inside a list
        // gets the message below.
        const bool list = value.find(',') != std::string::npos;
        // The bound is <= so that the item after the last comma is visited. For "normal,bc", the
        // first item spans 0 to 6, then start is 7, find gives npos, end becomes 9 and "bc" is
        // read; start becomes 10 and the loop stops. For "normal,", start 7 equals end 7, so the
        // empty item is refused.
        for (size_t start = 0; start <= value.size();) {
            const size_t end = std::min(value.find(',', start), value.size());
            if (list && end == start)
                throw CommandLineError(fmt::format("--intervals: {} has an empty item; each is normal, "
                                                   "percentile or bc",
                                                   quote_text(value)));
            read_interval_kind(o, value.substr(start, end - start));
            start = end + 1;
        }
    }
    // Guards the case where the values yield no kind at all, so the report always has at least one
    // bootstrap limit kind.
    if (!o.want_normal && !o.want_percentile && !o.want_bc)
        throw UserError("--intervals needs at least one of normal, percentile and bc");
}

// A survival family models a time with its censoring: the outcome's, never
// the mediator's, which the effects read as a response of its own family.
void check_mediator_family(const Options& o) {
    // Any non-survival family, known or not, passes here; unknown names have already been refused
    // by check_model_names.
    if (!is_survival_family(family_code(o.mediator_family))) return;
    throw UserError(fmt::format("--mediator-family {}: a survival family is for the outcome only; the mediator takes "
                                "normal, poisson, binomial, gamma, igaussian or negbin",
                                quote_text(o.mediator_family)));
}

// Every family and link name is read here first, so that an unknown one is
// said with its option.
void check_model_names(const Options& o) {
    // Called only for their throws: the codes are discarded, but an unknown name is reported with
    // the option it came from before any later check reads it without one.
    family_code(o.outcome_family, "--outcome-family");
    link_code(o.outcome_link, "--outcome-link");
    family_code(o.mediator_family, "--mediator-family");
    link_code(o.mediator_link, "--mediator-link");
}

// The order matters. Names are checked first, then check_survival, which may fill in o.outcome and
// o.time, then the numbers. --alpha is read before the lists but range-checked after them, so an
// unreadable list text is reported before an alpha outside (0, 1).
void check_options(Options& o, const NumberTexts& n) {
    check_model_names(o);
    check_survival(o);
    check_mediator_family(o);
    check_ratio_link(family_code(o.outcome_family), link_code(o.outcome_link));
    o.alpha = option_number("--alpha", n.alpha);
    o.a0 = option_numbers("--a0", n.a0);
    o.a1 = option_numbers("--a1", n.a1);
    o.m = option_numbers("--m", n.m);
    if (!(o.alpha > 0.0 && o.alpha < 1.0)) throw UserError("--alpha must lie strictly between 0 and 1");
    // Each count is whole and inclusive. The seed's upper bound is the largest 32-bit int, so any
    // accepted seed fits the int field.
    o.threads = option_count("--threads", n.threads, 0, 1024);
    o.bootstrap = option_count("--bootstrap", n.bootstrap, 0, 1000000);
    o.seed = option_count("--seed", n.seed, 0, 2147483647);
    read_intervals(o, n.intervals);
    // This tests whether the option was given, not its contents, because the default list names
    // all three kinds even when no bootstrap is run.
    if (n.intervals_given && o.bootstrap == 0)
        throw UserError("--intervals needs --bootstrap: the limits it names are the bootstrap's");
}

}  // namespace

// read_number decides first. For a text it refuses, number_size_text separates a size problem from
// no number: "1e400" throws UserError with TOO_LARGE_TEXT, while "abc" throws CommandLineError.
double option_number(const char* option, const std::string& text) {
    double v = 0.0;
    if (read_number(text, v)) return v;
    if (const char* size = number_size_text(text))
        throw UserError(fmt::format("{}: {} {}", option, quote_text(text), size));
    throw CommandLineError(fmt::format("{}: {} is not a number", option, quote_text(text)));
}

// The options are registered, parsed, then validated. Help and CLI11 parse errors return nullopt
// with exit_code set, and any check failing after parsing throws to the caller instead.
std::optional<Options> parse_options(int argc, char** argv, int& exit_code) {
    Options o;
    NumberTexts numbers;
    CLI::App app{"qxmed: regression-based causal mediation analysis of a CSV file"};
    // A repeated single-valued option keeps its last value, as in most tools;
    // the lists below collect every occurrence.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--data", o.data, "CSV file with a header line")->required();
    // Not required here, since a survival family may take --time instead; check_survival enforces
    // one of them.
    app.add_option("--outcome", o.outcome, "outcome column (for a survival family: --time)");
    app.add_option("--exposure", o.exposure, "exposure column")->required();
    app.add_option("--mediator", o.mediator, "mediator column")->required();
    // The comma delimiter splits one value into several columns, so "--covariates a,b" gives two
    // covariates.
    app.add_option("--covariates", o.covariates, "covariate columns, comma-separated")->delimiter(',')->take_all();
    app.add_option("--outcome-family", o.outcome_family,
                   "normal, poisson, binomial, gamma, igaussian or negbin; or a survival family with --time: "
                   "exponential, weibull or gengamma (generalized gamma, with a shape >= 0: on the log of time, "
                   "effects are time ratios), censored-normal or "
                   "censored-logistic (additive effects, differences in the time as the column holds it: a "
                   "log-time column makes them log-normal and log-logistic models, with differences in log time), "
                   "or cox (proportional hazards, Breslow ties: effects are hazard ratios)")
        ->capture_default_str();
    app.add_option("--outcome-link", o.outcome_link,
                   "identity, logit, probit, log, cloglog, loglog, reciprocal, inverse-square or default; the "
                   "effects of a poisson or negbin outcome are rate ratios and take only log, those of a binomial "
                   "one odds ratios (logit) or risk ratios (log)")
        ->capture_default_str();
    app.add_option("--mediator-family", o.mediator_family, "family of the mediator model")->capture_default_str();
    app.add_option("--mediator-link", o.mediator_link, "link of the mediator model")->capture_default_str();
    // The '!' prefix makes CLI11 store false when the flag is given, so interaction stays true
    // unless --no-interaction appears.
    app.add_flag("!--no-interaction", o.interaction, "leave the exposure-mediator interaction out");
    app.add_option("--freq", o.freq, "frequency column: a row of frequency f counts as f rows");
    app.add_option("--weight", o.weight,
                   "weight column: prior weights, a row's variance the model's scale over its weight (see below)");
    // Each of the four lists is given once, for every setting, or once per
    // setting.
    app.add_option("--a0", numbers.a0, "reference exposure level (default 0); given once, it holds for every setting")
        ->take_all();
    app.add_option("--a1", numbers.a1, "exposure level (default 1); given once, it holds for every setting")
        ->take_all();
    app.add_option("--m", numbers.m,
                   "mediator level at which the CDE is taken (default 0); given once, it holds for every setting")
        ->take_all();
    app.add_option("--at", o.at,
                   "covariate values of a setting, \"c1=v1,c2=v2\" (default: the means over the rows used); "
                   "given once, it holds for every setting. A setting is one value of each of --a0, --a1, --m and "
                   "--at: as many settings as the longest of them, each given once or that many times")
        ->take_all();
    app.add_option("--threads", numbers.threads,
                   "worker threads (0: as many as the processors this process may run on); the bootstrap draws "
                   "one stream per worker, so the same --seed and the same worker count reproduce a bootstrap "
                   "(the report gives both); results without a bootstrap also differ in their last digits with "
                   "the worker count, each worker summing its own share of the rows: by a few parts in 10^10 of "
                   "their size, but by that much of the terms where a number is a small difference of much larger "
                   "ones (a limit near 0; a proportion's standard error where the effect is nearly the whole "
                   "total: 1e-5 of itself in a case seen), in a p value by up to z^2 + 1 times its z's, and in a "
                   "ratio's limits, exp(ln r -+ q SE/r), by r's plus q SE/r times SE/r's")
        ->capture_default_str();
    app.add_option("--alpha", numbers.alpha, "1 - confidence level of the limits")->capture_default_str();
    app.add_flag("--json", o.json, "print one JSON document");
    app.add_option("--bootstrap", numbers.bootstrap, "bootstrap replicates (0: none)")->capture_default_str();
    app.add_option("--seed", numbers.seed, "seed of the bootstrap (0: automatic)")->capture_default_str();
    // The option is kept so that, after parsing, its count can tell a given --intervals from the
    // default list.
    const CLI::Option* intervals =
        app.add_option("--intervals", numbers.intervals,
                       "bootstrap limits: normal, percentile, bc (comma-separated; with --bootstrap)")
            ->take_all();
    // Registered last so that the survival options follow the general ones.
    add_survival_options(app, o);
    app.footer(
        "A model with a scale reports it after its coefficients as \"scale\": the maximum-likelihood variance of a "
        "normal model, the shape of a gamma model, the dispersion of an inverse Gaussian model (variance = "
        "dispersion * mean^3) and of a negbin model (variance = mean + dispersion * mean^2), and sigma of a weibull, "
        "censored-normal, censored-logistic or gengamma model (the exponential and cox models have none). A scale is "
        "not tested against 0. Standard errors come from the observed information: the inverse of the Hessian of "
        "the negative log-likelihood at the estimates. A standard error is 0 only where its variance is the "
        "rounding of zero beside the number it belongs to (a standard error at most 1e-16 of that number's size), "
        "in any units; a proportion then has none.\n"
        "A warning under a model's title says when the fit takes responses that no mean on its link reaches (at or "
        "beyond 0 and 1 on a logit, probit, cloglog or loglog link, or a binomial log link; for a binomial model, "
        "below 0 or above 1), when a binary outcome's or a binomial mediator's fitted probabilities are "
        "numerically 0 or 1 (within 2.2e-15, as when its columns separate the 1s from the 0s: its estimates then "
        "describe where the fit stopped), when a scale is held at its lower bound, "
        "and what else the run found wrong with the fit.\n\n"
        "A weight (--weight) is a prior weight, as R's glm and lm take it: a row's variance is the model's scale "
        "over its weight, so the scale is that of a row of weight 1 (a normal model's is sum(f w r^2) / sum(f)); a "
        "frequency (--freq) counts its row as that many rows. Multiplying every weight by c changes no estimate but "
        "the scale: a normal, gamma, igaussian or negbin model's scale takes up the factor and its standard errors "
        "stay; a binomial, poisson or survival model (its weights multiply each row's log-likelihood) has c times "
        "the information, and its standard errors shrink by sqrt(c), as R's glm and survreg give them. The effects, "
        "proportions and ratios do not depend on the size of the weights: the ratio-scale formulas take the "
        "mediator's variance of a row of the rows' mean weight, sum(f w r^2) / sum(f w) for a normal mediator, and "
        "each bootstrap replicate that of its own resample. The fits take the weights in their own unit, a power of "
        "four near their typical size, so that a factor of any size (1e-300 to 1e300) changes no coefficient, effect, "
        "proportion or ratio beyond the rounding of the fits' paths (a power of four changes no digit), and the "
        "scale and the standard errors only as said. A row whose weight is below 1e-16 of that unit counts for "
        "nothing in the fits, but it is still a row used: counted in the rows used, it enters the covariates' "
        "default means, the values the levels are checked against and the rare-outcome share of events, and the "
        "bootstrap draws it. Which columns are estimable is judged from the rows without their weights and "
        "frequencies; weights or frequencies that spread so wide that the weighted sums keep less than 2^-36 of a "
        "column the rows estimate (beyond the columns before it) are refused naming them.\n\n"
        "The effects of a setting, changing the exposure from a0 to a1:\n"
        "  CDE     controlled direct effect: of the exposure, with the mediator held at m\n"
        "  PIE     pure indirect effect: of the mediator's change, with the exposure at a0\n"
        "  INTmed  mediated interaction: of the interaction, through the mediator's change\n"
        "  INTref  reference interaction: of the interaction alone, with the mediator as at a0\n"
        "  TNIE    total natural indirect effect = PIE + INTmed\n"
        "  PNDE    pure natural direct effect = CDE + INTref\n"
        "  PAI     portion attributable to interaction = INTref + INTmed\n"
        "  TNDE    total natural direct effect = CDE + INTref + INTmed\n"
        "  PE      portion eliminated = PIE + INTref + INTmed\n"
        "  total   total effect = CDE + PIE + INTmed + INTref\n"
        "On the ratio scale (binomial, poisson, negbin, cox, exponential, weibull and gengamma outcomes) they are "
        "excess relative risks, each the difference of two counterfactual odds, risks, rates, hazards or mean times "
        "divided by the baseline one (at a0, with the mediator as at a0), so that CDE + PIE + INTmed + INTref = the "
        "total ratio - 1; only the PNDE and the total equal their ratios - 1, and \"total (ratio)\" and the ratio "
        "table give the CDE, PNDE, TNIE and total as ratios. A ratio is tested against 1 on the log scale, with "
        "limits exp(ln r -+ q SE/r), which are positive (a lower limit below the smallest normal double, about "
        "2.2e-308, is printed as 0, and a line says so); the PNDE and the total, their ratios r - 1, are computed "
        "from those ratios, with the standard error of r (the delta method's for r - 1), the z and p of r (a test "
        "of r = 1 on the log scale) and the limits of r less 1 (bootstrap columns too). On the additive scale they are differences on the outcome's link scale, with the "
        "mediator taken at its counterfactual mean as the identity link's formulas do: in the mean with the "
        "identity link; with another link not in general the link of counterfactual means. The proportions give "
        "each effect but the total as a share of the total.\n"
        "A warning under a setting says when the effects use formulas that are not those of the fitted mediator "
        "model, which can put them far off, even in sign: a binomial mediator takes those of the logit link, every "
        "other family those of a normal mediator with the identity link, which are the fitted model's on the "
        "additive scale for any family with the identity link (they take only the mediator's counterfactual mean) "
        "and on the ratio scale for a normal mediator alone (they take its variance too). Another warning says when "
        "a logistic or cox outcome is not rare (over 10% of the rows used are events, each row counted with its "
        "frequency when --freq is given), whose effects but the CDE ratio rest on a rare-outcome approximation. "
        "Percentile and bias-corrected limits that are the smallest or the largest replicate (extreme order "
        "statistics) are said before the bootstrap columns.\n\n"
        "Exit status: 0 the report is printed; 1 bad input, an analysis the library refused or memory that ran "
        "out (one line on standard error); 2 a bad command line: an unknown or missing option, or a value an "
        "option cannot read (no number, or no whole number, where it takes one; an unknown family, link or "
        "interval kind; an --at item not written name=value), said in one line on standard error; 3 a model could "
        "not be fitted (the report is printed, with what could be estimated); 4 both models were fitted but no "
        "setting's effects could be estimated, every setting \"not estimable\" (the report is printed).");
    try {
        // Only CLI11's own errors are caught here; unknown options and missing required ones
        // surface as ParseError.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is printed in full; a parse error is one line like every other error.
        if (e.get_exit_code() == 0) {
            // app.exit prints the help or version text and gives back CLI11's exit code for it.
            exit_code = app.exit(e);
        } else {
            // CLI11 quotes the argument as given: escaped, so the message stays one line.
            std::fprintf(stderr, "qxmed: %s\n", escape_text(e.what()).c_str());
            // Status 2 is the footer's status for a bad command line.
            exit_code = 2;
        }
        // The caller tells help from an error by exit_code, since both return nothing.
        return std::nullopt;
    }
    // Read only after parse, because the count is filled in by parsing.
    numbers.intervals_given = intervals->count() > 0;
    // Throws CommandLineError or UserError out of parse_options, so an Options value is returned
    // only after every check has passed.
    check_options(o, numbers);
    return o;
}
