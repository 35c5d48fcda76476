// qxmed's reading of CSV text: fields split as the common C parser (libcsv,
// in its default mode) splits them, on random texts made of the characters
// that matter to it, and numbers read to the same doubles as the C library's
// correctly rounded strtod gives under the tool's rule for their form, on
// every cell of the fixture files and on a large random set.
#include <gtest/gtest.h>

#include <csv.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/csv_reader.h"
#include "tools/qxmed/library_text.h"
#include "tools/qxmed/number_text.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// libcsv's rows of a text, fed whole.
Rows libcsv_rows(const std::string& text) {
    struct Out {
        Rows rows{{}};
    } out;
    csv_parser parser;
    csv_init(&parser, CSV_APPEND_NULL);
    const auto on_field = [](void* s, size_t n, void* data) {
        static_cast<Out*>(data)->rows.back().emplace_back(s ? static_cast<const char*>(s) : "", s ? n : 0);
    };
    const auto on_row = [](int, void* data) { static_cast<Out*>(data)->rows.emplace_back(); };
    csv_parse(&parser, text.data(), text.size(), on_field, on_row, &out);
    csv_fini(&parser, on_field, on_row, &out);
    csv_free(&parser);
    out.rows.pop_back();
    return out.rows;
}

std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    return out;
}

TEST(QxmedCsv, FieldsSplitAsTheCParserSplitsThem) {
    const std::string cases[] = {
        "",          "a",           "a,b\n1,2\n", "a,b\r\n1,2\r\n", "a,b\r1,2",      "\n\n a , b \n\n",
        "\"a\"\"b\",c", "\"a,b\"\n",  "\"a\" ,b",    "\"a\" x,b",      "\"a\"\"\",\"\"", "a\"b,c",
        "\"a\nb\",c\n", "\"open",      "a,",         ",",              " \t\n",          "\"a\" \"b\",c",
        "x,\"y\"  \r\n", "\"\"\"\"",   "1,2,3\n4,5", "\"a\"\"",         "a,\t\"b\"\t,c",  "\"a\"\r",
    };
    for (const std::string& text : cases) EXPECT_EQ(split_csv_text(text), libcsv_rows(text)) << shown(text);
    // Random texts over the characters that steer the parser, fed in pieces
    // of one to three bytes so that every state meets the end of a piece.
    std::mt19937_64 random(54);
    const char alphabet[] = {'a', '1', ',', ',', '"', '"', ' ', '\t', '\r', '\n', '.', '-'};
    for (int i = 0; i < 50000; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        ASSERT_EQ(split_csv_text(text), libcsv_rows(text)) << shown(text);
    }
}

// The rule for a number's text as it stood before the fast path: blanks
// around it dropped, one leading '+' before a digit or point, then C's
// decimal form (no infinity, no NaN, no hexadecimal), read by strtod, which
// rounds to nearest; a value past the largest double is refused, and so is
// one other than 0 below the smallest normal double (strtod's 0 or
// subnormal number), 0 itself being 0 with any exponent.
bool reference_number(std::string text, double& value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.erase(0, 1);
    while (!text.empty() && blank(text.back())) text.pop_back();
    // [+]?-?(digits[.]?digits*|[.]digits)([eE][+-]?digits)? with nothing after.
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '+') ++i;
    if (i < text.size() && text[i] == '-') ++i;
    const bool whole = digits();
    bool fraction = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (!whole && !fraction) return false;
    const bool zero = text.find_first_of("123456789") >= i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    if (i != text.size()) return false;
    if (text[0] == '+' && text.size() > 1 && text[1] == '-') return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return false;
    if (!zero && !(std::fabs(v) >= 0x1p-1022)) return false;
    value = v;
    return true;
}

uint64_t bits(double v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void expect_same_reading(const std::string& text) {
    double ours = 7.0, theirs = 7.0;
    const bool ok = read_number(text, ours);
    ASSERT_EQ(ok, reference_number(text, theirs)) << "'" << text << "'";
    if (ok) {
        ASSERT_EQ(bits(ours), bits(theirs)) << "'" << text << "': " << ours << " vs " << theirs;
    }
    // The same without the shortcut for short decimals.
    double general = 7.0;
    ASSERT_EQ(read_number_general(text, general), ok) << "'" << text << "'";
    if (ok) {
        ASSERT_EQ(bits(general), bits(theirs)) << "'" << text << "': " << general << " vs " << theirs;
    }
}

// Every cell of every CSV file among the fixtures.
TEST(QxmedNumbers, EveryFixtureCellReadsAsBefore) {
    int cells = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QX_FIXTURES_DIR)) {
        if (entry.path().extension() != ".csv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const auto& row : split_csv_text(text.str()))
            for (const std::string& cell : row) {
                expect_same_reading(cell);
                ++cells;
            }
    }
    EXPECT_GT(cells, 10000);
}

