// What the option accessors share: the host lookups, the trace switch, and
// the lines that report a failed store operation.
#pragma once

#include <cstdint>

#include "qxvela/codes.h"
#include "qxvela/host_abi.h"

// The host as one accessor call sees it. trace is on when
// "OSENV.ZOL_QXMA_DEBUG" exists and the host has a log.
struct RngOptionContext {
    QxServices* services;
    QxJournal* log;
    const char16_t* name;
    int64_t length;       // measured when given as 0 or less
    bool trace;
};

RngOptionContext rng_option_context(const char16_t* name, int64_t length);

// Store operations; QX_NOT_FOUND when the host has no store.
int32_t rng_option_get(const RngOptionContext& c, int32_t type, void* buffer, int64_t* size);
int32_t rng_option_set(const RngOptionContext& c, int32_t type, const void* value, int64_t size);
bool rng_option_exists(const RngOptionContext& c);

// "<operation> failed for <name> in <accessor>" at level 4, then the status as
// a catalogue code, then the line's own status when printing it failed.
void rng_option_report_failure(const RngOptionContext& c, const char16_t* operation, const char* accessor,
                               int32_t status);

// A trace line at level 1 when tracing is on; the arguments end with a 0.
void rng_option_trace(const RngOptionContext& c, const char16_t* format, ...);

// Whether a failed read or write means "stored under another type".
constexpr bool rng_option_other_type(int32_t status) {
    return status == qx_status(QX_FAILED) || status == qx_status(QX_BAD_ARGUMENT);
}

// Writes an integer, as decimal text when the host refuses the integer.
void rng_option_write_integer(const RngOptionContext& c, int64_t value);
