// qxmed's reading of numbers (one rule for data cells and options) and the
// quoting of user text in its one-line messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tools/qxmed/memory_error.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/number_text.h"

namespace {

TEST(QxmedNumbers, OneRuleForEveryNumber) {
    const struct {
        std::string text;
        bool ok;
        double value;
    } cases[] = {
        {"5", true, 5.0},          {"+5", true, 5.0},        {" +5 ", true, 5.0},     {"-2.5", true, -2.5},
        {".5", true, 0.5},         {"5.", true, 5.0},        {"1e3", true, 1000.0},   {"+1e-3\r", true, 0.001},
        {"0", true, 0.0},          {"-0", true, -0.0},       {"0e-400", true, 0.0},   {"-0.000e-99999", true, -0.0},
        {"2.3e-308", true, 2.3e-308}, {"-2.3e-308", true, -2.3e-308},
        {"2.2250738585072014e-308", true, 2.2250738585072014e-308},
        {"1e-400", false, 0.0},    {"-1e-400", false, 0.0},  {"4.9e-324", false, 0.0}, {"7e-330", false, 0.0},
        {"1e-320", false, 0.0},    {"2.2e-309", false, 0.0},
        {"1e400", false, 0.0},     {"-1e400", false, 0.0},   {"inf", false, 0.0},     {"nan", false, 0.0},
        {"+-5", false, 0.0},       {"++5", false, 0.0},      {"+", false, 0.0},       {"", false, 0.0},
        {"0x10", false, 0.0},      {"1e", false, 0.0},       {"5 5", false, 0.0},     {"abc", false, 0.0},
        {"1,5", false, 0.0},
    };
    for (const auto& c : cases) {
        double v = 123.0;
        EXPECT_EQ(read_number(c.text, v), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(v, c.value) << "'" << c.text << "'";
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << "'" << c.text << "'";
        } else {
            EXPECT_EQ(v, 123.0) << "a refused text leaves the value: '" << c.text << "'";
        }
    }
}

// A number is refused for its size alone when it is a decimal number beyond
// the largest double, of either sign, or one other than 0 below the
// smallest normal double (2.2250738585072014e-308), which would read as 0 or
// as a subnormal double short of a double's digits: that is said as such,
// not as no number. 0 written with any exponent is 0, and a text just below
// the smallest normal double that rounds to it is that double.
TEST(QxmedNumbers, NumbersBeyondTheDoublesAreToldFromOtherTexts) {
    const std::string large = TOO_LARGE_TEXT, small = TOO_SMALL_TEXT;
    const struct {
        std::string text;
        std::string said;  // empty: not refused for its size
    } cases[] = {
        {"1e400", large},     {"-1e309", large},     {" +1e400\t", large},        {"1.8e308", large},
        {"0." + std::string(1001, '0') + "1e1400", large},  {"1.7976931348623157e308", ""},
        {"1e308", ""},        {"1e-400", small},     {"inf", ""},                 {"1e400x", ""},
        {"abc", ""},          {"", ""},              {"1e", ""},                  {"--1e400", ""},
        {"7e-330", small},    {"7E-330", small},     {"-7e-330", small},          {" +1e-320\t", small},
        {"1e-320", small},    {"2.2e-309", small},   {"4.9e-324", small},         {"2.4e-324", small},
        {"2.2250738585072009e-308", small},          {"2.22507385850720138e-308", ""},
        {"0." + std::string(1001, '0') + "1e-1", small},  {"0." + std::string(1001, '0') + "1e1000", ""},
        {"2.3e-308", ""},     {"-2.3e-308", ""},     {"0", ""},                   {"-0", ""},
        {"0e-400", ""},       {"0.000e-99999", ""},  {"-0e-400", ""},             {"1e-330x", ""},
    };
    for (const auto& c : cases) {
        const char* said = number_size_text(c.text);
        EXPECT_EQ(said == nullptr ? "" : std::string(said), c.said) << "'" << c.text << "'";
        EXPECT_EQ(is_too_large_number(c.text), c.said == large) << "'" << c.text << "'";
        double v = 0.0;
        if (!c.said.empty()) {
            EXPECT_FALSE(read_number(c.text, v)) << "'" << c.text << "'";
            EXPECT_FALSE(read_number_general(c.text, v)) << "'" << c.text << "'";
            EXPECT_FALSE(read_cell(c.text, v)) << "'" << c.text << "'";
        }
    }
}

TEST(QxmedNumbers, MissingTexts) {
    for (const char* t : {"", "NA", ".", " NA ", "\t"}) EXPECT_TRUE(is_missing_text(t)) << "'" << t << "'";
    for (const char* t : {"na", "N/A", "0", "..", "-"}) EXPECT_FALSE(is_missing_text(t)) << "'" << t << "'";
}

TEST(QxmedMessages, QuotedTextStaysOneShortLine) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
        {std::string(41, 'x'), "'" + std::string(40, 'x') + "...'"},
        {"a\nb\tc\x1b", "'a\\x0Ab\\x09c\\x1B'"},
        {"\x7f", "'\\x7F'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},                       // valid UTF-8 is kept
        {"\xe2\x82\xac" + std::string(39, 'x') + "yz", "'\xe2\x82\xac" + std::string(39, 'x') + "...'"},
        {"\xff\xfe", "'\\xFF\\xFE'"},                            // not UTF-8
        {"\xc3", "'\\xC3'"},                                     // cut sequence
        {"\xc0\xaf", "'\\xC0\\xAF'"},                            // overlong
        {"\xed\xa0\x80", "'\\xED\\xA0\\x80'"},                   // surrogate
        {"\xc2\x85", "'\\xC2\\x85'"},                            // C1 control
        {"a\xe2\x80\xa8" "b", "'a\\xE2\\x80\\xA8" "b'"},             // line separator U+2028
        {"\xe2\x80\xa9", "'\\xE2\\x80\\xA9'"},                     // paragraph separator U+2029
        {"\xe2\x80\xa7", "'\xe2\x80\xa7'"},                       // U+2027 beside them is printed
        {"\xe2\x80\xa8" + std::string(39, 'x') + "yz", "'\\xE2\\x80\\xA8" + std::string(39, 'x') + "...'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_text(c.text), c.quoted) << c.quoted;
    EXPECT_EQ(escape_text(std::string(50, 'p') + "\n"), std::string(50, 'p') + "\\x0A");
}

// A store that could not take a row says how many it took before, and the
// first row it was handed as such (not "after 0 rows").
TEST(QxmedMessages, StoreShortageSaysTheRowsBefore) {
    const struct {
        int64_t file_row, stored;
        std::string text;
    } cases[] = {
        {5, 0, "memory ran out: the library could not store row 5 of x.csv, the first handed to it; the store was "
               "asked for 100001 rows of 11 values, 8.4 MB"},
        {6, 1, "memory ran out: the library could not store row 6 of x.csv after 1 row (88 bytes); the store was "
               "asked for 100001 rows of 11 values, 8.4 MB"},
        {9, 3, "memory ran out: the library could not store row 9 of x.csv after 3 rows (264 bytes); the store was "
               "asked for 100001 rows of 11 values, 8.4 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(store_shortage_text(c.file_row, "x.csv", c.stored, 100001, 11), c.text);
}

}  // namespace
