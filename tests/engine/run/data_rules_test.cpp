// What a run makes of data and layouts it cannot take as they are: any NaN
// in a used value leaves the row out of both models alike; counts the
// design cannot hold and values that overflow the intake sums are refused
// with their reason; responses a family does not take as given are counted
// and reported; a trap during a sweep on the host's worker pool leaves no
// pool behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "common/fp_trap_scope.h"
#include "engine/models/model_init.h"
#include "engine/records/instance.h"
#include "host/components.h"
#include "host/worker_pool.h"
#include "run_harness.h"

namespace {

const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};
const RunModelSpec kPoisson{FAMILY_POISSON, LINK_LOG};
const RunModelSpec kLogistic{FAMILY_BINOMIAL, LINK_LOGIT};

RunData without_row(RunData d, size_t row) {
    const auto drop = [row](std::vector<double>& v) {
        if (!v.empty()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(row));
    };
    drop(d.y);
    drop(d.m);
    drop(d.f);
    drop(d.w);
    drop(d.a);
    for (auto& c : d.covariates) drop(c);
    return d;
}

bool journal_has(const Instance* instance, const std::string& part) {
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal))
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

// The response warnings, written by code or behind a severity prefix.
std::vector<QxJournalEntry> response_warnings(const Instance* instance) {
    std::vector<QxJournalEntry> out;
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal))
        if (e.code == ENG_WARN_RESPONSES_NOT_TAKEN || e.text.find("family does not take the response") != std::string::npos)
            out.push_back(e);
    return out;
}

std::vector<int32_t> failed_rows_reports() {
    std::vector<int32_t> out;
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::failed_rows) out.push_back(c.a);
    return out;
}

// A NaN that is not the missing-value pattern is as missing as that
// pattern: the row goes from both models, and no column is dropped for it.
TEST(DataRules, AnyNanInADesignValueLeavesTheRowOutOfBothModels) {
    const RunData data = run_simulated_data(200, 21);
    const RunData reference_data = without_row(data, 17);
    RunHarness reference(1);
    ASSERT_EQ(reference.load(reference_data, kNormal, kNormal), 0);
    ASSERT_EQ(reference.run(), 0);
    const std::vector<double> outcome = reference.doubles(RESULT_OUTCOME_ESTIMATES);
    const std::vector<double> mediator = reference.doubles(RESULT_MEDIATOR_ESTIMATES);
    ASSERT_EQ(outcome.size(), 6u);  // intercept, 2 covariates, exposure, mediator, scale

    const uint64_t nans[] = {0xFFF8000000000000ull, 0x7FF8000000000000ull, 0x7FF0000000000001ull,
                             0xFFFFD10000000000ull};
    for (uint64_t bits : nans) {
        SCOPED_TRACE(testing::Message() << std::hex << bits);
        RunData d = data;
        d.covariates[1][17] = std::bit_cast<double>(bits);
        RunHarness h(1);
        ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        ASSERT_EQ(h.run(), 0);
        const std::vector<double> o = h.doubles(RESULT_OUTCOME_ESTIMATES);
        const std::vector<double> m = h.doubles(RESULT_MEDIATOR_ESTIMATES);
        ASSERT_EQ(o.size(), outcome.size());
        ASSERT_EQ(m.size(), mediator.size());
        // Both fits converge to 1e-10 in the gradient: the same optimum.
        for (size_t i = 0; i < o.size(); ++i) EXPECT_NEAR(o[i], outcome[i], 1e-8 * (1.0 + std::fabs(outcome[i]))) << i;
        for (size_t i = 0; i < m.size(); ++i) EXPECT_NEAR(m[i], mediator[i], 1e-8 * (1.0 + std::fabs(mediator[i]))) << i;
    }
}

// An infinite weight is no more usable than a missing one: the start leaves
// the row out and the likelihood refuses it, so the fit fails and says so.
TEST(DataRules, AnInfiniteWeightFailsTheFitLikeAMissingOne) {
    for (double weight : {std::numeric_limits<double>::infinity(), std::bit_cast<double>(0xFFF8000000000000ull)}) {
        SCOPED_TRACE(weight);
        RunData d = run_simulated_data(100, 4);
        d.w[30] = weight;
        RunHarness h(2);
        ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 0);
        bool failed = false;
        for (const QxRunCall& c : qxhost_run_calls())
            failed = failed || (c.kind == QxRunCallKind::status && c.a == 1 && c.b == RUN_FIT_FAILED);
        EXPECT_TRUE(failed);
    }
}

