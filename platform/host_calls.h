// Wrappers through which the library reaches the host's journals, system
// queries, event waits and text formatter. Each variadic wrapper hands its
// arguments to the host as one argument list; the _v forms take a list and
// pass the host a copy, so a caller may forward the same list again.
//
// A missing journal or host operation gives QX_BAD_ARGUMENT; otherwise the
// host's status comes back unchanged.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qxvela/host_abi.h"

int32_t eng_journal_format(QxJournal* journal, const char16_t* format, int64_t format_length, char16_t* buffer,
                           int64_t capacity, int64_t* written, ...);
int32_t eng_journal_format_v(QxJournal* journal, const char16_t* format, int64_t format_length, char16_t* buffer,
                             int64_t capacity, int64_t* written, va_list args);

int32_t eng_journal_print(QxJournal* journal, int32_t level, const char16_t* format, int64_t format_length, ...);
int32_t eng_journal_print_v(QxJournal* journal, int32_t level, const char16_t* format, int64_t format_length,
                            va_list args);
// eng_journal_print of a format held in an array (a literal), its length the
// array's less the terminating unit.
template <size_t N, class... Args>
int32_t eng_journal_print_text(QxJournal* journal, int32_t level, const char16_t (&format)[N], Args... args) {
    return eng_journal_print(journal, level, format, static_cast<int64_t>(N - 1), args...);
}

// journal: a journal or a sink.
int32_t eng_journal_write_code(QxJournal* journal, int32_t severity, uint32_t code, ...);
int32_t eng_journal_write_code_v(QxJournal* journal, int32_t severity, uint32_t code, va_list args);

int32_t eng_journal_get_text_v(QxJournal* journal, uint32_t code, char16_t* buffer, int64_t capacity,
                               int64_t* length, va_list args);

// The host's system-information record (at least 25 64-bit words).
int32_t eng_system_query_buffer(void* buffer);
// The query made once after every resumed trap; returns the int it fills.
int32_t eng_after_trap_query();

// Waits on events through a task. No task, or the services pointer in its
// place, means the calling thread's task, then the host's default task; with
// none of them it returns QX_FAILED without waiting.
int32_t eng_wait_events(QxTask* task, int32_t count, QxEvent** events, int32_t* index, uint8_t all,
                        int32_t timeout);

// The host's text formatter on an object of the caller's.
int32_t eng_format_wide(void* object, const char16_t* format, int64_t format_length, char16_t* buffer,
                        int64_t capacity, int64_t* written, ...);

// Returns its argument: fills function slots that must answer a double
// unchanged.
double eng_identity(double x);
