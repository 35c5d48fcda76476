// What qxmed prints for a model or a setting that the library could not
// give numbers for: no standard errors without a covariance matrix, no z or
// p with one that is not positive definite, and nothing for a failed
// setting. Built from results written here, as the library would hand them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "host/optimizer.h"
#include "qxvela/codes.h"
#include "tools/qxmed/effect_measure.h"
#include "tools/qxmed/report.h"
#include "tools/qxmed/report_output.h"
#include "tools/qxmed/user_error.h"

namespace {

constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();

struct Case {
    Options options;
    AnalysisInput input;
    AnalysisResult result;

    Case() {
        options.data = "d.csv";
        options.outcome = "y";
        options.exposure = "a";
        options.mediator = "m";
        input.outcome.family = FAMILY_NORMAL;
        input.outcome.link = LINK_DEFAULT;
        input.mediator.family = FAMILY_NORMAL;
        input.mediator.link = LINK_DEFAULT;
        input.outcome_terms = {"(intercept)", "a", "m"};
        input.mediator_terms = {"(intercept)", "a"};
        input.settings.resize(1);
        result.outcome = fit("111", {1.0, 2.0, 3.0, 0.5}, {0.1, 0.2, 0.3, 0.05});
        result.mediator = fit("11", {0.5, 1.5, 0.7}, {0.05, 0.15, 0.07});
    }
    static ModelFit fit(const char* aliasing, std::vector<double> estimates, std::vector<double> std_errors) {
        ModelFit f;
        f.present = f.fitted = f.has_scale = true;
        f.aliasing = aliasing;
        f.estimates = std::move(estimates);
        f.std_errors = std::move(std_errors);
        return f;
    }
    Report report() const { return build_report(options, input, result); }
    nlohmann::json json() const { return nlohmann::json::parse(report_as_json(report())); }
};

SettingResult evaluated_setting() {
    SettingResult s;
    s.effects.assign(11, 0.25);
    s.effects_se.assign(11, 0.1);
    s.proportions.assign(9, 0.5);
    s.proportions_se.assign(9, 0.2);
    return s;
}

SettingResult ratio_setting() {
    SettingResult s = evaluated_setting();
    s.proportions.assign(10, 0.5);
    s.excess.assign(10, 0.25);
    s.excess_se.assign(10, 0.1);
    s.ratios.assign(4, 1.25);
    s.ratios_se.assign(4, 0.1);
    return s;
}

// Each outcome names its effects by what they are, in the text's titles and
// in JSON: the ratio an outcome's link makes of e to a difference of its
// linear predictor, with what a ratio above 1 means where the name does not
// say it, or the quantity whose differences the additive scale gives.
TEST(QxmedReport, EffectsAreNamedByWhatTheyAre) {
    const struct {
        int32_t family;
        int32_t link;
        const char* effects_title;
        const char* ratios_title;  // null: additive
        const char* direction;     // null: none
    } cases[] = {
        {FAMILY_BINOMIAL, LINK_DEFAULT, "Effects (excess odds ratios, odds ratio - 1; the total also as an odds ratio)",
         "Odds ratios", nullptr},
        {FAMILY_BINOMIAL, LINK_LOG, "Effects (excess risk ratios, risk ratio - 1; the total also as a risk ratio)",
         "Risk ratios", nullptr},
        {FAMILY_POISSON, LINK_DEFAULT, "Effects (excess rate ratios, rate ratio - 1; the total also as a rate ratio)",
         "Rate ratios", nullptr},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG,
         "Effects (excess rate ratios, rate ratio - 1; the total also as a rate ratio)", "Rate ratios", nullptr},
        {FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT,
         "Effects (excess hazard ratios, hazard ratio - 1; the total also as a hazard ratio)", "Hazard ratios",
         "a hazard ratio above 1 means a higher hazard at a1 than at a0: a shorter time to the event"},
        {FAMILY_WEIBULL, LINK_DEFAULT,
         "Effects (excess time ratios, time ratio - 1; the total also as a time ratio)", "Time ratios",
         "a time ratio above 1 means a longer time to the event (longer survival) at a1 than at a0"},
        {FAMILY_EXPONENTIAL, LINK_DEFAULT,
         "Effects (excess time ratios, time ratio - 1; the total also as a time ratio)", "Time ratios",
         "a time ratio above 1 means a longer time to the event (longer survival) at a1 than at a0"},
        {FAMILY_NORMAL, LINK_DEFAULT, "Effects (differences in the mean)", nullptr, nullptr},
        {FAMILY_GAMMA, LINK_LOG, "Effects (differences in the log of the mean (logarithms of mean ratios))", nullptr,
         nullptr},
        {FAMILY_GAMMA, LINK_DEFAULT, "Effects (differences in 1/mean)", nullptr, nullptr},
        {FAMILY_CENSORED_NORMAL, LINK_DEFAULT, "Effects (differences in the time)", nullptr, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.effects_title);
        Case c;
        c.input.outcome.family = k.family;
        c.input.outcome.link = k.link;
        c.result.settings = {k.ratios_title ? ratio_setting() : evaluated_setting()};
        const Report rep = c.report();
        const auto& tables = rep.settings[0].tables;
        ASSERT_FALSE(tables.empty());
        EXPECT_EQ(tables[0].title, k.effects_title);
        const auto doc = c.json();
        EXPECT_EQ(doc["measure"]["scale"], k.ratios_title ? "ratio" : "additive");
        if (k.ratios_title) {
            ASSERT_EQ(tables.size(), 4u);
            EXPECT_EQ(tables[3].title, k.ratios_title);
            EXPECT_FALSE(tables[2].in_text) << "the excess components repeat the effects";
            std::string ratios = k.ratios_title;
            ratios[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(ratios[0])));
            EXPECT_EQ(doc["measure"]["ratios"], ratios);
        } else {
            EXPECT_EQ(tables.size(), 2u);
            EXPECT_TRUE(doc["measure"]["ratios"].is_null());
        }
        const std::string text = report_as_text(rep);
        EXPECT_NE(text.find(std::string("\n") + k.effects_title + "\n"), std::string::npos) << text;
        if (k.direction) {
            EXPECT_EQ(doc["measure"]["direction"], k.direction);
            ASSERT_EQ(tables[3].footnotes.size(), 1u);
            EXPECT_EQ(tables[3].footnotes[0], k.direction);
        } else {
            EXPECT_TRUE(doc["measure"]["direction"].is_null());
        }
    }
}