// Each refusal names its reason in the journal before any fit.
TEST(DataRules, InconsistentCountsAreRefusedWithTheirCounts) {
    RunHarness h(2);
    ASSERT_EQ(h.load(run_simulated_data(30, 3), kNormal, kNormal), 0);
    h.instance()->descriptor.exposure_count = 2;
    EXPECT_EQ(h.run(), 1);
    EXPECT_EQ(h.instance()->outcome_model, nullptr);
    EXPECT_TRUE(journal_has(h.instance(), "outcome model's 5 design columns cannot hold the intercept, 2 covariate, "
                                          "2 exposure, 1 mediator and 0 interaction columns"));
}

TEST(DataRules, ValuesOverflowingTheIntakeSumsAreNamed) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        const char* what;
        void (*spoil)(RunData&);
        const char* reason;
    };
    const Case cases[] = {
        {"outcome", [](RunData& d) { d.y[12] = 1e300; }, "outcome response column 0 overflow the weighted sums of the "
                                                        "data rows (first at row 13)"},
        {"mediator", [](RunData& d) { d.m[4] = -1e200; }, "mediator column 1 overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunData d = run_simulated_data(30, 3);
        c.spoil(d);
        RunHarness h(2);
        {
            FpTrapScope traps;
            ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        }
        EXPECT_EQ(h.run(), 1);
        EXPECT_TRUE(journal_has(h.instance(), c.reason));
        EXPECT_FALSE(journal_has(h.instance(), "total frequency"));
    }
}

// A frequency that is no usable number leaves the total frequency without
// a value. The refusal names the row and the frequency column (column 2 of
// the harness's rows), whatever NaN it is, and an infinity by its value,
// where the total could only be said not to be positive.
TEST(DataRules, AFrequencyThatIsNoNumberIsRefusedWithItsRow) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    const char* missing = "Row 8 has a missing frequency in the frequency column 2: every row's frequency enters "
                          "the total frequency, which it leaves without a value.";
    struct Case {
        uint64_t bits;
        const char* reason;
    };
    const Case cases[] = {
        {0xFFFFD10000000000ull, missing},  // the missing-value pattern
        {0x7FF8000000000000ull, missing},
        {0xFFF8000000000000ull, missing},  // the hardware's default NaN
        {0x7FF0000000000001ull, missing},  // signalling
        {0x7FF0000000000000ull, "Row 8 has the frequency inf in the frequency column 2: a frequency must be a finite "
                                "number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits);
        RunData d = run_simulated_data(30, 3);
        d.f[7] = std::bit_cast<double>(c.bits);
        RunHarness h(2);
        // The harness adds the frequencies up for the summary in the test's
        // own mode.
        ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
        EXPECT_EQ(with_traps([&] { return h.run(); }), 1);
        EXPECT_TRUE(journal_has(h.instance(), c.reason));
        EXPECT_FALSE(journal_has(h.instance(), "total frequency of the rows is not positive"));
    }
}

