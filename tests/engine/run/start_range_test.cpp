// An outcome whose link cannot start from its response in many rows: the
// start leaves those rows out, and when the rows it keeps are too few to
// judge the model's columns the run says so, naming the response, the link
// and the rows, before any fit; it does not call the columns aliased. Rows
// outside the range that the other rows can do without are fitted as before.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "run_harness.h"

namespace {

const RunModelSpec kNormalLogit{FAMILY_NORMAL, LINK_LOGIT};
const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};

// The error entry by code (or its text behind a severity prefix) and the
// plain line after it.
struct Refusal {
    int errors = 0;
    std::string line;
};
Refusal refusal(const Instance* instance) {
    Refusal r;
    bool after = false;
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal)) {
        if (e.code == ENG_ERR_RESPONSES_OUTSIDE_LINK || e.text.find("link cannot start from") != std::string::npos) {
            ++r.errors;
            after = true;
        } else if (after && e.kind == QxJournalEntryKind::print && r.line.empty()) {
            r.line = e.text;
        }
    }
    return r;
}

int status_reports() {
    int n = 0;
    for (const QxRunCall& c : qxhost_run_calls()) n += c.kind == QxRunCallKind::status ? 1 : 0;
    return n;
}

// Responses squeezed into (0.1, 0.9), which the logit link starts from.
RunData inside_data() {
    RunData d = run_simulated_data(200, 65);
    for (double& y : d.y) y = 0.5 + 0.4 * std::tanh(0.3 * (y - 2.0));
    return d;
}

TEST(StartRange, RowsTooFewToJudgeTheColumnsAreSaidAndNothingIsFitted) {
    struct Case {
        const char* name;
        void (*make)(RunData&);
        int64_t outside;
    } cases[] = {
        // Costs of 5 and more: no row can start a logit link.
        {"every response outside",
         [](RunData& d) {
             for (double& y : d.y) y = 5.0 + 100.0 * std::fabs(y);
         },
         200},
        // Two rows left for four columns of the outcome's design and more.
        {"two responses inside",
         [](RunData& d) {
             for (double& y : d.y) y = 5.0 + 100.0 * std::fabs(y);
             d.y[0] = 0.3;
             d.y[1] = 0.6;
         },
         198},
        // Most rows start, but only the rows outside tell the second
        // covariate from zero: the start would alias a column the data
        // determine.
        {"a column only the rows outside determine",
         [](RunData& d) {
             for (size_t i = 0; i < d.rows(); ++i) d.covariates[1][i] = i < 5 ? 1.0 + 0.5 * static_cast<double>(i) : 0.0;
             for (size_t i = 0; i < 5; ++i) d.y[i] = 3.0;
         },
         5},
    };
    for (const Case& c : cases) {
        for (int32_t workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
            RunData d = inside_data();
            c.make(d);
            RunHarness h(workers);
            ASSERT_EQ(h.load(d, kNormalLogit, kNormal), 0);
            qxhost_run_calls_clear();
            EXPECT_EQ(h.run(), 1);
            const Refusal r = refusal(h.instance());
            EXPECT_EQ(r.errors, 1);
            const std::string rows = std::to_string(c.outside) + " of the 200 rows";
            EXPECT_EQ(r.line, "The outcome response (column 0) lies outside the range of the logit link in " + rows +
                                  " the outcome model uses (its starting values take responses between -0.25 and "
                                  "1.25): the other rows are too few to judge which of the model's columns are "
                                  "estimable, so no model was fitted.");
            // Neither model was fitted or reported on.
            EXPECT_EQ(status_reports(), 0);
            EXPECT_EQ(h.instance()->outcome_fitted, 0);
        }
    }
}

// Rows outside the range that the other rows do without: the start leaves
// them out, every column is judged as the whole design judges it, and the
// likelihood, which takes every row, is fitted.
TEST(StartRange, RowsOutsideTheRestCanJudgeWithoutAreFitted) {
    struct Case {
        const char* name;
        bool duplicate_covariate;
        const char* aliasing;
    } cases[] = {
        {"every column estimable", false, "11111"},
        // A column the whole design aliases stays aliased, without a refusal.
        {"a covariate equal to the other", true, "11011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunData d = inside_data();
        if (c.duplicate_covariate) d.covariates[1] = d.covariates[0];
        for (size_t i = 0; i < 10; ++i) d.y[i * 17] = 1.6 + 0.1 * static_cast<double>(i);
        RunHarness h(2);
        ASSERT_EQ(h.load(d, kNormalLogit, kNormal), 0);
        qxhost_run_calls_clear();
        EXPECT_EQ(h.run(), 0);
        EXPECT_EQ(refusal(h.instance()).errors, 0);
        EXPECT_EQ(std::string(h.instance()->outcome_model->aliasing), c.aliasing);
        EXPECT_EQ(h.instance()->outcome_model->fit_failed, 0);
        EXPECT_EQ(h.instance()->mediator_model->fit_failed, 0);
        for (const QxRunCall& call : qxhost_run_calls())
            EXPECT_FALSE(call.kind == QxRunCallKind::status && call.a == 1 && call.b == RUN_FIT_FAILED);
    }
}

}  // namespace