// A family whose effects are ratios takes only a link that makes them ratios
// of the outcome (the log link, and for a binary outcome the logit too); a
// survival family's link is its own whatever the command line says, and an
// additive family takes any.
TEST(QxmedReport, RatioScaleOutcomesTakeOnlyLinksThatMakeRatios) {
    const struct {
        int32_t family;
        int32_t link;
        bool taken;
    } cases[] = {
        {FAMILY_POISSON, LINK_DEFAULT, true},       {FAMILY_POISSON, LINK_LOG, true},
        {FAMILY_POISSON, LINK_IDENTITY, false},     {FAMILY_NEGATIVE_BINOMIAL, LINK_RECIPROCAL, false},
        {FAMILY_BINOMIAL, LINK_DEFAULT, true},      {FAMILY_BINOMIAL, LINK_LOG, true},
        {FAMILY_BINOMIAL, LINK_CLOGLOG, false},     {FAMILY_BINOMIAL, LINK_IDENTITY, false},
        {FAMILY_WEIBULL, LINK_IDENTITY, true},      {FAMILY_PROPORTIONAL_HAZARDS, LINK_PROBIT, true},
        {FAMILY_NORMAL, LINK_LOG, true},            {FAMILY_GAMMA, LINK_IDENTITY, true},
    };
    for (const auto& c : cases) {
        bool taken = true;
        try {
            check_ratio_link(c.family, c.link);
        } catch (const UserError&) {
            taken = false;
        }
        EXPECT_EQ(taken, c.taken) << c.family << " " << c.link;
    }
}

