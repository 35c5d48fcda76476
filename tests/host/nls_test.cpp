// Language services: locales, transcoders and case mapping of single units.
#include <gtest/gtest.h>

#include <string>

#include "common/table.h"
#include "host/qxhost.h"
#include "host_fixture.h"

namespace {

class NlsTest : public HostTest {};

// One case: a narrow encoding, its input bytes and the UTF-16 text expected from them.
struct Transcoding {
    int32_t encoding;
    const char* bytes;
    const char16_t* expected;
};

TEST_F(NlsTest, TranscodersTurnNarrowTextIntoUtf16) {
    const Transcoding cases[] = {
        {QXHOST_ENCODING_ASCII, "MTSWITCH", u"MTSWITCH"},
        {QXHOST_ENCODING_ASCII, "a\xE9z", u"a\uFFFDz"},
        {QXHOST_ENCODING_LATIN1, "gr\xFC\xDF" "e", u"gr\u00FC\u00DFe"},
        {QXHOST_ENCODING_UTF8, "gr\xC3\xBC\xC3\x9F" "e", u"gr\u00FC\u00DFe"},
        {QXHOST_ENCODING_UTF8, "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\U0001F600"},
        {QXHOST_ENCODING_UTF8, "bad\xC0\xAF|\xED\xA0\x80|\xE2\x82", u"bad\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD"},
    };
    for_each_case(cases, [&](const Transcoding& c) {
        QxTranscoder* t = services->nls->qxTranscoderCreate(services->nls, c.encoding, 0, nullptr);
        ASSERT_NE(t, nullptr);
        int64_t count = static_cast<int64_t>(std::char_traits<char>::length(c.bytes));
        // Capacity is in bytes: 2 * count bytes hold count units, enough for these cases; the 2
        // extra units stay # to show where writing ended.
        std::u16string target(static_cast<size_t>(2 * count + 2), u'#');
        int64_t written = -1;
        EXPECT_EQ(t->qxTranscode(t, c.bytes, count, target.data(), 2 * count, &written, 0), 0);
        // written counts bytes, so half of it is the number of units produced.
        EXPECT_EQ(qxhost_utf8(target.substr(0, static_cast<size_t>(written / 2))), qxhost_utf8(c.expected));
        EXPECT_EQ(target[static_cast<size_t>(written / 2)], u'#');  // no terminator
        t->qxTranscoderDestroy(t);
    });
}

TEST_F(NlsTest, ATranscoderStopsAtCapacityWithWholeCharacters) {
    QxTranscoder* t = services->transcoding;  // the host's default, UTF-8
    ASSERT_NE(t, nullptr);
    char16_t target[4] = {u'#', u'#', u'#', u'#'};
    int64_t written = -1;
    // Capacity 6 bytes is 3 units: ab takes two and the emoji's surrogate pair does not fit in the
    // one left, so 4 bytes are written and target[2] stays untouched.
    EXPECT_EQ(t->qxTranscode(t, "ab\xF0\x9F\x98\x80", 6, target, 6, &written, 0), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(written, 4);
    EXPECT_EQ(target[2], u'#');
    // A negative byte count is refused.
    EXPECT_EQ(t->qxTranscode(t, "x", -1, target, 8, &written, 0), qx_status(QX_BAD_ARGUMENT));
    // Creating a transcoder for an encoding the host does not know returns null.
    EXPECT_EQ(services->nls->qxTranscoderCreatePeer(services->nls, 12345, 0, nullptr), nullptr);
}

struct CasePair {
    char16_t lower, upper;
};

TEST_F(NlsTest, CaseMappingOfSingleUnits) {
    const CasePair pairs[] = {
        {u'\u00E9', u'\u00C9'}, {u'\u00FF', u'\u0178'}, {u'\u0101', u'\u0100'}, {u'\u013A', u'\u0139'},
        {u'\u017E', u'\u017D'}, {u'\u0253', u'\u0181'}, {u'\u03B1', u'\u0391'}, {u'\u03C9', u'\u03A9'},
        {u'\u03AC', u'\u0386'}, {u'\u03CE', u'\u038F'}, {u'\u0436', u'\u0416'}, {u'\u0451', u'\u0401'},
        {u'\u0561', u'\u0531'}, {u'\u1E01', u'\u1E00'}, {u'\u2170', u'\u2160'}, {u'\u24D0', u'\u24B6'},
        {u'\uFF41', u'\uFF21'},
    };
    QxNls* nls = services->nls;
    // Each pair must map both ways, so only one-to-one single-unit mappings belong in the table.
    for_each_case(pairs, [&](const CasePair& p) {
        EXPECT_EQ(nls->qxCharUpper(nls, p.lower, 1), p.upper);
        EXPECT_EQ(nls->qxCharLower(nls, p.upper, 1), p.lower);
    });
    // These units come back as themselves from both directions.
    const char16_t unchanged[] = {u'\u00B5', u'\u00DF', u'\u00D7', u'\u00F7', u'\u0130', u'\u0131', u'\u4E2D'};
    for (char16_t u : unchanged) {
        EXPECT_EQ(nls->qxCharUpper(nls, u, 1), u) << std::hex << int(u);
        EXPECT_EQ(nls->qxCharLower(nls, u, 1), u) << std::hex << int(u);
    }
    // Final sigma is kept out of the pairs: it uppercases to capital sigma, but that lowercases to
    // the ordinary sigma.
    EXPECT_EQ(nls->qxCharUpper(nls, u'\u03C2', 1), u'\u03A3');  // final sigma
    EXPECT_EQ(nls->qxCharLower(nls, u'\u03A3', 1), u'\u03C3');
}

TEST_F(NlsTest, LocalesOpenAndTheHostFreesThem) {
    QxLocale* locale = services->nls->qxLocaleOpen(services->nls, u"en_US", 5);
    // The locale is not closed: the count shows the host tracks it, and teardown destroys the host
    // with it still open, checking no locale count.
    EXPECT_NE(locale, nullptr);
    EXPECT_EQ(qxhost_counts(services).locales, 1);
}

TEST(HostNlsAbsent, AHostWithoutLanguageServicesStillTranscodes) {
    QxHostConfig c;
    // This test builds its own host instead of using the fixture, since it needs a different
    // config.
    c.with_nls = false;
    QxServices* services = qxhost_create(&c);
    EXPECT_EQ(services->nls, nullptr);
    EXPECT_NE(services->transcoding, nullptr);
    EXPECT_EQ(qxhost_destroy(services), 0);
}

}  // namespace
