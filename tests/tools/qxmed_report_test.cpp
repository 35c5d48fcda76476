// What qxmed prints for a model or a setting that the library could not
// give numbers for: no standard errors without a covariance matrix, no z or
// p with one that is not positive definite, and nothing for a failed
// setting. Built from results written here, as the library would hand them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

bool is_survival(int32_t family) {
    return family == FAMILY_PROPORTIONAL_HAZARDS || family == FAMILY_WEIBULL || family == FAMILY_EXPONENTIAL ||
           family == FAMILY_CENSORED_NORMAL || family == FAMILY_CENSORED_LOGISTIC || family == FAMILY_GENERALIZED_GAMMA;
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
// in JSON: on the ratio scale excess relative risks on the scale of the
// ratio the outcome's link makes of e to a difference of its linear
// predictor (a difference of two counterfactual quantities over the baseline
// one), with what a ratio above 1 means where the name does not say it; on
// the additive scale the quantity whose differences the formulas give, and
// with a link other than the identity how they take the mediator.
TEST(QxmedReport, EffectsAreNamedByWhatTheyAre) {
    const auto excess = [](const char* several, const char* one, const char* ratio) {
        return std::string("the rows but the total ratio are excess relative risks, each the difference of two "
                           "counterfactual ") +
               several + " divided by the baseline " + one + " (at a0, with the mediator as at a0): CDE, PIE, " +
               "INTmed and INTref add up to the total " + ratio + " - 1; the PNDE and the total equal their " + ratio +
               "s - 1, the other rows do not";
    };
    const std::string log_link =
        "the formulas take the linear predictor at the mediator's counterfactual mean, as they do for the identity "
        "link: the CDE is the logarithm of a ratio of means at m, the other effects are not in general logarithms "
        "of ratios of counterfactual means";
    const std::string reciprocal_link =
        "the formulas take the linear predictor at the mediator's counterfactual mean, as they do for the identity "
        "link: the CDE is a difference in 1/mean at m, the other effects are not in general differences in 1/mean "
        "of counterfactual means";
    const struct {
        int32_t family;
        int32_t link;
        const char* effects_title;
        const char* ratios_title;  // null: additive
        const char* direction;     // null: none
        std::string definition;    // empty: none
    } cases[] = {
        {FAMILY_BINOMIAL, LINK_DEFAULT,
         "Effects (excess relative risks on the odds ratio scale; the total also as an odds ratio)", "Odds ratios",
         nullptr, excess("odds", "odds", "odds ratio")},
        {FAMILY_BINOMIAL, LINK_LOG,
         "Effects (excess relative risks on the risk ratio scale; the total also as a risk ratio)", "Risk ratios",
         nullptr, excess("risks", "risk", "risk ratio")},
        {FAMILY_POISSON, LINK_DEFAULT,
         "Effects (excess relative risks on the rate ratio scale; the total also as a rate ratio)", "Rate ratios",
         nullptr, excess("rates", "rate", "rate ratio")},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG,
         "Effects (excess relative risks on the rate ratio scale; the total also as a rate ratio)", "Rate ratios",
         nullptr, excess("rates", "rate", "rate ratio")},
        {FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT,
         "Effects (excess relative risks on the hazard ratio scale; the total also as a hazard ratio)",
         "Hazard ratios", "a hazard ratio above 1 means a higher hazard at a1 than at a0: a shorter time to the event",
         excess("hazards", "hazard", "hazard ratio")},
        {FAMILY_WEIBULL, LINK_DEFAULT,
         "Effects (excess relative risks on the time ratio scale; the total also as a time ratio)", "Time ratios",
         "a time ratio above 1 means a longer time to the event (longer survival) at a1 than at a0",
         excess("mean times", "mean time", "time ratio")},
        {FAMILY_EXPONENTIAL, LINK_DEFAULT,
         "Effects (excess relative risks on the time ratio scale; the total also as a time ratio)", "Time ratios",
         "a time ratio above 1 means a longer time to the event (longer survival) at a1 than at a0",
         excess("mean times", "mean time", "time ratio")},
        {FAMILY_NORMAL, LINK_DEFAULT, "Effects (differences in the mean)", nullptr, nullptr, ""},
        {FAMILY_GAMMA, LINK_LOG, "Effects (differences in log(mean), the log link's scale)", nullptr, nullptr,
         log_link},
        {FAMILY_GAMMA, LINK_DEFAULT, "Effects (differences in 1/mean, the reciprocal link's scale)", nullptr, nullptr,
         reciprocal_link},
        {FAMILY_CENSORED_NORMAL, LINK_DEFAULT,
         "Effects (differences in the time as the time column holds it (in log time when it holds log times))",
         nullptr, nullptr, ""},
        {FAMILY_CENSORED_LOGISTIC, LINK_DEFAULT,
         "Effects (differences in the time as the time column holds it (in log time when it holds log times))",
         nullptr, nullptr, ""},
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
        // The definition stands under the effects table and in JSON.
        if (k.definition.empty()) {
            EXPECT_TRUE(doc["measure"]["definition"].is_null());
        } else {
            EXPECT_EQ(doc["measure"]["definition"], k.definition);
            ASSERT_FALSE(tables[0].footnotes.empty());
            EXPECT_EQ(tables[0].footnotes[0], k.definition);
        }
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

// The natural-effect formulas of a logistic and of a proportional-hazards
// outcome hold for a rare outcome: above 10% of events every setting says,
// before its effects, that all but the CDE ratio rest on that approximation
// (text, JSON and the notes). Other outcomes' formulas need no rare outcome.
// With a frequency column the share is of the rows each counted with its
// frequency, and the line says so.
TEST(QxmedReport, RareOutcomeApproximationIsWarnedBeforeTheEffects) {
    const auto warning = [](const char* share, const char* ratio, bool frequencies = false) {
        return std::string("the outcome is not rare: ") + share + "% of the rows used" +
               (frequencies ? ", each counted with its frequency," : "") +
               " are events, and the formulas of the natural effects hold for a rare outcome: every effect and "
               "proportion but the CDE " + ratio + " rests on that approximation and may be off";
    };
    const struct {
        int32_t family;
        int32_t link;
        double events;  // of 100 rows, or of a frequency total of 100
        std::string warning;  // empty: none
        bool frequencies = false;  // a frequency column
    } cases[] = {
        {FAMILY_BINOMIAL, LINK_DEFAULT, 5.0, ""},
        {FAMILY_BINOMIAL, LINK_DEFAULT, 10.0, ""},
        {FAMILY_BINOMIAL, LINK_DEFAULT, 42.0, warning("42.0", "odds ratio")},
        {FAMILY_BINOMIAL, LINK_LOGIT, 20.0, warning("20.0", "odds ratio")},
        {FAMILY_BINOMIAL, LINK_DEFAULT, 31.2, warning("31.2", "odds ratio", true), true},
        {FAMILY_BINOMIAL, LINK_DEFAULT, 8.0, "", true},
        {FAMILY_BINOMIAL, LINK_LOG, 42.0, ""},  // risk ratios need no rare outcome
        {FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 72.0, warning("72.0", "hazard ratio")},
        {FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 80.0, warning("80.0", "hazard ratio", true), true},
        {FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 8.0, ""},
        {FAMILY_WEIBULL, LINK_DEFAULT, 72.0, ""},
        {FAMILY_POISSON, LINK_DEFAULT, 42.0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.warning);
        Case c;
        c.input.outcome.family = k.family;
        c.input.outcome.link = k.link;
        c.input.frequency_source = k.frequencies ? 6 : -1;
        c.input.total_frequency = 100.0;
        c.input.survival = is_survival(k.family);
        (c.input.survival ? c.input.survival_events : c.input.outcome_sum) = k.events;
        if (c.input.survival) c.input.outcome_sum = 250.0;  // the times, not the events
        c.result.settings = {ratio_setting()};
        const Report rep = c.report();
        const auto& warnings = rep.settings[0].warnings;
        const bool said = !k.warning.empty();
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), k.warning), said ? 1 : 0);
        EXPECT_EQ(warnings.size(), said ? 1u : 0u);
        EXPECT_EQ(std::count(rep.notes.begin(), rep.notes.end(), k.warning), said ? 1 : 0);
        for (const StatTable& t : rep.settings[0].tables)
            for (const std::string& f : t.footnotes) EXPECT_EQ(f.find("rare"), std::string::npos) << f;
        if (!said) continue;
        EXPECT_EQ(c.json()["settings"][0]["warnings"], nlohmann::json::array({k.warning}));
        const std::string text = report_as_text(rep);
        const size_t at = text.find("  warning: " + k.warning + "\n");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_LT(text.find("Setting 1:"), at);
        EXPECT_LT(at, text.find("Effects (")) << text;
    }
}

