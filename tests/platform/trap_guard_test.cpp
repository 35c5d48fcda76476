// The trap-recovery convention: a hardware trap or a software raise inside a
// guarded region comes back at the armed block, the after-trap query is made
// once, and the handler goes away again.
#include <gtest/gtest.h>

#include <cstring>

#include "common/fp_trap_scope.h"
#include "platform/plat_raise.h"
#include "platform/trap_guard.h"
#include "host/qxhost.h"
#include "qxvela/codes.h"
#include "qxvela/exports.h"

namespace {

QxSystemQueryFn g_query;
int g_after_trap_queries = 0;

int32_t counting_query(int32_t request, void* buffer, uint32_t selector) {
    if (request == QX_QUERY_AFTER_TRAP) ++g_after_trap_queries;
    return g_query(request, buffer, selector);
}

class TrapGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = qxhost_create(&config);
        g_query = services->qxSystemQuery;
        services->qxSystemQuery = counting_query;
        g_after_trap_queries = 0;
        qxextent(services);
    }
    void TearDown() override {
        qxextent(nullptr);
        EXPECT_EQ(qxhost_destroy(services), 0);
    }
    QxHostConfig config;
    QxServices* services = nullptr;
};

enum class Fault { none, divide, raise_overflow, raise_domain };

// 0: the computation finished; 1: it trapped and came back. *value is the
// result of the computation, unchanged when it trapped.
int guarded(Fault fault, double* value) {
    ResumeBlock block;
    TrapGuard guard;
    if (eng_trap_guard_add(&guard, &block) != 0) return -1;
    // trapped and zero are volatile. ENG_TRAP_ARM comes back a second time after a trap, and
    // trapped is read after that return. Making zero volatile keeps 1.0 / zero from being computed
    // ahead of time, so the division happens at run time under the trapping mode.
    volatile int trapped = 0;
    volatile double zero = 0.0;
    // Trapping is switched on only after the guard is registered. Quiet mode is restored on both
    // paths before the guard is removed, so no trap can arrive while the handler is absent.
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    // The first return of 0 runs the fault. When a trap comes back here, the assignment after the
    // fault never ran, so *value keeps what the caller put in. That is why the raise cases expect
    // -7.0 and not 2.0 or 3.0.
    if (ENG_TRAP_ARM(&block) == 0) {
        switch (fault) {
        case Fault::none: *value = 1.0 + zero; break;
        case Fault::divide: *value = 1.0 / zero; break;
        case Fault::raise_overflow: plat_raise(EXCEPTION_FLT_OVERFLOW); *value = 2.0; break;
        case Fault::raise_domain: plat_raise(SF_DOMAIN_EXCEPTION); *value = 3.0; break;
        }
    } else {
        // Only the resume path calls eng_trap_guard_resumed. The cases expect one after-trap query
        // when trapped is 1 and none for Fault::none.
        eng_trap_guard_resumed();
        trapped = 1;
    }
    qx_mxcsr_write(QX_MXCSR_QUIET);
    eng_trap_guard_remove(&guard);
    return trapped;
}

TEST_F(TrapGuardTest, ResumesAtTheArmedBlockAndQueriesOnce) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    struct Case {
        Fault fault;
        int trapped;
        double value;
    };
    const Case cases[] = {
        {Fault::none, 0, 1.0},
        {Fault::divide, 1, -7.0},
        {Fault::raise_overflow, 1, -7.0},
        {Fault::raise_domain, 1, -7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        g_after_trap_queries = 0;
        double value = -7.0;
        EXPECT_EQ(guarded(c.fault, &value), c.trapped);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(g_after_trap_queries, c.trapped);
    }
    // The handler is gone: a raise now comes back as continued.
    plat_raise(EXCEPTION_FLT_OVERFLOW);
}

// Any raised code, whatever its value, must come back at the armed block. After each round the
// guard is removed before the next one is added.
TEST_F(TrapGuardTest, HandlerResumesWhateverTheCode) {
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    for (uint32_t code : {0x1u, 0xC000008Fu, 0xE0000002u}) {
        ResumeBlock block;
        TrapGuard guard;
        ASSERT_EQ(eng_trap_guard_add(&guard, &block), 0);
        volatile int resumed = 0;
        if (ENG_TRAP_ARM(&block) == 0) {
            plat_raise(code);
        } else {
            resumed = 1;
        }
        eng_trap_guard_remove(&guard);
        EXPECT_EQ(resumed, 1) << std::hex << code;
    }
}

// On a thread without a task, eng_trap_guard_add returns 1 and leaves registration null. Removing
// such a guard is allowed, and the flag is reset at the end so later tests run with a task.
TEST_F(TrapGuardTest, NoTaskMeansNoRegistration) {
    qxhost_set_thread_without_task(true);
    ResumeBlock block;
    std::memset(&block, 0x5A, sizeof block);
    TrapGuard guard;
    EXPECT_EQ(eng_trap_guard_add(&guard, &block), 1);
    EXPECT_EQ(guard.registration, nullptr);
    eng_trap_guard_remove(&guard);  // harmless
    qxhost_set_thread_without_task(false);
}

}  // namespace
