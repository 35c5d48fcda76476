// Output slots built from a step, on scripted words: every documented edge
// of the conversions, how many words each draws, and which slots the
// installers fill.
#include <gtest/gtest.h>

#include <cmath>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "rng/generator.h"
#include "rng/scripted_step.h"
#include "common/table.h"

namespace {
using O64 = RngOutputs64<ScriptedStep64>;
using O32 = RngOutputs32<ScriptedStep32>;

// Each case gives the output slot to run, the words the scripted step yields, the exact expected
// double, and how many words the slot should draw.
struct Case {
    const char* what;
    RngUniformFn slot;
    std::vector<uint64_t> words;
    double expected;
    size_t drawn;
};

// The result is compared bit for bit, so -0.0 would not pass for 0.0. The draw count comes from
// s.next. Cases such as {0} with 99 draws rely on the last scripted word repeating once the list
// is used up.
void check(const Case& c) {
    SCOPED_TRACE(c.what);
    ScriptedWords s{c.words};
    const double u = with_traps([&] { return c.slot(&s); });
    EXPECT_TRUE(SameBits(u, c.expected));
    EXPECT_EQ(s.next, c.drawn);
}

// kRoundsUp is 2^64 - 1024, the smallest word that converts to 2^64 as a double. It lies halfway
// between 2^64 - 2048 and 2^64, and the tie goes to even.
constexpr uint64_t kTop = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t kRoundsUp = 0xFFFFFFFFFFFFFC00ull;
}  // namespace

TEST(Conversions, SixtyFourBitWords) {
    // Worked examples. In "53 open", 0x7FF has no bits above the low 11, so t = 0 and it is
    // redrawn; the next word 1 << 11 gives t = 1, which is 2^-53. The mid slot lifts an even t by
    // one, so 4 gives 5 * 2^-53, while the closed slot lifts an odd t, so 3 gives 4 * 2^-53. In
    // "64 open", 0 and every word from kRoundsUp up are rejected, which is why four words are
    // drawn.
    const std::vector<Case> cases = {
        {"53 open: t = 0 redrawn", O64::uniform53_open, {0x7FF, 1ull << 11}, 0x1p-53, 2},
        {"53 open: 99 zero words give 0", O64::uniform53_open, {0}, 0.0, 99},
        {"53 mid: t = 0", O64::uniform53_mid, {0}, 0x1p-53, 1},
        {"53 mid: t even raised", O64::uniform53_mid, {4ull << 11}, 5 * 0x1p-53, 1},
        {"53 open_closed: top", O64::uniform53_open_closed, {kTop}, 1.0, 1},
        {"53 open_closed: zero", O64::uniform53_open_closed, {0}, 0x1p-53, 1},
        {"53 closed_open: top", O64::uniform53_closed_open, {kTop}, 1.0 - 0x1p-53, 1},
        {"53 closed: t = 2^53 - 1", O64::uniform53_closed, {kTop}, 1.0, 1},
        {"53 closed: odd t raised", O64::uniform53_closed, {3ull << 11}, 4 * 0x1p-53, 1},
        {"64 open: half", O64::uniform64_open, {1ull << 63}, 0.5, 1},
        {"64 open: 0 and top redrawn", O64::uniform64_open, {0, kRoundsUp, kTop, 1}, 0x1p-64, 4},
        {"64 open: largest accepted", O64::uniform64_open, {kRoundsUp - 1}, 1.0 - 0x1p-53, 1},
        {"64 mid: 2^64 - 2", O64::uniform64_mid, {kTop - 1}, 1023.0 / 1024, 1},
        {"64 mid: 0", O64::uniform64_mid, {0}, 0x1p-64, 1},
        {"64 open_closed: 0", O64::uniform64_open_closed, {0}, 0x1p-64, 1},
        {"64 open_closed: top absorbs the 1", O64::uniform64_open_closed, {kTop}, 1.0, 1},
        {"64 closed_open: 2^64 - 1", O64::uniform64_closed_open, {kTop}, 1023.0 / 1024, 1},
        {"64 closed_open: 2^64 - 1024", O64::uniform64_closed_open, {kRoundsUp}, 0.0, 1},
        {"64 closed_open: 2^64 - 1025", O64::uniform64_closed_open, {kRoundsUp - 1}, 1.0 - 0x1p-53, 1},
        {"64 closed: 2^64 - 1", O64::uniform64_closed, {kTop}, 1.0, 1},
        {"64 closed: ties to even below 2^63", O64::uniform64_closed, {(1ull << 62) + (1ull << 9)},
         0.25, 1},
        {"full: first word 2^63", O64::uniform_full, {1ull << 63}, 0.5, 1},
        {"full: first word 1 takes 63 bits of a second", O64::uniform_full, {1, 0}, 0x1p-64, 2},
        {"full: a word rounding up gives 2^(e + 64)", O64::uniform_full, {1, kTop}, 0x1p-63, 2},
        {"full: first word top", O64::uniform_full, {kRoundsUp}, 1.0, 1},
        {"full: 16 zero words give 0", O64::uniform_full, {0}, 0.0, 16},
        {"full: 15 zero words then 2^63", O64::uniform_full,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1ull << 63}, 0x1p-961, 16},
        {"full: a zero word then 2^63", O64::uniform_full, {0, 1ull << 63}, 0x1p-65, 2},
    };
    for (const Case& c : cases) check(c);
}

// When the first word is 1, its bits place the result in the binade [2^-64, 2^-63), and the second
// word supplies the significand.
TEST(Conversions, UniformFullFromSmallFirstWordLiesInItsBinade) {
    ScriptedWords s{{1, 0x123456789ABCDEF0ull}};
    const double u = with_traps([&] { return O64::uniform_full(&s); });
    EXPECT_GE(u, 0x1p-64);
    EXPECT_LT(u, 0x1p-63);
}

