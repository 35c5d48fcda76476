// The GLM kernel reads its rows in batches and computes a batch's means side
// by side. However the rows fall into batches, a pass must come out as when
// the rows are taken one at a time: the same sums when the store shows its
// rows a block at a time (a block's rows are gone once the next block is
// shown), and the same failure, at the same row, when one row of a batch has
// no mean and another's linear predictor overflows.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/host_pool_fixture.h"
#include "common/table.h"
#include "common/trap_probe.h"
#include "engine/models/glm_kernel.h"
#include "glm_kernel_fixture.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kColumns = 6;

// n rows of a model of the family and link, every design value usable and
// every response in the family's range; frequencies 1 to 3, weights 0.5 to 2.
void fill(GlmRows* rows, int32_t n) {
    std::mt19937_64 gen(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int32_t i = 0; i < n; ++i) {
        std::vector<double> x(kColumns, 1.0);
        for (int32_t k = 1; k < kColumns; ++k) x[k] = 0.4 * normal(gen);
        const double y = rows->model.family == FAMILY_BINOMIAL ? (u(gen) < 0.4 ? 1.0 : 0.0) : std::floor(4.0 * u(gen));
        rows->add(y, x, 1.0 + std::floor(3.0 * u(gen)), 0.5 + 1.5 * u(gen));
    }
}

void expect_same(const KernelEval& a, const KernelEval& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_TRUE(SameBits(a.objective, b.objective));
    EXPECT_TRUE(SameBits(a.pearson, b.pearson));
    EXPECT_TRUE(SameBits(a.deviance, b.deviance));
    ASSERT_EQ(a.gradient.size(), b.gradient.size());
    for (size_t i = 0; i < a.gradient.size(); ++i) EXPECT_TRUE(SameBits(a.gradient[i], b.gradient[i])) << i;
    ASSERT_EQ(a.hessian.size(), b.hessian.size());
    for (size_t i = 0; i < a.hessian.size(); ++i) EXPECT_TRUE(SameBits(a.hessian[i], b.hessian[i])) << i;
}

TEST(GlmKernelBatches, RowsShownABlockAtATimeGiveTheSumsOfOneWindow) {
    struct Case {
        int32_t family, link;
        int64_t block_rows;  // shorter than a batch, as long, longer, and one row
    };
    const Case cases[] = {
        {FAMILY_BINOMIAL, LINK_LOGIT, 1},   {FAMILY_BINOMIAL, LINK_LOGIT, 7},  {FAMILY_BINOMIAL, LINK_LOGIT, 64},
        {FAMILY_BINOMIAL, LINK_LOGIT, 70},  {FAMILY_BINOMIAL, LINK_LOGIT, 199}, {FAMILY_POISSON, LINK_LOG, 50},
        {FAMILY_POISSON, LINK_LOG, 130},    {FAMILY_POISSON, LINK_IDENTITY, 50},
    };
    const std::vector<double> theta = {0.3, -0.2, 0.1, 0.25, -0.15, 0.05};
    for_each_case(cases, [&](const Case& c) {
        GlmRows window(c.family, c.link, kColumns), blocks(c.family, c.link, kColumns);
        fill(&window, 200);
        fill(&blocks, 200);
        blocks.block_rows = c.block_rows;
        std::vector<double> at = theta;
        // The identity-Poisson mean must stay positive.
        if (c.link == LINK_IDENTITY) at[0] = 2.0;
        const KernelEval whole = window.evaluate(JOB_HESSIAN, at);
        ASSERT_EQ(whole.status, ENG_KERNEL_OK);
        expect_same(blocks.evaluate(JOB_HESSIAN, at), whole);
    });
}

class GlmKernelFailures : public HostPoolTest {
protected:
    GlmKernelFailures() : HostPoolTest("glm kernel failures") {}
};

struct Pass {
    GlmRows* rows;
    int32_t status;
};

void run_pass(void* arg) {
    auto* p = static_cast<Pass*>(arg);
    p->status = p->rows->run();
}

// Rows 0 .. n-1 of an intercept and one design value x, theta (1, 2), all
// fine but two: one whose linear predictor 1 + 2*400 gives no log or logit
// mean within range (the evaluation fails), one whose 2*DBL_MAX overflows
// (a trap). Whichever comes first in row order decides, batch or not.
TEST_F(GlmKernelFailures, TheFirstFailingRowDecidesWithinABatch) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        const char* what;
        int32_t family, link;
        int32_t rows, no_mean, overflow;  // row positions; -1: none
        int calls;                        // traps
    };
    const Case cases[] = {
        {"no mean, then an overflow in the same batch", FAMILY_POISSON, LINK_LOG, 10, 1, 2, 0},
        {"an overflow, then no mean in the same batch", FAMILY_POISSON, LINK_LOG, 10, 2, 1, 1},
        {"an overflow alone", FAMILY_BINOMIAL, LINK_LOGIT, 10, -1, 3, 1},
        {"an overflow in the second batch", FAMILY_BINOMIAL, LINK_LOGIT, 100, 90, 70, 1},
        {"no mean in the first batch, an overflow in the second", FAMILY_BINOMIAL, LINK_LOGIT, 100, 63, 64, 0},
    };
    for_each_case(cases, [&](const Case& c) {
        GlmRows rows(c.family, c.link, 2);
        for (int32_t i = 0; i < c.rows; ++i) {
            const double x = i == c.no_mean ? 400.0 : i == c.overflow ? DBL_MAX : 0.01 * (i % 5);
            rows.add(i % 2, {1.0, x});
        }
        rows.prepare(JOB_HESSIAN, {1.0, 2.0});
        Pass pass{&rows, -100};
        TrapProbe probe{};
        probe.resume = true;
        const bool trapped = c.calls > 0;
        EXPECT_EQ(trap_probe_guarded(services, &probe, run_pass, &pass), trapped ? 1 : 0);
        EXPECT_EQ(probe.calls, c.calls);
        if (trapped) {
            EXPECT_EQ(probe.code, EXCEPTION_FLT_OVERFLOW);
        } else {
            EXPECT_EQ(pass.status, ENG_KERNEL_FAILED);
        }
    });
}

}  // namespace
