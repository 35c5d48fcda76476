// Whole fits on one worker through its local callbacks and the host's
// optimiser ("qxpalu"): cross-products, sweep, starting values, set-up, run
// and post-fit checks, against R's glm() on 200 rows
// (tests/oracles/fit_glm.R -> tests/fixtures/fit_glm_rows.csv and
// fit_glm_reference.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "engine/fit/irls.h"
#include "engine/fit/least_squares_start.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/fit/post_fit.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/crossproducts.h"
#include "engine/models/sweep.h"
#include "engine/models/sweep_host.h"
#include "engine/records/instance.h"
#include "engine/records/worker_slot.h"
#include "fit_rows.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kC = 3;

struct Data {
    std::vector<std::vector<double>> rows;  // yn, yp, yb, x1, x2, w
    std::map<std::string, std::vector<double>> ref;
};

const Data& data() {
    static const Data d = [] {
        Data out;
        std::ifstream csv(std::string(QX_FIXTURES_DIR) + "/fit_glm_rows.csv");
        std::string line;
        std::getline(csv, line);
        while (std::getline(csv, line)) {
            std::vector<double> r;
            std::stringstream ss(line);
            std::string cell;
            while (std::getline(ss, cell, ',')) r.push_back(std::stod(cell));
            out.rows.push_back(r);
        }
        std::ifstream ref(std::string(QX_FIXTURES_DIR) + "/fit_glm_reference.txt");
        while (std::getline(ref, line)) {
            std::stringstream ss(line);
            std::string name;
            ss >> name;
            double v;
            while (ss >> v) out.ref[name].push_back(v);
        }
        return out;
    }();
    return d;
}

struct FitResult {
    int32_t status;
    double objective;
    std::vector<double> estimates, std_errors, covariance;
    std::string aliasing;
    ModelState flags;
};

class FitLocalTest : public SweepHostTest {
protected:
    // The model of response column `column` (0 normal, 1 Poisson, 2 binomial)
    // over the rows, each row repeated as often as `repeats` says (once
    // without it), and the worker slot over them. A mediator model reads its
    // response from the rows' mediator column, and the binary response
    // stands in their outcome column.
    WorkerSlot& prepare(int32_t family, int32_t link, int32_t column, bool weighted,
                        const std::vector<int32_t>& repeats = {}, bool mediator = false) {
        const Data& d = data();
        rows = std::make_unique<FitRows>(kC);
        double sum_f = 0, sum_fy = 0, sum_fyy = 0;
        for (size_t i = 0; i < d.rows.size(); ++i) {
            const auto& r = d.rows[i];
            for (int32_t k = 0; k < (repeats.empty() ? 1 : repeats[i]); ++k) {
                const double y = mediator ? r[2] : r[column], m = mediator ? r[column] : 0.0;
                rows->add(y, {1.0, r[3], r[4]}, 1.0, weighted ? r[5] : 1.0, 0.0, 0.0, m);
                sum_f += 1;
                sum_fy += r[column];
                sum_fyy += r[column] * r[column];
            }
        }
        estimates.assign(kC + 2, 0.0);
        ses.assign(kC + 2, 0.0);
        bounds.assign(2 * (kC + 1), 0.0);
        aliasing.assign(kC + 2, 0);

        std::memset(&model, 0, sizeof model);
        model.family = family;
        model.link = link;
        model.columns = kC;
        model.columns_plus_one = kC + 1;
        model.design_columns = kC;
        model.fixed_scale = -1.0;
        model.epsilon = 1e-8;
        model.start_shift = 0.25;
        model.has_scale = family == FAMILY_NORMAL ? 1 : 0;
        model.is_mediator = mediator ? 1 : 0;
        model.estimates = estimates.data();
        model.std_errors = ses.data();
        model.lower_bounds = bounds.data();
        model.aliasing = aliasing.data();
        model.array_length = kC + 1;
        model.aliasing_length = kC + 2;
        EXPECT_EQ(eng_bind_family_link(&model), 0);

        WorkerSlot& slot = rows->slot_for(&model, pool);
        slot.optimizer_component = services->qxComponentAttach(services, u"qxpalu", 6, 0);
        EXPECT_NE(slot.optimizer_component, nullptr);

        instance = std::make_unique<Instance>();
        std::memset(instance.get(), 0, sizeof(Instance));
        instance->pool = pool;
        instance->total_frequency = sum_f;
        instance->sum_f = sum_f;
        instance->sum_fy = sum_fy;
        instance->sum_fyy = sum_fyy;
        instance->current_model = &model;
        instance->outcome_model = &model;
        return slot;
    }