// A state that yields only words slot 30 must reject would redraw for ever;
// after 99 words the last one goes through the mid conversion instead.
TEST(Conversions, Uniform64OpenGivesUpAfter99Words) {
    // Each of these words is rejected by uniform64_open: 0 would give 0.0, and the other two round
    // up to 1.0. So every one of the 99 draws fails.
    for (uint64_t w : {uint64_t{0}, kTop, kRoundsUp}) {
        ScriptedWords s{{w}};
        const double u = with_traps([&] { return O64::uniform64_open(&s); });
        EXPECT_EQ(s.next, 99u);
        EXPECT_TRUE(SameBits(u, rng_word64_mid(w)));
        EXPECT_GT(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

// The 32-bit open slot redraws 0. The mid slot gives (2w + 1) * 2^-33, so 0 gives 2^-33 and the
// top word gives 1 - 2^-33. The closed slot raises an odd word to the next even one, so 5 becomes
// 6 * 2^-32.
TEST(Conversions, ThirtyTwoBitWords) {
    const std::vector<Case> cases = {
        {"32 open: 0 redrawn", O32::uniform32_open, {0, 0, 1}, 0x1p-32, 3},
        {"32 open: 99 zero words give 0", O32::uniform32_open, {0}, 0.0, 99},
        {"32 open: top", O32::uniform32_open, {0xFFFFFFFF}, 1.0 - 0x1p-32, 1},
        {"32 mid: 0", O32::uniform32_mid, {0}, 0x1p-33, 1},
        {"32 mid: top", O32::uniform32_mid, {0xFFFFFFFF}, 1.0 - 0x1p-33, 1},
        {"32 open_closed: top", O32::uniform32_open_closed, {0xFFFFFFFF}, 1.0, 1},
        {"32 open_closed: 0", O32::uniform32_open_closed, {0}, 0x1p-32, 1},
        {"32 closed_open: top", O32::uniform32_closed_open, {0xFFFFFFFF}, 1.0 - 0x1p-32, 1},
        {"32 closed_open: 0", O32::uniform32_closed_open, {0}, 0.0, 1},
        {"32 closed: top", O32::uniform32_closed, {0xFFFFFFFF}, 1.0, 1},
        {"32 closed: odd raised", O32::uniform32_closed, {5}, 6 * 0x1p-32, 1},
        {"32 closed: even kept", O32::uniform32_closed, {6}, 6 * 0x1p-32, 1},
    };
    for (const Case& c : cases) check(c);
}

// O64::next32 returns the upper half of one word and draws nothing more, so the next 64-bit call
// gets the second word whole.
TEST(Conversions, NativeOutputsFromEitherWidth) {
    ScriptedWords a{{0x1122334455667788ull, 0x99AABBCCDDEEFF00ull}};
    EXPECT_EQ(O64::next32(&a), 0x11223344u);
    EXPECT_EQ(O64::next64(&a), 0x99AABBCCDDEEFF00ull);
    ScriptedWords b{{0xAAAA0001u, 0xBBBB0002u}};
    EXPECT_EQ(O32::next64(&b), 0xAAAA0001BBBB0002ull);  // first step in the high half
    EXPECT_EQ(b.next, 2u);
}

// Above 2^63 adjacent doubles are 2048 apart. 2^63 + 1024 is a tie and goes to 2^63, while 2^63 +
// 3072 is a tie between +2048 and +4096 and goes to the even one, +4096.
TEST(Conversions, WordToDoubleRoundsToNearestEven) {
    EXPECT_EQ(rng_word_to_double(0xFFFFFFFFFFFFFBFFull), 18446744073709549568.0);  // 2^64 - 2048
    EXPECT_EQ(rng_word_to_double(kRoundsUp), 18446744073709551616.0);
    EXPECT_EQ(rng_word_to_double((1ull << 63) + 1024), 9223372036854775808.0);  // tie to even
    EXPECT_EQ(rng_word_to_double((1ull << 63) + 1025), 9223372036854777856.0);
    EXPECT_EQ(rng_word_to_double((1ull << 63) + 3072), 9223372036854779904.0);  // tie up to even
}

// Each installer fills only the outputs of its own width. It points uniform and uniform_scaled at
// one of those, 64 open and 64 closed or 32 open and 32 closed_open. uniform_native, reserved_slot
// and state_size stay null, and the 32-bit installer leaves uniform_full null as well.
TEST(Conversions, InstallersFillExactlyTheirSlots) {
    RandomGeneratorMethods m64{};
    rng_install_outputs64<ScriptedStep64>(&m64);
    EXPECT_EQ(m64.uniform, m64.uniform64_open);
    EXPECT_EQ(m64.uniform_scaled, m64.uniform64_closed);
    EXPECT_NE(m64.next32, nullptr);
    EXPECT_NE(m64.next64, nullptr);
    EXPECT_NE(m64.uniform_full, nullptr);
    EXPECT_EQ(m64.uniform32_open, nullptr);
    EXPECT_EQ(m64.uniform32_closed, nullptr);
    EXPECT_EQ(m64.uniform_native, nullptr);
    EXPECT_EQ(m64.reserved_slot, nullptr);
    EXPECT_EQ(m64.state_size, nullptr);

    RandomGeneratorMethods m32{};
    rng_install_outputs32<ScriptedStep32>(&m32);
    EXPECT_EQ(m32.uniform, m32.uniform32_open);
    EXPECT_EQ(m32.uniform_scaled, m32.uniform32_closed_open);
    EXPECT_NE(m32.uniform32_mid, nullptr);
    EXPECT_EQ(m32.uniform53_open, nullptr);
    EXPECT_EQ(m32.uniform_full, nullptr);
}
