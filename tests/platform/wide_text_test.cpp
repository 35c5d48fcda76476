// UTF-16 text functions: case mapping with and without the host's service,
// case-blind and padded comparison, trimming.
#include <gtest/gtest.h>

#include <string>

#include "common/table.h"
#include "platform/wide_text.h"
#include "common/fake_services.h"

namespace {

// upper and lower take the string by value, map it in place as int64 unit counts, and return the
// mapped copy.
std::u16string upper(std::u16string s) {
    eng_wide_to_upper(s.data(), static_cast<int64_t>(s.size()));
    return s;
}

std::u16string lower(std::u16string s) {
    eng_wide_to_lower(s.data(), static_cast<int64_t>(s.size()));
    return s;
}

int64_t len(const std::u16string& s) { return static_cast<int64_t>(s.size()); }

// With nls null, every unit is mapped through the built-in tables. For example, U+017F uppercases
// to 'S' but stays U+017F when lowercased. U+0131, U+00F7, U+00D7, U+00B5, U+00DF, U+0130 and the
// CJK and Arabic units map to themselves both ways.
TEST(WideCase, WithoutHostServiceEveryUnitGoesThroughTheTables) {
    FakeHost host;
    host.services.nls = nullptr;
    struct Case {
        std::u16string in, up, low;
    };
    const Case cases[] = {
        {u"mtswitch", u"MTSWITCH", u"mtswitch"},
        {u"\u00FF\u017F\u0131", u"\u0178\u0053\u0131", u"\u00FF\u017F\u0131"},
        {u"\u00E0\u00F7\u00FE", u"\u00C0\u00F7\u00DE", u"\u00E0\u00F7\u00FE"},
        {u"\u00C0\u00D7\u00DE\u0178", u"\u00C0\u00D7\u00DE\u0178", u"\u00E0\u00D7\u00FE\u00FF"},
        {u"\u00B5\u00DF\u0130", u"\u00B5\u00DF\u0130", u"\u00B5\u00DF\u0130"},
        {u"\u0253\u0181", u"\u0181\u0181", u"\u0253\u0253"},
        {u"\u1F78\u1FF8", u"\u1FF8\u1FF8", u"\u1F78\u1F78"},
        {u"\u1F80\u2170\u24D0\uFF41", u"\u1F88\u2160\u24B6\uFF21", u"\u1F80\u2170\u24D0\uFF41"},
        {u"\u03B1\u0430\u0561", u"\u0391\u0410\u0531", u"\u03B1\u0430\u0561"},
        {u"\u4E2D\u0600", u"\u4E2D\u0600", u"\u4E2D\u0600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upper(c.in), c.up);
        EXPECT_EQ(lower(c.in), c.low);
    }
}

// Units up to 127 are mapped locally, and 0x7F stays as it is. Each unit from 128 up, 0x80
// included, goes to the host in order; the fake host answers '#' for upper and '%' for lower.
TEST(WideCase, WithHostServiceUnitsAbove127ComeFromTheHost) {
    FakeHost host;
    EXPECT_EQ(upper(u"a\u00FF\u007Fz\u0080"), u"A#\u007FZ#");
    EXPECT_EQ(host.nls_upper_calls, (std::vector<char16_t>{0x00FF, 0x0080}));
    EXPECT_EQ(lower(u"A\u0178Z"), u"a%z");
    EXPECT_EQ(host.nls_lower_calls, (std::vector<char16_t>{0x0178}));
}

// Strings of different lengths are unequal. Equal lengths compare case-blind through the built-in
// lowering alone, so U+0181 matches U+0253, and the host is never asked.
TEST(WideCase, EqualNocaseUsesOnlyTheBuiltInLowerTables) {
    FakeHost host;  // its service would answer '%' for everything above 127
    struct Case {
        std::u16string a, b;
        int32_t expected;
    };
    const Case cases[] = {
        {u"MTSWITCH", u"mtswitch", 1}, {u"", u"", 1},          {u"abc", u"abcd", 0}, {u"abc", u"abd", 0},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 1}, {u"\u0181", u"\u0253", 1}, {u"\u00E9", u"\u00E8", 0},
    };
    for_each_case(cases, [](const Case& c) {
        EXPECT_EQ(eng_wide_equal_nocase(c.a.data(), len(c.a), c.b.data(), len(c.b)), c.expected);
    });
    EXPECT_TRUE(host.nls_lower_calls.empty());
}

// Only trailing spaces are dropped. A tab counts as text, and leading or inner spaces stay, so " a
// b " gives 4.
TEST(WideText, TrimmedLength) {
    struct Case {
        std::u16string s;
        int64_t expected;
    };
    const Case cases[] = {{u"abc  ", 3}, {u"   ", 0}, {u"", 0}, {u" a b ", 4}, {u"abc\t", 4}};
    for_each_case(cases, [](const Case& c) { EXPECT_EQ(eng_wide_trimmed_length(c.s.data(), len(c.s)), c.expected); });
}

// The shorter side is padded with spaces. The result is 0 when equal. It is ±2 at the first
// case-blind difference, for example "abc" against "abc x" gives -2 because a space sorts below
// 'x'. It is ±1 when the only difference is case, taken at the first such unit, so "aB" against
// "Ab" gives 1 from 'a' > 'A'.
TEST(WideText, ComparePadded) {
    struct Case {
        std::u16string a, b;
        int32_t expected;
    };
    const Case cases[] = {
        {u"abc", u"ABC  ", 1},  {u"abc", u"abd", -2},   {u"abc", u"abc x", -2}, {u"abc", u"abc", 0},
        {u"abc  ", u"abc", 0},  {u"ABC", u"abc", -1},   {u"abd", u"abc", 2},    {u"abc x", u"abc", 2},
        {u"", u"   ", 0},       {u"", u"a", -2},        {u"a", u"", 2},         {u"Ab", u"aC", -2},
        {u"aB", u"Ab", 1},      {u"ABC ", u"abc", -1},
    };
    for_each_case(cases, [](const Case& c) {
        EXPECT_EQ(eng_wide_compare_padded(c.a.data(), len(c.a), c.b.data(), len(c.b)), c.expected);
    });
}

// A null pointer counts as a string of length 0 for both widths.
TEST(WideText, LengthsTreatNoTextAsEmpty) {
    EXPECT_EQ(eng_wide_length(nullptr), 0);
    EXPECT_EQ(eng_wide_length(u"MTSWITCH"), 8);
    EXPECT_EQ(eng_narrow_length(nullptr), 0);
    EXPECT_EQ(eng_narrow_length("XOR64"), 5);
}

// The simple tables go through U+039C for U+00B5, so lowering back yields U+03BC, not U+00B5.
// Likewise U+017F becomes 'S' and then 's', so the round trip changes both.
TEST(WideText, SimpleVariantsMapThroughTheirOwnTables) {
    std::u16string s = u"abc\u00B5\u00FF\u017Fz";  // odd length: the last unit alone
    eng_wide_to_upper_simple(s.data(), len(s));
    EXPECT_EQ(s, u"ABC\u039C\u0178\u0053Z");
    eng_wide_to_lower_simple(s.data(), len(s));
    EXPECT_EQ(s, u"abc\u03BC\u00FFsz");
}

// eng_wide_all_equal with count 0 gives 1. eng_find_other_wide returns the index of the first unit
// unlike the given one, or -1 when there is none or the pointer is null. eng_compare_wide looks at
// only the first count units and returns -1, 0 or 1. eng_copy_wide copies up to and including the
// terminator, writes an empty string for a null source, and does nothing for a null destination.
TEST(WideText, FillScanCopyAndCompare) {
    std::u16string s(5, u'x');
    eng_wide_fill(s.data(), u' ', 3);
    EXPECT_EQ(s, u"   xx");
    EXPECT_EQ(eng_wide_all_equal(u' ', s.data(), 3), 1);
    EXPECT_EQ(eng_wide_all_equal(u' ', s.data(), 4), 0);
    EXPECT_EQ(eng_wide_all_equal(u' ', s.data(), 0), 1);
    EXPECT_EQ(eng_find_other_wide(s.data(), len(s), u' '), 3);
    EXPECT_EQ(eng_find_other_wide(s.data(), 3, u' '), -1);
    EXPECT_EQ(eng_find_other_wide(nullptr, 3, u' '), -1);
    EXPECT_EQ(eng_compare_wide(u"ab\uFFFF", u"ab\u0001", 3), 1);  // unsigned
    EXPECT_EQ(eng_compare_wide(u"ab", u"ac", 2), -1);
    EXPECT_EQ(eng_compare_wide(u"ab", u"ac", 1), 0);
    char16_t out[8] = {u'z', u'z', u'z'};
    eng_copy_wide(u"hi", out);
    EXPECT_EQ(std::u16string(out), u"hi");
    eng_copy_wide(nullptr, out);
    EXPECT_EQ(out[0], 0);
    eng_copy_wide(u"hi", nullptr);  // nothing to do
}

}  // namespace
