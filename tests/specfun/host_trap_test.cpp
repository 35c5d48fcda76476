// The trap and raise paths through our host: a condition handler registered
// with the thread's task resumes at an armed block, for software raises of
// the exponential, the power and the vector bracket and for the hardware
// traps of the inline arithmetic. A handler that returns continues the
// condition, and the function carries on with its documented value.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/trap_probe.h"
#include "platform/services.h"
#include "host/qxhost.h"
#include "qxvela/codes.h"
#include "specfun/specfun.h"

namespace {

using Probe = TrapProbe;

// Each test gets a fresh host installed as the library's services. TearDown detaches the services
// before destroying them, so the library never holds a destroyed host, and the host must report a
// clean destroy.
class SpecfunHostTraps : public ::testing::Test {
protected:
    void SetUp() override {
        services = qxhost_create(&config);
        eng_set_services(services);
    }
    void TearDown() override {
        eng_set_services(nullptr);
        EXPECT_EQ(qxhost_destroy(services), 0);
    }

    // As the cases check, this returns 1 when the body was abandoned at the armed block and 0 when
    // it ran to its end.
    int guarded(Probe* probe, void (*body)(void*), void* arg) { return trap_probe_guarded(services, probe, body, arg); }

    QxHostConfig config;
    QxServices* services = nullptr;
};

// Carries the arguments and the result between a test and a captureless body, which receives it as
// void*. Only the vector cases use z, y and n.
struct Call {
    double a, b;
    double result;
    double* z;
    const double* y;
    int32_t n;
};

}  // namespace

TEST_F(SpecfunHostTraps, SoftwareRaisesResumeAtTheBlock) {
    // Every test here needs real hardware traps and is skipped where they are unavailable.
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        void (*body)(void*);
        double a, b;
        uint32_t code;
    };
    // 709.782712893384 is the first argument past the largest one with a finite exponential.
    // sf_mills_ratio at -38 raises from inside its own exponential.
    const Case cases[] = {
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_exp(k->a); }, 709.79, 0,
         EXCEPTION_FLT_OVERFLOW},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_exp(k->a); }, 709.782712893384, 0,
         EXCEPTION_FLT_OVERFLOW},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_pow(k->a, k->b); }, -2.0, 0.5,
         SF_DOMAIN_EXCEPTION},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_pow(k->a, k->b); }, 2.0, 2147483648.0,
         EXCEPTION_FLT_OVERFLOW},
        // Through an unguarded caller: the normal tail's exponential.
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_mills_ratio(k->a, &k->b); }, -38.0, 0,
         EXCEPTION_FLT_OVERFLOW},
    };
    for (const auto& c : cases) {
        Probe probe{};
        probe.resume = true;
        Call call{c.a, c.b, -7.0, nullptr, nullptr, 0};
        // With resume set, a raise ends the body at the block, and the handler runs exactly once.
        EXPECT_EQ(guarded(&probe, c.body, &call), 1);
        EXPECT_EQ(probe.code, c.code);
        EXPECT_EQ(probe.calls, 1);
        // The result starts at -7.0, so an unchanged value proves the assignment after the call
        // was skipped.
        EXPECT_EQ(call.result, -7.0);  // never assigned
    }
}

TEST_F(SpecfunHostTraps, ContinuedRaisesReturnTheDocumentedValues) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        void (*body)(void*);
        double a, b, expected;
        uint32_t code;
    };
    const Case cases[] = {
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_exp(k->a); }, 1e308, 0,
         std::numeric_limits<double>::infinity(), EXCEPTION_FLT_OVERFLOW},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_pow(k->a, k->b); }, -2.0, 0.5, DBL_MAX,
         SF_DOMAIN_EXCEPTION},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_pow(k->a, k->b); }, 3.0, 1e10, DBL_MAX,
         EXCEPTION_FLT_OVERFLOW},
    };
    for (const auto& c : cases) {
        Probe probe{};
        // The handler returns instead of resuming. The condition is continued, guarded returns 0,
        // and the function carries on to its value: infinity for the exponential, DBL_MAX for both
        // of the power's raises.
        probe.resume = false;
        Call call{c.a, c.b, -7.0, nullptr, nullptr, 0};
        EXPECT_EQ(guarded(&probe, c.body, &call), 0);
        EXPECT_EQ(probe.code, c.code);
        EXPECT_TRUE(SameBits(call.result, c.expected));
    }
}

TEST_F(SpecfunHostTraps, BracketRaisesAfterTheWholeVectorIsWritten) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    // DBL_MAX plus DBL_MAX overflows in the first element. With three elements the raise comes
    // only after the loop, so the other two sums are still stored although the body resumes at the
    // block.
    double z[3] = {DBL_MAX, 1.0, 2.0};
    const double y[3] = {DBL_MAX, 10.0, 20.0};
    Probe probe{};
    probe.resume = true;
    Call call{0, 0, 0, z, y, 3};
    EXPECT_EQ(guarded(&probe, [](void* c) { auto* k = static_cast<Call*>(c); sf_vec_add(k->z, k->z, k->y, k->n); },
                      &call),
              1);
    EXPECT_EQ(probe.code, EXCEPTION_FLT_OVERFLOW);
    EXPECT_EQ(z[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(z[1], 11.0);
    EXPECT_EQ(z[2], 22.0);
}

TEST_F(SpecfunHostTraps, InlineArithmeticTrapsInTheHardware) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    // Two elements are added inline: the overflow traps at the first one and
    // the second is never written.
    double z[2] = {DBL_MAX, 1.0};
    // With two elements the addition is inline and traps at z[0], unlike the three-element
    // bracket.
    const double y[2] = {DBL_MAX, 10.0};
    Probe probe{};
    probe.resume = true;
    Call call{0, 0, 0, z, y, 2};
    EXPECT_EQ(guarded(&probe, [](void* c) { auto* k = static_cast<Call*>(c); sf_vec_add(k->z, k->z, k->y, k->n); },
                      &call),
              1);
    EXPECT_EQ(probe.code, EXCEPTION_FLT_OVERFLOW);
    EXPECT_EQ(z[1], 1.0);
    // A missing argument reaches an ordered comparison: invalid operation.
    struct Case {
        void (*body)(void*);
    };
    // Each body hands the missing value straight to one function, and every one of them must trap
    // before its result is assigned.
    const Case cases[] = {
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_exp(k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_pow(2.0, k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_normal_cdf(k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_normal_quantile(k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_log_gamma(k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_log1p(k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_expm1(k->a); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); sf_digamma(k->a, &k->result); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); int32_t p; k->result = sf_trigamma(k->a, &p); }},
        {[](void* c) { auto* k = static_cast<Call*>(c); k->result = sf_mills_ratio(k->a, &k->b); }},
    };
    for (const auto& c : cases) {
        Probe missing{};
        missing.resume = true;
        // MISSING_INVALID is the only argument. The body's result starts at -7.0 so that a skipped
        // assignment can be seen.
        Call arg{MISSING_INVALID, 0, -7.0, nullptr, nullptr, 0};
        EXPECT_EQ(guarded(&missing, c.body, &arg), 1);
        EXPECT_EQ(missing.code, EXCEPTION_FLT_INVALID_OPERATION);
        EXPECT_EQ(arg.result, -7.0);
    }
}
