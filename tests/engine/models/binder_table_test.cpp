// The binder and the model set-up over every family, link, node has-scale
// byte and fixed scale; and the models the set-up refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "common/bits.h"
#include "common/host_pool_fixture.h"
#include "engine/models/bind_family_link.h"
#include "engine/models/model_init.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "host/qxhost.h"
#include "platform/host_calls.h"
#include "platform/services.h"
#include "qxvela/codes.h"

namespace {

// The fixture zeroes an Instance and gives it the host pool, 5 outcome columns and 3 mediator
// columns, with both nodes normal on the default link.
class BinderTest : public HostPoolTest {
protected:
    BinderTest() : HostPoolTest("binder test") {}
    void SetUp() override {
        HostPoolTest::SetUp();
        if (HasFatalFailure()) return;
        std::memset(&instance, 0, sizeof instance);
        instance.pool = pool;
        instance.descriptor.outcome_columns = 5;
        instance.descriptor.mediator_columns = 3;
        instance.outcome_node = &outcome;
        instance.mediator_node = &mediator;
        outcome = node(FAMILY_NORMAL, LINK_DEFAULT);
        mediator = node(FAMILY_NORMAL, LINK_DEFAULT);
    }
    // A fixed_scale of −1 leaves the scale free; the class bytes are set only where a family needs
    // them (location-scale for the EXPONENTIAL to WEIBULL range, proportional hazards for its own
    // family), so a node passes set-up unless a test changes it.
    static ModelNode node(int32_t family, int32_t link) {
        ModelNode n{};
        n.family = family;
        n.link = link;
        n.fixed_scale = -1.0;
        n.epsilon = 1e-8;
        n.location_scale = (family >= FAMILY_EXPONENTIAL && family <= FAMILY_WEIBULL) ? 1 : 0;
        n.proportional_hazards = family == FAMILY_PROPORTIONAL_HAZARDS ? 1 : 0;
        return n;
    }
    Instance instance;
    ModelNode outcome, mediator;
};

// Families whose model is expected to carry a free scale parameter.
int32_t family_scale(int32_t f) {
    switch (f) {
    case FAMILY_NORMAL: case FAMILY_GAMMA: case FAMILY_INVERSE_GAUSSIAN: case FAMILY_NEGATIVE_BINOMIAL:
    case FAMILY_CENSORED_NORMAL: case FAMILY_GENERALIZED_GAMMA: case FAMILY_CENSORED_LOGISTIC: case FAMILY_WEIBULL:
        return 1;
    default: return 0;
    }
}
// The link each family is expected to take when its node asks for LINK_DEFAULT.
int32_t default_link(int32_t f) {
    switch (f) {
    case FAMILY_NORMAL: return LINK_IDENTITY;
    case FAMILY_POISSON: case FAMILY_NEGATIVE_BINOMIAL: return LINK_LOG;
    case FAMILY_BINOMIAL: case FAMILY_BINOMIAL_TRIALS: return LINK_LOGIT;
    case FAMILY_GAMMA: return LINK_RECIPROCAL;
    case FAMILY_INVERSE_GAUSSIAN: return LINK_INVERSE_SQUARE;
    case FAMILY_NONE: return LINK_NONE;
    default: return LINK_DEFAULT;
    }
}
// Only families from NORMAL to GAMMA by id can have a canonical link.
bool canonical_family(int32_t f) { return f >= FAMILY_NORMAL && f <= FAMILY_GAMMA; }

}  // namespace