// Random decimal texts around every edge of the fast path: digit counts
// about 19 and 2^53, powers of ten about 22, subnormal and overflowing
// magnitudes, leading zeros, signs and blanks.
TEST(QxmedNumbers, RandomDecimalsReadAsBefore) {
    std::mt19937_64 random(5403);
    const auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
        return s;
    };
    for (int i = 0; i < 400000; ++i) {
        std::string text;
        const int sign = static_cast<int>(random() % 6);
        if (sign == 0) text += '-';
        if (sign == 1) text += '+';
        if (random() % 8 == 0) text += std::string(random() % 4, '0');
        const int whole = static_cast<int>(random() % 22), fraction = static_cast<int>(random() % 22);
        text += digits(whole);
        if (random() % 3 != 0) text += '.' + digits(fraction);
        if (random() % 3 == 0) {
            text += random() % 2 ? 'e' : 'E';
            const int e = static_cast<int>(random() % 700) - 350;
            text += (e >= 0 && random() % 2) ? "+" + std::to_string(e) : std::to_string(e);
        }
        if (random() % 20 == 0) text = " " + text + "\t";
        expect_same_reading(text);
    }
    // Integers about 2^53 and the last exact powers of ten.
    for (const char* t : {"9007199254740992", "9007199254740993", "9007199254740995", "18014398509481985",
                          "9007199254740993e22", "9007199254740993e-22", "1e22", "1e23", "1e-22", "1e-23",
                          "4.9e-324", "2.4703282292062327e-324", "1e-400", "-1e-400", "1.7976931348623157e308",
                          "1.7976931348623159e308", "0.0000000000000000000000001", "00000000000000000000001.5",
                          "1234567890123456789", "12345678901234567890", "-0", "-0.0e5", "0e999999",
                          "2.2250738585072009e-308", "2.2250738585072014e-308", "2.22507385850720138e-308",
                          "-2.2250738585072011e-308", "7e-330", "-0e-400", "0.0000e-330", "1e-320", "2.2e-309"})
        expect_same_reading(t);
}

// A fraction of about a thousand digits with an exponent of about a
// thousand: the power the digits stand at is the fraction's length less the
// exponent, exactly, on either side of the length the shortcut counts, in an
// option's reading and in a cell's. ("0." + 1001 zeros + "1e1009", 1e7,
// read as 1e9 when the fraction's length was taken as at most 1000.)
TEST(QxmedNumbers, LongFractionsWithLargeExponentsReadAsBefore) {
    for (const int zeros : {990, 998, 999, 1000, 1001, 1002, 1010, 1500}) {
        for (const int past : {-300, -30, -1, 0, 1, 7, 22, 23, 300}) {
            for (const std::string digits : {"1", "25", "1234567890123456789"}) {
                const int exponent = zeros + past;
                const std::string text = "0." + std::string(static_cast<size_t>(zeros), '0') + digits + "e" +
                                         std::to_string(exponent);
                SCOPED_TRACE(testing::Message() << zeros << " zeros, " << digits << "e" << exponent);
                expect_same_reading(text);
                expect_same_reading("-" + text);
                double cell = 0.0, reference = 0.0;
                ASSERT_TRUE(reference_number(text, reference));
                ASSERT_TRUE(read_cell(text, cell));
                EXPECT_EQ(bits(cell), bits(reference));
            }
        }
    }
    double v = 0.0;
    ASSERT_TRUE(read_number("0." + std::string(1001, '0') + "1e1009", v));
    EXPECT_EQ(v, 1e7);
}

TEST(QxmedNumbers, CellsTakeInfinitiesAndMissingTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        bool ok;
        double value;  // NaN: missing
    } cases[] = {
        {"Inf", true, inf},      {"-Inf", true, -inf},   {"inf", true, inf},      {"-INF", true, -inf},
        {" +Inf ", true, inf},   {"iNf", true, inf},     {"Infinity", false, 0},  {"--Inf", false, 0},
        {"nan", false, 0},       {"1e400", false, 0},    {"NA", true, NAN},       {" . ", true, NAN},
        {"", true, NAN},         {"2.5", true, 2.5},     {"+7", true, 7.0},       {"In f", false, 0},
        {"7e-330", false, 0},    {"1e-320", false, 0},   {"0e-400", true, 0.0},   {"-0", true, -0.0},
    };
    for (const auto& c : cases) {
        double v = 1.0;
        ASSERT_EQ(read_cell(c.text, v), c.ok) << c.text;
        if (!c.ok) continue;
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.text;
        else
            EXPECT_EQ(v, c.value) << c.text;
    }
    // Options keep to finite numbers.
    double v = 0.0;
    EXPECT_FALSE(read_number("Inf", v));
}

// The library counts the rows it was handed and the values of its rows; the
// tool's messages name the file's rows and the columns, and give sizes in
// the units people read.
TEST(QxmedLibraryText, PositionsBecomeTheFilesRowsAndColumns) {
    AnalysisInput in;
    in.layout_names = {"y", "m", "(exclusion)", "n"};
    in.file_rows = {0, 1, 3, 9, 4};
    const struct {
        const char* library;
        const char* shown;
    } cases[] = {
        {"The values of the frequency column 3 overflow the weighted sums of the data rows (first at row 4).",
         "The values of the frequency column 'n' overflow the weighted sums of the data rows (first at row 10)."},
        {"Row 3 has the censoring status 2.", "Row 4 has the censoring status 2."},
        {"In row 5 the interval's upper bound 1 is not above its lower bound 2.",
         "In row 5 the interval's upper bound 1 is not above its lower bound 2."},
        {"The row layout gives 5 rows of 12 values; 3 rows without a status; the row of 4 values.",
         "The row layout gives 5 rows of 12 values; 3 rows without a status; the row of 4 values."},
        {"The outcome response column 0 and column 7 (no such column); row 6 (no such row); row 12345.",
         "The outcome response column 'y' and column 7 (no such column); row 6 (no such row); row 12345."},
        {"arrow 2, narrow 3, column 1", "arrow 2, narrow 3, column 'm'"},
        // Sizes as people read them.
        {"Worker 1 of 2 could not open its record store for 3 rows of 4 values (9000000 bytes).",
         "Worker 1 of 2 could not open its record store for 3 rows of 4 values (8.6 MB)."},
        {"could not take row 2 after 1 rows of 72 bytes; 1024 bytes; 5 bytesize",
         "could not take row 2 after 1 rows of 72 bytes; 1.0 KB; 5 bytesize"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_file_positions(c.library, in), c.shown) << c.library;
}

}  // namespace
