// Starting values: which rows enter the cross-products, replicate
// frequencies, the compaction of the sweep's coefficients, the scale and
// shape starts, the proportional-hazards intercept rule, and the optimiser
// set-up's options, bounds and callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "engine/fit/irls.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/crossproducts.h"
#include "engine/models/sweep_host.h"
#include "engine/records/instance.h"
#include "engine/workers/optimizer_callbacks.h"
#include "fit_rows.h"
#include "qxvela/missing.h"

namespace {

class FitStartTest : public SweepHostTest {
protected:
    ModelState normal_model(int32_t c) {
        ModelState m;
        std::memset(&m, 0, sizeof m);
        m.family = FAMILY_NORMAL;
        m.link = LINK_IDENTITY;
        m.columns = c;
        m.epsilon = 1e-8;
        m.start_shift = 0.25;
        m.fixed_scale = -1.0;
        return m;
    }
    // Rows that must all be left out, then two that count.
    FitRows rows_with_every_skip() {
        FitRows r(2, true);
        r.add(1.0, {1.0, 2.0});                               // used, t = 1
        r.add(1.0, {1.0, 2.0}, 1.0, 1.0, 1.0);                 // excluded
        r.add(1.0, {1.0, 2.0}, 1.0, 1e-17);                    // weight below 1e-16
        r.add(1.0, {1.0, 2.0}, 0.0);                           // frequency 0
        r.add(1.0, {1.0, 2.0}, -1.0);                          // negative frequency
        r.add(1.0, {1.0, MISSING_INVALID});                    // missing design value
        r.add(1.0, {1.0, 2.0}, 1.0, MISSING_INVALID);          // missing weight
        r.add(1.0, {1.0, 2.0}, MISSING_INVALID);               // missing frequency
        r.add(MISSING_INVALID, {1.0, 2.0});                    // missing response
        r.add(1.0, {1.0, 2.0}, 1.0, 1.0, 0.0, -1.0);           // censored
        r.add(3.0, {1.0, -1.0}, 2.0, 0.5);                     // used, t = 0.5 x 2
        return r;
    }
};

TEST_F(FitStartTest, OnlyCompleteUsableRowsEnterTheCrossProducts) {
    FitRows r = rows_with_every_skip();
    ModelState m = normal_model(2);
    WorkerSlot& slot = r.slot_for(&m, pool);
    ASSERT_EQ(with_traps([&] { return eng_accumulate_crossproducts(&slot, nullptr); }), 0);
    // x = (1, 2), z = 1, t = 1 and x = (1, -1), z = 3, t = 1.
    const std::vector<double> expected = {2, 1, 5, 4, -1, 10};
    ASSERT_GE(slot.crossproducts_capacity, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.crossproducts[i], expected[i]) << i;
}

TEST_F(FitStartTest, ReplicateFrequenciesOnePerStoreRow) {
    FitRows r = rows_with_every_skip();
    ModelState m = normal_model(2);
    WorkerSlot& slot = r.slot_for(&m, pool);
    // The entries replace the rows' own frequencies. The excluded second row
    // consumes its entry; the others' entries are below 1, so only the first
    // row counts, three times.
    std::vector<double> counts(r.count(), 0.0);
    counts[0] = 3.0;
    counts[1] = 5.0;
    counts.back() = 0.5;
    ASSERT_EQ(with_traps([&] { return eng_accumulate_crossproducts(&slot, counts.data()); }), 0);
    const std::vector<double> expected = {3, 6, 12, 3, 6, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.crossproducts[i], expected[i]) << i;
}

// The packed cross-products of the rows (x, z, t) given, order c + 1.
std::vector<double> crossproducts_of(const std::vector<std::vector<double>>& x, const std::vector<double>& z,
                                     const std::vector<double>& t, int32_t c) {
    std::vector<double> a(static_cast<size_t>((c + 1) * (c + 2) / 2), 0.0);
    for (size_t r = 0; r < z.size(); ++r) {
        std::vector<double> v = x[r];
        v.push_back(z[r]);
        for (int32_t i = 0; i <= c; ++i)
            for (int32_t j = 0; j <= i; ++j) a[static_cast<size_t>(i * (i + 1) / 2 + j)] += t[r] * v[i] * v[j];
    }
    return a;
}

// A survival outcome's cross-products take every row its likelihood uses,
// whatever the censoring: a location-scale model the statuses 0, -1, -2 and
// -3 (truncated), its censored rows with their time as the response and an
// interval's midpoint on the model's scale; a proportional-hazards model
// every status that is a number. The exact-rows byte keeps status 0 alone;
// the mediator model takes every row. The interval's upper bound is read
// here from the row's second value.
TEST_F(FitStartTest, SurvivalOutcomesTakeEveryRowTheirLikelihoodUses) {
    FitRows r(2, true);
    const double nan = std::nan("");
    r.add(1.0, {1.0, 2.0}, 1.0, 1.0, 0.0, 0.0, nan);              // exact
    r.add(2.0, {1.0, 0.0}, 1.0, 1.0, 0.0, -1.0, nan);             // right-censored at 2
    r.add(3.0, {1.0, 1.0}, 2.0, 1.0, 0.0, -2.0, nan);             // left-censored at 3, twice
    r.add(1.0, {1.0, -1.0}, 1.0, 1.0, 0.0, -3.0, 9.0);            // in [1, 9]
    r.add(4.0, {1.0, 3.0}, 1.0, 1.0, 0.0, -3.0, nan);             // in [4, inf): right-censored
    r.add(2.0, {1.0, 1.0}, 1.0, 1.0, 0.0, -0.5, nan);             // exact (truncated)
    r.add(5.0, {1.0, 5.0}, 1.0, 1.0, 0.0, MISSING_INVALID, 5.0);  // no status
    r.add(6.0, {1.0, 6.0}, 1.0, 1.0, 0.0, 7.0, 6.0);              // a status outside the codes
    const std::vector<std::vector<double>> x = {{1, 2}, {1, 0}, {1, 1}, {1, -1}, {1, 3}, {1, 1}, {1, 5}, {1, 6}};
    struct Kind {
        const char* name;
        int32_t family;
        uint8_t log_response, proportional_hazards, is_mediator, exact;
        std::vector<int> rows;  // the rows taken
        std::vector<double> z;  // their working responses
        std::vector<double> t;  // and weights (frequency x working weight)
    };
    const Kind kinds[] = {
        {"normal", FAMILY_CENSORED_NORMAL, 0, 0, 0, 0, {0, 1, 2, 3, 4, 5}, {1, 2, 3, 5, 4, 2}, {1, 1, 2, 1, 1, 1}},
        {"normal, exact rows", FAMILY_CENSORED_NORMAL, 0, 0, 0, 1, {0, 5}, {1, 2}, {1, 1}},
        // Log time: z = ln y, t = f y^2; the interval's midpoint is 3.
        {"weibull", FAMILY_WEIBULL, 1, 0, 0, 0, {0, 1, 2, 3, 4, 5},
         {0, std::log(2.0), std::log(3.0), std::log(3.0), std::log(4.0), std::log(2.0)}, {1, 4, 18, 9, 16, 4}},
        {"proportional hazards", FAMILY_PROPORTIONAL_HAZARDS, 0, 1, 0, 0, {0, 1, 2, 3, 4, 5, 7},
         {1, 2, 3, 1, 4, 2, 6}, {1, 1, 2, 1, 1, 1, 1}},
        {"mediator", FAMILY_NORMAL, 0, 0, 1, 0, {3, 6, 7}, {9, 5, 6}, {1, 1, 1}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        ModelState m = normal_model(2);
        m.family = k.family;
        m.link = LINK_DEFAULT;
        m.location_scale = k.family != FAMILY_PROPORTIONAL_HAZARDS && !k.is_mediator ? 1 : 0;
        m.log_response = k.log_response;
        m.proportional_hazards = k.proportional_hazards;
        m.is_mediator = k.is_mediator;
        if (k.is_mediator) m.link = LINK_IDENTITY;
        m.crossproducts_exact = k.exact;
        WorkerSlot& slot = r.slot_for(&m, pool);
        slot.upper_bound = &r.buffer[1];
        ASSERT_EQ(with_traps([&] { return eng_accumulate_crossproducts(&slot, nullptr); }), 0);
        std::vector<std::vector<double>> xs;
        for (int row : k.rows) xs.push_back(x[static_cast<size_t>(row)]);
        const std::vector<double> want = crossproducts_of(xs, k.z, k.t, 2);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(slot.crossproducts[i], want[i], 1e-14 * std::fmax(1.0, std::fabs(want[i]))) << i;
    }
}

// The cross-products weigh a row as its model's likelihood does: a
// location-scale outcome counts a missing weight as 1, a proportional-hazards
// outcome reads no weight at all, the mediator model leaves out a row whose
// weight is missing.
TEST_F(FitStartTest, SurvivalOutcomesWeighRowsAsTheirLikelihoods) {
    struct Kind {
        const char* name;
        int32_t family;
        uint8_t proportional_hazards, is_mediator;
        double weight;  // of the second row
        double same_as; // the weight it counts as; NAN: the row is left out
    };
    const Kind kinds[] = {
        {"weibull, missing weight", FAMILY_WEIBULL, 0, 0, MISSING_INVALID, 1.0},
        {"weibull, NaN weight", FAMILY_WEIBULL, 0, 0, std::nan(""), 1.0},
        {"weibull, weight 2", FAMILY_WEIBULL, 0, 0, 2.0, 2.0},
        {"proportional hazards, weight 0.5", FAMILY_PROPORTIONAL_HAZARDS, 1, 0, 0.5, 1.0},
        {"proportional hazards, weight below the floor", FAMILY_PROPORTIONAL_HAZARDS, 1, 0, 1e-17, 1.0},
        {"proportional hazards, missing weight", FAMILY_PROPORTIONAL_HAZARDS, 1, 0, MISSING_INVALID, 1.0},
        {"mediator, missing weight", FAMILY_NORMAL, 0, 1, MISSING_INVALID, std::nan("")},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        auto crossproducts = [&](double weight, bool second_row) {
            FitRows r(2, true);
            r.add(2.0, {1.0, 0.5}, 1.0, 1.0, 0.0, 0.0, 1.5);
            if (second_row) r.add(3.0, {1.0, -1.0}, 1.0, weight, 0.0, -1.0, 2.5);
            ModelState m = normal_model(2);
            m.family = k.family;
            m.link = k.is_mediator ? LINK_IDENTITY : LINK_DEFAULT;
            m.log_response = k.family == FAMILY_WEIBULL ? 1 : 0;
            m.location_scale = k.family == FAMILY_WEIBULL ? 1 : 0;
            m.proportional_hazards = k.proportional_hazards;
            m.is_mediator = k.is_mediator;
            WorkerSlot& slot = r.slot_for(&m, pool);
            EXPECT_EQ(with_traps([&] { return eng_accumulate_crossproducts(&slot, nullptr); }), 0);
            return std::vector<double>(slot.crossproducts, slot.crossproducts + 6);
        };
        const std::vector<double> got = crossproducts(k.weight, true);
        const std::vector<double> want =
            std::isnan(k.same_as) ? crossproducts(1.0, false) : crossproducts(k.same_as, true);
        EXPECT_EQ(got, want);
    }
}

struct StartCase {
    int32_t family;
    uint8_t has_shape;
    double sum_f, sum_fy, sum_fyy;
    double last, before_last;  // expected starts (before_last only with a shape)
};

TEST_F(FitStartTest, ScaleAndShapeStarts) {
    // Mean 2 and variance 1 (sum_fyy = 20), or variance 4 (sum_fyy = 32), or
    // mean 1 and variance 4 (sum_fy 4, sum_fyy 20), or no variance.
    const StartCase cases[] = {
        {FAMILY_GENERALIZED_GAMMA, 1, 4, 8, 20, 1.0, std::log(4.0)},
        {FAMILY_GENERALIZED_GAMMA, 1, 4, 4, 20, 1.0, 0.5},   // ln(1/4) < 0
        {FAMILY_GENERALIZED_GAMMA, 1, 4, 8, 16, 1.0, 1.0},   // no variance
        {FAMILY_CENSORED_NORMAL, 0, 4, 8, 32, 2.0, 0},
        {FAMILY_CENSORED_LOGISTIC, 0, 4, 8, 16, 10.0, 0},
        {FAMILY_WEIBULL, 0, 0, 0, 0, 1.0, 0},
    };
    for_each_case(cases, [&](const StartCase& c) {
        ModelState m = normal_model(3);
        m.family = c.family;
        m.has_scale = 1;
        m.has_shape = c.has_shape;
        m.estimable_count = 2;
        char aliasing[] = "101";
        m.aliasing = aliasing;
        std::vector<double> est = {5.0, 6.0, 7.0, -1.0, -1.0};
        m.estimates = est.data();
        Instance inst;
        std::memset(&inst, 0, sizeof inst);
        inst.current_model = &m;
        inst.sum_f = c.sum_f;
        inst.sum_fy = c.sum_fy;
        inst.sum_fyy = c.sum_fyy;
        ASSERT_EQ(with_traps([&] { return eng_set_starting_values(&inst, est.data()); }), 0);
        const int32_t p = 3 + c.has_shape;
        EXPECT_EQ(m.param_count, p);
        EXPECT_EQ(m.param_packed, p * (p + 1) / 2);
        EXPECT_EQ(est[0], 5.0);
        EXPECT_EQ(est[1], 7.0);
        EXPECT_DOUBLE_EQ(est[p - 1], c.last);
        if (c.has_shape) {
            EXPECT_DOUBLE_EQ(est[p - 2], c.before_last);
        }
    });
}

TEST_F(FitStartTest, OnlyAPearsonScaleStartNeedsAnOptimizer) {
    // A normal, gamma or inverse Gaussian scale starts at the Pearson
    // statistic of an objective evaluation: without an optimiser, 2. Other
    // starts are tried by the fit's own first evaluation.
    struct Case { int32_t family, link; uint8_t has_scale; int32_t result; };
    const Case cases[] = {
        {FAMILY_POISSON, LINK_LOG, 0, 0},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG, 1, 0},
        {FAMILY_GAMMA, LINK_LOG, 1, 2},
        {FAMILY_NORMAL, LINK_IDENTITY, 1, 2},
    };
    for_each_case(cases, [&](const Case& c) {
        ModelState m = normal_model(2);
        m.family = c.family;
        m.link = c.link;
        m.has_scale = c.has_scale;
        m.estimable_count = 2;
        char aliasing[] = "11";
        m.aliasing = aliasing;
        std::vector<double> est = {1.0, 2.0, 0.0};
        m.estimates = est.data();
        Instance inst;
        std::memset(&inst, 0, sizeof inst);
        inst.current_model = &m;
        EXPECT_EQ(with_traps([&] { return eng_set_starting_values(&inst, est.data()); }), c.result);
    });
}

TEST_F(FitStartTest, InterceptOnlyStart) {
    // Mean 1000 under the log link: intercept ln 1000, others 0, scale kept.
    struct Case { int32_t family, link; const char* aliasing; double sum_fy, intercept; };
    const Case cases[] = {
        {FAMILY_POISSON, LINK_LOG, "111", 4000.0, std::log(1000.0)},
        {FAMILY_BINOMIAL, LINK_LOGIT, "111", 1.0, std::log(0.25 / 0.75)},
        {FAMILY_POISSON, LINK_LOG, "011", 4000.0, 0.0},
    };
    for_each_case(cases, [&](const Case& c) {
        ModelState m = normal_model(3);
        m.family = c.family;
        m.link = c.link;
        m.param_count = 4;
        m.has_scale = 1;
        char aliasing[4];
        std::memcpy(aliasing, c.aliasing, 4);
        m.aliasing = aliasing;
        std::vector<double> est = {5.0, 6.0, 7.0, 2.5};
        m.estimates = est.data();
        Instance inst;
        std::memset(&inst, 0, sizeof inst);
        inst.sum_f = 4.0;
        inst.sum_fy = c.sum_fy;
        inst.sum_fyy = 0.0;
        with_traps([&] { return eng_intercept_only_start(&inst, &m), 0; });
        EXPECT_DOUBLE_EQ(est[0], c.intercept);
        EXPECT_EQ(est[1], 0.0);
        EXPECT_EQ(est[2], 0.0);
        EXPECT_EQ(est[3], 2.5);
    });
}

TEST_F(FitStartTest, ProportionalHazardsDropsAnEstimableInterceptOnly) {
    struct Case { const char* aliasing; int32_t estimable, p; };
    const Case cases[] = {{"111", 3, 2}, {"011", 2, 2}, {"100", 1, 0}};
    for_each_case(cases, [&](const Case& c) {
        ModelState m = normal_model(3);
        m.family = FAMILY_PROPORTIONAL_HAZARDS;
        m.proportional_hazards = 1;
        m.estimable_count = c.estimable;
        char aliasing[4];
        std::memcpy(aliasing, c.aliasing, 4);
        m.aliasing = aliasing;
        std::vector<double> est = {5.0, 6.0, 7.0, 8.0};
        m.estimates = est.data();
        Instance inst;
        std::memset(&inst, 0, sizeof inst);
        inst.current_model = &m;
        ASSERT_EQ(eng_set_starting_values(&inst, est.data()), 0);
        EXPECT_EQ(m.param_count, c.p);
        EXPECT_EQ(aliasing[0], '0');
        for (int i = 0; i < c.p; ++i) EXPECT_EQ(est[i], 0.0);
    });
}

// ---------------------------------------------------------------------------
// Optimiser set-up.

// With a fixed scale (no scale parameter) the generalized gamma's shape is
// still the last parameter and starts at 1; the coefficients keep theirs.
TEST_F(FitStartTest, ShapeBesideAFixedScaleStartsAtOne) {
    ModelState m = normal_model(3);
    m.family = FAMILY_GENERALIZED_GAMMA;
    m.has_scale = 0;
    m.has_shape = 1;
    m.estimable_count = 2;
    char aliasing[] = "101";
    m.aliasing = aliasing;
    std::vector<double> est = {5.0, 6.0, 7.0, -1.0};
    m.estimates = est.data();
    Instance inst;
    std::memset(&inst, 0, sizeof inst);
    inst.current_model = &m;
    ASSERT_EQ(with_traps([&] { return eng_set_starting_values(&inst, est.data()); }), 0);
    EXPECT_EQ(m.param_count, 3);
    EXPECT_EQ(est[0], 5.0);
    EXPECT_EQ(est[1], 7.0);
    EXPECT_EQ(est[2], 1.0);
}

struct RecordingOptimizer {
    QxOptimizer o{};
    QxOptimizerMethods methods{};
    QxOptimizerCallbacks callbacks{};
    QxOptimizerOptions options{};
    QxOptimizerIteration iteration{};
    std::vector<const char*> calls;
};
RecordingOptimizer* g_opt = nullptr;

int32_t opt_reset(QxOptimizer*) { return g_opt->calls.push_back("reset"), 0; }
int32_t opt_init(QxOptimizer*, QxOptimizerOptions* o) {
    g_opt->calls.push_back("init");
    std::memset(o, 0, sizeof *o);
    o->flags = 0xFF;
    return 0;
}
int32_t opt_apply(QxOptimizer*) { return g_opt->calls.push_back("apply"), 0; }
QxOptimizer* opt_create(QxComponent*, uint64_t) { return g_opt ? &g_opt->o : nullptr; }

TEST_F(FitStartTest, SetupWritesOptionsBoundsAndCallbacks) {
    struct Case {
        int32_t family, link;
        uint8_t location_scale, log_response;
        double unit;  // the response's own unit
        uint8_t has_scale, has_shape;
        double lower_last, lower_before;
        int32_t mode;
    };
    const Case cases[] = {
        // A scale that follows the response's units is bounded at a spread
        // of 1e-12 in the response's own unit: a normal variance at its
        // square, an inverse Gaussian dispersion at its square over the
        // unit, a sigma of the response itself at it. A GLM's optimiser
        // fits its scale in the response's own unit, where both bounds are
        // 1e-24 in any units; the censored model's fits it in the data's.
        {FAMILY_NORMAL, LINK_IDENTITY, 0, 0, 1.0, 1, 0, 1e-24, -ENG_NO_BOUND, ENG_SETUP_WORKER},
        {FAMILY_NORMAL, LINK_LOG, 0, 0, 0x1p-20, 1, 0, 1e-24, -ENG_NO_BOUND, ENG_SETUP_RUN},
        {FAMILY_INVERSE_GAUSSIAN, LINK_RECIPROCAL, 0, 0, 0x1p10, 1, 0, 1e-24, -ENG_NO_BOUND, ENG_SETUP_RUN},
        {FAMILY_CENSORED_NORMAL, LINK_DEFAULT, 1, 0, 0x1p30, 1, 0, 1e-12 * 0x1p30, -ENG_NO_BOUND, ENG_SETUP_RUN},
        // A scale without units keeps the fixed bound: a gamma shape, a
        // normal variance on a link that fixes the mean's range, a sigma of
        // the log response.
        {FAMILY_GAMMA, LINK_IDENTITY, 0, 0, 0x1p-30, 1, 0, 1e-8, -ENG_NO_BOUND, ENG_SETUP_WORKER},
        {FAMILY_NORMAL, LINK_LOGIT, 0, 0, 1.0, 1, 0, 1e-8, -ENG_NO_BOUND, ENG_SETUP_WORKER},
        {FAMILY_WEIBULL, LINK_DEFAULT, 1, 1, 1.0, 1, 0, 1e-8, -ENG_NO_BOUND, ENG_SETUP_RUN},
        {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG, 0, 0, 1.0, 1, 0, 0.0, -ENG_NO_BOUND, ENG_SETUP_RUN},
        {FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 1, 1, 1.0, 1, 1, 1e-8, 1e-8, ENG_SETUP_WORKER},
        // A fixed scale is no parameter: the coefficient before the shape
        // stays unbounded.
        {FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 1, 1, 1.0, 0, 1, 1e-8, -ENG_NO_BOUND, ENG_SETUP_RUN},
        {FAMILY_POISSON, LINK_LOG, 0, 0, 1.0, 0, 0, -ENG_NO_BOUND, -ENG_NO_BOUND, ENG_SETUP_RUN},
    };
    for_each_case(cases, [&](const Case& c) {
        RecordingOptimizer ro;
        ro.methods.qxOptimizerReset = opt_reset;
        ro.methods.qxOptimizerInitOptions = opt_init;
        ro.methods.qxOptimizerApplyOptions = opt_apply;
        ro.o.methods = &ro.methods;
        ro.o.callbacks = &ro.callbacks;
        ro.o.options = &ro.options;
        ro.o.iteration = &ro.iteration;
        ro.iteration.evaluations = 9;
        ro.iteration.counter = 9;
        g_opt = &ro;
        QxComponent component{};
        component.qxOptimizerCreate = opt_create;

        ModelNode node{};
        node.limit_first = 11;
        for (int i = 0; i < 7; ++i) node.limits[i] = 100.0 + i;
        node.limits[5] = MISSING_INVALID;
        node.limit_ninth = 19;
        node.limit_tenth = 0x1234;
        ModelState m = normal_model(3);
        m.family = c.family;
        m.link = c.link;
        m.location_scale = c.location_scale;
        m.log_response = c.log_response;
        m.response_unit = c.unit;
        m.node = &node;
        m.has_scale = c.has_scale;
        m.has_shape = c.has_shape;
        m.param_count = 3;
        m.epsilon = 1e-9;
        std::vector<double> est(4), bounds(8, 7.0);
        m.estimates = est.data();
        m.lower_bounds = bounds.data();

        Instance inst;
        std::memset(&inst, 0, sizeof inst);
        WorkerSlot slot{};
        void* owner;
        if (c.mode == ENG_SETUP_RUN) {
            inst.current_model = &m;
            inst.optimizer_component = &component;
            owner = &inst;
        } else {
            slot.current_model = &m;
            slot.optimizer_component = &component;
            owner = &slot;
        }
        ASSERT_EQ(eng_setup_optimizer(owner, c.mode), 0);
        EXPECT_EQ(m.optimizer, &ro.o);
        EXPECT_EQ(ro.calls, (std::vector<const char*>{"reset", "init", "apply"}));
        const QxOptimizerOptions& o = ro.options;
        EXPECT_EQ(o.flags, 0xFEu);
        EXPECT_EQ(o.flag_13, 1);
        EXPECT_EQ(o.param_count, 3);
        EXPECT_EQ(o.one_a4, 1);
        EXPECT_EQ(o.one_a8, 1);
        EXPECT_EQ(o.start, est.data());
        EXPECT_EQ(o.owner, owner);
        EXPECT_EQ(o.lower, bounds.data());
        EXPECT_EQ(o.upper, bounds.data() + 3);
        EXPECT_EQ(o.limit_int_first, 11);
        EXPECT_EQ(o.limit_d0, 100.0);
        EXPECT_EQ(o.limit_e0, 101.0);
        EXPECT_EQ(o.limit_178, 102.0);
        EXPECT_EQ(o.limit_180, 103.0);
        EXPECT_EQ(o.limit_160, 104.0);
        EXPECT_EQ(o.limit_150, ENG_DEFAULT_SEVENTH_LIMIT);
        EXPECT_EQ(o.limit_148, 106.0);
        EXPECT_EQ(o.limit_int_ninth, 19);
        EXPECT_EQ(o.limit_tenth, 0x1234u);
        EXPECT_EQ(o.epsilon, 1e-9);
        EXPECT_EQ(o.applied & QX_OPT_OPTIONS_APPLIED, QX_OPT_OPTIONS_APPLIED);
        EXPECT_EQ(ro.iteration.evaluations, 0);
        EXPECT_EQ(ro.iteration.counter, 0);
        EXPECT_EQ(bounds[2], c.lower_last);
        EXPECT_EQ(bounds[1], c.lower_before);
        EXPECT_EQ(bounds[0], -ENG_NO_BOUND);
        for (int i = 3; i < 6; ++i) EXPECT_EQ(bounds[i], ENG_NO_BOUND);
        if (c.mode == ENG_SETUP_RUN) {
            EXPECT_EQ(ro.callbacks.objective, eng_objective_parallel);
            EXPECT_EQ(ro.callbacks.objective_gradient_hessian, eng_hessian_parallel);
        } else {
            EXPECT_EQ(ro.callbacks.objective, eng_objective_local);
            EXPECT_EQ(ro.callbacks.objective_gradient, eng_gradient_local);
            EXPECT_EQ(ro.callbacks.objective_gradient_hessian, eng_hessian_local);
        }
        g_opt = nullptr;
    });
}

TEST_F(FitStartTest, SetupWithoutOptimizerGivesTwo) {
    ModelState m = normal_model(1);
    Instance inst;
    std::memset(&inst, 0, sizeof inst);
    inst.current_model = &m;
    EXPECT_EQ(eng_setup_optimizer(&inst, ENG_SETUP_RUN), 2);  // no component
    QxComponent component{};
    component.qxOptimizerCreate = opt_create;  // answers none
    inst.optimizer_component = &component;
    EXPECT_EQ(eng_setup_optimizer(&inst, ENG_SETUP_RUN), 2);
    EXPECT_EQ(eng_setup_optimizer(&inst, 2), 2);
    EXPECT_EQ(eng_setup_optimizer(nullptr, ENG_SETUP_RUN), 2);
}

}  // namespace
