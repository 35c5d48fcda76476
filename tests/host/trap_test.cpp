// Hardware traps and software raises reach the newest handler of the
// thread's task; resuming puts the thread back into the trapping mode.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <thread>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "host/qxhost.h"
#include "host/thread_context.h"
#include "host/worker_pool.h"
#include "host_fixture.h"
#include "qxvela/fpmode.h"

namespace {

struct Guard {
    ResumeBlock block;
    int calls;
    uint32_t last_code;
};

int32_t resume_handler(QxTask* task, void* context, uint32_t code, void* info) {
    auto* g = static_cast<Guard*>(context);
    ++g->calls;
    g->last_code = code;
    task->qxTaskResume(task, &g->block, code, info);
    return QX_HANDLER_CONTINUE_SEARCH;
}

int32_t counting_handler(QxTask*, void* context, uint32_t code, void*) {
    auto* g = static_cast<Guard*>(context);
    ++g->calls;
    g->last_code = code;
    return QX_HANDLER_CONTINUE_SEARCH;
}

// Divides 1 by 0 three times in the trapping mode, each time resuming at a
// freshly armed block; records the MXCSR seen after each resumption.
struct TrapRun {
    int resumed = 0;
    uint32_t mxcsr_after[3] = {0, 0, 0};
    uint32_t codes[3] = {0, 0, 0};
};

void three_traps(QxServices* services, TrapRun* run) {
    QxTask* task = services->qxTaskCurrent(services);
    ASSERT_NE(task, nullptr);
    static thread_local Guard guard;
    std::memset(&guard, 0, sizeof guard);
    void* reg = task->qxTaskAddHandler(task, resume_handler, &guard, 0);
    ASSERT_NE(reg, nullptr);
    volatile double zero = 0.0;
    volatile double sink = 0.0;
    for (int k = 0; k < 3; ++k) {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        if (setjmp(guard.block.env) == 0) {
            sink = 1.0 / zero;
            continue;  // not reached when the trap fires
        }
        // k is not changed between the arming and the trap, so it needs no
        // volatile; run and guard live outside this frame.
        run->mxcsr_after[k] = qx_mxcsr_read();
        run->codes[k] = guard.last_code;
        ++run->resumed;
    }
    (void)sink;
    task->qxTaskRemoveHandler(task, reg);
    qx_mxcsr_write(QX_MXCSR_QUIET);
}

void expect_three_resumptions(const TrapRun& run) {
    EXPECT_EQ(run.resumed, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(run.mxcsr_after[k], QX_MXCSR_TRAPPING) << "trap " << k;
        EXPECT_EQ(run.codes[k], EXCEPTION_FLT_DIVIDE_BY_ZERO) << "trap " << k;
    }
}

class TrapTest : public HostTest {
protected:
    void SetUp() override {
        QX_SKIP_WITHOUT_HARDWARE_TRAPS();
        HostTest::SetUp();
    }
};

// Software raises walk the chain without a signal, so they run everywhere.
using RaiseTest = HostTest;

TEST_F(TrapTest, ThreeTrapsOnTheTestThreadEachResume) {
    TrapRun run;
    three_traps(services, &run);
    expect_three_resumptions(run);
}

int32_t trap_routine(void* arg) {
    auto* pair = static_cast<std::pair<QxServices*, TrapRun*>*>(arg);
    three_traps(pair->first, pair->second);
    return 7;
}

TEST_F(TrapTest, ThreeTrapsOnAHostThreadEachResume) {
    TrapRun run;
    std::pair<QxServices*, TrapRun*> arg{services, &run};
    QxEvent* start = make_event();
    QxEvent* exit = make_event();
    QxThreadStart ts{};
    ts.routine = trap_routine;
    ts.arg = &arg;
    ts.start_event = start;
    ts.exit_event = exit;
    ts.flags = QX_THREAD_FLAGS;
    QxThread* thread = services->qxThreadCreate(services, &ts, 0, "qxvelaThread");
    ASSERT_NE(thread, nullptr);
    start->qxEventPost(start, 0);
    QxTask* task = services->qxTaskCurrent(services);
    task->qxTaskWait(task, 1, &exit, nullptr, 1, -1);
    int32_t value = 0;
    EXPECT_TRUE(exit->qxEventTest(exit, &value));
    EXPECT_EQ(value, 7);
    thread->qxThreadRelease(thread);
    start->qxEventDestroy(start);
    exit->qxEventDestroy(exit);
    expect_three_resumptions(run);
}

TEST_F(TrapTest, ThreeTrapsOnAnEnteredThreadEachResume) {
    TrapRun run;
    std::thread worker([&] {
        qxhost_thread_enter("pool worker");
        EXPECT_EQ(qx_mxcsr_read() & ~QX_MXCSR_FLAGS, QX_MXCSR_TRAPPING);
        three_traps(services, &run);
        qxhost_thread_leave();
    });
    worker.join();
    expect_three_resumptions(run);
}

double divide_in_trapping_mode(double a, double b) {
    volatile double x = a, y = b;
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    volatile double r = x / y;
    qx_mxcsr_write(QX_MXCSR_QUIET);
    return r;
}

[[maybe_unused]] int divide_ints(int a, int b) {  // unused where UBSan stops the division
    volatile int x = a, y = b;
    volatile int r = x / y;  // kept even when the caller drops the result
    return r;
}

TEST_F(TrapTest, AnUnhandledTrapStopsTheProcessNamingCodeAndThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(divide_in_trapping_mode(1.0, 0.0),
                 "unhandled floating-point trap 0xC000008E on thread");
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer build's UBSan stops the integer division first
    EXPECT_DEATH(divide_ints(7, 0), "integer trap 0xC0000094");
#endif
}

// Traps that no handler resumes: on a thread whose task has no handler, on a
// thread that never joined the host (no task), under handlers that all
// decline, and one the kernel reports with a code the dispatcher does not
// know (sent here to the thread itself with the kernel's "undiagnosed" code).
void trap_with_a_bare_task() {
    std::thread t([] {
        qxhost_thread_enter("bare task");
        divide_in_trapping_mode(1.0, 0.0);
        qxhost_thread_leave();
    });
    t.join();
}

void trap_without_a_task() {
    std::thread t([] { divide_in_trapping_mode(1.0, 0.0); });
    t.join();
}

QxServices* g_declining_services = nullptr;

void trap_under_declining_handlers() {
    QxTask* task = g_declining_services->qxTaskCurrent(g_declining_services);
    static Guard older, newer;
    task->qxTaskAddHandler(task, counting_handler, &older, 0);
    task->qxTaskAddHandler(task, counting_handler, &newer, 0);
    divide_in_trapping_mode(1.0, 0.0);
}

void trap_with_an_unknown_kernel_code() {
    siginfo_t si{};
    si.si_signo = SIGFPE;
    si.si_code = FPE_FLTUNK;
    syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), SIGFPE, &si);  // delivered before it returns
}

