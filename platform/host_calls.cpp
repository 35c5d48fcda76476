/*
 * Forwards library requests to host-supplied tables: journal operations go through the journal's
 * own function slots, while system queries, task waits and text formatting go through the record
 * eng_services returns. Each wrapper checks the object and the slot it calls before calling and
 * otherwise hands the host's status back. Variadic journal entries gather their arguments with
 * va_start and delegate to the _v forms, so both paths share one null check.
 */
#include "platform/host_calls.h"

#include "platform/services.h"
#include "qxvela/codes.h"

int32_t eng_journal_format_v(QxJournal* journal, const char16_t* format, int64_t format_length, char16_t* buffer,
                             int64_t capacity, int64_t* written, va_list args) {
    // The check comes before va_copy, so the early return leaves no copy to end.
    if (!journal || !journal->qxJournalFormat) return qx_status(QX_BAD_ARGUMENT);
    va_list copy;
    va_copy(copy, args);
    const int32_t status = journal->qxJournalFormat(journal, format, format_length, buffer, capacity, written, copy);
    va_end(copy);
    return status;
}

int32_t eng_journal_format(QxJournal* journal, const char16_t* format, int64_t format_length, char16_t* buffer,
                           int64_t capacity, int64_t* written, ...) {
    va_list args;
    // va_start anchors on written, the last named parameter, so the list begins at the first extra
    // argument.
    va_start(args, written);
    const int32_t status = eng_journal_format_v(journal, format, format_length, buffer, capacity, written, args);
    va_end(args);
    return status;
}

int32_t eng_journal_print_v(QxJournal* journal, int32_t level, const char16_t* format, int64_t format_length,
                            va_list args) {
    if (!journal || !journal->qxJournalPrint) return qx_status(QX_BAD_ARGUMENT);
    va_list copy;
    va_copy(copy, args);
    const int32_t status = journal->qxJournalPrint(journal, level, format, format_length, copy);
    va_end(copy);
    return status;
}

int32_t eng_journal_print(QxJournal* journal, int32_t level, const char16_t* format, int64_t format_length, ...) {
    va_list args;
    va_start(args, format_length);
    const int32_t status = eng_journal_print_v(journal, level, format, format_length, args);
    va_end(args);
    return status;
}

int32_t eng_journal_write_code_v(QxJournal* journal, int32_t severity, uint32_t code, va_list args) {
    if (!journal || !journal->qxJournalWriteCode) return qx_status(QX_BAD_ARGUMENT);
    va_list copy;
    va_copy(copy, args);
    const int32_t status = journal->qxJournalWriteCode(journal, severity, code, copy);
    va_end(copy);
    return status;
}

int32_t eng_journal_write_code(QxJournal* journal, int32_t severity, uint32_t code, ...) {
    va_list args;
    va_start(args, code);
    const int32_t status = eng_journal_write_code_v(journal, severity, code, args);
    va_end(args);
    return status;
}

int32_t eng_journal_get_text_v(QxJournal* journal, uint32_t code, char16_t* buffer, int64_t capacity,
                               int64_t* length, va_list args) {
    if (!journal || !journal->qxJournalGetText) return qx_status(QX_BAD_ARGUMENT);
    va_list copy;
    va_copy(copy, args);
    const int32_t status = journal->qxJournalGetText(journal, code, buffer, capacity, length, copy);
    va_end(copy);
    return status;
}

int32_t eng_system_query_buffer(void* buffer) {
    QxServices* services = eng_services();
    // Unlike the journal wrappers, a missing service here gives QX_FAILED.
    if (!services || !services->qxSystemQuery) return qx_status(QX_FAILED);
    return services->qxSystemQuery(QX_QUERY_SYSINFO, buffer, QX_SELECT_SYSINFO);
}

int32_t eng_after_trap_query() {
    // answer starts at 0, so a missing service, or a query that leaves it unwritten, yields 0; the
    // host's status is not returned.
    int32_t answer = 0;
    QxServices* services = eng_services();
    if (services && services->qxSystemQuery) services->qxSystemQuery(QX_QUERY_AFTER_TRAP, &answer, QX_SELECT_AFTER_TRAP);
    return answer;
}

int32_t eng_wait_events(QxTask* task, int32_t count, QxEvent** events, int32_t* index, uint8_t all,
                        int32_t timeout) {
    QxServices* services = eng_services();
    // Callers may pass the services pointer where they have no task of their own.
    if (!task || static_cast<void*>(task) == static_cast<void*>(services)) {
        task = nullptr;
        // The calling thread's task is tried first, and the host's default task only when that
        // yields none.
        if (services && services->qxTaskCurrent) task = services->qxTaskCurrent(services);
        if (!task && services) task = services->default_task;
    }
    if (!task || !task->qxTaskWait) return qx_status(QX_FAILED);
    return task->qxTaskWait(task, count, events, index, all, timeout);
}

int32_t eng_format_wide(void* object, const char16_t* format, int64_t format_length, char16_t* buffer,
                        int64_t capacity, int64_t* written, ...) {
    QxServices* services = eng_services();
    if (!services || !services->qxFormatText) return qx_status(QX_BAD_ARGUMENT);
    va_list args;
    va_start(args, written);
    // The list started here goes straight to the formatter without a copy and is ended right after
    // the call.
    const int32_t status = services->qxFormatText(object, format, format_length, buffer, capacity, written, args);
    va_end(args);
    return status;
}

double eng_identity(double x) { return x; }