// A response that is no usable number follows one rule. A NaN of any kind,
// a signalling one too, is missing: the row is left out, and the run ends
// as it does with the missing-value pattern there (a signalling NaN is no
// overflow of the intake sums). An infinity in a row the models use is
// refused with its row and column before any fit, not left to trap the run;
// in an excluded row it is left out with the row.
TEST(DataRules, AResponseThatIsNoNumberIsMissingOrRefused) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Outcome {
        int32_t status = 0;
        std::vector<double> outcome, mediator;
        std::string journal;
    };
    const auto run_with = [](void (*spoil)(RunData&, double), double value) {
        RunData d = run_simulated_data(60, 5);
        d.exclusion.assign(d.rows(), 0.0);
        spoil(d, value);
        RunHarness h(2);
        Outcome r;
        EXPECT_EQ(with_traps([&] { return h.load(d, kNormal, kNormal); }), 0);
        r.status = with_traps([&] { return h.run(); });
        r.outcome = h.doubles(RESULT_OUTCOME_ESTIMATES);
        r.mediator = h.doubles(RESULT_MEDIATOR_ESTIMATES);
        for (const QxJournalEntry& e : qxhost_journal_entries(h.instance()->journal)) r.journal += e.text + "\n";
        return r;
    };
    struct Role {
        const char* name;
        void (*spoil)(RunData&, double);
        const char* refusal;
    };
    const Role roles[] = {
        {"outcome", [](RunData& d, double v) { d.y[12] = v; },
         "Row 13 has the value %s in the outcome response column 0: a response must be a finite number"},
        {"mediator", [](RunData& d, double v) { d.m[40] = v; },
         "Row 41 has the value %s in the mediator response column 1: a response must be a finite number"},
        {"outcome, frequency 0", [](RunData& d, double v) { d.y[7] = v, d.f[7] = 0.0; },
         "Row 8 has the value %s in the outcome response column 0"},
    };
    const double missing = std::bit_cast<double>(0xFFFFD10000000000ull);
    for (const Role& role : roles) {
        SCOPED_TRACE(role.name);
        const Outcome reference = run_with(role.spoil, missing);
        ASSERT_EQ(reference.status, 0) << reference.journal;
        for (uint64_t bits : {0x7FF0000000000001ull, 0xFFF4000000000000ull, 0x7FF8000000000000ull}) {
            SCOPED_TRACE(testing::Message() << std::hex << bits);
            const Outcome r = run_with(role.spoil, std::bit_cast<double>(bits));
            EXPECT_EQ(r.status, 0) << r.journal;
            EXPECT_EQ(r.outcome, reference.outcome);
            EXPECT_EQ(r.mediator, reference.mediator);
            EXPECT_EQ(r.journal, reference.journal);
        }
        for (const double infinity : {HUGE_VAL, -HUGE_VAL}) {
            SCOPED_TRACE(infinity);
            const Outcome r = run_with(role.spoil, infinity);
            EXPECT_EQ(r.status, 1);
            char expected[200];
            std::snprintf(expected, sizeof expected, role.refusal, infinity > 0 ? "inf" : "-inf");
            EXPECT_NE(r.journal.find(expected), std::string::npos) << r.journal;
            EXPECT_EQ(r.journal.find("floating-point exception"), std::string::npos) << r.journal;
            EXPECT_TRUE(r.outcome.empty());
        }
    }
    // In an excluded row an infinite response is left out with the row.
    const Outcome excluded = run_with(
        [](RunData& d, double v) {
            d.y[12] = v;
            d.m[12] = v;
            d.exclusion[12] = 1.0;
        },
        HUGE_VAL);
    EXPECT_EQ(excluded.status, 0) << excluded.journal;
    EXPECT_FALSE(excluded.outcome.empty());
}