// Such a trap cannot be continued: the dispatcher says so once on stderr
// and stops the process. A dispatcher that returned would run the faulting
// instruction again for ever; the alarm turns that into a death without
// the message.
TEST_F(TrapTest, ATrapNobodyResumesStopsTheProcessWithOneMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_declining_services = services;
    struct Case {
        void (*trap)();
        const char* message;
    };
    const Case cases[] = {
        {trap_with_a_bare_task, "^qxhost: unhandled floating-point trap 0xC000008E on thread bare task\n$"},
        {trap_without_a_task, "^qxhost: unhandled floating-point trap 0xC000008E on thread \\(no task\\)\n$"},
        {trap_under_declining_handlers, "^qxhost: unhandled floating-point trap 0xC000008E on thread [^\n]*\n$"},
        {trap_with_an_unknown_kernel_code, "^qxhost: unhandled floating-point trap 0xC0000090 on thread [^\n]*\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH((alarm(10), c.trap()), c.message);
    }
}

TEST_F(TrapTest, MaskAndContinueLetsTheInstructionFinishQuietly) {
    qxhost_set_trap_policy(QxTrapPolicy::mask_and_continue);
    volatile double x = 1.0, y = 0.0;
    qx_mxcsr_write(QX_MXCSR_TRAPPING);
    volatile double r = x / y;
    uint32_t mode = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    qxhost_set_trap_policy(QxTrapPolicy::abort_process);
    EXPECT_EQ(bits_of(r), bits_of(1.0 / 0.0));
    EXPECT_EQ(mode & QX_MXCSR_MASKS, QX_MXCSR_MASKS);
}

TEST_F(TrapTest, ARaiseSentAsASignalCarriesItsCodeAndContinues) {
    QxTask* task = services->qxTaskCurrent(services);
    Guard counted{};
    void* reg = task->qxTaskAddHandler(task, counting_handler, &counted, 0);
    sigval value{};
    value.sival_int = static_cast<int>(SF_DOMAIN_EXCEPTION);
    ASSERT_EQ(pthread_sigqueue(pthread_self(), SIGFPE, value), 0);  // delivered before it returns
    EXPECT_EQ(counted.calls, 1);
    EXPECT_EQ(counted.last_code, SF_DOMAIN_EXCEPTION);
    task->qxTaskRemoveHandler(task, reg);
}

// A flag left set while its exception is unmasked (a continued raise leaves
// one) colours the code the kernel reports for the next trap: here a divide
// by zero arrives as an invalid operation. The library's handlers resume
// whatever the code, so only the code is wrong, never the resumption.
TEST_F(TrapTest, AStaleFlagChangesTheReportedCodeButNotTheResumption) {
    QxTask* task = services->qxTaskCurrent(services);
    static Guard guard;
    std::memset(&guard, 0, sizeof guard);
    void* reg = task->qxTaskAddHandler(task, resume_handler, &guard, 0);
    volatile double zero = 0.0, sink = 0.0;
    qx_mxcsr_write(QX_MXCSR_TRAPPING | QX_MXCSR_FLAG_INVALID);
    if (setjmp(guard.block.env) == 0) sink = 1.0 / zero;
    uint32_t mode = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    (void)sink;
    task->qxTaskRemoveHandler(task, reg);
    EXPECT_EQ(guard.calls, 1);
    EXPECT_EQ(guard.last_code, EXCEPTION_FLT_INVALID_OPERATION);
    EXPECT_EQ(mode, QX_MXCSR_TRAPPING);
}

struct PoolTrapTask {
    QxServices* services;
    TrapRun* run;
};

int32_t pool_trap_routine(void*, void* task) {
    auto* t = static_cast<PoolTrapTask*>(task);
    three_traps(t->services, t->run);
    return 0;
}

TEST_F(TrapTest, ThreeTrapsOnAWorkerPoolThreadEachResume) {
    TrapRun run;
    PoolTrapTask task{services, &run};
    QxWorkerPoolParams params{};
    params.workers = params.workers_again = 1;
    params.one = 1;
    params.routine = pool_trap_routine;
    params.flags = QX_THREAD_FLAGS;
    QxWorkerPool* pool = qxhost_worker_pool_create(&params);
    ASSERT_NE(pool, nullptr);
    QxEvent* finished = make_event();
    ASSERT_EQ(pool->qxWorkerPoolPost(pool, &task, 0, 0, nullptr), 0);
    ASSERT_EQ(pool->qxWorkerPoolNotify(pool, finished), 0);
    QxTask* me = services->qxTaskCurrent(services);
    me->qxTaskWait(me, 1, &finished, nullptr, 1, -1);
    pool->qxWorkerPoolStop(pool, 0, 0, 0);
    pool->qxWorkerPoolRelease(pool);
    finished->qxEventDestroy(finished);
    expect_three_resumptions(run);
}

TEST_F(RaiseTest, SoftwareRaiseReachesTheNewestHandlerWithItsCode) {
    QxTask* task = services->qxTaskCurrent(services);
    const uint32_t codes[] = {SF_DOMAIN_EXCEPTION, EXCEPTION_FLT_OVERFLOW};
    for (uint32_t code : codes) {
        SCOPED_TRACE(code);
        static Guard older, newer;
        std::memset(&older, 0, sizeof older);
        std::memset(&newer, 0, sizeof newer);
        void* r1 = task->qxTaskAddHandler(task, counting_handler, &older, 0);
        void* r2 = task->qxTaskAddHandler(task, resume_handler, &newer, 0);
        volatile bool resumed = false;
        if (setjmp(newer.block.env) == 0) {
            task->qxTaskRaise(task, code, nullptr);
        } else {
            resumed = true;
        }
        EXPECT_TRUE(resumed);
        EXPECT_EQ(newer.calls, 1);
        EXPECT_EQ(newer.last_code, code);
        EXPECT_EQ(older.calls, 0);  // the newest resumed, so the search stopped
        EXPECT_EQ(task->qxTaskRemoveHandler(task, r1), 0);  // any order
        EXPECT_EQ(task->qxTaskRemoveHandler(task, r2), 0);
        qx_mxcsr_write(QX_MXCSR_QUIET);
    }
}

TEST_F(RaiseTest, SoftwareRaiseWithoutAResumingHandlerReturnsToTheRaiser) {
    QxTask* task = services->qxTaskCurrent(services);
    EXPECT_EQ(task->qxTaskRaise(task, SF_DOMAIN_EXCEPTION, nullptr), 0);  // no handler at all
    Guard a{}, b{};
    void* ra = task->qxTaskAddHandler(task, counting_handler, &a, 0);
    void* rb = task->qxTaskAddHandler(task, counting_handler, &b, 0);
    EXPECT_EQ(task->qxTaskRaise(task, EXCEPTION_FLT_OVERFLOW, nullptr), 0);
    EXPECT_EQ(a.calls, 1);  // both continue the search, newest first
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.last_code, EXCEPTION_FLT_OVERFLOW);
    task->qxTaskRemoveHandler(task, rb);
    task->qxTaskRemoveHandler(task, ra);
    EXPECT_NE(task->qxTaskRemoveHandler(task, ra), 0);  // a second removal is refused
}

}  // namespace