    // One fit of response column `column` (0 normal, 1 Poisson, 2 binomial).
    FitResult fit(int32_t family, int32_t link, int32_t column, bool weighted) {
        WorkerSlot& slot = prepare(family, link, column, weighted);
        FitResult out{};
        out.status = with_traps([&] {
            if (eng_accumulate_crossproducts(&slot, nullptr) != 0) return -1;
            if (eng_sweep_model_crossproducts(slot.crossproducts, &model, pool, 1) != 0) return -2;
            // The run's starting values evaluate on the instance's workers,
            // which this test has not: every column is estimable, so the
            // start is the sweep's coefficients, and the scale starts at 1 as
            // after a failed Pearson evaluation.
            if (model.estimable_count != kC) return -3;
            model.param_count = kC + model.has_scale;
            model.param_packed = int64_t{model.param_count} * (model.param_count + 1) / 2;
            if (model.has_scale) model.estimates[kC] = 1.0;
            if (eng_setup_optimizer(&slot, ENG_SETUP_WORKER) != 0) return -4;
            QxOptimizer* o = model.optimizer;
            model.optimizer_status = o->methods->qxOptimizerRun(o);
            eng_finish_fit(instance.get(), &model);
            return 0;
        });
        out.objective = model.objective;
        const int32_t p = model.param_count;
        out.estimates.assign(estimates.begin(), estimates.begin() + p);
        out.std_errors.assign(ses.begin(), ses.begin() + p);
        if (model.covariance) out.covariance.assign(model.covariance, model.covariance + p * (p + 1) / 2);
        out.aliasing = aliasing.data();
        out.flags = model;
        if (model.optimizer) model.optimizer->methods->qxOptimizerRelease(&model.optimizer);
        slot.optimizer_component->qxComponentRelease(slot.optimizer_component);
        return out;
    }

    // The least-squares start of the prepared model with every column
    // estimable (frequencies: one per row, or none), through a sweep made for
    // it; its answer.
    int32_t least_squares(WorkerSlot& slot, const double* frequencies) {
        std::memset(aliasing.data(), '1', kC);
        model.estimable_count = kC;
        model.param_count = kC + model.has_scale;
        std::vector<double> matrix(qx_packed_size(kC + 1), 0.0);
        std::vector<char> status(kC + 1, 0);
        SweepParams sp{};
        sp.order = kC + 1;
        sp.matrix = matrix.data();
        sp.tolerance = model.epsilon;
        sp.status = status.data();
        sp.pool = pool;
        SweepHandle* sweep = eng_sweep_create(&sp, nullptr);
        EXPECT_NE(sweep, nullptr);
        const int32_t answer = with_traps(
            [&] { return eng_least_squares_start(&slot, &model, frequencies, sweep, matrix.data(), status.data()); });
        eng_sweep_free(sweep);
        return answer;
    }
    void release_component(WorkerSlot& slot) {
        if (model.optimizer) model.optimizer->methods->qxOptimizerRelease(&model.optimizer);
        slot.optimizer_component->qxComponentRelease(slot.optimizer_component);
    }

    std::unique_ptr<FitRows> rows;
    std::vector<double> estimates, ses, bounds;
    std::vector<char> aliasing;
    ModelState model;
    std::unique_ptr<Instance> instance;
};

void expect_clean(const FitResult& r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.aliasing, "111");
    EXPECT_EQ(r.flags.fit_failed, 0) << r.flags.optimizer_status;
    EXPECT_EQ(r.flags.covariance_failed, 0);
    EXPECT_EQ(r.flags.covariance_checked, 1);
    EXPECT_EQ(r.flags.not_positive_definite, 0);
    EXPECT_EQ(r.flags.any_problem, 0);
}

