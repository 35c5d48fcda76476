// The partial likelihood against its definition written out risk set by
// risk set (every event against every row at or after its time, in long
// double): objective, gradient and Hessian with ties, censored rows tied
// with events and frequencies; a linear predictor of 800; the rows it
// leaves out; unsorted rows; no events; no parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/table.h"
#include "engine/models/glm_kernel.h"
#include "glm_kernel_fixture.h"
#include "host/qxhost.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

struct PhRow {
    double t, status, f, x1, x2;
};

// Decreasing times with ties of up to four rows, censored rows (-1) tied
// with events, frequencies 0 to 3.
const PhRow kRows[] = {
    {9.0, 0, 1, 0.3, -1.2},  {9.0, -1, 2, -0.8, 0.4}, {9.0, 0, 0, 1.1, 0.9},  {7.5, 0, 1, -0.2, 0.1},
    {7.5, 0, 3, 0.6, -0.7},  {6.0, -1, 1, 1.4, 0.2},  {5.0, 0, 2, -1.0, 1.3}, {5.0, -1, 1, 0.2, -0.3},
    {5.0, 0, 1, 0.9, 0.6},   {5.0, 0, 2, -0.4, -1.1}, {4.0, 0, 1, 0.5, 0.8},  {3.0, -1, 0, -1.3, 0.0},
    {3.0, 0, 2, 0.1, -0.5},  {2.0, 0, 1, -0.6, 1.0},  {2.0, -1, 1, 1.2, -0.9}, {1.0, 0, 3, -0.1, 0.3},
};

// Column 0 is the intercept, aliased as the run aliases it.
GlmRows ph_rows(const std::vector<PhRow>& data) {
    GlmRows rows(FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 3, true);
    rows.model.proportional_hazards = 1;
    rows.aliasing = "011";
    for (const PhRow& r : data) rows.add_censored(r.t, {1.0, r.x1, r.x2}, r.status, NAN, r.f, 1.0);
    return rows;
}
std::vector<PhRow> all_rows() { return {std::begin(kRows), std::end(kRows)}; }

// The definition: sum over events f_i [eta_i - ln sum_{t_j >= t_i} f_j
// e^eta_j], its gradient and Hessian, each risk set summed anew relative to
// its own largest eta.
struct Definition {
    long double objective = 0;
    long double gradient[2] = {0, 0};
    long double hessian[3] = {0, 0, 0};
};
Definition definition(const std::vector<PhRow>& data, const double beta[2]) {
    Definition d;
    auto eta = [&](const PhRow& r) { return beta[0] * static_cast<long double>(r.x1) + beta[1] * r.x2; };
    for (const PhRow& e : data) {
        if (e.status != 0 || e.f == 0) continue;
        long double top = -INFINITY;
        for (const PhRow& r : data)
            if (r.t >= e.t && r.f > 0) top = std::fmax(top, eta(r));
        long double s = 0, a[2] = {0, 0}, b[3] = {0, 0, 0};
        for (const PhRow& r : data) {
            if (r.t < e.t || r.f == 0) continue;
            const long double w = r.f * std::exp(eta(r) - top);
            const long double x[2] = {r.x1, r.x2};
            s += w;
            a[0] += w * x[0];
            a[1] += w * x[1];
            b[0] += w * x[0] * x[0];
            b[1] += w * x[1] * x[0];
            b[2] += w * x[1] * x[1];
        }
        d.objective += e.f * (eta(e) - (std::log(s) + top));
        d.gradient[0] += e.f * (e.x1 - a[0] / s);
        d.gradient[1] += e.f * (e.x2 - a[1] / s);
        d.hessian[0] -= e.f * (b[0] / s - a[0] * a[0] / (s * s));
        d.hessian[1] -= e.f * (b[1] / s - a[1] * a[0] / (s * s));
        d.hessian[2] -= e.f * (b[2] / s - a[1] * a[1] / (s * s));
    }
    return d;
}

