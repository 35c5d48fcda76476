// Wrappers around host calls: argument forwarding, the task fallback of the
// event wait, and the system queries.
#include <gtest/gtest.h>

#include "platform/host_calls.h"
#include "common/fake_services.h"
#include "qxvela/codes.h"

namespace {

// The task used for the wait is the one given, else the thread's current task, else the services'
// default task; with none of these, the call fails without reaching the host.
TEST(WaitEvents, TaskFallsBackToCurrentThenDefaultThenFails) {
    FakeHost host;
    QxEvent* events[2] = {};
    int32_t index = 0;
    QxTask other{};
    // other shares the fake's wait function, so a wait through it is recorded in host.waits like
    // the others.
    other.qxTaskWait = host.task.qxTaskWait;

    struct Case {
        QxTask* given;
        bool thread_has_task;
        bool has_default;
        QxTask* expected;  // null: no wait, QX_FAILED
    };
    // The rows that pass the services object's address as the task expect the same fallback as
    // rows passing null.
    const Case cases[] = {
        {&other, true, true, &other},
        {nullptr, true, true, &host.task},
        {reinterpret_cast<QxTask*>(&host.services), true, true, &host.task},
        {nullptr, false, true, &host.default_task},
        {reinterpret_cast<QxTask*>(&host.services), false, true, &host.default_task},
        {nullptr, false, false, nullptr},
        {reinterpret_cast<QxTask*>(&host.services), false, false, nullptr},
    };
    // Each case clears the recorded waits and sets whether the thread has a task and whether a
    // default task exists.
    for (const Case& c : cases) {
        host.waits.clear();
        host.have_current_task = c.thread_has_task;
        host.services.default_task = c.has_default ? &host.default_task : nullptr;
        // Two events, the index pointer, all = 1 and timeout -1 must reach the host unchanged, as
        // the checks below confirm.
        const int32_t status = eng_wait_events(c.given, 2, events, &index, 1, -1);
        if (!c.expected) {
            EXPECT_EQ(status, qx_status(QX_FAILED));
            EXPECT_TRUE(host.waits.empty());
            continue;
        }
        EXPECT_EQ(status, 0x1234);
        ASSERT_EQ(host.waits.size(), 1u);
        EXPECT_EQ(host.waits[0].task, c.expected);
        EXPECT_EQ(host.waits[0].count, 2);
        EXPECT_EQ(host.waits[0].events, events);
        EXPECT_EQ(host.waits[0].index, &index);
        EXPECT_EQ(host.waits[0].all, 1);
        EXPECT_EQ(host.waits[0].timeout, -1);
    }
}

// With no services registered and no task given, there is nowhere to fall back to.
TEST(WaitEvents, NoServicesNoTaskFails) {
    eng_set_services(nullptr);
    EXPECT_EQ(eng_wait_events(nullptr, 0, nullptr, nullptr, 1, -1), qx_status(QX_FAILED));
}

// The buffer query and the after-trap query each make one host call, with requests 8 and 33 and
// the same selector, and the buffer query passes the caller's record as its buffer.
TEST(SystemQuery, RequestsAndSelectors) {
    FakeHost host;
    uint64_t record[25] = {};
    EXPECT_EQ(eng_system_query_buffer(record), 5);
    EXPECT_EQ(eng_after_trap_query(), 77);
    ASSERT_EQ(host.queries.size(), 2u);
    EXPECT_EQ(host.queries[0].request, 8);
    EXPECT_EQ(host.queries[0].buffer, record);
    EXPECT_EQ(host.queries[0].selector, 0x10000000u);
    EXPECT_EQ(host.queries[1].request, 33);
    EXPECT_EQ(host.queries[1].selector, 0x10000000u);
}

// A variadic caller that forwards one list twice: each host call must see
// the arguments from the start.
int32_t write_twice(QxJournal* journal, uint32_t code, ...) {
    // One va_list is handed to three wrappers in turn; all three calls print "message1234", so
    // each wrapper must read the list without using it up for the caller.
    va_list args;
    va_start(args, code);
    eng_journal_write_code_v(journal, QX_SEV_NOTE, code, args);
    int64_t length = 0;
    // A null buffer with zero capacity still counts as one of the three recorded calls.
    eng_journal_get_text_v(journal, code, nullptr, 0, &length, args);
    const int32_t status = eng_journal_write_code_v(journal, QX_SEV_WARNING, code, args);
    va_end(args);
    return status;
}

TEST(JournalWrappers, ArgumentsReachTheHostUnchangedEveryTime) {
    FakeJournal journal;
    // With this set, the fake appends the first int argument to its text, so a lost or shifted
    // argument changes the printed string.
    journal.append_first_int = true;
    EXPECT_EQ(write_twice(&journal.abi, 42u, 1234), 0);
    ASSERT_EQ(journal.calls.size(), 3u);
    for (const FakeJournalCall& c : journal.calls) EXPECT_EQ(c.printed, u"message1234");
    EXPECT_EQ(journal.calls[0].level, QX_SEV_NOTE);
    EXPECT_EQ(journal.calls[2].level, QX_SEV_WARNING);
    EXPECT_EQ(journal.calls[2].code, 42u);

    journal.calls.clear();
    EXPECT_EQ(eng_journal_write_code(&journal.abi, QX_SEV_ERROR, 7u, 99), 0);
    // Here 4 is the format's length in units and 2 is the precision applied to u"ok", which gives
    // "ok".
    EXPECT_EQ(eng_journal_print(&journal.abi, QX_SEV_TRACE, u"%.*s", 4, 2, u"ok"), 0);
    int64_t written = 0;
    char16_t buffer[8];
    // The arguments are the format u"%d" of length 2, a buffer of capacity 8, and the variadic
    // value 5; the fake echoes 5 as both first_int and written.
    EXPECT_EQ(eng_journal_format(&journal.abi, u"%d", 2, buffer, 8, &written, 5), 0);
    ASSERT_EQ(journal.calls.size(), 3u);
    EXPECT_EQ(journal.calls[0].printed, u"message99");
    EXPECT_EQ(journal.calls[1].printed, u"ok");
    EXPECT_EQ(journal.calls[1].format, u"%.*s");
    EXPECT_EQ(journal.calls[2].first_int, 5);
    EXPECT_EQ(written, 5);
}

TEST(JournalWrappers, MissingJournalIsRefused) {
    EXPECT_EQ(eng_journal_write_code(nullptr, QX_SEV_ERROR, 1u), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(eng_journal_print(nullptr, 0, u"x", 1), qx_status(QX_BAD_ARGUMENT));
}

// Combines its inputs so the test can trace them: with first 100, format length 2 and capacity 4,
// written becomes 106.
int32_t fake_format_text(void* object, const char16_t* format, int64_t format_length, char16_t* buffer,
                         int64_t capacity, int64_t* written, va_list args) {
    const int first = va_arg(args, int);
    *written = first + format_length + capacity;
    if (buffer) buffer[0] = format[0];
    // Returns 9 when the object is null, so a caller can tell that path apart from success.
    return object ? 0 : 9;
}

TEST(FormatWide, ReachesTheHostFormatterWithItsArguments) {
    FakeHost host;
    int64_t written = 0;
    char16_t buffer[4] = {};
    // Before qxFormatText is set, the wrapper refuses with QX_BAD_ARGUMENT.
    EXPECT_EQ(eng_format_wide(&host, u"%d", 2, buffer, 4, &written, 100), qx_status(QX_BAD_ARGUMENT));
    host.services.qxFormatText = fake_format_text;
    EXPECT_EQ(eng_format_wide(&host, u"%d", 2, buffer, 4, &written, 100), 0);
    EXPECT_EQ(written, 106);
    EXPECT_EQ(buffer[0], u'%');
    // A null object still reaches the formatter, and its 9 is returned unchanged.
    EXPECT_EQ(eng_format_wide(nullptr, u"%d", 2, buffer, 4, &written, 1), 9);
}

TEST(Identity, ReturnsItsArgument) {
    EXPECT_EQ(eng_identity(-2.5), -2.5);
    EXPECT_EQ(eng_identity(0.0), 0.0);
}

}  // namespace