// Odds ratios stand in for risk ratios only for a rare outcome: above 10%
// of events the report says they are not risk ratios.
TEST(QxmedReport, OddsRatiosOfAnOutcomeThatIsNotRareAreSaidToBeSo) {
    const std::string note = "the outcome is not rare: 42.0% of the rows used are events, and odds ratios stand in "
                             "for risk ratios only for a rare outcome; these lie further from 1 than the risk ratios";
    for (const double events : {5.0, 10.0, 42.0}) {
        Case c;
        c.input.outcome.family = FAMILY_BINOMIAL;
        c.input.total_frequency = 100.0;
        c.input.outcome_sum = events;
        c.result.settings = {ratio_setting()};
        const Report rep = c.report();
        const bool rare = events <= 10.0;
        EXPECT_EQ(std::find(rep.notes.begin(), rep.notes.end(), note) != rep.notes.end(), !rare) << events;
        EXPECT_EQ(rep.settings[0].tables[3].footnotes.size(), rare ? 0u : 1u) << events;
    }
}

TEST(QxmedReport, ComputedModelHasEverything) {
    Case c;
    c.result.settings = {evaluated_setting()};
    const auto doc = c.json();
    const auto& row = doc["models"]["outcome"]["parameters"][1];
    EXPECT_EQ(row["std_error"], 0.2);
    EXPECT_TRUE(row["z"].is_number());
    EXPECT_TRUE(row["p"].is_number());
    EXPECT_TRUE(doc["models"]["outcome"]["warnings"].empty());
    EXPECT_TRUE(doc["settings"][0]["effects"].is_array());
}

TEST(QxmedReport, NotPositiveDefiniteCovarianceWarnsAndDropsTests) {
    Case c;
    c.result.reports.push_back({1, RUN_NOT_POSITIVE_DEFINITE, 0.0});
    const Report rep = c.report();
    ASSERT_EQ(rep.models[0].warnings.size(), 1u);
    for (const StatRow& r : rep.models[0].table.rows) {
        EXPECT_TRUE(std::isnan(r.z)) << r.name;
        EXPECT_TRUE(std::isnan(r.p)) << r.name;
        EXPECT_FALSE(std::isnan(r.std_error)) << r.name;
    }
    // The other model keeps its tests.
    EXPECT_TRUE(rep.models[1].warnings.empty());
    EXPECT_FALSE(std::isnan(rep.models[1].table.rows[0].z));
    const std::string text = report_as_text(rep);
    EXPECT_NE(text.find("Outcome model: y (normal, identity link)\n"
                        "  warning: the covariance matrix of the estimates is not positive definite: no z or p, and "
                        "the effects have no standard errors\n"),
              std::string::npos)
        << text;
    const auto doc = c.json();
    EXPECT_TRUE(doc["models"]["outcome"]["parameters"][0]["z"].is_null());
    EXPECT_TRUE(doc["models"]["outcome"]["parameters"][0]["p"].is_null());
    EXPECT_EQ(doc["models"]["outcome"]["warnings"].size(), 1u);
}

TEST(QxmedReport, NoCovarianceMeansNoStandardErrorsWhateverStandsThere) {
    Case c;
    c.result.mediator.std_errors.assign(3, 0.0);  // zeros that mean "unknown"
    c.result.reports.push_back({2, RUN_COVARIANCE_FAILED, 0.0});
    const auto doc = c.json();
    for (const auto& row : doc["models"]["mediator"]["parameters"]) {
        EXPECT_TRUE(row["estimate"].is_number());
        for (const char* key : {"std_error", "z", "p", "lower", "upper"}) EXPECT_TRUE(row[key].is_null()) << key;
    }
    EXPECT_EQ(doc["models"]["mediator"]["warnings"][0],
              "there is no covariance matrix of the estimates: no standard errors, here or for the effects");
}

TEST(QxmedReport, MissingStandardErrorsPrintAsMissingNotZero) {
    Case c;
    SettingResult s = evaluated_setting();
    s.effects_se[0] = MISSING;
    s.effects_se[1] = -1.0;  // no standard error is negative
    c.result.settings = {s};
    const auto doc = c.json();
    for (int i : {0, 1}) {
        const auto& row = doc["settings"][0]["effects"][i];
        EXPECT_TRUE(row["estimate"].is_number());
        for (const char* key : {"std_error", "z", "p", "lower", "upper"}) EXPECT_TRUE(row[key].is_null()) << key;
    }
    const std::string text = report_as_text(c.report());
    EXPECT_NE(text.find("  CDE                       0.25           .           .           .           .           .\n"),
              std::string::npos)
        << text;
}

