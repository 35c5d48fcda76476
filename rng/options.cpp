// The option accessors. Every failure of the host store is reported and then
// treated as no value, so an accessor always answers.
#include "rng/options.h"

#include <cstdarg>
#include <cstring>

#include "platform/host_calls.h"
#include "platform/scalar_helpers.h"
#include "platform/wide_text.h"
#include "qxvela/codes.h"
#include "rng/option_store.h"

int32_t qxmatget(const char16_t* name, int64_t length, char16_t* buffer, int32_t capacity) {
    const RngOptionContext c = rng_option_context(name, length);
    if (capacity <= 0 || !buffer) return 0;
    buffer[0] = 0;
    if (capacity == 1) return 0;
    // One unit is held back for the terminator: capacity 100 offers 198 bytes, so at most 99 units
    // of text.
    const int64_t offered = 2 * static_cast<int64_t>(capacity - 1);
    int64_t size = offered;
    const int32_t status = rng_option_get(c, QX_TYPE_WSTRING, buffer, &size);
    int32_t result = 0;
    if (status == 0) {
        // The host may claim more than it was offered: never terminate beyond it.
        if (size < 0) size = 0;
        if (size > offered) size = offered;
        buffer[size / 2] = 0;
        // The length is measured to the first zero unit, so text with an embedded zero gives less
        // than size/2.
        result = static_cast<int32_t>(eng_wide_length(buffer));
    } else {
        buffer[0] = 0;
        if (status != qx_status(QX_NOT_FOUND)) rng_option_report_failure(c, u"qxNameValueGet", "qxmatget", status);
    }
    rng_option_trace(c, u"%hs(%.*S)='%s'", "qxmatget", static_cast<int>(c.length), c.name, buffer, 0);
    return result;
}

namespace {

// The integer read that qxmalget and qxmalimit share (without the closing
// trace): a value stored as text is parsed; failures keep the default.
int64_t read_integer(const RngOptionContext& c, int64_t fallback, const char* accessor) {
    int64_t value = fallback;
    int64_t size = sizeof value;
    // The typed read comes first. An absent option returns the fallback silently, and a status
    // that does not mean another type is reported. Only the other-type statuses go on to read up
    // to 99 units of text and parse them.
    const int32_t status = rng_option_get(c, QX_TYPE_INT64, &value, &size);
    if (status == 0) return value;
    if (status == qx_status(QX_NOT_FOUND)) return fallback;
    if (!rng_option_other_type(status)) {
        rng_option_report_failure(c, u"qxNameValueGet", accessor, status);
        return fallback;
    }
    char16_t text[100];
    const int32_t n = qxmatget(c.name, c.length, text, 100);
    // The status of the failed typed read reaches the log only when tracing.
    if (c.trace) eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(status));
    if (n <= 0) {
        rng_option_report_failure(c, u"qxNameValueGet", accessor, status);
        return fallback;
    }
    const int64_t parsed = rng_parse_integer_text(text);
    if (parsed != RNG_TEXT_NOT_INTEGER) return parsed;
    // Text that is not an integer is reported together with the text and the sentinel's range, and
    // the fallback is kept.
    if (c.log)
        eng_journal_write_code(c.log, QX_SEV_ERROR, RNG_MSG_OPTION_NOT_INTEGER, static_cast<int64_t>(n), text,
                               c.length, c.name, RNG_TEXT_NOT_INTEGER, -RNG_TEXT_NOT_INTEGER);
    return fallback;
}

}  // namespace

int64_t qxmalget(const char16_t* name, int64_t length, int64_t fallback) {
    const RngOptionContext c = rng_option_context(name, length);
    const int64_t value = read_integer(c, fallback, "qxmalget");
    rng_option_trace(c, u"%hs(%.*S)=%lli", "qxmalget", static_cast<int>(c.length), c.name, value, 0);
    return value;
}

double qxmadget(const char16_t* name, int64_t length, double fallback) {
    const RngOptionContext c = rng_option_context(name, length);
    double value = fallback;
    int64_t size = sizeof value;
    const int32_t status = rng_option_get(c, QX_TYPE_DOUBLE, &value, &size);
    if (status != 0) {
        value = fallback;
        if (status != qx_status(QX_NOT_FOUND)) rng_option_report_failure(c, u"qxNameValueGet", "qxmadget", status);
    }
    // The host's value may be a signalling NaN, which the formatter would
    // compare: it is traced quiet.
    rng_option_trace(c, u"%hs(%.*S)=%20g", "qxmadget", static_cast<int>(c.length), c.name, eng_quiet_nan(value), 0);
    return value;
}