// A mediator model whose formulas the effects do not use is said under
// every setting before its effects, in words of what follows, and the
// setting is marked in JSON; a failed setting has no effects to warn of. The
// formulas are a binary mediator's on the logit link for a binomial model, a
// normal one's on the identity link for every other family. Those take the
// mediator's counterfactual mean alone on the additive scale, which the
// identity link gives for any family, and its variance too on the ratio
// scale, which only the normal model has.
TEST(QxmedReport, FormulasThatDoNotFollowTheMediatorModelAreWarnedBeforeTheEffects) {
    const auto warning = [](const char* formulas, const char* model) {
        return std::string("these effects use the formulas of ") + formulas + ", but the mediator model is " + model +
               ": they are not the effects of the fitted models and can be far off, even in sign";
    };
    const char* normal = "a normal mediator with the identity link";
    const char* binary = "a binary mediator with the logit link";
    constexpr bool ADDITIVE = false, RATIO = true;
    const struct {
        int32_t family;
        int32_t link;
        bool ratio;           // the outcome's scale: a normal outcome's or a Poisson one's
        std::string warning;  // empty: the formulas are the model's
    } cases[] = {
        {FAMILY_NORMAL, LINK_DEFAULT, ADDITIVE, ""},
        {FAMILY_NORMAL, LINK_IDENTITY, ADDITIVE, ""},
        {FAMILY_BINOMIAL, LINK_DEFAULT, ADDITIVE, ""},
        {FAMILY_GAMMA, LINK_DEFAULT, ADDITIVE, warning(normal, "gamma with the reciprocal link")},
        {FAMILY_GAMMA, LINK_IDENTITY, ADDITIVE, ""},
        {FAMILY_POISSON, LINK_DEFAULT, ADDITIVE, warning(normal, "poisson with the log link")},
        {FAMILY_POISSON, LINK_IDENTITY, ADDITIVE, ""},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_DEFAULT, ADDITIVE, warning(normal, "negbin with the log link")},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_IDENTITY, ADDITIVE, ""},
        {FAMILY_INVERSE_GAUSSIAN, LINK_DEFAULT, ADDITIVE, warning(normal, "igaussian with the inverse-square link")},
        {FAMILY_INVERSE_GAUSSIAN, LINK_IDENTITY, ADDITIVE, ""},
        {FAMILY_GAMMA, LINK_LOG, ADDITIVE, warning(normal, "gamma with the log link")},
        {FAMILY_NORMAL, LINK_LOG, ADDITIVE, warning(normal, "normal with the log link")},
        {FAMILY_BINOMIAL, LINK_PROBIT, ADDITIVE, warning(binary, "binomial with the probit link")},
        {FAMILY_BINOMIAL, LINK_CLOGLOG, ADDITIVE, warning(binary, "binomial with the cloglog link")},
        {FAMILY_BINOMIAL, LINK_IDENTITY, ADDITIVE, warning(binary, "binomial with the identity link")},
        {FAMILY_NORMAL, LINK_DEFAULT, RATIO, ""},
        {FAMILY_NORMAL, LINK_IDENTITY, RATIO, ""},
        {FAMILY_BINOMIAL, LINK_DEFAULT, RATIO, ""},
        {FAMILY_GAMMA, LINK_IDENTITY, RATIO, warning(normal, "gamma with the identity link")},
        {FAMILY_POISSON, LINK_IDENTITY, RATIO, warning(normal, "poisson with the identity link")},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_IDENTITY, RATIO, warning(normal, "negbin with the identity link")},
        {FAMILY_INVERSE_GAUSSIAN, LINK_IDENTITY, RATIO, warning(normal, "igaussian with the identity link")},
        {FAMILY_POISSON, LINK_DEFAULT, RATIO, warning(normal, "poisson with the log link")},
        {FAMILY_NORMAL, LINK_LOG, RATIO, warning(normal, "normal with the log link")},
        {FAMILY_BINOMIAL, LINK_PROBIT, RATIO, warning(binary, "binomial with the probit link")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.warning);
        SCOPED_TRACE(::testing::Message() << "family " << k.family << ", link " << k.link
                                          << (k.ratio ? ", ratio scale" : ", additive scale"));
        Case c;
        c.input.mediator.family = k.family;
        c.input.mediator.link = k.link;
        c.input.outcome.family = k.ratio ? FAMILY_POISSON : FAMILY_NORMAL;
        SettingResult failed = k.ratio ? ratio_setting() : evaluated_setting();
        failed.trapped = true;
        c.result.settings = {k.ratio ? ratio_setting() : evaluated_setting(), failed};
        c.input.settings.resize(2);
        const Report rep = c.report();
        const bool said = !k.warning.empty();
        EXPECT_EQ(rep.settings[0].warnings, said ? std::vector<std::string>{k.warning} : std::vector<std::string>{});
        EXPECT_TRUE(rep.settings[1].warnings.empty());
        const auto doc = c.json();
        for (int i : {0, 1}) EXPECT_EQ(doc["settings"][i]["formulas_follow_mediator_model"], !said) << i;
        if (!said) continue;
        EXPECT_EQ(doc["settings"][0]["warnings"], nlohmann::json::array({k.warning}));
        const std::string text = report_as_text(rep);
        const size_t at = text.find(std::string(k.ratio ? "(ratio scale)" : "(additive scale)") + "\n  warning: " +
                                    k.warning + "\n");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_LT(at, text.find("Effects (")) << text;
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

