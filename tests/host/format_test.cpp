// The host's UTF-16 printf and its message catalogue.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "common/table.h"
#include "host/qxhost.h"

namespace {

// Packs the trailing arguments into a va_list for qxhost_format and passes 0 as the format length,
// which the tests use for the whole terminated format.
int32_t format_into(char16_t* buffer, int64_t capacity, int64_t* written, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t rc = qxhost_format(format, 0, buffer, capacity, written, ap);
    va_end(ap);
    return rc;
}

// Pairs a rendered result with its expected text; got is filled while the case table is built, so
// every format call runs before the first check.
struct Rendered {
    std::u16string got;
    const char16_t* expected;
};

TEST(HostFormat, DirectivesRenderLikePrintfWithUtf16Text) {
    const char16_t name[] = u"gr\u00FC\u00DFe";
    // Expectations follow C printf: %05d of -3 puts the sign before the zeros (-0003), %s and %S
    // both take UTF-16 text while %hs and %hc take narrow text, * takes a width or precision from
    // the argument list, and a null string renders as (null).
    const Rendered cases[] = {
        {qxhost_format_string(u"%d|%i|%5d|%-5d|%05d", 42, -7, 3, 3, -3), u"42|-7|    3|3    |-0003"},
        {qxhost_format_string(u"%lli %llu %llx", -9007199254740992LL, 18446744073709551615ULL, 255ULL),
         u"-9007199254740992 18446744073709551615 ff"},
        {qxhost_format_string(u"%u %x %X %08x %o", 4294967295u, 0xbeefu, 0xbeefu, 0x1fu, 8u),
         u"4294967295 beef BEEF 0000001f 10"},
        {qxhost_format_string(u"%3i: %16llx", 12, 0x123456789abcdefULL), u" 12:  123456789abcdef"},
        {qxhost_format_string(u"  %f  ", 1.5), u"  1.500000  "},
        {qxhost_format_string(u"%.3f %e %g %20g", -2.25, 1e-300, 0.1, 123.0),
         u"-2.250 1.000000e-300 0.1                  123"},
        {qxhost_format_string(u"%s and %S", name, u"\u03A9mega"), u"gr\u00FC\u00DFe and \u03A9mega"},
        {qxhost_format_string(u"%hs!", "narrow"), u"narrow!"},
        {qxhost_format_string(u"[%.*s]", 3, u"abcdef"), u"[abc]"},
        {qxhost_format_string(u"[%.*S]", 0, u"abcdef"), u"[]"},
        {qxhost_format_string(u"%s failed for %.*S in %hs", u"qxNameValueGet", 4, u"hostXYZ", "qxmatget"),
         u"qxNameValueGet failed for host in qxmatget"},
        {qxhost_format_string(u"[%6s|%-6hs]", u"ab", "cd"), u"[    ab|cd    ]"},
        {qxhost_format_string(u"%c%hc%%", u'\u00E9', 'x'), u"\u00E9x%"},
        {qxhost_format_string(u"%*d|%-*d", 4, 1, 3, 2), u"   1|2  "},
        // Severity markers and directives we do not know pass through as text.
        {qxhost_format_string(u"%3z%2z%1z %n %y"), u"%3z%2z%1z %n %y"},
        {qxhost_format_string(u"trailing %"), u"trailing %"},
        {qxhost_format_string(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
    };
    for_each_case(cases, [](const Rendered& c) { EXPECT_EQ(qxhost_utf8(c.got), qxhost_utf8(c.expected)); });
}

TEST(HostFormat, ExplicitFormatLengthStopsBeforeTheRest) {
    char16_t buf[32];
    int64_t written = -1;
    EXPECT_EQ(format_into(buf, 32, &written, u"%d", 5), 0);
    // Only the digit 5 is written, so the count leaves out the terminator.
    EXPECT_EQ(written, 1);
    auto partial = [&](const char16_t* format, int64_t length, ...) {
        va_list ap;
        va_start(ap, length);
        int32_t rc = qxhost_format(format, length, buf, 32, &written, ap);
        va_end(ap);
        return rc;
    };
    // The length 4 covers just %.*s, so XYZ is never read; precision 2 then cuts abc to ab.
    EXPECT_EQ(partial(u"%.*sXYZ", 4, 2, u"abc"), 0);
    EXPECT_EQ(std::u16string(buf), u"ab");
}

TEST(HostFormat, CutsAtCapacityAndMeasuresWithoutABuffer) {
    int64_t needed = -1;
    // A null buffer with capacity 0 only measures: 'value ' (6), '12345' (5), ' of ' (4) and
    // 'twelve' (6) give 21, terminator excluded.
    EXPECT_EQ(format_into(nullptr, 0, &needed, u"value %d of %hs", 12345, "twelve"), 0);
    EXPECT_EQ(needed, 21);

    // Exactly enough: text plus terminator.
    std::u16string fits(static_cast<size_t>(needed) + 1, u'#');
    int64_t written = -1;
    EXPECT_EQ(format_into(fits.data(), needed + 1, &written, u"value %d of %hs", 12345, "twelve"), 0);
    EXPECT_EQ(written, needed);
    EXPECT_EQ(fits, std::u16string(u"value 12345 of twelve") + u'\0');

    // One unit short: cut, terminated, and reported; nothing past capacity.
    char16_t small[8];
    for (auto& u : small) u = u'#';
    // Capacity 6 leaves room for 5 units and the terminator, so the text stops at value and the
    // call reports the shortfall while still writing what fits.
    EXPECT_EQ(format_into(small, 6, &written, u"value %d of %hs", 12345, "twelve"), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(written, 5);
    EXPECT_EQ(std::u16string(small), u"value");
    EXPECT_EQ(small[6], u'#');
    EXPECT_EQ(small[7], u'#');

    // A cut never leaves half a surrogate pair.
    char16_t pair_buf[4];
    // Capacity 3 holds two units plus terminator; after a and b the emoji needs two more, so both
    // calls stop at ab rather than keep a lone high surrogate.
    EXPECT_EQ(format_into(pair_buf, 3, &written, u"a%s", u"b\U0001F600"), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(written, 2);
    EXPECT_EQ(format_into(pair_buf, 3, &written, u"ab%s", u"\U0001F600"), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(written, 2);
    EXPECT_EQ(std::u16string(pair_buf), u"ab");

    // A buffer with no room at all.
    EXPECT_EQ(format_into(small, 0, &written, u"x"), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(written, 0);
}

TEST(HostCatalogue, KnownCodesHaveTextsUnknownOnesAFallback) {
    const uint32_t known[] = {QX_OUT_OF_MEMORY, QX_FAILED, QX_BAD_ARGUMENT, QX_BUFFER_TOO_SMALL,
                              QX_NOT_FOUND, QX_RECORDS_UNAVAILABLE, QX_COMPONENT_UNAVAILABLE,
                              0x8C7FE817u, 0x8C7FE8CAu};
    // The failing code is streamed in hex so the empty catalogue entry can be identified.
    for (uint32_t code : known) EXPECT_FALSE(qxhost_catalogue_text(code).empty()) << std::hex << code;
    // An unknown code renders as message 0x followed by eight hex digits instead of failing.
    EXPECT_EQ(qxhost_catalogue_text(0x12345678u), u"message 0x12345678");
    // The reserved code yields an empty text, not the fallback.
    EXPECT_EQ(qxhost_catalogue_text(QXHOST_CODE_EMPTY_TEXT), u"");
}

}  // namespace