// R's lower triangle column by column, as our packed rows.
std::vector<double> packed_from_r(const std::vector<double>& v) {
    return {v[0], v[1], v[3], v[2], v[4], v[5]};
}

TEST_F(FitLocalTest, NormalIdentityWithWeights) {
    const auto& ref = data().ref;
    FitResult r = fit(FAMILY_NORMAL, LINK_IDENTITY, 0, true);
    expect_clean(r);
    ASSERT_EQ(r.estimates.size(), 4u);
    // The optimiser converges to its 1e-8 epsilon on a quadratic-like
    // surface; coefficients, variance and log-likelihood agree to 1e-8
    // relative.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(NearRel(r.estimates[i], ref.at("normal_coef")[i], 1e-8)) << i;
    EXPECT_TRUE(NearRel(r.estimates[3], ref.at("normal_ml_variance")[0], 1e-8));
    // The objective drops the 2 pi term of every row.
    const double loglik = -r.objective - 100.0 * std::log(2.0 * M_PI);
    EXPECT_TRUE(NearRel(loglik, ref.at("normal_loglik")[0], 1e-8));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearRel(r.std_errors[i], ref.at("normal_se")[i], 1e-8)) << i;
}

TEST_F(FitLocalTest, PoissonLogCovariance) {
    const auto& ref = data().ref;
    FitResult r = fit(FAMILY_POISSON, LINK_LOG, 1, false);
    expect_clean(r);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(NearRel(r.estimates[i], ref.at("poisson_coef")[i], 1e-6)) << i;
    const auto v = packed_from_r(ref.at("poisson_vcov"));
    ASSERT_EQ(r.covariance.size(), 6u);
    // vcov to 1e-6 relative, element by element (R converged to 1e-15).
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(NearRel(r.covariance[i], v[i], 1e-6, 0.0)) << i;
}