int32_t qxmalimit(const char16_t* name, int64_t length, int64_t fallback) {
    const RngOptionContext c = rng_option_context(name, length);
    int64_t next = fallback;
    if (rng_option_exists(c)) {
        // Passing RNG_OPTION_UNREAD as the fallback tells an unreadable value apart from a read
        // one. An unreadable value counts as 100.
        int64_t value = read_integer(c, RNG_OPTION_UNREAD, "qxmalimit");
        if (value == RNG_OPTION_UNREAD) {
            value = 100;
            if (c.trace)
                eng_journal_print(c.log, QX_SEV_ERROR,
                                  u"qxNameValueGet failed for %.*S in %hs. The existing value may not be a QXChar "
                                  u"string or ZOLLONG.",
                                  0, static_cast<int>(c.length), c.name, "qxmalimit", 0);
        }
        if (value == 1 && c.log)
            eng_journal_write_code(c.log, QX_SEV_NOTE, RNG_MSG_LIMIT_REACHED, c.length, c.name);
        // A stored 3 gives 2. A stored 1 gives 0, after the limit-reached note. A stored 0 or any
        // negative gives -1, which stays. An absent option is not decremented: it takes the
        // default as it stands.
        next = value > 0 ? value - 1 : -1;
    }
    // The value is written in every case, which creates an absent option with the default.
    rng_option_write_integer(c, next);
    rng_option_trace(c, u"%hs(%.*S)=%lli", "qxmalimit", static_cast<int>(c.length), c.name, next, 0);
    // Callers test only the sign; a huge user value stays positive.
    if (next > INT32_MAX) return INT32_MAX;
    if (next < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(next);
}

namespace {
// Empties a keyword option that matched nothing, so it gives its default
// silently from then on.
void clear_text_option(const RngOptionContext& c) {
    // Writes an empty text of size 0. A failure other than a missing store is reported the same
    // way as for an integer write.
    const int32_t status = rng_option_set(c, QX_TYPE_WSTRING, u"", 0);
    if (status != 0 && status != qx_status(QX_NOT_FOUND)) {
        rng_option_report_failure(c, u"qxNameValueSet", "qxmatset", status);
        if (c.log) eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(status));
    }
}
}  // namespace

int32_t qxmalook(const char16_t* name, int64_t length, int32_t fallback, ...) {
    const RngOptionContext c = rng_option_context(name, length);
    char16_t text[100];
    // Up to 99 units are read, cut to their trimmed length and upper-cased, so only upper-case
    // keywords can match. An empty or blank option returns the fallback without any log.
    int64_t n = qxmatget(c.name, c.length, text, 100);
    n = eng_wide_trimmed_length(text, n);
    int32_t result = fallback;
    if (n > 0) {
        eng_wide_to_upper(text, n);
        bool matched = false;
        va_list args;
        va_start(args, fallback);
        // Pairs are read as (const char16_t*, int32_t) until a null keyword, and the first equal
        // keyword wins, so earlier pairs take precedence. Callers must end the list with a null
        // pointer of that type.
        for (;;) {
            const char16_t* keyword = va_arg(args, const char16_t*);
            if (!keyword) break;
            const int32_t value = va_arg(args, int32_t);
            const int64_t k = eng_wide_length(keyword);
            // Lengths are compared first, so memcmp never reads past either string.
            const bool equal = k == n && std::memcmp(keyword, text, 2 * static_cast<size_t>(n)) == 0;
            rng_option_trace(c, equal ? u"%hs(%.*S) '%.*S' == '%.*S' %i" : u"%hs(%.*S) '%.*S' != '%.*S' %i",
                             "qxmalook", static_cast<int>(c.length), c.name, static_cast<int>(n), text,
                             static_cast<int>(k), keyword, value, 0);
            if (equal) {
                result = value;
                matched = true;
                break;
            }
        }
        va_end(args);
        // An unmatched value is logged and the option emptied, so later calls return the fallback
        // without logging again.
        if (!matched && c.log) {
            const int32_t written =
                eng_journal_write_code(c.log, QX_SEV_ERROR, RNG_MSG_OPTION_NOT_KEYWORD, n, text, c.length, c.name);
            clear_text_option(c);
            if (written != 0) eng_journal_write_code(c.log, QX_SEV_ERROR, static_cast<uint32_t>(written));
        }
    }
    rng_option_trace(c, u"%hs(%.*S)=%i '%.*S'", "qxmalook", static_cast<int>(c.length), c.name, result,
                     static_cast<int>(n), text, 0);
    return result;
}
