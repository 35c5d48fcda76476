// State dumps: exact lines, word counts and the omission line. The expected
// lines are rendered with C's printf from the same directives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rng/generator.h"
#include "rng/rng_host.h"

namespace {
const std::string kOmitted = "        Further elements omitted.";

// Renders count words from index first as one dump line. Each word shows its index in three
// columns and the word in sixteen hex digits, and the first word has one more leading space, so
// index 0 gets five spaces before it.
std::string line64(const std::vector<uint64_t>& words, int first, int count) {
    std::string s;
    char buf[64];
    for (int k = 0; k < count; ++k) {
        std::snprintf(buf, sizeof buf, k ? "  %3i: %16llx" : "   %3i: %16llx", first + k,
                      static_cast<unsigned long long>(words[static_cast<size_t>(first + k)]));
        s += buf;
    }
    return s;
}

class Dumps : public RngHostTest {};
}  // namespace

TEST_F(Dumps, SixtyFourBitLinesAndOmission) {
    std::vector<uint64_t> state(16);
    for (size_t i = 0; i < state.size(); ++i) state[i] = 0x1111111111111111ull * i + 0xABC;
    // 128 bytes hold 16 words, but only 6 are asked for. At four words a line that gives a line of
    // four and a line of two, and the omission line follows because not all 16 were shown.
    rng_dump_words64(state.data(), 128, 6);
    const std::vector<std::string> expected = {line64(state, 0, 4), line64(state, 4, 2), kOmitted};
    EXPECT_EQ(printed(), expected);
    for (const auto& e : entries()) EXPECT_EQ(e.level, 0);
}

TEST_F(Dumps, LineFormatIsExact) {
    const uint64_t words[2] = {0x1F, 0xFEDCBA9876543210ull};
    rng_dump_words64(words, 16, 2);
    EXPECT_EQ(printed(), (std::vector<std::string>{"     0:               1f    1: fedcba9876543210"}));
    clear_log();
    const uint32_t small[3] = {0xA, 0xFFFFFFFF, 0x123};
    rng_dump_words32(small, 12, 3);
    EXPECT_EQ(printed(), (std::vector<std::string>{"     0:        a    1: ffffffff    2:      123"}));
}

TEST_F(Dumps, WordCountsFollowTheStateSize) {
    struct Case {
        int32_t state_bytes;
        int32_t n;
        bool wide;
        size_t lines;
        bool omitted;
    };
    // The cases bear out that W, the state size in whole words, caps n, that a line holds four
    // words and that the omission line appears when n is below W. For example, 2500 bytes of
    // 32-bit words give W = 625, and n = 624 needs ceil(624 / 4) = 156 lines plus the omission
    // line.
    static const Case kCases[] = {
        {128, 0, true, 0, true},      // n = 0: the omission line alone
        {128, 16, true, 4, false},    // all 16 words, no omission
        {128, 100, true, 4, false},
        {28, 100, true, 1, false},    // W = 3
        {28, 100, false, 2, false},   // W = 7: a line of four and one of three
        {4, 5, true, 0, false},       // W = 0: nothing
        {4, -1, true, 0, true},       // negative count: the omission line only
        {2500, 625, false, 157, false},
        {2500, 624, false, 156, true},
    };
    // 2504 bytes cover the largest case, 2500; the byte values do not matter since only line
    // counts are checked.
    std::vector<uint8_t> state(2504, 0x5A);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.state_bytes << " bytes, n = " << c.n);
        clear_log();
        (c.wide ? rng_dump_words64 : rng_dump_words32)(state.data(), c.state_bytes, c.n);
        const auto lines = printed();
        ASSERT_EQ(lines.size(), c.lines + (c.omitted ? 1 : 0));
        EXPECT_EQ(!lines.empty() && lines.back() == kOmitted, c.omitted);
    }
}

TEST_F(Dumps, TemplateSlotsAndTheEmptyDump) {
    const uint64_t words[3] = {1, 2, 3};
    // The 24 gives three 64-bit words, so a dump of one word prints its line and then the omission
    // line.
    RngDumpFn dump = rng_dump_state64<24>;
    dump(const_cast<uint64_t*>(words), 1);
    EXPECT_EQ(printed().size(), 2u);
    clear_log();
    // The empty slot prints nothing, even for a null state and a positive count.
    RngDumpFn none = rng_no_dump;
    none(nullptr, 5);
    EXPECT_TRUE(printed().empty());
}

class DumpsWithoutLog : public RngHostTest {
protected:
    DumpsWithoutLog() { config.with_log = false; }
};

// The test passes as long as a dump with the log turned off returns.
TEST_F(DumpsWithoutLog, PrintNothingAndDoNotFail) {
    const uint64_t words[2] = {1, 2};
    rng_dump_words64(words, 16, 1);
    SUCCEED();
}
