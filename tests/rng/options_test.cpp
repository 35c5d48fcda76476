// Option accessors against our host's name-value store.
#include <gtest/gtest.h>

#include "common/table.h"
#include "qxvela/codes.h"
#include "rng/options.h"
#include "rng/rng_host.h"

namespace {
// Every test in this file reads and writes this one option; its length is passed to the host in
// char16_t units, not bytes.
constexpr char16_t kName[] = u"OSENV.ZOL_TEST_OPTION";
const std::u16string kNameStr = kName;

class Options : public RngHostTest {};
class OptionsTyped : public RngHostTest {
protected:
    // The constructor runs before RngHostTest::SetUp, so the flag is already in config when
    // qxhost_create receives it.
    OptionsTyped() { config.typed_names = true; }  // a set of another type fails
};

// Reads the option straight from the host, bypassing the accessors under test. Size goes in and
// out in bytes, 8 for one int64_t, and the host's status is returned so callers can assert 0.
int64_t stored_int(QxServices* s, int64_t* value) {
    int64_t size = 8;
    return s->qxNameValueGet(s, kName, static_cast<int64_t>(kNameStr.size()), QX_TYPE_INT64, value, &size);
}
// A 64-unit buffer is offered as 128 bytes and the byte count that comes back is halved into
// characters. Any nonzero status gives a marker that no expected text equals, so a wrong type
// fails the comparison visibly.
std::u16string stored_text(QxServices* s) {
    char16_t buf[64] = {};
    int64_t size = sizeof buf;
    if (s->qxNameValueGet(s, kName, static_cast<int64_t>(kNameStr.size()), QX_TYPE_WSTRING, buf, &size) != 0)
        return u"<not text>";
    return std::u16string(buf, static_cast<size_t>(size / 2));
}
}  // namespace

// Blanks around the number, a leading sign and a fraction of zeros such as ".000" or "." are
// accepted. Fractions, exponents, doubled signs, inner blanks and empty text give
// RNG_TEXT_NOT_INTEGER. Positive overflow is capped at 9007199254740992, while negative overflow
// and -9007199254740992 itself are refused.
TEST(IntegerText, ParsesDecimalIntegersOnly) {
    struct Case {
        const char16_t* text;
        int64_t expected;
    };
    static const Case kCases[] = {
        {u"  -12  ", -12},
        {u"7.000", 7},
        {u"+42", 42},
        {u"5.", 5},
        {u"0", 0},
        {u"7.5", RNG_TEXT_NOT_INTEGER},
        {u"", RNG_TEXT_NOT_INTEGER},
        {u"+", RNG_TEXT_NOT_INTEGER},
        {u"1e3", RNG_TEXT_NOT_INTEGER},
        {u"--1", RNG_TEXT_NOT_INTEGER},
        {u"1 2", RNG_TEXT_NOT_INTEGER},
        {u"12345678901234567890", 9007199254740992},
        {u"-12345678901234567890", RNG_TEXT_NOT_INTEGER},
        {u"9007199254740992", 9007199254740992},
        {u"-9007199254740992", RNG_TEXT_NOT_INTEGER},  // the sentinel itself
        {u"-9007199254740991", -9007199254740991},
    };
    // for_each_case runs the lambda once per row of the table.
    for_each_case(kCases, [](const Case& c) { EXPECT_EQ(rng_parse_integer_text(c.text), c.expected); });
}

