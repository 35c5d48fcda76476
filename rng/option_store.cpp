/*
 * Wraps the host's name-value store for the option accessors. rng_option_context gathers, once per
 * accessor call, the host services, its log, the option name with its length, and the trace
 * switch. The get, set and exists wrappers answer QX_NOT_FOUND or false when the host lacks the
 * store or that function. Failure reports and trace lines are written only when a log exists.
 * rng_option_write_integer stores an integer and, when the host answers with an other-type status,
 * stores it again as decimal UTF-16 text.
 */
#include "rng/option_store.h"

#include <cstdarg>

#include "platform/host_calls.h"
#include "platform/services.h"
#include "platform/wide_text.h"
#include "qxvela/codes.h"

namespace {
constexpr char16_t kDebugOption[] = u"OSENV.ZOL_QXMA_DEBUG";
constexpr int64_t kDebugOptionLength = 20;
// The length handed to the host must equal the literal's units without its terminator.
static_assert(sizeof(kDebugOption) / sizeof(char16_t) == kDebugOptionLength + 1);
}  // namespace

RngOptionContext rng_option_context(const char16_t* name, int64_t length) {
    RngOptionContext c{};
    c.services = eng_services();
    c.log = c.services ? c.services->log : nullptr;
    c.name = name;
    c.length = length > 0 ? length : eng_wide_length(name);
    // Tracing needs both the exists call and a log, and each new context asks the host again.
    if (c.services && c.services->qxNameValueExists && c.log)
        c.trace = c.services->qxNameValueExists(c.services, kDebugOption, kDebugOptionLength) != 0;
    return c;
}

int32_t rng_option_get(const RngOptionContext& c, int32_t type, void* buffer, int64_t* size) {
    if (!c.services || !c.services->qxNameValueGet) return qx_status(QX_NOT_FOUND);
    return c.services->qxNameValueGet(c.services, c.name, c.length, type, buffer, size);
}

int32_t rng_option_set(const RngOptionContext& c, int32_t type, const void* value, int64_t size) {
    if (!c.services || !c.services->qxNameValueSet) return qx_status(QX_NOT_FOUND);
    return c.services->qxNameValueSet(c.services, c.name, c.length, 1, type, value, size, 0, 0);
}

bool rng_option_exists(const RngOptionContext& c) {
    if (!c.services || !c.services->qxNameValueExists) return false;
    return c.services->qxNameValueExists(c.services, c.name, c.length) != 0;
}

void rng_option_report_failure(const RngOptionContext& c, const char16_t* operation, const char* accessor,
                               int32_t status) {
    if (!c.log) return;
    const int32_t printed = eng_journal_print(c.log, QX_SEV_ERROR, u"%s failed for %.*S in %hs", 0, operation,
                                              static_cast<int>(c.length), c.name, accessor, 0);
    eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(status));
    if (printed != 0) eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(printed));
}

void rng_option_trace(const RngOptionContext& c, const char16_t* format, ...) {
    if (!c.trace || !c.log) return;
    va_list args;
    va_start(args, format);
    eng_journal_print_v(c.log, QX_SEV_TRACE, format, 0, args);
    va_end(args);
}

namespace {
// Decimal text of v, for the case that the host has no journal to format it.
int32_t decimal_text(int64_t v, char16_t* out) {
    char16_t digits[24];
    int32_t n = 0;
    // Negating through unsigned keeps INT64_MIN exact, and its 19 digits plus the sign fit in 24
    // units. For -305 the digits are gathered as 5, 0, 3 and written reversed after the sign,
    // giving "-305" and a return of 4.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + u % 10);
        u /= 10;
    } while (u != 0);
    int32_t k = 0;
    if (v < 0) out[k++] = u'-';
    while (n > 0) out[k++] = digits[--n];
    out[k] = 0;
    return k;
}
}  // namespace

void rng_option_write_integer(const RngOptionContext& c, int64_t value) {
    rng_option_trace(c, u"%hs(%.*S)=%lli", "qxmalset", static_cast<int>(c.length), c.name, value, 0);
    int32_t status = rng_option_set(c, QX_TYPE_INT64, &value, sizeof value);
    if (rng_option_other_type(status)) {
        char16_t text[24] = {};
        int64_t written = 0;
        // The journal's text is kept only when formatting succeeds with 1 to 23 units, which
        // leaves room in text. Otherwise the local conversion is used.
        if (!c.log || eng_journal_format(c.log, u"%lli", 0, text, 24, &written, value, 0) != 0 || written <= 0 ||
            written >= 24)
            written = decimal_text(value, text);
        if (c.trace) eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(status));
        rng_option_trace(c, u"%hs(%.*S)='%.*S'", "qxmalset", static_cast<int>(c.length), c.name,
                         static_cast<int>(written), text, 0);
        // The size is in bytes and excludes the terminator.
        status = rng_option_set(c, QX_TYPE_WSTRING, text, 2 * written);
    }
    // A missing store stays silent; any other failure is reported, and its status is written
    // again.
    if (status != 0 && status != qx_status(QX_NOT_FOUND)) {
        rng_option_report_failure(c, u"qxNameValueSet", "qxmalset", status);
        if (c.log) eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(status));
    }
}