TEST_F(BinderTest, EveryFamilyLinkScaleByteAndFixedScale) {
    // Every listed family is crossed with every listed link, both has-scale bytes, and a free or
    // fixed scale.
    const int32_t families[] = {0, 1, 2, 3, 4, 5, 6, 10, 16, 17, 18, 19, 20, 21};
    const int32_t links[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    const int32_t c = instance.descriptor.outcome_columns;
    for (int32_t f : families)
        for (int32_t l : links)
            for (uint8_t byte : {0, 1})
                for (double fixed : {-1.0, 2.0}) {
                    SCOPED_TRACE(testing::Message() << "family " << f << " link " << l << " byte " << int(byte)
                                                    << " fixed " << fixed);
                    outcome = node(f, l);
                    outcome.has_scale = byte;
                    outcome.fixed_scale = fixed;
                    ModelState m{};
                    int32_t status = eng_init_outcome_model(&instance, &m);
                    const int32_t link = l == LINK_DEFAULT ? default_link(f) : l;
                    const int32_t shape = f == FAMILY_GENERALIZED_GAMMA ? 1 : 0;
                    // A scale parameter is counted only when the family has one and fixed_scale is
                    // −1, so a fixed 2.0 removes it.
                    const int32_t scale = (family_scale(f) && fixed == -1.0) ? 1 : 0;
                    EXPECT_EQ(m.link, link);
                    EXPECT_EQ(m.has_scale, scale);
                    EXPECT_EQ(m.has_shape, shape);
                    EXPECT_EQ(m.canonical_link, canonical_family(f) && (l == LINK_DEFAULT || l == default_link(f)));
                    // GLM families are the ids up to NEGATIVE_BINOMIAL; only they bind neg_loglik,
                    // and d_scale only when they also have a scale.
                    const bool glm = f <= FAMILY_NEGATIVE_BINOMIAL;
                    EXPECT_EQ(m.family_methods.neg_loglik != nullptr, glm);
                    EXPECT_EQ(m.family_methods.d_scale != nullptr, glm && family_scale(f));
                    // A GLM needs a link from IDENTITY to INVERSE_SQUARE to be fitted, while every
                    // family from EXPONENTIAL up is fitted whatever its link.
                    const bool fittable = (glm && link >= LINK_IDENTITY && link <= LINK_INVERSE_SQUARE) ||
                                          f >= FAMILY_EXPONENTIAL;
                    if (!fittable) {
                        EXPECT_EQ(status, ENG_MODEL_REFUSED);
                        continue;
                    }
                    ASSERT_EQ(status, ENG_MODEL_OK);
                    // The extra length is the larger of scale + shape and the has-scale byte plus
                    // one more when both are present: generalized gamma with a free scale and byte
                    // 1 gives max(2, 2) = 2, so 7; normal with a fixed 2.0 and byte 1 gives max(0,
                    // 1), so 6.
                    int32_t extra = scale + shape;
                    const int32_t declared = byte + ((scale && shape) ? 1 : 0);
                    if (declared > extra) extra = declared;
                    EXPECT_EQ(m.array_length, c + extra);
                    // The upper bounds begin exactly array_length entries after the lower bounds.
                    EXPECT_EQ(m.upper_bounds - m.lower_bounds, m.array_length);
                    EXPECT_GE(m.aliasing_length, c + 2);
                    // The aliasing array has room for at least c + 2 bytes, and byte c + 1 is
                    // zero.
                    EXPECT_EQ(m.aliasing[c + 1], 0);
                    EXPECT_NE(m.estimates, nullptr);
                    EXPECT_NE(m.std_errors, nullptr);
                    EXPECT_EQ(m.columns, c);
                    EXPECT_EQ(m.columns_plus_one, c + 1);
                    // With c = 5 the packed sizes are 6·7/2 = 21 and 5·6/2 = 15.
                    EXPECT_EQ(m.crossproducts_packed, (c + 1) * (c + 2) / 2);
                    EXPECT_EQ(m.columns_packed, c * (c + 1) / 2);
                    EXPECT_EQ(m.start_shift, 0.25);
                    // The model's limits point into its node, at limit_first.
                    EXPECT_EQ(m.limits, static_cast<void*>(&outcome.limit_first));
                }
}

TEST_F(BinderTest, LinkSlotsOfTheLinkTable) {
    ModelState m{};
    m.family = FAMILY_POISSON;
    m.link = LINK_IDENTITY;
    // Poisson with the identity link keeps the link, is not canonical, and gets no link function
    // in the slot.
    eng_bind_family_link(&m);
    EXPECT_EQ(m.link, LINK_IDENTITY);
    EXPECT_EQ(m.canonical_link, 0);
    EXPECT_EQ(m.link_methods.link, nullptr);
    // Links 9 and above leave the slots as they were.
    ModelState k{};
    k.family = FAMILY_NORMAL;
    // Link 9 binds nothing, so the preset inverse link survives and the other slots stay null.
    k.link = 9;
    k.link_methods.inverse_link = eng_identity;
    eng_bind_family_link(&k);
    EXPECT_EQ(k.link_methods.inverse_link, &eng_identity);
    EXPECT_EQ(k.link_methods.dmu_deta, nullptr);
}

TEST_F(BinderTest, ClassBytesLogResponseAndMediator) {
    outcome = node(FAMILY_CENSORED_LOGISTIC, LINK_DEFAULT);
    outcome.log_response = 1;
    ModelState a{};
    ASSERT_EQ(eng_init_outcome_model(&instance, &a), ENG_MODEL_OK);
    // The censored logistic model drops the log-response byte, while Weibull keeps it.
    EXPECT_EQ(a.log_response, 0);
    outcome = node(FAMILY_WEIBULL, LINK_DEFAULT);
    outcome.log_response = 1;
    ModelState b{};
    ASSERT_EQ(eng_init_outcome_model(&instance, &b), ENG_MODEL_OK);
    EXPECT_EQ(b.log_response, 1);
    // The mediator's class bytes are 0 whatever its node says.
    mediator = node(FAMILY_BINOMIAL, LINK_DEFAULT);
    // The mediator's class bytes are cleared, but controls_only is kept and the column count comes
    // from mediator_columns.
    mediator.location_scale = 1;
    mediator.proportional_hazards = 1;
    mediator.log_response = 1;
    mediator.controls_only = 1;
    ModelState m{};
    ASSERT_EQ(eng_init_mediator_model(&instance, &m), ENG_MODEL_OK);
    EXPECT_EQ(m.location_scale + m.proportional_hazards + m.log_response, 0);
    EXPECT_EQ(m.controls_only, 1);
    EXPECT_EQ(m.is_mediator, 1);
    EXPECT_EQ(m.columns, 3);
}

TEST_F(BinderTest, RefusedModels) {
    struct Case {
        const char* what;
        ModelNode n;
        bool as_mediator;
    };
    // Each node below breaks one rule of the set-up.
    ModelNode ls_glm = node(FAMILY_NORMAL, LINK_DEFAULT);
    ls_glm.location_scale = 1;
    ModelNode glm_ls = node(FAMILY_WEIBULL, LINK_DEFAULT);
    glm_ls.location_scale = 0;
    ModelNode ph_missing = node(FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT);
    ph_missing.proportional_hazards = 0;
    ModelNode both = node(FAMILY_WEIBULL, LINK_DEFAULT);
    both.proportional_hazards = 1;
    ModelNode eps0 = node(FAMILY_NORMAL, LINK_DEFAULT);
    eps0.epsilon = 0.0;
    ModelNode eps_missing = node(FAMILY_NORMAL, LINK_DEFAULT);
    eps_missing.epsilon = MISSING_INVALID;
    ModelNode eps_big = node(FAMILY_NORMAL, LINK_DEFAULT);
    eps_big.epsilon = 0.5;
    ModelNode scale0 = node(FAMILY_GAMMA, LINK_DEFAULT);
    scale0.fixed_scale = 0.0;
    ModelNode scale_missing = node(FAMILY_NEGATIVE_BINOMIAL, LINK_DEFAULT);
    scale_missing.fixed_scale = MISSING_INVALID;
    const Case cases[] = {
        {"location-scale byte with a GLM family", ls_glm, false},
        {"location-scale family without the byte", glm_ls, false},
        {"proportional-hazards family without the byte", ph_missing, false},
        {"both class bytes", both, false},
        {"censored family as mediator", node(FAMILY_CENSORED_NORMAL, LINK_DEFAULT), true},
        {"no family", node(FAMILY_NONE, LINK_DEFAULT), false},
        {"link without an inverse", node(FAMILY_POISSON, LINK_NONE), false},
        {"epsilon 0", eps0, false},
        {"epsilon missing", eps_missing, false},
        {"epsilon 0.5", eps_big, false},
        {"fixed scale 0", scale0, false},
        {"fixed scale missing", scale_missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelState m{};
        int32_t status;
        if (c.as_mediator) {
            mediator = c.n;
            status = eng_init_mediator_model(&instance, &m);
        } else {
            outcome = c.n;
            status = eng_init_outcome_model(&instance, &m);
        }
        EXPECT_EQ(status, ENG_MODEL_REFUSED);
        // A refused model is left without estimates.
        EXPECT_EQ(m.estimates, nullptr);
    }
    // A fixed scale on a family without one is not a parameter and is ignored.
    outcome = node(FAMILY_POISSON, LINK_DEFAULT);
    outcome.fixed_scale = 0.0;
    ModelState m{};
    EXPECT_EQ(eng_init_outcome_model(&instance, &m), ENG_MODEL_OK);
}

TEST_F(BinderTest, WorkerCopyAndExhaustedMemory) {
    WorkerSlot slot{};
    slot.work_pool = pool;
    slot.descriptor = &instance.descriptor;
    slot.outcome_node = &outcome;
    slot.mediator_node = &mediator;
    ModelState m{};
    // Set up through a worker slot, the model records the slot as its owner and, with these
    // arguments, the mediator node; the arguments 0, 2 are refused.
    ASSERT_EQ(eng_init_model(&slot, &m, 1, 1), ENG_MODEL_OK);
    EXPECT_EQ(m.owner, static_cast<void*>(&slot));
    EXPECT_EQ(m.node, &mediator);
    EXPECT_EQ(eng_init_model(&slot, &m, 0, 2), ENG_MODEL_REFUSED);

    // When memory runs out, set-up reports ENG_MODEL_NO_MEMORY, but lower_bounds is already set,
    // so the model is left partly set up.
    qxhost_fail_allocation(services, 2);
    ModelState f{};
    EXPECT_EQ(eng_init_outcome_model(&instance, &f), ENG_MODEL_NO_MEMORY);
    EXPECT_NE(f.lower_bounds, nullptr);
    qxhost_fail_allocation(services, 0);
}