// An optimiser that stopped short of a maximum may have met a likelihood
// without one; the cause the line gives, a column that separates a binary
// response's 1s from its 0s, is said of a binary response alone: the failed
// model's family decides, the outcome's or the mediator's. Before, a
// Weibull, exponential or generalized gamma outcome whose fit stopped so
// was told of a binary response.
TEST(QxmedReport, AFailedFitGivesOnlyCausesItsModelCanHave) {
    const std::string stopped = "the fit failed: the optimiser stopped short of a maximum, where no step raised "
                                "the likelihood further; the likelihood may have none";
    const std::string separation = stopped + " (with a binary response, a column that separates its 1s from its "
                                             "0s lets the estimates grow without bound)";
    const struct {
        const char* name;
        int32_t outcome, mediator, stage;
        std::string reason;
    } cases[] = {
        {"binomial outcome", FAMILY_BINOMIAL, FAMILY_NORMAL, 1, separation},
        {"weibull outcome", FAMILY_WEIBULL, FAMILY_NORMAL, 1, stopped},
        {"exponential outcome", FAMILY_EXPONENTIAL, FAMILY_NORMAL, 1, stopped},
        {"generalized gamma outcome", FAMILY_GENERALIZED_GAMMA, FAMILY_NORMAL, 1, stopped},
        {"cox outcome", FAMILY_PROPORTIONAL_HAZARDS, FAMILY_NORMAL, 1, stopped},
        {"poisson outcome", FAMILY_POISSON, FAMILY_NORMAL, 1, stopped},
        {"binomial mediator beside a weibull outcome", FAMILY_WEIBULL, FAMILY_BINOMIAL, 2, separation},
        {"normal mediator beside a binomial outcome", FAMILY_BINOMIAL, FAMILY_NORMAL, 2, stopped},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        Case c;
        c.input.outcome.family = f.outcome;
        c.input.outcome.location_scale = is_survival(f.outcome) && f.outcome != FAMILY_PROPORTIONAL_HAZARDS;
        c.input.outcome.proportional_hazards = f.outcome == FAMILY_PROPORTIONAL_HAZARDS;
        c.input.mediator.family = f.mediator;
        c.result.reports.push_back({f.stage, RUN_FIT_FAILED, 0.0});
        if (f.stage == 1) c.result.mediator.fitted = false;
        c.result.last_fit_known = true;
        c.result.last_fit_status = QXH_OPT_NO_PROGRESS;
        const Report rep = c.report();
        const size_t failed = static_cast<size_t>(f.stage - 1);
        EXPECT_EQ(rep.models[failed].unavailable, f.reason);
        ASSERT_EQ(rep.notes.size(), 1u);
        EXPECT_EQ(rep.notes[0], std::string(f.stage == 1 ? "outcome model: " : "mediator model: ") + f.reason);
        EXPECT_EQ(c.json()["models"][f.stage == 1 ? "outcome" : "mediator"]["reason"], f.reason);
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
    EXPECT_EQ(doc["bootstrap"]["reason"], "a model has a problem (see its warning)");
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
        // Replicates with covariate columns alone newly aliased: rejected
        // (those the other counters leave) or refitted.
        int32_t covariates_only = 0;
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
        {646, 0, 0, 0,
         "354 of 1000 replicates failed (354 with covariate columns alone newly aliased): the bootstrap's standard "
         "errors and limits describe only the 646 resamples whose estimates exist, which may differ from the data (a "
         "rare outcome, for one, fails more often in the resamples with fewest events)",
         354},
        {900, 40, 20, 10,
         "100 of 1000 replicates failed (40 fits that failed, 20 with the exposure, mediator or interaction aliased, "
         "30 with covariate columns alone newly aliased, 10 for other reasons): the bootstrap's standard errors and "
         "limits describe only the 900 resamples whose estimates exist, which may differ from the data (a rare "
         "outcome, for one, fails more often in the resamples with fewest events)",
         35},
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
        b.covariates_only = k.covariates_only;
        b.workers = 2;
        const Report rep = c.report();
        const auto doc = c.json();
        if (!k.warning) {
            EXPECT_TRUE(rep.bootstrap.warnings.empty()) << k.succeeded;
            EXPECT_TRUE(doc["bootstrap"]["warnings"].empty()) << k.succeeded;
            continue;
        }
        EXPECT_EQ(rep.bootstrap.warnings, std::vector<std::string>{k.warning});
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

namespace {

// The total excess is the total ratio less 1 and follows the ratio's rule:
// its z and p are the ratio's, tested on the log scale, and its limits of
// every kind (delta-method, bootstrap normal, percentile, bias-corrected)
// are the ratio's less 1; "log_scale" says so in JSON.
TEST(QxmedReport, TotalExcessFollowsTheTotalRatio) {
    Case c;
    c.input.outcome.family = FAMILY_BINOMIAL;
    SettingResult s = ratio_setting();
    s.effects[9] = 4.0;  // the total ratio
    s.effects[10] = 3.0;
    s.effects_se[9] = s.effects_se[10] = 2.5;
    s.excess[9] = 4.0;
    s.excess_se[9] = 2.5;
    s.boot_excess.std_error.assign(10, 0.5);
    for (int k = 0; k < 6; ++k) s.boot_excess.limits[k].assign(10, 1.0 + k);
    s.boot_excess.limits[2][9] = 2.0;  // the ratio's own normal limits
    s.boot_excess.limits[3][9] = 8.0;
    s.boot_excess.extremes.assign(10, 0);
    s.boot_excess.extremes[9] = BOOT_EXTREME_BC_UPPER;
    c.result.settings = {s};
    c.options.want_normal = c.options.want_percentile = c.options.want_bc = true;
    c.result.bootstrap.requested = c.result.bootstrap.drawn = c.result.bootstrap.succeeded = 200;
    const Report rep = c.report();
    const auto& rows = rep.settings[0].tables[0].rows;
    ASSERT_EQ(rows.size(), 11u);
    const StatRow &ratio = rows[9], &total = rows[10];
    const double q = 1.959963984540054, log_se = 2.5 / 4.0;
    EXPECT_TRUE(total.log_scale);
    EXPECT_NEAR(ratio.z, std::log(4.0) / log_se, 1e-14);
    EXPECT_EQ(total.z, ratio.z);
    EXPECT_EQ(total.p, ratio.p);
    EXPECT_NEAR(total.lower, std::exp(std::log(4.0) - q * log_se) - 1.0, 1e-12);
    EXPECT_NEAR(total.upper, std::exp(std::log(4.0) + q * log_se) - 1.0, 1e-12);
    EXPECT_GT(total.lower, -1.0);
    EXPECT_EQ(total.boot_se, 0.5);
    EXPECT_EQ(total.boot_limits[2], 1.0);
    EXPECT_EQ(total.boot_limits[3], 7.0);
    for (int k : {0, 1, 4, 5}) EXPECT_EQ(total.boot_limits[k], ratio.boot_limits[k] - 1.0) << k;
    EXPECT_EQ(total.boot_extremes, BOOT_EXTREME_BC_UPPER);
    const auto doc = c.json();
    const auto& row = doc["settings"][0]["effects"][10];
    EXPECT_EQ(row["name"], "total");
    EXPECT_EQ(row["log_scale"], true);
    EXPECT_EQ(row["bootstrap"]["log_scale"], true);
    EXPECT_EQ(row["bootstrap"]["normal"], nlohmann::json::array({1.0, 7.0}));
    const std::string text = report_as_text(rep);
    EXPECT_NE(text.find("  (the PNDE and the total are computed as their odds ratios r - 1 (the PNDE's odds ratio is\n"
                        "   in the table of odds ratios): each has the standard error of r (by the delta method that\n"
                        "   of r - 1), the z and p of r (a test of r = 1 on the log scale) and the limits of r less\n"
                        "   1, delta-method and bootstrap)\n"),
              std::string::npos)
        << text;
}

// Columns of dots say why under their table: proportions of a total of 0,
// and bootstrap limits of a kind that too few replicates succeeded for.
TEST(QxmedReport, ColumnsWithoutNumbersSayWhyUnderTheirTable) {
    Case c;
    SettingResult zero = evaluated_setting();
    zero.effects[10] = 0.0;
    zero.proportions.assign(9, MISSING);
    zero.proportions_se.assign(9, MISSING);
    SettingResult some = evaluated_setting();
    for (SettingResult* s : {&zero, &some}) {
        s->boot_effects.std_error.assign(11, 0.1);
        for (int k = 0; k < 6; ++k) s->boot_effects.limits[k].assign(11, k == 2 || k == 3 ? 0.2 : MISSING);
        s->boot_proportions = s->boot_effects;
    }
    c.input.settings.resize(2);
    c.result.settings = {zero, some};
    c.options.want_normal = c.options.want_percentile = c.options.want_bc = true;
    BootstrapRun& b = c.result.bootstrap;
    b.requested = b.drawn = b.succeeded = 50;
    b.messages = {{BOOT_MSG_NO_BIAS_CORRECTED, 100, 50}, {BOOT_MSG_NO_PERCENTILE, 100, 50}, {BOOT_MSG_COMPLETE, 50, 0}};
    const Report rep = c.report();
    const std::string bc = "bootstrap: no bias-corrected limits, because 50 replicates succeeded and 100 are needed";
    const std::string pct = "bootstrap: no percentile limits, because 50 replicates succeeded and 100 are needed";
    const std::string zero_total = "no proportions: the total effect is 0, and a share of 0 is not defined";
    for (size_t i = 0; i < 2; ++i) {
        const auto& tables = rep.settings[i].tables;
        ASSERT_EQ(tables.size(), 2u);
        EXPECT_EQ(tables[0].footnotes, (std::vector<std::string>{bc, pct})) << i;
        std::vector<std::string> proportions = {bc, pct};
        if (i == 0) proportions.insert(proportions.begin(), zero_total);
        EXPECT_EQ(tables[1].footnotes, proportions) << i;
    }
    const std::string text = report_as_text(rep);
    const size_t proportions = text.find("Proportions of the total effect");
    const size_t why = text.find("  (" + zero_total + ")\n", proportions);
    ASSERT_NE(why, std::string::npos) << text;
    EXPECT_LT(why, text.find("Setting 2:")) << text;
    EXPECT_NE(text.find("  (" + pct + ")\n", proportions), std::string::npos) << text;
}

namespace {

// A ratio-scale setting whose bootstrap gave every kind of limits.
SettingResult bootstrapped_ratio_setting() {
    SettingResult s = ratio_setting();
    for (BootSet* b : {&s.boot_proportions, &s.boot_excess, &s.boot_ratios}) {
        const size_t n = b == &s.boot_ratios ? 4 : b == &s.boot_excess ? 10 : 9;
        b->std_error.assign(n, 0.1);
        for (int k = 0; k < 6; ++k) b->limits[k].assign(n, k % 2 == 0 ? 0.9 : 1.6);
        b->extremes.assign(n, 0);
    }
    return s;
}

// A binomial outcome whose bootstrap of 200 replicates was asked for every
// kind of limits.
Case bootstrapped_ratio_case() {
    Case c;
    c.input.outcome.family = FAMILY_BINOMIAL;
    c.options.want_normal = c.options.want_percentile = c.options.want_bc = true;
    c.result.bootstrap.requested = c.result.bootstrap.drawn = c.result.bootstrap.succeeded = 200;
    return c;
}

// The footnotes of a model's table or of the first setting's table of a key.
std::vector<std::string> footnotes_of(const Report& rep, const std::string& key) {
    for (const ModelReport& m : rep.models)
        if (m.key == key) return m.table.footnotes;
    for (const StatTable& t : rep.settings.at(0).tables)
        if (t.key == key) return t.footnotes;
    return {};
}

}  // namespace

// Every kind of cell without a number has its line under its table, naming
// the rows: a scale is not tested, a standard error the covariance matrix
// gives none, a covariance that is not positive definite or none at all, a
// delta-method variance below 0 (of an effect) or not above 0 (of a share),
// a standard error of 0, a ratio below the double range (and the total
// excess, which follows the total ratio), a z or a limit beyond it, effects
// given without standard errors, and bootstrap columns that a replicate left
// without a value, bias-corrected limits the replicates all on one side of
// the estimate leave undefined, a normal upper limit beyond the range and
// limits about an estimate that has none. A setting with every number has
// no such line.
TEST(QxmedReport, EveryCellWithoutANumberSaysWhyUnderItsTable) {
    const struct {
        const char* name;
        void (*make)(Case& c, SettingResult& s);
        const char* table;
        std::vector<std::string> lines;
    } cases[] = {
        {"a scale", [](Case&, SettingResult&) {}, "mediator",
         {"no z or p for the scale: positive by its nature, a scale is not tested against 0"}},
        {"a standard error the covariance gives none",
         [](Case& c, SettingResult&) { c.result.outcome.std_errors[1] = MISSING; }, "outcome",
         {"no standard error, test or limits for a: the covariance matrix gives its variance as below 0 or none"}},
        {"a covariance that is not positive definite",
         [](Case& c, SettingResult&) { c.result.reports.push_back({1, RUN_NOT_POSITIVE_DEFINITE, 0.0}); }, "outcome",
         {"no z or p: the covariance matrix of the estimates is not positive definite (see the warning above)"}},
        {"no covariance", [](Case& c, SettingResult&) { c.result.reports.push_back({2, RUN_COVARIANCE_FAILED, 0.0}); },
         "mediator",
         {"no standard errors, tests or limits: the fit has no covariance matrix of its estimates (see the warning "
          "above)"}},
        {"an effect's variance below 0", [](Case&, SettingResult& s) { s.effects_se[2] = MISSING; }, "effects",
         {"no standard error, test or limits for INTmed: the delta-method variance came out below 0, which only "
          "rounding does (the value hardly moves with the estimates)"}},
        {"a share's variance not above 0", [](Case&, SettingResult& s) { s.proportions_se[3] = MISSING; },
         "proportions",
         {"no standard error, test or limits for INTref: the delta-method variance of the share is not above 0 (the "
          "share does not move with the estimates, but for rounding)"}},
        {"a standard error of 0", [](Case&, SettingResult& s) { s.effects_se[1] = s.ratios_se[2] = 0.0; }, "ratios",
         {"no z or p for TNIE: the standard error is 0"}},
        {"a ratio below the double range", [](Case&, SettingResult& s) { s.effects[9] = s.ratios[3] = MISSING; },
         "effects",
         {"no value, standard error, test or limits for total (ratio): a ratio below the smallest normal double "
          "(about 2.2e-308) cannot be represented",
          "no value, standard error, test or limits for total: it is its ratio less 1, and the ratio has no value"}},
        {"a ratio limit beyond the range",
         [](Case&, SettingResult& s) {
             s.ratios[0] = 1e300;
             s.ratios_se[0] = 1e303;
         },
         "ratios", {"no upper limit for CDE: it lies beyond the range of double precision"}},
        {"a z beyond the range",
         [](Case&, SettingResult& s) {
             s.effects[0] = 1e300;
             s.effects_se[0] = 1e-300;
         },
         "effects",
         {"no z or p for CDE: the estimate over its standard error lies beyond the range of double precision"}},
        {"effects without standard errors",
         [](Case& c, SettingResult& s) {
             c.result.reports = {{1, RUN_NOT_POSITIVE_DEFINITE, 0.0}, {0, RUN_EFFECTS_AFTER_PROBLEM, 0.0}};
             s.effects_se.clear();
             s.proportions_se.clear();
             s.excess_se.clear();
             s.ratios_se.clear();
         },
         "proportions",
         {"no standard errors, tests or limits: the effects are given without standard errors because of a model "
          "problem (see the model's warning)"}},
        {"bootstrap columns without numbers",
         [](Case&, SettingResult& s) {
             s.boot_ratios.std_error[1] = MISSING;
             s.boot_ratios.limits[4][2] = s.boot_ratios.limits[5][2] = MISSING;
             s.boot_ratios.limits[3][0] = MISSING;
         },
         "ratios",
         {"no normal upper limit for CDE: it lies beyond the range of double precision",
          "no bootstrap standard error or limits for PNDE: a replicate gave it no value, or the replicates' values "
          "do not vary (their variance is below 1e-32 of their mean square)",
          "no bias-corrected limits for TNIE: every replicate's value lies on one side of the estimate, where the "
          "bias correction is not defined"}},
        {"bootstrap limits about an estimate without a value",
         [](Case&, SettingResult& s) {
             s.ratios[3] = MISSING;
             for (int k : {2, 3, 4, 5}) s.boot_ratios.limits[k][3] = MISSING;
         },
         "ratios",
         {"no value, standard error, test or limits for total: a ratio below the smallest normal double (about "
          "2.2e-308) cannot be represented",
          "no normal or bias-corrected bootstrap limits for total: they are taken about the estimate, which has no "
          "value"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c = bootstrapped_ratio_case();
        SettingResult s = bootstrapped_ratio_setting();
        k.make(c, s);
        c.result.settings = {s};
        const std::vector<std::string> said = footnotes_of(c.report(), k.table);
        for (const std::string& line : k.lines)
            EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line << "\n" << testing::PrintToString(said);
    }
    // Every number there: no such line.
    Case c;
    c.input.outcome.family = FAMILY_BINOMIAL;
    c.options.want_normal = c.options.want_percentile = c.options.want_bc = true;
    c.result.settings = {bootstrapped_ratio_setting()};
    const Report rep = c.report();
    for (const StatTable& t : rep.settings[0].tables)
        for (const std::string& line : t.footnotes) EXPECT_NE(line.rfind("no ", 0), 0u) << t.key << ": " << line;
}

namespace {

// Whether two cells hold the same number, or both none.
bool same_cell(double a, double b) { return std::isfinite(a) ? a == b : !std::isfinite(b); }

// The cells of a row that is its ratio less 1, against the ratio's row.
void expect_ratio_less_one(const StatRow& excess, const StatRow& ratio, const std::string& where) {
    EXPECT_TRUE(excess.log_scale) << where;
    EXPECT_EQ(excess.estimate, ratio.estimate - 1.0) << where;
    EXPECT_EQ(excess.std_error, ratio.std_error) << where;
    EXPECT_TRUE(same_cell(excess.z, ratio.z)) << where << ": " << excess.z << " vs " << ratio.z;
    EXPECT_TRUE(same_cell(excess.p, ratio.p)) << where;
    EXPECT_TRUE(same_cell(excess.lower, ratio.lower - 1.0)) << where << ": " << excess.lower;
    EXPECT_TRUE(same_cell(excess.upper, ratio.upper - 1.0)) << where << ": " << excess.upper;
    EXPECT_EQ(excess.boot_se, ratio.boot_se) << where;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(excess.boot_limits[k], ratio.boot_limits[k] - 1.0) << where << " " << k;
    EXPECT_EQ(excess.boot_extremes, ratio.boot_extremes) << where;
}

}  // namespace

// The PNDE and the total excess are their ratios less 1, computed from the
// ratios' rows whatever the library's sums of components make of them (sums
// that cancel near 1e39, a standard error of 0 beside the ratio's test, the
// rounding of an ordinary setting): the ratio less 1 with the ratio's
// standard error, z and p, and its limits and bootstrap columns less 1. No
// row shows a standard error of 0 beside a z or p, and the JSON's excess set
// repeats the effects' rows, number for number.
TEST(QxmedReport, RatiosLessOneAreComputedFromTheirRatios) {
    const struct {
        const char* name;
        // The library's PNDE and total excess, their standard errors, and the
        // excess set's standard error of the PNDE.
        double pnde, pnde_se, total, total_se, excess_pnde_se;
        double pnde_ratio, pnde_ratio_se, total_ratio, total_ratio_se;
    } cases[] = {
        // An exponential outcome far outside its exposure's values
        // (survival::veteran at a0 = 100).
        {"components that cancel", 0.0, 6.26126e-24, -4840.38, 0.0, 6.26126e-24, 2.88435e-25, 1.44794e-23,
         2.74029e-25, 1.3762e-23},
        // A quasi-separated logistic outcome (mtcars).
        {"a standard error of 0", -1.0, 0.0, -1.0, 0.0, MISSING, 5.61534e-49, 2.78051e-46, 3.47625e-48,
         1.72132e-45},
        {"rounding", 0.904905, 0.157791, 2.12488, 0.289932, 0.157791, 1.90491, 0.157791, 3.12488, 0.289932},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c = bootstrapped_ratio_case();
        SettingResult s = bootstrapped_ratio_setting();
        s.effects[5] = s.excess[5] = k.pnde;
        s.effects_se[5] = k.pnde_se;
        s.excess_se[5] = k.excess_pnde_se;
        s.effects[9] = s.excess[9] = s.ratios[3] = k.total_ratio;
        s.effects_se[9] = s.excess_se[9] = s.ratios_se[3] = k.total_ratio_se;
        s.effects[10] = k.total;
        s.effects_se[10] = k.total_se;
        s.ratios[1] = k.pnde_ratio;
        s.ratios_se[1] = k.pnde_ratio_se;
        // The PNDE ratio's bootstrap, apart from the excess set's PNDE.
        s.boot_ratios.std_error[1] = 0.3;
        for (int j = 0; j < 6; ++j) s.boot_ratios.limits[j][1] = 0.5 + j;
        s.boot_ratios.extremes[1] = BOOT_EXTREME_PERCENTILE_LOWER;
        c.result.settings = {s};
        const Report rep = c.report();
        const auto& tables = rep.settings[0].tables;
        ASSERT_EQ(tables.size(), 4u);
        const auto& effects = tables[0].rows;
        ASSERT_EQ(effects.size(), 11u);
        ASSERT_EQ(tables[3].rows.size(), 4u);
        expect_ratio_less_one(effects[5], tables[3].rows[1], "PNDE");
        expect_ratio_less_one(effects[10], effects[9], "total");
        EXPECT_EQ(effects[5].boot_se, 0.3);
        for (const StatTable& t : tables)
            for (const StatRow& r : t.rows)
                if (r.std_error == 0.0) {
                    EXPECT_TRUE(std::isnan(r.z) && std::isnan(r.p)) << t.key << " " << r.name;
                }
        const auto doc = c.json();
        const auto& json_effects = doc["settings"][0]["effects"];
        const auto& json_excess = doc["settings"][0]["excess"];
        ASSERT_EQ(json_excess.size(), 10u);
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(json_excess[i], json_effects[i]) << i;
    }
}

// The lines under a table name only what is missing, and a ratio's lower
// limit below the smallest normal double, printed as 0 (-1 on the row of
// the ratio less 1), is said to lie there: in the delta-method limits and
// the bootstrap's normal ones. A row that follows its ratio says what it
// lacks as the ratio does: a standard error of 0, a limit beyond the
// doubles, or the ratio's lack.
TEST(QxmedReport, LinesUnderRatiosNameOnlyWhatIsMissing) {
    const std::string below = ": the limit lies below the smallest normal double (about 2.2e-308)";
    const std::string follows_below =
        ": the limit is its ratio's less 1, and the ratio's lies below the smallest normal double (about 2.2e-308)";
    const struct {
        const char* name;
        void (*make)(SettingResult& s);
        const char* table;
        std::vector<std::string> lines;  // said, in this order among the table's lines
    } cases[] = {
        {"limits beyond both ends (mtcars)",
         [](SettingResult& s) {
             s.ratios[1] = 5.61534e-49;
             s.ratios_se[1] = 2.78051e-46;
             s.effects[9] = s.excess[9] = s.ratios[3] = 3.47625e-48;
             s.effects_se[9] = s.excess_se[9] = s.ratios_se[3] = 1.72132e-45;
             s.effects[10] = -1.0;
             s.effects_se[10] = 0.0;
         },
         "effects",
         {"lower limit -1 for PNDE, total" + follows_below,
          "no upper limit for PNDE, total (ratio), total: it lies beyond the range of double precision",
          "lower limit 0 for total (ratio)" + below}},
        {"the same ratios in their table",
         [](SettingResult& s) {
             s.ratios[1] = 5.61534e-49;
             s.ratios_se[1] = 2.78051e-46;
             s.ratios[3] = 3.47625e-48;
             s.ratios_se[3] = 1.72132e-45;
         },
         "ratios",
         {"lower limit 0 for PNDE, total" + below,
          "no upper limit for PNDE, total: it lies beyond the range of double precision"}},
        {"a lower limit near 1e-300, a positive double",
         [](SettingResult& s) {
             s.effects[9] = s.excess[9] = s.ratios[3] = 1e-100;
             s.effects_se[9] = s.excess_se[9] = s.ratios_se[3] = 2.347e-98;
         },
         "effects", {}},
        {"bootstrap normal lower limits below the doubles",
         [](SettingResult& s) {
             s.boot_excess.limits[2][9] = 0.0;
             s.boot_ratios.limits[2][3] = 0.0;
         },
         "effects", {"normal lower limit 0 for total (ratio)" + below, "normal lower limit -1 for total" + follows_below}},
        {"a ratio's standard error of 0",
         [](SettingResult& s) { s.effects_se[9] = s.excess_se[9] = s.ratios_se[3] = 0.0; }, "effects",
         {"no z or p for total (ratio), total: the standard error is 0"}},
        {"a ratio without a standard error",
         [](SettingResult& s) { s.ratios_se[1] = MISSING; }, "effects",
         {"no standard error, test or limits for PNDE: they are its ratio's, which has no standard error"}},
        {"a ratio that is not positive",
         [](SettingResult& s) { s.ratios[1] = 0.0; }, "effects",
         {"no z, p or limits for PNDE: they are its ratio's, which has none"}},
        {"a ratio without a value",
         [](SettingResult& s) { s.ratios[1] = MISSING; }, "effects",
         {"no value, standard error, test or limits for PNDE: it is its ratio less 1, and the ratio has no value"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c = bootstrapped_ratio_case();
        SettingResult s = bootstrapped_ratio_setting();
        k.make(s);
        c.result.settings = {s};
        const std::vector<std::string> said = footnotes_of(c.report(), k.table);
        // The definition and the rule of the rows that follow their ratios
        // come first; then one line for each kind, as the rows meet them.
        std::vector<std::string> lines(said.begin() + (std::string(k.table) == "effects" ? 2 : 0), said.end());
        EXPECT_EQ(lines, k.lines) << testing::PrintToString(said);
    }
}

// Percentile and bias-corrected limits that are the smallest or the largest
// replicate value are said before the bootstrap columns, naming the rows and
// the limits, and marked in each JSON row's bootstrap.
TEST(QxmedReport, LimitsAtTheExtremeReplicatesAreWarned) {
    Case c;
    SettingResult s = evaluated_setting();
    s.replicates_used = 200;
    s.boot_effects.std_error.assign(11, 0.1);
    for (int k = 0; k < 6; ++k) s.boot_effects.limits[k].assign(11, 0.1 * (k + 1));
    s.boot_effects.extremes.assign(11, 0);
    s.boot_effects.extremes[1] = BOOT_EXTREME_BC_UPPER;                                  // PIE
    s.boot_effects.extremes[2] = BOOT_EXTREME_BC_UPPER | BOOT_EXTREME_PERCENTILE_LOWER;  // INTmed
    s.boot_effects.extremes[3] = BOOT_EXTREME_BC_LOWER;                                  // INTref
    s.boot_proportions.std_error.assign(9, 0.1);
    for (int k = 0; k < 6; ++k) s.boot_proportions.limits[k].assign(9, 0.5);
    s.boot_proportions.extremes.assign(9, 0);
    c.result.settings = {s};
    c.options.want_normal = c.options.want_percentile = c.options.want_bc = true;
    c.result.bootstrap.requested = c.result.bootstrap.drawn = c.result.bootstrap.succeeded = 200;
    const Report rep = c.report();
    const std::string warning =
        "extreme order statistics used as endpoints: these limits are the smallest or the largest of the 200 "
        "replicates and may lie far from where more replicates would put them: pctile low of INTmed; bc low of "
        "INTref; bc high of PIE, INTmed";
    EXPECT_EQ(rep.settings[0].tables[0].bootstrap_warnings, std::vector<std::string>{warning});
    EXPECT_TRUE(rep.settings[0].tables[1].bootstrap_warnings.empty());
    const std::string text = report_as_text(rep);
    const size_t at = text.find("  warning: " + warning + "\n  bootstrap (200)");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_LT(text.find("Effects ("), at);
    const auto doc = c.json();
    const auto& effects = doc["settings"][0]["effects"];
    EXPECT_EQ(effects[0]["bootstrap"]["extremes"]["bc"], nlohmann::json::array({false, false}));
    EXPECT_EQ(effects[1]["bootstrap"]["extremes"]["bc"], nlohmann::json::array({false, true}));
    EXPECT_EQ(effects[2]["bootstrap"]["extremes"]["percentile"], nlohmann::json::array({true, false}));
    EXPECT_EQ(effects[3]["bootstrap"]["extremes"]["bc"], nlohmann::json::array({true, false}));
    // Only the limits asked for.
    c.options.want_percentile = false;
    c.options.want_bc = false;
    EXPECT_TRUE(c.report().settings[0].tables[0].bootstrap_warnings.empty());
    EXPECT_FALSE(c.json()["settings"][0]["effects"][1]["bootstrap"].contains("extremes"));
}


// A share without a standard error says why by what the effects show. Where
// its effect and the total show standard errors of 0 (weights that claim far
// more information than the rows hold), the share moves with the estimates,
// but its variance, formed of theirs, is the rounding of zero too; where
// either has a standard error, the share does not move with the estimates
// but for rounding. On the ratio scale the PNDE and the total show their
// ratios' standard errors, which decide.
TEST(QxmedReport, ASharesMissingStandardErrorSaysWhyByItsEffects) {
    const std::string still =
        "no standard error, test or limits for INTref: the delta-method variance of the share is not above 0 (the "
        "share does not move with the estimates, but for rounding)";
    const auto exact = [](const std::string& rows) {
        return "no standard error, test or limits for " + rows + ": its effect and the total have standard errors "
               "of 0 (their variances are the rounding of zero beside them), and so the share's delta-method variance, "
               "formed of theirs, is the rounding of zero beside the share";
    };
    const struct {
        const char* name;
        bool ratio;
        void (*make)(SettingResult& s);
        std::string line;
    } cases[] = {
        {"effect and total with standard errors", false, [](SettingResult&) {}, still},
        {"the effect's standard error 0, the total's not", false, [](SettingResult& s) { s.effects_se[3] = 0.0; },
         still},
        {"the total's standard error 0, the effect's not", false, [](SettingResult& s) { s.effects_se[10] = 0.0; },
         still},
        {"both standard errors 0", false,
         [](SettingResult& s) { s.effects_se[3] = s.effects_se[10] = 0.0; }, exact("INTref")},
        {"every standard error 0, on the ratio scale", true,
         [](SettingResult& s) {
             s.effects_se.assign(11, 0.0);
             s.ratios_se.assign(4, 0.0);
             s.proportions_se[5] = MISSING;
         },
         exact("INTref, PNDE")},
        {"the total ratio's standard error decides on the ratio scale", true,
         [](SettingResult& s) { s.effects_se[3] = s.effects_se[10] = 0.0; }, still},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Case c;
        if (k.ratio) c.input.outcome.family = FAMILY_BINOMIAL;
        SettingResult s = k.ratio ? ratio_setting() : evaluated_setting();
        s.proportions_se[3] = MISSING;
        k.make(s);
        c.result.settings = {s};
        const std::vector<std::string> said = footnotes_of(c.report(), "proportions");
        EXPECT_EQ(said, std::vector<std::string>{k.line});
    }
}

// The header of the limits names their level with the digits that keep it
// from reading 100% (or a level it is not), and keeps every column apart
// however long the name: the column widens, its numbers with it, so that
// each header ends where its numbers end. JSON gives alpha as it was read.
TEST(QxmedReport, TheLimitsHeaderNamesTheirLevelAndKeepsItsColumnsApart) {
    const struct {
        double alpha;
        const char* level;
    } cases[] = {
        {0.05, "95%"},
        {0.5, "50%"},
        {0.89783854249427897, "10.2161%"},
        {0.9999999999999999, "1.11022e-14%"},
        {4.4e-7, "99.99996%"},
        {1e-9, "99.9999999%"},
        {1e-15, "99.9999999999999%"},
        {1e-20, "(100-1e-18)%"},
        {2.2250738585072014e-308, "(100-2.22507e-306)%"},
    };
    // The words of a line, each with the position just past its end.
    const auto words = [](const std::string& line) {
        std::vector<std::pair<std::string, size_t>> out;
        for (size_t at = line.find_first_not_of(' '); at != std::string::npos; at = line.find_first_not_of(' ', at)) {
            const size_t end = std::min(line.find(' ', at), line.size());
            out.push_back({line.substr(at, end - at), end});
            at = end;
        }
        return out;
    };
    // A cell of a row: a number, or a dot for none.
    const auto is_cell = [](const std::string& word) {
        char* end = nullptr;
        std::strtod(word.c_str(), &end);
        return word == "." || (!word.empty() && *end == '\0');
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.level);
        Case c;
        c.options.alpha = k.alpha;
        c.result.settings = {evaluated_setting()};
        const std::string text = report_as_text(c.report());
        std::istringstream lines(text);
        std::string line, header;
        int tables = 0, rows = 0;
        while (std::getline(lines, line)) {
            if (line.find("estimate") != std::string::npos) {
                header = line;
                ++tables;
                std::vector<std::string> names;
                for (const auto& w : words(header)) names.push_back(w.first);
                EXPECT_EQ(names, (std::vector<std::string>{"estimate", "std.error", "z", "p", k.level, "lower",
                                                           "upper"}))
                    << header;
                continue;
            }
            if (line.empty()) header.clear();
            const auto cells = words(line);
            if (header.empty() || cells.size() < 7 ||
                !std::all_of(cells.end() - 6, cells.end(), [&](const auto& w) { return is_cell(w.first); }))
                continue;
            // A row: its six numbers end where their headers end.
            const auto heads = words(header);
            const size_t under[] = {0, 1, 2, 3, 5, 6};
            for (size_t i = 0; i < 6; ++i)
                EXPECT_EQ(cells[cells.size() - 6 + i].second, heads[under[i]].second) << header << "\n" << line;
            ++rows;
        }
        EXPECT_EQ(rows, 4 + 3 + 10 + 9) << text;  // the models with their scales, the effects, the shares
        EXPECT_EQ(tables, 4);  // two models, the effects and the proportions
        EXPECT_EQ(c.json()["alpha"].get<double>(), k.alpha);
    }
}

}  // namespace