void expect_definition(GlmRows& rows, const std::vector<PhRow>& data, const double beta[2], double tolerance) {
    const Definition want = definition(data, beta);
    for (int32_t kind : {JOB_OBJECTIVE, JOB_GRADIENT, JOB_HESSIAN}) {
        SCOPED_TRACE(kind);
        const KernelEval got = rows.evaluate(kind, {beta[0], beta[1]});
        ASSERT_EQ(got.status, ENG_KERNEL_OK);
        const double scale = std::fabs(static_cast<double>(want.objective));
        EXPECT_NEAR(got.objective, static_cast<double>(want.objective), tolerance * scale);
        if (kind == JOB_OBJECTIVE) continue;
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(got.gradient[j], static_cast<double>(want.gradient[j]), tolerance * scale) << j;
        if (kind == JOB_GRADIENT) continue;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got.hessian[j], static_cast<double>(want.hessian[j]), tolerance * scale) << j;
    }
}

void expect_same_sums(const KernelEval& got, const KernelEval& want) {
    ASSERT_EQ(got.status, ENG_KERNEL_OK);
    EXPECT_EQ(got.objective, want.objective);
    EXPECT_EQ(got.gradient, want.gradient);
    EXPECT_EQ(got.hessian, want.hessian);
}

}  // namespace

// Sums of 16 rows in double against long double: 1e-13 of the objective.
TEST(PartialLikelihood, MatchesTheRiskSetsWrittenOut) {
    const double betas[][2] = {{0.0, 0.0}, {0.4, -0.7}, {-1.3, 2.1}};
    for_each_case(betas, [](const double(&beta)[2]) {
        GlmRows rows = ph_rows(all_rows());
        expect_definition(rows, all_rows(), beta, 1e-13);
    });
}

// Linear predictors up to 800 (e^800 overflows a double): the value is the
// exact one, a log partial likelihood below 0, with nothing clamped.
TEST(PartialLikelihood, LargeLinearPredictorsGiveTheExactValue) {
    const double betas[][2] = {{200.0, 0.0}, {-300.0, 610.0}, {0.5, 800.0 / 1.3}};
    for_each_case(betas, [](const double(&beta)[2]) {
        GlmRows rows = ph_rows(all_rows());
        expect_definition(rows, all_rows(), beta, 1e-13);
        const KernelEval got = rows.evaluate(JOB_OBJECTIVE, {beta[0], beta[1]});
        EXPECT_TRUE(std::isfinite(got.objective));
        EXPECT_LT(got.objective, 0.0);
    });
}

// Rows that take no part leave every sum with the bits of the data without
// them: excluded rows (whatever they hold, a time out of order included),
// rows without a time or a status, rows of frequency 0; and the weight is
// not read.
TEST(PartialLikelihood, RowsLeftOutChangeNothing) {
    const double beta[2] = {0.4, -0.7};
    GlmRows plain = ph_rows(all_rows());
    const KernelEval want = plain.evaluate(JOB_HESSIAN, {beta[0], beta[1]});
    ASSERT_EQ(want.status, ENG_KERNEL_OK);

    std::vector<PhRow> data;
    std::vector<int> excluded;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        if (i == 3) {
            excluded.push_back(static_cast<int>(data.size()));
            data.push_back({50.0, 0, 2, NAN, 1.0});  // excluded: late time, no design value
        }
        if (i == 7) data.push_back({NAN, 0, 1, 0.5, 0.5});        // no time
        if (i == 9) data.push_back({5.0, NAN, 1, 0.5, 0.5});      // no status
        if (i == 12) data.push_back({3.0, 0, 0, 9.0, 9.0});       // frequency 0
        data.push_back(kRows[i]);
    }
    excluded.push_back(static_cast<int>(data.size()));
    data.push_back({0.5, 0, 1, 2.0, 2.0});  // excluded at the end
    GlmRows rows = ph_rows(data);
    const size_t stride = rows.rows.size() / data.size();
    for (int i : excluded) rows.rows[i * stride + kRowExclusion] = 1.0;
    for (size_t i = 0; i < data.size(); ++i) rows.rows[i * stride + kRowWeight] = 0.25 + i;
    expect_same_sums(rows.evaluate(JOB_HESSIAN, {beta[0], beta[1]}), want);
}

// A replicate's frequencies take the place of the frequency column.
TEST(PartialLikelihood, ReplicateFrequenciesCount) {
    const double beta[2] = {0.4, -0.7};
    GlmRows plain = ph_rows(all_rows());
    const KernelEval want = plain.evaluate(JOB_HESSIAN, {beta[0], beta[1]});
    std::vector<PhRow> ones = all_rows();
    for (PhRow& r : ones) r.f = 1.0;
    GlmRows rows = ph_rows(ones);
    for (const PhRow& r : kRows) rows.replicate.push_back(r.f);
    expect_same_sums(rows.evaluate(JOB_HESSIAN, {beta[0], beta[1]}), want);
}