// The return value is the number of characters copied, and capacity counts the terminator. The 14
// characters therefore need a capacity of 15.
TEST_F(Options, TextReadsAndCapacities) {
    set_text(kNameStr, u"ABCDEFGHIJKLMN");  // 14 characters
    char16_t buf[20];
    EXPECT_EQ(qxmatget(kName, 0, buf, 15), 14);
    EXPECT_EQ(std::u16string(buf), u"ABCDEFGHIJKLMN");

    // Capacity 1: only the terminator; 0 or less: nothing at all.
    buf[0] = u'x';
    // A capacity of 1 leaves room only for the terminator, so 0 characters are returned and buf[0]
    // becomes 0.
    EXPECT_EQ(qxmatget(kName, 0, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
    // A capacity of 0 or below must not touch the buffer at all, so the 'x' written beforehand
    // survives.
    for (int32_t capacity : {0, -5}) {
        buf[0] = u'x';
        EXPECT_EQ(qxmatget(kName, 0, buf, capacity), 0);
        EXPECT_EQ(buf[0], u'x');
    }

    buf[0] = u'x';
    // An absent option reads as empty text, with the terminator written and no code logged.
    EXPECT_EQ(qxmatget(u"OSENV.ZOL_ABSENT", 0, buf, 20), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_TRUE(codes().empty());  // absence is never reported
}

// An integer read as text gives empty text and reports QX_FAILED exactly once.
TEST_F(Options, TextOfAnotherTypeReadsAsEmpty) {
    set_int(kNameStr, 5);
    char16_t buf[20] = {u'x'};
    EXPECT_EQ(qxmatget(kName, 0, buf, 20), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(codes(), std::vector<uint32_t>{static_cast<uint32_t>(QX_FAILED)});
}

namespace {
// A store that claims to have written more bytes than it was offered.
int32_t overclaiming_get(QxServices*, const char16_t*, int64_t, int32_t, void* buffer, int64_t* size) {
    auto* out = static_cast<char16_t*>(buffer);
    // The store fills every unit it was offered, then reports 4*size+7 bytes, which is always more
    // than the buffer holds.
    const int64_t units = *size / 2;
    for (int64_t i = 0; i < units; ++i) out[i] = u'a';
    *size = 4 * (*size) + 7;
    return 0;
}
}  // namespace

// Only qxNameValueGet is set on a zeroed QxServices. Since fake is local, services are cleared
// again before the checks run.
TEST(OptionsFaultyHost, OverclaimedSizeIsClampedToTheBuffer) {
    QxServices fake{};
    fake.qxNameValueGet = overclaiming_get;
    eng_set_services(&fake);
    char16_t buf[8];
    for (char16_t& u : buf) u = u'#';
    // With capacity 5, the claimed size is clamped to 4 characters plus the terminator at buf[4].
    // buf[5] keeps '#', so no more than 5 units were offered.
    const int32_t n = qxmatget(kName, 0, buf, 5);
    eng_set_services(nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::u16string(buf), u"aaaa");
    EXPECT_EQ(buf[5], u'#');
}

// When the option is absent, the default 17 is returned. An integer is returned as stored, and
// text is parsed after trimming. Unparseable text falls back to the default and logs
// RNG_MSG_OPTION_NOT_INTEGER, while qxmadget accepts only a stored double.
TEST_F(Options, IntegerAndDoubleReads) {
    EXPECT_EQ(qxmalget(kName, 0, 17), 17);
    set_int(kNameStr, -3);
    EXPECT_EQ(qxmalget(kName, 0, 17), -3);
    set_text(kNameStr, u" 25 ");
    EXPECT_EQ(qxmalget(kName, 0, 17), 25);
    EXPECT_TRUE(codes().empty());

    set_text(kNameStr, u"many");
    EXPECT_EQ(qxmalget(kName, 0, 17), 17);
    EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_OPTION_NOT_INTEGER});

    EXPECT_EQ(qxmadget(kName, 0, 2.5), 2.5);  // text is not a double
    set_double(kNameStr, 0.125);
    EXPECT_EQ(qxmadget(kName, 0, 2.5), 0.125);
    EXPECT_EQ(qxmadget(u"OSENV.ZOL_ABSENT", 0, 2.5), 2.5);
}

// An absent option is created holding the default, and that default is returned. Each later call
// stores and returns the value minus one.
TEST_F(Options, LimitCountsDownAndCreatesAbsentOptions) {
    EXPECT_EQ(qxmalimit(kName, 0, 100), 100);  // created holding the default
    int64_t v = 0;
    ASSERT_EQ(stored_int(services, &v), 0);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(qxmalimit(kName, 0, 100), 99);

    struct Case {
        int64_t stored;
        int32_t next;
    };
    // Each row is the stored value and the returned value after one call: 5 gives 4, and 0 or
    // anything below gives -1. 1<<40 is clamped to INT32_MAX, and none of these log a code.
    static const Case kCases[] = {{5, 4}, {2, 1}, {0, -1}, {-1, -1}, {-50, -1}, {1LL << 40, INT32_MAX}};
    for_each_case(kCases, [&](const Case& c) {
        set_int(kNameStr, c.stored);
        EXPECT_EQ(qxmalimit(kName, 0, 100), c.next);
    });
    EXPECT_TRUE(codes().empty());

    // A count from 1 down to 0 is the one step that logs RNG_MSG_LIMIT_REACHED, at note severity.
    set_int(kNameStr, 1);
    EXPECT_EQ(qxmalimit(kName, 0, 100), 0);
    EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_LIMIT_REACHED});
    EXPECT_EQ(entries().back().level, QX_SEV_NOTE);
}

// Text "5" is parsed, counted down to 4, and written back as an integer, which this untyped host
// accepts over text.
TEST_F(Options, LimitHeldAsTextCountsDownThroughTheText) {
    set_text(kNameStr, u"5");
    EXPECT_EQ(qxmalimit(kName, 0, 100), 4);
    int64_t v = 0;
    ASSERT_EQ(stored_int(services, &v), 0);  // this host accepts the integer
    EXPECT_EQ(v, 4);
}

// The typed host refuses an integer write over a text value, so the new count is written back as
// text. Each call then reads that text again: 5 becomes 4, then 3, with no codes logged.
TEST_F(OptionsTyped, LimitStoredAsTextWhenTheHostRefusesTheInteger) {
    set_text(kNameStr, u"5");
    EXPECT_EQ(qxmalimit(kName, 0, 100), 4);
    EXPECT_EQ(stored_text(services), u"4");
    EXPECT_EQ(qxmalimit(kName, 0, 100), 3);
    EXPECT_EQ(stored_text(services), u"3");
    EXPECT_TRUE(codes().empty());
}

