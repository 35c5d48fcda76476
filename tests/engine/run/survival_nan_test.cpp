// A signalling NaN in a survival outcome's exclusion, status, weight or
// upper-bound column is a missing value like any other NaN: the row is left
// out (exclusion), counted as a row without a status, weighed as 1 (the
// location-scale likelihood's missing weight) or, as an interval's upper
// bound, right-censored at its lower bound; and the run ends as it does with
// a quiet NaN in the same place, in the trapping mode, for every
// location-scale family and the proportional-hazards outcome alike.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "common/fp_trap_scope.h"
#include "engine/records/instance.h"
#include "run_harness.h"

namespace {

constexpr uint64_t kSignalling = 0x7FF0000000000001ull;
constexpr uint64_t kSignallingNegative = 0xFFF4000000000000ull;
constexpr uint64_t kQuiet = 0x7FF8000000000000ull;

struct Outcome {
    const char* name;
    RunModelSpec spec;
    const char* fixture;
};

struct Column {
    const char* name;
    void (*set)(RunData&, size_t row, double value);
    bool location_scale_only;
};

struct NanRun {
    int32_t status = 0;
    int32_t failed_rows = 0;
    std::vector<double> estimates;
    std::string journal;
};

NanRun run_with(const Outcome& o, const Column& column, uint64_t bits) {
    RunSurvivalCase c = run_survival_cases(o.fixture).front();
    if (c.data.exclusion.empty()) c.data.exclusion.assign(c.data.rows(), 0.0);
    column.set(c.data, 3, std::bit_cast<double>(bits));
    RunHarness h(2);
    NanRun r;
    EXPECT_EQ(with_traps([&] { return h.load(c.data, o.spec, RunModelSpec{}); }), 0);
    r.status = with_traps([&] { return h.run(); });
    for (const QxRunCall& call : qxhost_run_calls())
        if (call.kind == QxRunCallKind::failed_rows) r.failed_rows += call.a;
    r.estimates = h.doubles(RESULT_OUTCOME_ESTIMATES);
    for (const QxJournalEntry& e : qxhost_journal_entries(h.instance()->journal)) r.journal += e.text + "\n";
    return r;
}

TEST(SurvivalRowValues, ASignallingNanInTheExclusionStatusOrWeightIsAMissingValue) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    RunModelSpec exponential{FAMILY_EXPONENTIAL, LINK_DEFAULT, 0, 1, 1};
    RunModelSpec weibull{FAMILY_WEIBULL, LINK_DEFAULT, 0, 1, 1};
    RunModelSpec gengamma{FAMILY_GENERALIZED_GAMMA, LINK_DEFAULT, 0, 1, 1};
    RunModelSpec normal{FAMILY_CENSORED_NORMAL, LINK_DEFAULT, 0, 1, 0};
    RunModelSpec logistic{FAMILY_CENSORED_LOGISTIC, LINK_DEFAULT, 0, 1, 0};
    RunModelSpec cox{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1};
    const Outcome outcomes[] = {
        {"exponential", exponential, "run_survival_cases.txt"},
        {"weibull", weibull, "run_survival_cases.txt"},
        {"generalized gamma", gengamma, "run_survival_cases.txt"},
        {"censored normal", normal, "run_survival_cases.txt"},
        {"censored logistic", logistic, "run_survival_cases.txt"},
        {"proportional hazards", cox, "run_cox_cases.txt"},
    };
    const Column columns[] = {
        {"exclusion", [](RunData& d, size_t row, double v) { d.exclusion[row] = v; }, false},
        {"status", [](RunData& d, size_t row, double v) { d.status[row] = v; }, false},
        // The location-scale likelihood counts a missing weight as 1, and the
        // partial likelihood reads none.
        {"weight", [](RunData& d, size_t row, double v) { d.with_weight = true, d.w[row] = v; }, false},
        // An interval-censored row without an upper bound is right-censored
        // at its lower bound; a proportional-hazards outcome takes no bounds.
        {"upper bound", [](RunData& d, size_t row, double v) { d.status[row] = -3.0, d.upper[row] = v; }, true},
    };
    for (const Outcome& o : outcomes) {
        for (const Column& column : columns) {
            if (column.location_scale_only && o.spec.proportional_hazards) continue;
            SCOPED_TRACE(testing::Message() << o.name << ", " << column.name);
            const NanRun quiet = run_with(o, column, kQuiet);
            ASSERT_EQ(quiet.status, 0) << quiet.journal;
            ASSERT_FALSE(quiet.estimates.empty());
            for (uint64_t bits : {kSignalling, kSignallingNegative}) {
                const NanRun r = run_with(o, column, bits);
                EXPECT_EQ(r.status, quiet.status) << r.journal;
                EXPECT_EQ(r.failed_rows, quiet.failed_rows);
                EXPECT_EQ(r.estimates, quiet.estimates);
                EXPECT_EQ(r.journal, quiet.journal);
            }
        }
    }
}

}  // namespace