// A time above the open group's fails the evaluation of every kind and
// says which row, in the worker's journal.
TEST(PartialLikelihood, UnsortedRowsFailWithAMessage) {
    QxHostConfig config;
    QxServices* services = qxhost_create(&config);
    eng_set_services(services);
    QxJournalAttrs attrs{};
    QxJournal* journal = services->qxJournalCreate(services, &attrs, nullptr, "ContextJnl");
    ASSERT_NE(journal, nullptr);
    std::vector<PhRow> data = all_rows();
    std::swap(data[6], data[5]);  // 5.0 before 6.0
    GlmRows rows = ph_rows(data);
    rows.journal = journal;
    for (int32_t kind : {JOB_OBJECTIVE, JOB_GRADIENT, JOB_HESSIAN})
        EXPECT_EQ(rows.evaluate(kind, {0.4, -0.7}).status, ENG_KERNEL_FAILED) << kind;
    const std::vector<QxJournalEntry> entries = qxhost_journal_entries(journal);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].text.find("not in decreasing order of time: row 7 has the time 6 after the time 5."),
              std::string::npos)
        << entries[0].text;
    // Equal times need not be in any order among themselves, and an excluded
    // row is not judged.
    GlmRows sorted = ph_rows(all_rows());
    sorted.rows[5 * (sorted.rows.size() / std::size(kRows)) + kRowY] = 99.0;
    sorted.rows[5 * (sorted.rows.size() / std::size(kRows)) + kRowExclusion] = 1.0;
    sorted.journal = journal;
    EXPECT_EQ(sorted.evaluate(JOB_OBJECTIVE, {0.4, -0.7}).status, ENG_KERNEL_OK);
    EXPECT_EQ(qxhost_journal_entries(journal).size(), 3u);
    journal->qxJournalDestroy(journal);
    eng_set_services(nullptr);
    EXPECT_EQ(qxhost_destroy(services), 0);
}

// Without events the partial likelihood is 0 with no slope or curvature at
// all: the fit cannot be identified (the run reports it), but the kernel
// has a value.
TEST(PartialLikelihood, NoEventsGiveZero) {
    std::vector<PhRow> data = all_rows();
    for (PhRow& r : data) r.status = -1;
    GlmRows rows = ph_rows(data);
    const KernelEval got = rows.evaluate(JOB_HESSIAN, {0.4, -0.7});
    ASSERT_EQ(got.status, ENG_KERNEL_OK);
    EXPECT_EQ(got.objective, 0.0);
    EXPECT_EQ(got.gradient, std::vector<double>(2, 0.0));
    EXPECT_EQ(got.hessian, std::vector<double>(3, 0.0));
}

// Only the aliased intercept: no parameters, and the objective is
// sum over events f_i (-ln sum_{t_j >= t_i} f_j).
TEST(PartialLikelihood, NoParameters) {
    GlmRows rows = ph_rows(all_rows());
    rows.aliasing = "000";
    long double want = 0;
    for (const PhRow& e : kRows) {
        if (e.status != 0) continue;
        long double s = 0;
        for (const PhRow& r : kRows)
            if (r.t >= e.t) s += r.f;
        want -= e.f * std::log(s);
    }
    for (int32_t kind : {JOB_OBJECTIVE, JOB_GRADIENT, JOB_HESSIAN}) {
        const KernelEval got = rows.evaluate(kind, {});
        ASSERT_EQ(got.status, ENG_KERNEL_OK) << kind;
        EXPECT_NEAR(got.objective, static_cast<double>(want), 1e-13 * std::fabs(static_cast<double>(want)));
    }
}

// A frequency that is missing or negative is a data error.
TEST(PartialLikelihood, BadFrequenciesFail) {
    for (double f : {-1.0, static_cast<double>(NAN), MISSING_INVALID}) {
        std::vector<PhRow> data = all_rows();
        data[4].f = f;
        GlmRows rows = ph_rows(data);
        EXPECT_EQ(rows.evaluate(JOB_GRADIENT, {0.4, -0.7}).status, ENG_KERNEL_FAILED) << f;
    }
}