// Values the host hands over outside the rows (the summary's totals, a
// node's epsilon, fixed scale and interval level) are tested by bits before
// any comparison: a signalling NaN among them is refused with the reason
// the run gives for any other unusable value, never a trap. A first stratum
// that only a stratified bootstrap reads is not looked at otherwise.
TEST(DataRules, HostValuesThatAreSignallingNansAreRefusedByTheirRules) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    const double snan = std::bit_cast<double>(0x7FF0000000000001ull);
    struct Case {
        const char* what;
        void (*spoil)(RunHarness&, double);
        int32_t status;
        const char* reason;  // null: the run completes
        bool frequency = false;
    };
    const auto summary = [](RunHarness& h, double total, double first) {
        DataSummary s{};
        s.rows = 40;
        s.total_frequency = total;
        s.first_stratum_frequency = first;
        EXPECT_EQ(h.handle->methods->set_input_item(h.handle, INPUT_DATA_SUMMARY, &s, sizeof s), 0);
    };
    static decltype(summary)* summary_of = nullptr;
    summary_of = &summary;
    const auto node = [](RunHarness& h, int32_t item, ModelNode n) {
        EXPECT_EQ(h.handle->methods->set_input_item(h.handle, item, &n, sizeof n), 0);
    };
    static decltype(node)* node_of = nullptr;
    node_of = &node;
    const auto bootstrap = [](RunHarness& h, uint8_t unstratified) {
        BootstrapOptions o{};
        o.replicates = 4;
        o.min_replicates = 2;
        o.want_normal = 1;
        o.unstratified = unstratified;
        o.seed = 3;
        EXPECT_EQ(h.set_bootstrap(o), 0);
    };
    static decltype(bootstrap)* bootstrap_of = nullptr;
    bootstrap_of = &bootstrap;
    const Case cases[] = {
        {"total frequency", [](RunHarness& h, double v) { (*summary_of)(h, v, 0.0); }, 1,
         "The total frequency of the rows is not positive.", true},
        {"epsilon",
         [](RunHarness& h, double v) {
             ModelNode n = h.outcome_node;
             n.epsilon = v;
             (*node_of)(h, INPUT_OUTCOME_NODE, n);
         },
         ENG_MODEL_REFUSED, "The model's epsilon must be a number between 0 and 0.5."},
        {"fixed scale",
         [](RunHarness& h, double v) {
             ModelNode n = h.mediator_node;
             n.fixed_scale = v;
             (*node_of)(h, INPUT_MEDIATOR_NODE, n);
         },
         ENG_MODEL_REFUSED, "A fixed scale must be a positive number, or -1 to estimate the scale."},
        {"alpha",
         [](RunHarness& h, double v) {
             ModelNode n = h.outcome_node;
             n.alpha = v;
             (*node_of)(h, INPUT_OUTCOME_NODE, n);
             (*bootstrap_of)(h, 0);
         },
         1, "The interval level alpha of the outcome model must lie between 0 and 1"},
        {"first stratum, stratified",
         [](RunHarness& h, double v) {
             ModelNode n = h.mediator_node;
             n.controls_only = 1;
             (*node_of)(h, INPUT_MEDIATOR_NODE, n);
             (*summary_of)(h, 40.0, v);
             (*bootstrap_of)(h, 0);
         },
         1, "The stratified bootstrap's first stratum must be a number of units between 0 and the total frequency of 40."},
        {"first stratum, unstratified",
         [](RunHarness& h, double v) {
             ModelNode n = h.mediator_node;
             n.controls_only = 1;
             (*node_of)(h, INPUT_MEDIATOR_NODE, n);
             (*summary_of)(h, 40.0, v);
             (*bootstrap_of)(h, 1);
         },
         0, nullptr},
    };
    // A binary outcome, so that a mediator fitted on the controls has rows:
    // a ~ Bernoulli(1/2), c ~ U(0, 1), m = 0.5 + 0.8 a + 0.3 c + N(0, 1),
    // logit P(y = 1) = -0.5 + 0.5 a + 0.6 m + 0.4 c.
    RunData binary;
    binary.covariates.assign(2, {});
    std::mt19937_64 gen(6);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    for (int i = 0; i < 40; ++i) {
        const double cov = uniform(gen), a = uniform(gen) < 0.5 ? 1.0 : 0.0;
        const double m = 0.5 + 0.8 * a + 0.3 * cov + normal(gen);
        const double eta = -0.5 + 0.5 * a + 0.6 * m + 0.4 * cov;
        const double y = uniform(gen) < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
        run_data_add_row(binary, y, m, 1.0, 1.0, cov, normal(gen), a);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunData d = binary;
        d.with_frequency = c.frequency;
        RunHarness h(2);
        ASSERT_EQ(h.load(d, kLogistic, kNormal), 0);
        c.spoil(h, snan);
        EXPECT_EQ(with_traps([&] { return h.run(); }), c.status);
        if (c.reason) {
            EXPECT_TRUE(journal_has(h.instance(), c.reason)) << c.reason;
        } else {
            EXPECT_EQ(h.int_item(RESULT_BOOT_DRAWN), 4);

        }
        EXPECT_FALSE(journal_has(h.instance(), "floating-point exception"));
    }
}

// A design value whose square overflows the estimability check's sums traps
// that job on the worker that holds the row; the run fails with a reason
// that names the column and the row (in the data's order, whichever
// worker held it), not with a bare status.
TEST(DataRules, ATrappedCrossProductsJobNamesTheColumnAndRow) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        int32_t workers;
        size_t row;
    };
    for (const Case c : {Case{1, 5}, Case{2, 47}, Case{3, 59}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, row " << c.row);
        RunData d = run_simulated_data(60, 9);
        d.covariates[1][c.row] = 3e155;
        RunHarness h(c.workers);
        ASSERT_EQ(with_traps([&] { return h.load(d, kNormal, kNormal); }), 0);
        EXPECT_EQ(with_traps([&] { return h.run(); }), qx_status(QX_FAILED));
        const std::string expected = "The values of the design column 7 are too large for double precision: the sums "
                                     "of squares and products of the outcome model's rows overflow at row " +
                                     std::to_string(c.row + 1) + ".";
        EXPECT_TRUE(journal_has(h.instance(), expected));
        const std::vector<QxJournalEntry> entries = qxhost_journal_entries(h.instance()->journal);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().severity, QX_SEV_ERROR);
    }
}