// Text that is not an integer counts as the default 100, so 99 is returned and stored as text. The
// parse failure is logged once.
TEST_F(OptionsTyped, LimitThatIsNotANumberCountsAsOneHundred) {
    set_text(kNameStr, u"lots");
    EXPECT_EQ(qxmalimit(kName, 0, 100), 99);
    EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_OPTION_NOT_INTEGER});
    EXPECT_EQ(stored_text(services), u"99");
}

// Once the debug option exists, the failed integer read is also printed at error level with the
// accessor's name. The result line is printed as well.
TEST_F(OptionsTyped, UnreadableLimitIsTracedWhenDebugging) {
    set_int(u"OSENV.ZOL_QXMA_DEBUG", 1);
    set_text(kNameStr, u"lots");
    EXPECT_EQ(qxmalimit(kName, 0, 100), 99);
    bool found = false;
    for (const auto& e : entries())
        found |= e.level == QX_SEV_ERROR &&
                 e.text == "qxNameValueGet failed for OSENV.ZOL_TEST_OPTION in qxmalimit. The existing value may "
                           "not be a QXChar string or ZOLLONG.";
    EXPECT_TRUE(found);
    EXPECT_EQ(printed().back(), "qxmalimit(OSENV.ZOL_TEST_OPTION)=99");
}

// The keyword and value pairs end at a null pointer. Matching ignores case and trailing blanks but
// needs the whole text: "Note" does not stop at "NO" even though "NO" comes first. All-blank text
// gives the fallback silently.
TEST_F(Options, KeywordLookup) {
    auto look = [&](int32_t fallback) {
        return qxmalook(kName, 0, fallback, u"NO", 9, u"NOTE", 2, u"ALL", 0, static_cast<const char16_t*>(nullptr));
    };
    EXPECT_EQ(look(4), 4);  // absent
    struct Case {
        const char16_t* text;
        int32_t expected;
    };
    static const Case kCases[] = {{u"all", 0}, {u"Note   ", 2}, {u"NO", 9}, {u"   ", 4}};
    for_each_case(kCases, [&](const Case& c) {
        set_text(kNameStr, c.text);
        EXPECT_EQ(look(4), c.expected);
    });
    EXPECT_TRUE(codes().empty());

    // Leading blanks are kept, so this matches nothing: reported once, emptied,
    // and silent from then on.
    set_text(kNameStr, u" NOTE");
    EXPECT_EQ(look(4), 4);
    EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_OPTION_NOT_KEYWORD});
    EXPECT_EQ(stored_text(services), u"");
    EXPECT_EQ(look(4), 4);
    EXPECT_EQ(codes().size(), 1u);
}

// Nothing is printed until OSENV.ZOL_QXMA_DEBUG exists. After that, each read is traced at
// QX_SEV_TRACE, text in quotes and a double right-aligned, and even an absent option's default is
// traced.
TEST_F(Options, TracesWhenTheDebugOptionExists) {
    set_text(kNameStr, u"abc");
    char16_t buf[10];
    qxmatget(kName, 0, buf, 10);
    EXPECT_TRUE(printed().empty());
    set_int(u"OSENV.ZOL_QXMA_DEBUG", 1);
    qxmatget(kName, 0, buf, 10);
    qxmadget(u"OSENV.ZOL_ABSENT", 16, 0.5);
    const auto lines = entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, QX_SEV_TRACE);
    EXPECT_EQ(lines[0].text, "qxmatget(OSENV.ZOL_TEST_OPTION)='abc'");
    EXPECT_EQ(lines[1].text, "qxmadget(OSENV.ZOL_ABSENT)=                 0.5");
}

// A capacity of 4 cannot hold 8 characters, so the host refuses. The accessor prints an error
// naming the option and itself, logs the host's QX_BUFFER_TOO_SMALL at error level, and returns 0.
TEST_F(Options, FailedReadIsReportedWithItsLineAndStatus) {
    char16_t buf[4];  // the text does not fit: the host refuses the read
    set_text(kNameStr, u"abcdefgh");
    EXPECT_EQ(qxmatget(kName, 0, buf, 4), 0);
    const auto lines = entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, QxJournalEntryKind::print);
    EXPECT_EQ(lines[0].level, QX_SEV_ERROR);
    EXPECT_EQ(lines[0].text, "qxNameValueGet failed for OSENV.ZOL_TEST_OPTION in qxmatget");
    EXPECT_EQ(lines[1].code, static_cast<uint32_t>(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(lines[1].level, QX_SEV_ERROR);
}

// With no services installed, every accessor answers its default, and qxmalimit returns 100
// without counting down.
TEST(OptionsNoHost, AccessorsAnswerTheirDefaults) {
    eng_set_services(nullptr);
    char16_t buf[4] = {u'x'};
    EXPECT_EQ(qxmatget(kName, 0, buf, 4), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(qxmalget(kName, 0, 8), 8);
    EXPECT_EQ(qxmadget(kName, 0, 1.5), 1.5);
    EXPECT_EQ(qxmalimit(kName, 0, 100), 100);
    EXPECT_EQ(qxmalook(kName, 0, 3, u"A", 1, static_cast<const char16_t*>(nullptr)), 3);
}
