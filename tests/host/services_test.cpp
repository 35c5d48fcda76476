// The services record as a whole: slots, settings and the RunCallbacks
// recorder.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "host/qxhost.h"
#include "host_fixture.h"

namespace {

// ServicesTest adds nothing to HostTest; its tests use the fixture's services record and its
// make_event helper.
class ServicesTest : public HostTest {};

TEST_F(ServicesTest, EverySlotIsFilled) {
    const QxServices& s = *services;
    EXPECT_NE(s.qxEventCreate, nullptr);
    EXPECT_NE(s.qxJournalCreate, nullptr);
    EXPECT_NE(s.qxPoolCreate, nullptr);
    EXPECT_NE(s.qxComponentAttach, nullptr);
    EXPECT_NE(s.qxThreadCreate, nullptr);
    EXPECT_NE(s.qxTaskCurrent, nullptr);
    EXPECT_NE(s.qxNameValueExists, nullptr);
    EXPECT_NE(s.qxNameValueGet, nullptr);
    EXPECT_NE(s.qxNameValueSet, nullptr);
    EXPECT_NE(s.log, nullptr);
    EXPECT_NE(s.nls, nullptr);
    EXPECT_NE(s.qxSystemQuery, nullptr);
    EXPECT_NE(s.transcoding, nullptr);
    EXPECT_NE(s.default_task, nullptr);
    // The default task must be a record of its own, not the services record itself.
    EXPECT_NE(static_cast<void*>(s.default_task), static_cast<void*>(services));
    EXPECT_NE(s.qxFormatText, nullptr);
    EXPECT_EQ(s.mode, 0);
    // An unknown component name gives no component; 6 is the length of u"nosuch" in char16_t
    // units.
    EXPECT_EQ(s.qxComponentAttach(services, u"nosuch", 6, 0), nullptr);
}

// A config passed to qxhost_create shapes the record: with_default_task and with_log set to false
// leave those slots null, cpu_count shows up as the name value "host.cpucount", and a
// session_encoding of -1 makes Exists answer 0 for QXLOC.RDX_SESSION_CEI.
TEST(HostSettings, SwitchesShapeTheRecord) {
    QxHostConfig c;
    c.mode = 1;
    c.with_default_task = false;
    c.with_log = false;
    c.cpu_count = 3;
    c.session_encoding = -1;
    QxServices* s = qxhost_create(&c);
    EXPECT_EQ(s->mode, 1);
    EXPECT_EQ(s->default_task, nullptr);
    EXPECT_EQ(s->log, nullptr);
    int64_t n = 0, size = 8;
    // The name lengths are in char16_t units (13 and 21), and size gives the 8 bytes of n.
    EXPECT_EQ(s->qxNameValueGet(s, u"host.cpucount", 13, QX_TYPE_INT64, &n, &size), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(s->qxNameValueExists(s, u"QXLOC.RDX_SESSION_CEI", 21), 0);
    EXPECT_EQ(qxhost_destroy(s), 0);
}

// Packs the variadic arguments into a va_list so that tests can call qxFormatText as if it were
// printf; va_end runs only after the call has used ap.
int32_t format_text(QxServices* s, char16_t* buffer, int64_t capacity, int64_t* written, const char16_t* f, ...) {
    va_list ap;
    va_start(ap, f);
    int32_t rc = s->qxFormatText(nullptr, f, 0, buffer, capacity, written, ap);
    va_end(ap);
    return rc;
}

TEST_F(ServicesTest, FormatTextIsTheHostsFormatter) {
    char16_t buffer[12];
    int64_t written = -1;
    // The text "  2.500000  " has 12 characters and needs a 13th slot for the terminator. The
    // 12-slot buffer therefore gets the first 11 characters plus the terminator, the call returns
    // QX_BUFFER_TOO_SMALL, and written reports 11.
    EXPECT_EQ(format_text(services, buffer, 12, &written, u"  %f  ", 2.5), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(std::u16string(buffer), u"  2.500000 ");
    EXPECT_EQ(written, 11);
}

TEST_F(ServicesTest, TheDefaultTaskWaitsLikeAnyOther) {
    QxEvent* e = make_event();
    e->qxEventPost(e, 3);
    QxTask* t = services->default_task;
    int32_t index = -1;
    // The event was posted before the wait, so waiting on it from the default task returns 0 at
    // once.
    EXPECT_EQ(t->qxTaskWait(t, 1, &e, &index, 1, -1), 0);
    e->qxEventDestroy(e);
}

// What a thread started by a host does with another host's services.
struct CrossCalls {
    // The host that created the thread running call_both.
    QxServices* own;
    // The host whose services that thread calls across.
    QxServices* other;
};

// Makes one call into its own host, which is not counted, and two into the other host, which are
// counted; run on a thread of a, it adds 2 to b's count.
int32_t call_both(void* arg) {
    auto* c = static_cast<CrossCalls*>(arg);
    c->own->qxNameValueExists(c->own, u"host.cpucount", 13);
    c->other->qxNameValueExists(c->other, u"host.cpucount", 13);
    c->other->qxTaskCurrent(c->other);
    return 0;
}

// The count that the two-host tests read as "nothing went to the wrong
// host": a call into a host's services from a thread that works for another
// host counts with the host called, a call from one of its own threads or
// from a thread no host claims does not. A host's threads are its own.
TEST(HostServiceCalls, CallsFromAnotherHostsThreadsAreCounted) {
    QxServices* a = qxhost_create(nullptr);
    QxServices* b = qxhost_create(nullptr);
    // qxhost_claim_thread returns the earlier claim, so this keeps the test thread's claim to
    // restore at the end.
    const QxServices* before = qxhost_claim_thread(nullptr);

    // A thread that no host claims adds nothing.
    b->qxNameValueExists(b, u"host.cpucount", 13);
    EXPECT_EQ(qxhost_foreign_calls(b), 0);
    EXPECT_EQ(qxhost_claim_thread(b), nullptr);
    b->qxNameValueExists(b, u"host.cpucount", 13);
    EXPECT_EQ(qxhost_foreign_calls(b), 0);
    // Claiming the thread for a returns b, the previous claim; from now on, calls into b from this
    // thread count against b.
    EXPECT_EQ(qxhost_claim_thread(a), b);
    b->qxNameValueExists(b, u"host.cpucount", 13);
    b->qxTaskCurrent(b);
    a->qxNameValueExists(a, u"host.cpucount", 13);
    EXPECT_EQ(qxhost_foreign_calls(b), 2);
    EXPECT_EQ(qxhost_foreign_calls(a), 0);
    // Claiming nullptr releases the thread and returns a.
    EXPECT_EQ(qxhost_claim_thread(nullptr), a);

    // A thread a starts calls a's services and b's: two more for b.
    QxEventAttrs attrs{};
    QxEvent* exit = a->qxEventCreate(a, &attrs, 0, 0);
    CrossCalls calls{a, b};
    QxThreadStart ts{};
    ts.routine = call_both;
    ts.arg = &calls;
    ts.exit_event = exit;
    QxThread* t = a->qxThreadCreate(a, &ts, 0, "qxvelaThread");
    ASSERT_NE(t, nullptr);
    QxTask* task = a->qxTaskCurrent(a);
    // Waiting for the exit event means the routine's calls have all happened before the counts are
    // read.
    ASSERT_EQ(task->qxTaskWait(task, 1, &exit, nullptr, 1, -1), 0);
    t->qxThreadRelease(t);
    exit->qxEventDestroy(exit);
    EXPECT_EQ(qxhost_foreign_calls(b), 4);
    EXPECT_EQ(qxhost_foreign_calls(a), 0);

    qxhost_claim_thread(before);
    EXPECT_EQ(qxhost_destroy(b), 0);
    EXPECT_EQ(qxhost_destroy(a), 0);
}

TEST(HostRunCallbacks, EveryCallIsRecordedInOrder) {
    // The recorder is reached through free functions rather than a host, so calls from earlier
    // tests would stay in it unless cleared first.
    qxhost_run_calls_clear();
    RunCallbacks cb = qxhost_run_callbacks();
    // status stores its two integers in a and b and its two doubles in value1 and value2;
    // failed_rows uses a, progress puts its second argument in b, and message puts its third in c.
    cb.qxRunReportStatus(1, 13, 0.5, -2.0);
    cb.qxRunReportFailedRows(4);
    cb.qxRunReportProgress(1, 100);
    cb.qxRunReportMessage(35, 1000, 998);
    auto calls = qxhost_run_calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, QxRunCallKind::status);
    EXPECT_EQ(calls[0].a, 1);
    EXPECT_EQ(calls[0].b, 13);
    EXPECT_EQ(calls[0].value1, 0.5);
    EXPECT_EQ(calls[0].value2, -2.0);
    EXPECT_EQ(calls[1].kind, QxRunCallKind::failed_rows);
    EXPECT_EQ(calls[1].a, 4);
    EXPECT_EQ(calls[2].kind, QxRunCallKind::progress);
    EXPECT_EQ(calls[2].b, 100);
    EXPECT_EQ(calls[3].kind, QxRunCallKind::message);
    EXPECT_EQ(calls[3].c, 998);
    qxhost_run_calls_clear();
    EXPECT_TRUE(qxhost_run_calls().empty());
}

}  // namespace