TEST_F(FitLocalTest, BinomialLogitCovariance) {
    const auto& ref = data().ref;
    FitResult r = fit(FAMILY_BINOMIAL, LINK_LOGIT, 2, false);
    expect_clean(r);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(NearRel(r.estimates[i], ref.at("binomial_coef")[i], 1e-6)) << i;
    const auto v = packed_from_r(ref.at("binomial_vcov"));
    ASSERT_EQ(r.covariance.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(NearRel(r.covariance[i], v[i], 1e-6, 0.0)) << i;
}

// A normal identity-link refit starts at its own weighted least-squares fit
// with the maximum-likelihood variance: R's weighted fit of the same rows to
// rounding (the sweep of the normal equations against R's QR, on columns of
// condition near 1), where the optimiser then finds the start optimal with
// its first evaluation.
TEST_F(FitLocalTest, NormalRefitStartsAtItsLeastSquaresFit) {
    const auto& ref = data().ref;
    WorkerSlot& slot = prepare(FAMILY_NORMAL, LINK_IDENTITY, 0, true);
    ASSERT_EQ(least_squares(slot, nullptr), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(NearRel(estimates[i], ref.at("normal_coef")[i], 1e-13)) << i;
    EXPECT_TRUE(NearRel(estimates[3], ref.at("normal_ml_variance")[0], 1e-13));
    const int32_t status = with_traps([&] {
        if (eng_setup_optimizer(&slot, ENG_SETUP_WORKER) != 0) return -1;
        return model.optimizer->methods->qxOptimizerRun(model.optimizer);
    });
    EXPECT_EQ(status, 6);  // converged at the start
    EXPECT_EQ(model.optimizer->iteration->evaluations, 1);
    release_component(slot);
}

// A replicate's frequencies weigh the rows as repeated rows would, a row
// drawn 0 times is left out, and a controls-only mediator model takes the
// rows whose outcome is 0 alone.
TEST_F(FitLocalTest, LeastSquaresStartTakesTheRowsItsLikelihoodTakes) {
    const size_t n = data().rows.size();
    std::vector<int32_t> repeats(n), controls(n);
    std::vector<double> frequencies(n);
    for (size_t i = 0; i < n; ++i) {
        repeats[i] = static_cast<int32_t>((i * 7) % 4);  // 0 to 3
        frequencies[i] = repeats[i];
        controls[i] = data().rows[i][2] == 0.0 ? 1 : 0;
    }
    struct Case {
        const char* name;
        bool controls_only;
    } cases[] = {{"all rows", false}, {"controls only", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerSlot& expanded = prepare(FAMILY_NORMAL, LINK_IDENTITY, 0, true, c.controls_only ? controls : repeats,
                                       c.controls_only);
        ASSERT_EQ(least_squares(expanded, nullptr), 0);
        const std::vector<double> expected(estimates.begin(), estimates.begin() + kC + 1);
        release_component(expanded);
        WorkerSlot& drawn = prepare(FAMILY_NORMAL, LINK_IDENTITY, 0, true, {}, c.controls_only);
        model.controls_only = c.controls_only ? 1 : 0;
        ASSERT_EQ(least_squares(drawn, c.controls_only ? nullptr : frequencies.data()), 0);
        // Each frequency multiplies its row's terms instead of adding them
        // again: rounding apart, the same sums.
        for (int i = 0; i <= kC; ++i) EXPECT_TRUE(NearRel(estimates[i], expected[i], 1e-13)) << i;
        release_component(drawn);
    }
}

// Other models keep the start they have.
TEST_F(FitLocalTest, LeastSquaresStartOnlyForNormalIdentityModels) {
    struct Case {
        int32_t family, link, column;
    } cases[] = {{FAMILY_BINOMIAL, LINK_LOGIT, 2}, {FAMILY_POISSON, LINK_LOG, 1}, {FAMILY_NORMAL, LINK_LOG, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        WorkerSlot& slot = prepare(c.family, c.link, c.column, false);
        for (double& e : estimates) e = 0.25;
        EXPECT_EQ(least_squares(slot, nullptr), 1);
        for (double e : estimates) EXPECT_EQ(e, 0.25);
        release_component(slot);
    }
    // A fixed scale is not estimated: no variance to start.
    WorkerSlot& slot = prepare(FAMILY_NORMAL, LINK_IDENTITY, 0, true);
    model.fixed_scale = 2.0;
    EXPECT_EQ(least_squares(slot, nullptr), 1);
    release_component(slot);
}

// A model left without parameters (every column aliased, no scale, as both
// copies of a bootstrap replicate whose rows weigh nothing) is evaluated
// through the worker's own callbacks: the objective at no parameters, and
// a gradient and Hessian of nothing, with no copy from the worker's Hessian
// buffer, which such a model never has (a copy of zero bytes from no
// buffer is undefined, and the sanitizer build ends the program on it).
TEST_F(FitLocalTest, AModelWithoutParametersIsEvaluated) {
    for (const int32_t family : {FAMILY_POISSON, FAMILY_BINOMIAL}) {
        SCOPED_TRACE(family);
        WorkerSlot& slot = prepare(family, family == FAMILY_POISSON ? LINK_LOG : LINK_LOGIT,
                                   family == FAMILY_POISSON ? 1 : 2, false);
        std::memset(aliasing.data(), '0', kC);
        model.estimable_count = 0;
        model.param_count = 0;
        model.param_packed = 0;
        int32_t answers[3] = {-1, -1, -1};
        const int32_t setup = with_traps([&] {
            const int32_t status = eng_setup_optimizer(&slot, ENG_SETUP_WORKER);
            if (status != 0) return status;
            answers[0] = eng_objective_local(model.optimizer);
            answers[1] = eng_gradient_local(model.optimizer);
            answers[2] = eng_hessian_local(model.optimizer);
            return 0;
        });
        ASSERT_EQ(setup, 0);
        EXPECT_EQ(answers[0], 0);
        EXPECT_EQ(answers[1], 0);
        EXPECT_EQ(answers[2], 0);
        EXPECT_EQ(slot.job_result->hessian, nullptr) << "no buffer for a Hessian of nothing";
        // Every mean at the link's value of 0 (a Poisson mean of 1, a
        // probability of 1/2): a finite negative log-likelihood.
        EXPECT_TRUE(std::isfinite(model.objective));
        EXPECT_GT(model.objective, 0.0);
        release_component(slot);
    }
}

}  // namespace