// Sums that stay in range on each worker may leave it when the workers'
// shares are merged on the run thread: that names the column and the row
// too, the row where the sums of the data in order leave the range, which is
// the same on any number of workers. 2.5e153 in design column 7 of rows 1-10
// and 31-40 of 60: the normal outcome's sums leave the range at row 31, the
// proportional-hazards outcome's (other working weights) at row 33; on four
// workers every worker's own sums stay in range for the latter.
TEST(DataRules, CrossProductsThatOverflowWhenMergedNameTheColumnAndRow) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    RunData d = run_simulated_data(60, 9);
    for (double& y : d.y) y = std::exp(y / 4.0);
    std::sort(d.y.begin(), d.y.end(), std::greater<>());  // the partial likelihood's order
    for (size_t r = 0; r < 10; ++r) d.covariates[1][r] = d.covariates[1][30 + r] = 2.5e153;
    const struct {
        const char* what;
        RunModelSpec outcome;
        int32_t row;
    } outcomes[] = {
        {"normal", kNormal, 31},
        {"proportional hazards", RunModelSpec{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1}, 33},
    };
    for (const auto& o : outcomes) {
        for (int32_t workers = 1; workers <= 4; ++workers) {
            SCOPED_TRACE(testing::Message() << o.what << ", " << workers << " workers");
            RunHarness h(workers);
            ASSERT_EQ(with_traps([&] { return h.load(d, o.outcome, kNormal); }), 0);
            EXPECT_EQ(with_traps([&] { return h.run(); }), qx_status(QX_FAILED));
            EXPECT_TRUE(journal_has(h.instance(), "The values of the design column 7 are too large for double precision: "
                                                  "the sums of squares and products of the outcome model's rows "
                                                  "overflow at row " + std::to_string(o.row) + "."));
            EXPECT_FALSE(journal_has(h.instance(), "floating-point exception"));
        }
    }
}

// Responses outside the family's range are left out (counts below 0) or
// recoded (a binomial response other than 0 or 1) by the kernel; the host
// hears of them, per model, by a warning and the failed-rows report.
TEST(DataRules, ResponsesTheFamilyDoesNotTakeAreCountedPerModel) {
    RunData d = run_simulated_data(200, 8);
    std::mt19937_64 gen(8);
    std::uniform_real_distribution<double> u;
    for (size_t i = 0; i < d.rows(); ++i) {
        d.y[i] = std::floor(4.0 * u(gen));
        d.m[i] = u(gen) < 0.4 ? 1.0 : 0.0;
    }
    d.y[3] = d.y[50] = d.y[51] = d.y[199] = -1.0;  // the Poisson outcome leaves these out
    d.m[7] = d.m[9] = d.m[120] = 2.0;               // the logistic mediator counts these as successes
    // Each worker counts its own share: on 4 workers every share holds some.
    for (const int32_t workers : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        RunHarness h(workers);
        ASSERT_EQ(h.load(d, kPoisson, kLogistic), 0);
        qxhost_run_calls_clear();
        ASSERT_EQ(h.run(), 0);
        EXPECT_EQ(failed_rows_reports(), (std::vector<int32_t>{4, 3}));
        const std::vector<QxJournalEntry> warnings = response_warnings(h.instance());
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_NE(warnings[0].text.find("outcome model's family does not take the response of 4 rows"),
                  std::string::npos)
            << warnings[0].text;
        EXPECT_NE(warnings[1].text.find("mediator model's family does not take the response of 3 rows"),
                  std::string::npos)
            << warnings[1].text;
        for (const QxJournalEntry& e : warnings) EXPECT_EQ(e.severity, QX_SEV_WARNING);
    }

    // Data the families take as given: nothing to report.
    RunData clean = d;
    clean.y[3] = clean.y[50] = clean.y[51] = clean.y[199] = 0.0;
    clean.m[7] = clean.m[9] = clean.m[120] = 1.0;
    RunHarness c(2);
    ASSERT_EQ(c.load(clean, kPoisson, kLogistic), 0);
    qxhost_run_calls_clear();
    ASSERT_EQ(c.run(), 0);
    EXPECT_TRUE(failed_rows_reports().empty());
    EXPECT_TRUE(response_warnings(c.instance()).empty());
}