TEST(QxmedReport, FailedModelsAndSettingsHaveNoNumbers) {
    Case c;
    c.result.reports.push_back({1, RUN_FIT_FAILED, 0.0});
    c.result.mediator.fitted = false;
    SettingResult trapped = evaluated_setting();
    trapped.trapped = true;
    c.result.settings = {trapped};
    const Report rep = c.report();
    EXPECT_EQ(rep.models[0].unavailable, "the fit failed");
    EXPECT_TRUE(rep.models[0].table.rows.empty());
    EXPECT_EQ(rep.models[1].unavailable, "not fitted, because the outcome model's fit failed");
    EXPECT_EQ(rep.settings[0].unavailable, "a numerical failure stopped its evaluation");
    EXPECT_TRUE(rep.settings[0].tables.empty());
    const std::string text = report_as_text(rep);
    EXPECT_EQ(text.find("0.25"), std::string::npos) << text;
    EXPECT_NE(text.find("  not estimable: a numerical failure stopped its evaluation\n"), std::string::npos) << text;
}

// A failed fit says why its optimiser stopped, in the model's reason (text
// and JSON) and in the notes; the mediator model after a failed outcome fit
// was never fitted.
TEST(QxmedReport, FailedFitSaysWhyItsOptimiserStopped) {
    const struct {
        bool known;
        int32_t status;
        const char* reason;
    } cases[] = {
        {false, 0, "the fit failed"},
        {true, QXH_OPT_ITERATION_LIMIT, "the fit failed: the optimiser reached its iteration limit before converging"},
        {true, QXH_OPT_START_INFEASIBLE, "the fit failed: the likelihood is not finite at the starting values"},
        {true, 77, "the fit failed: the optimiser stopped with status 77"},
    };
    for (const auto& f : cases) {
        Case c;
        c.result.reports.push_back({1, RUN_FIT_FAILED, 0.0});
        c.result.mediator.fitted = false;
        c.result.last_fit_known = f.known;
        c.result.last_fit_status = f.status;
        const Report rep = c.report();
        EXPECT_EQ(rep.models[0].unavailable, f.reason);
        EXPECT_EQ(rep.models[1].unavailable, "not fitted, because the outcome model's fit failed");
        ASSERT_EQ(rep.notes.size(), 1u);
        EXPECT_EQ(rep.notes[0], std::string("outcome model: ") + f.reason);
        EXPECT_EQ(c.json()["models"]["outcome"]["reason"], f.reason);
    }
}

// A key column the data leave aliased is why no setting has effects: the
// library fails their evaluations, and each one says the column, never a
// numerical failure.
TEST(QxmedReport, AliasedKeyColumnIsTheReasonGiven) {
    struct Aliased {
        const char* outcome;
        const char* mediator;
        const char* reason;
    } cases[] = {
        {"101", "11", "the exposure a is aliased in the outcome model"},
        {"110", "11", "the mediator m is aliased in the outcome model"},
        {"111", "10", "the exposure a is aliased in the mediator model"},
        {"111", "11", "a numerical failure stopped its evaluation"},
    };
    for (const Aliased& a : cases) {
        SCOPED_TRACE(a.reason);
        Case c;
        c.result.outcome.aliasing = a.outcome;
        c.result.mediator.aliasing = a.mediator;
        SettingResult failed = evaluated_setting();
        failed.trapped = true;
        c.result.settings = {failed};
        const Report rep = c.report();
        EXPECT_EQ(rep.settings[0].unavailable, a.reason);
        const std::string text = report_as_text(rep);
        EXPECT_NE(text.find(std::string("  not estimable: ") + a.reason + "\n"), std::string::npos) << text;
    }
}

}  // namespace

namespace {

// A bootstrap that a model's problem skipped drew nothing: no seed, no
// workers, no "seed 0 on 0 workers".
TEST(QxmedReport, SkippedBootstrapHasNoSeedOrWorkers) {
    Case c;
    c.result.settings = {evaluated_setting()};
    c.result.bootstrap.requested = 200;
    c.result.reports = {{1, RUN_NOT_POSITIVE_DEFINITE, 0.0}, {0, RUN_BOOTSTRAP_SKIPPED, 0.0}};
    const std::string text = report_as_text(c.report());
    EXPECT_NE(text.find("Bootstrap: 200 replicates asked, none drawn: skipped because a model has a problem (see its "
                        "warning)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("seed"), std::string::npos) << text;
    const auto doc = c.json();
    EXPECT_EQ(doc["bootstrap"]["skipped"], true);
    EXPECT_TRUE(doc["bootstrap"]["seed"].is_null());
    EXPECT_TRUE(doc["bootstrap"]["workers"].is_null());
}

// "Effects are given without standard errors" is said of effects that were
// given: not when every setting failed.
TEST(QxmedReport, EffectsWithoutStandardErrorsAreSaidOnlyWhenGiven) {
    const std::string note = "effects are given without standard errors because of a model problem";
    for (const bool trapped : {false, true}) {
        Case c;
        SettingResult s = evaluated_setting();
        s.effects_se.clear();
        s.proportions_se.clear();
        s.trapped = trapped;
        c.result.settings = {s};
        c.result.reports = {{1, RUN_NOT_POSITIVE_DEFINITE, 0.0}, {0, RUN_EFFECTS_AFTER_PROBLEM, 0.0}};
        const Report rep = c.report();
        EXPECT_EQ(std::find(rep.notes.begin(), rep.notes.end(), note) != rep.notes.end(), !trapped) << trapped;
    }
}

}  // namespace

namespace {

// What the run found wrong with a fit (an optimiser's flag, a large
// gradient, a covariance that is not positive definite) is one plain warning
// of the model, with what follows for the effects, before any effect.
TEST(QxmedReport, FitProblemsAreOneWarningBeforeTheEffects) {
    Case c;
    c.result.settings = {evaluated_setting()};
    c.result.reports = {{1, RUN_GRADIENT_CHECK, 0.0123}, {1, RUN_OPTIMIZER_FLAG, 0.0}, {1, RUN_NOT_POSITIVE_DEFINITE, 0.0},
                        {2, RUN_GRADIENT_CHECK, 0.5}};
    const Report rep = c.report();
    const std::string outcome =
        "the optimiser flagged its solution, the gradient at the solution is large (0.0123) and the covariance "
        "matrix of the estimates is not positive definite: the estimates may not be the likelihood's maximum, and "
        "the effects computed from them may be wrong; no z or p, and the effects have no standard errors";
    const std::string mediator = "the gradient at the solution is large (0.5): the estimates may not be the "
                                 "likelihood's maximum, and the effects computed from them may be wrong";
    ASSERT_EQ(rep.models[0].warnings.size(), 1u);
    EXPECT_EQ(rep.models[0].warnings[0], outcome);
    ASSERT_EQ(rep.models[1].warnings.size(), 1u);
    EXPECT_EQ(rep.models[1].warnings[0], mediator);
    const std::string text = report_as_text(rep);
    const size_t warning = text.find("  warning: " + outcome + "\n");
    ASSERT_NE(warning, std::string::npos) << text;
    EXPECT_LT(warning, text.find("Effects (")) << text;
    EXPECT_EQ(c.json()["models"]["mediator"]["warnings"][0], mediator);
}

// When more than 5% of the replicates fail, a warning says how many, why,
// and that the bootstrap's numbers describe only the resamples that have
// estimates; it stands with the counters, before the settings' columns.
TEST(QxmedReport, ManyFailedReplicatesAreWarned) {
    const struct {
        int32_t succeeded, fit_failures, aliasing_failures, other_failures;
        const char* warning;  // null: none
    } cases[] = {
        {842, 158, 0, 0,
         "158 of 1000 replicates failed (158 fits that failed): the bootstrap's standard errors and limits describe "
         "only the 842 resamples whose estimates exist, which may differ from the data (a rare outcome, for one, "
         "fails more often in the resamples with fewest events)"},
        {900, 60, 30, 10,
         "100 of 1000 replicates failed (60 fits that failed, 30 with the exposure, mediator or interaction aliased, "
         "10 for other reasons): the bootstrap's standard errors and limits describe only the 900 resamples whose "
         "estimates exist, which may differ from the data (a rare outcome, for one, fails more often in the "
         "resamples with fewest events)"},
        {0, 1000, 0, 0, "1000 of 1000 replicates failed (1000 fits that failed): the bootstrap has no standard "
                        "errors or limits"},
        {950, 50, 0, 0, nullptr},
        {1000, 0, 0, 0, nullptr},
    };
    for (const auto& k : cases) {
        Case c;
        c.result.settings = {evaluated_setting()};
        BootstrapRun& b = c.result.bootstrap;
        b.requested = b.drawn = 1000;
        b.succeeded = k.succeeded;
        b.fit_failures = k.fit_failures;
        b.aliasing_failures = k.aliasing_failures;
        b.other_failures = k.other_failures;
        b.workers = 2;
        const Report rep = c.report();
        const auto doc = c.json();
        if (!k.warning) {
            EXPECT_TRUE(rep.bootstrap.warning.empty()) << k.succeeded;
            EXPECT_TRUE(doc["bootstrap"]["warnings"].empty()) << k.succeeded;
            continue;
        }
        EXPECT_EQ(rep.bootstrap.warning, k.warning);
        EXPECT_EQ(doc["bootstrap"]["warnings"], nlohmann::json::array({k.warning}));
        const std::string text = report_as_text(rep);
        const size_t warning = text.find(std::string("  warning: ") + k.warning + "\n");
        ASSERT_NE(warning, std::string::npos) << text;
        EXPECT_LT(text.find("Bootstrap: "), warning);
        EXPECT_LT(warning, text.find("Setting 1:")) << text;
    }
}

// A level that the rows used do not hold is warned of with its setting: the
// exposure levels and the mediator level against the columns' observed
// ranges, a binary mediator's level against 0 and 1, covariate values
// against theirs.
TEST(QxmedReport, LevelsOutsideTheDataAreWarned) {
    const auto range = [](double low, double high) {
        ColumnRange r;
        r.add(low);
        r.add(high);
        return r;
    };
    const struct {
        int32_t mediator_family;
        double a0, a1, m, c;
        std::vector<std::string> warnings;
    } cases[] = {
        {FAMILY_NORMAL, 0.0, 1.0, 0.0, 5.0, {}},
        {FAMILY_NORMAL, -1.0, 3.0, 0.0, 5.0,
         {"a0 = -1 lies outside the values of a in the rows used (0 to 2): the effects there are an extrapolation of "
          "the models",
          "a1 = 3 lies outside the values of a in the rows used (0 to 2): the effects there are an extrapolation of "
          "the models"}},
        {FAMILY_NORMAL, 0.0, 2.0, 3.0, 11.0,
         {"m = 3 lies outside the values of m in the rows used (-1 to 2): the effects there are an extrapolation of "
          "the models",
          "c = 11 lies outside the values of c in the rows used (1 to 10): the effects there are an extrapolation of "
          "the models"}},
        {FAMILY_BINOMIAL, 0.0, 1.0, 0.5, 1.0, {"m = 0.5 is neither 0 nor 1, the values of the binary mediator m"}},
        {FAMILY_BINOMIAL, 0.0, 1.0, 1.0, 10.0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& k = cases[i];
        Case c;
        c.input.covariates = {"c"};
        c.input.mediator.family = k.mediator_family;
        c.input.exposure_range = range(0.0, 2.0);
        c.input.mediator_range = k.mediator_family == FAMILY_BINOMIAL ? range(0.0, 1.0) : range(-1.0, 2.0);
        c.input.covariate_ranges = {range(1.0, 10.0)};
        c.input.settings[0] = Setting{k.a0, k.a1, k.m, {k.c}};
        c.result.settings = {evaluated_setting()};
        const Report rep = c.report();
        EXPECT_EQ(rep.settings[0].warnings, k.warnings) << i;
        EXPECT_EQ(c.json()["settings"][0]["warnings"], nlohmann::json(k.warnings)) << i;
        std::string block = "(additive scale)\n";
        for (const std::string& w : k.warnings) block += "  warning: " + w + "\n";
        const std::string text = report_as_text(rep);
        EXPECT_NE(text.find(block + "\n"), std::string::npos) << text;
    }
}

}  // namespace