// 300 rows and 201 covariates, which put the estimability sweep on a host
// worker pool: covariates 2 to 201 standard normal, the first made by
// `first` from the generator and the row's second covariate.
RunData pooled_sweep_data(uint64_t seed, double (*first)(std::mt19937_64& gen, double second)) {
    constexpr int32_t kCovariates = 201;
    RunData d = run_simulated_data(300, 13);
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    d.covariates.assign(kCovariates, {});
    for (size_t i = 0; i < d.rows(); ++i) {
        for (int32_t j = 1; j < kCovariates; ++j) d.covariates[j].push_back(normal(gen));
        d.covariates[0].push_back(first(gen, d.covariates[1][i]));
    }
    return d;
}

// Runs in the trapping mode: the run ends with the status of a trapped run
// and gives back every component and thread it took.
void expect_trapped_run_leaves_nothing(RunHarness& h) {
    const int64_t components = qxhost_components_live();
    const int64_t threads = qxhost_running_threads();
    const int64_t pool_threads = qxhost_worker_pool_threads();
    int32_t status = 0;
    {
        FpTrapScope traps;
        status = h.run();
    }
    EXPECT_EQ(status, qx_status(QX_FAILED));
    EXPECT_TRUE(journal_has(h.instance(), "A floating-point exception (an overflow, a division by zero or an invalid "
                                          "operation) stopped the run"));
    EXPECT_EQ(qxhost_components_live(), components);
    EXPECT_EQ(qxhost_running_threads(), threads);
    EXPECT_EQ(qxhost_worker_pool_threads(), pool_threads);
}

// Rows counted down by frequencies of 2e-16 with a first covariate larger
// by the root of its inverse, 7.07e7: its products in the sums of squares
// and products are those of values 7.07e7 times smaller counted once, but
// its values are not too small for the sums, which the run would refuse
// before the sweep; the frequencies bring them low, which the run leaves to
// the sweep. (Weights would not: the kernels take them in their own unit,
// and weights all 2e-16 are weights all near 1 there.)
constexpr double kWeighedDown = 2e-16;
constexpr double kRaised = 7.0710678118654752e7;

void weigh_down(RunData* d) {
    for (double& f : d->f) f *= kWeighedDown;
}

// More than 200 mediator columns put the estimability sweep on a host worker
// pool. A covariate of values near 2e-154 that differ in their fourth digit
// (raised, in rows weighed down, as above) has a sum of squares in the
// normal range, but what the intercept's pivot leaves of it (near 3e-312)
// is not, and that pivot's reciprocal overflows on the run thread; the run
// ends with its status and gives the pool's threads and component back.
TEST(DataRules, TrapDuringAPooledSweepReleasesThePool) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    RunData d = pooled_sweep_data(13, [](std::mt19937_64& gen, double) {
        return kRaised * 2e-154 * (1.0 + 1e-3 * std::uniform_real_distribution<double>()(gen));
    });
    weigh_down(&d);
    RunHarness h(2);
    ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
    expect_trapped_run_leaves_nothing(h);
}

// The same sweep with the trap in a row task on a pool thread: the first
// covariate is 2e-154 plus the second scaled to 5e-156 and a little noise
// (raised, in rows weighed down), so its pivot's reciprocal is finite (near
// 1e308) but the next pivot's update of its swept diagonal overflows in the
// task that holds its row. The task's own guard takes the trap; the run
// ends as for a trap on its own thread.
TEST(DataRules, TrapInAPooledSweepTaskEndsTheRunAsATrappedSweep) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    RunData d = pooled_sweep_data(17, [](std::mt19937_64& gen, double second) {
        return kRaised * (2e-154 + 5e-156 * (second + 0.3 * std::normal_distribution<double>()(gen)));
    });
    weigh_down(&d);
    RunHarness h(2);
    ASSERT_EQ(h.load(d, kNormal, kNormal), 0);
    for (int round = 0; round < 2; ++round) {  // the instance runs again after the failure
        SCOPED_TRACE(round);
        expect_trapped_run_leaves_nothing(h);
    }
}

}  // namespace
