// Uniform conversions of output words, and the output slots (14 to 35) built
// from a generator's step. A step is a type with
//     static uint64_t next(void* state);   // one 64-bit output word, or
//     static uint32_t next(void* state);   // one 32-bit output word
// and every slot below carries that step inline, so one call through the
// method table yields one value with no further calls.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

struct RandomGeneratorMethods;

constexpr double RNG_2POW_M32 = 0x1p-32;
constexpr double RNG_2POW_M53 = 0x1p-53;
constexpr double RNG_2POW_M64 = 0x1p-64;

// The smallest 64-bit word that rounds up to 2^64 as a double.
constexpr uint64_t RNG_WORD64_ROUNDS_UP = 0xFFFFFFFFFFFFFC00ull;

// Redraw bound of the open conversions: at most 99 words per value.
constexpr int32_t RNG_OPEN_DRAWS = 99;

// v rounded to the nearest double, ties to even, for all 64-bit v.
constexpr double rng_word_to_double(uint64_t v) {
    if (v >> 63) return 2.0 * static_cast<double>(static_cast<int64_t>((v >> 1) | (v & 1)));
    return static_cast<double>(static_cast<int64_t>(v));
}

// --- 64-bit words: the top 53 bits t = x >> 11 -----------------------------
constexpr double rng_word53_mid(uint64_t x) { return static_cast<double>((x >> 11) | 1) * RNG_2POW_M53; }
constexpr double rng_word53_open_closed(uint64_t x) {
    return (static_cast<double>(x >> 11) + 1.0) * RNG_2POW_M53;
}
constexpr double rng_word53_closed_open(uint64_t x) { return static_cast<double>(x >> 11) * RNG_2POW_M53; }
constexpr double rng_word53_closed(uint64_t x) {
    uint64_t t = x >> 11;
    return static_cast<double>(t + (t & 1)) * RNG_2POW_M53;
}

// --- 64-bit words: the whole word -------------------------------------------
// Words that would round to 1.0 fold to (y mod 1024) / 1024 instead.
constexpr uint64_t rng_fold_top_word(uint64_t y) { return y >= RNG_WORD64_ROUNDS_UP ? y << 54 : y; }
constexpr double rng_word64_mid(uint64_t x) { return rng_word_to_double(rng_fold_top_word(x | 1)) * RNG_2POW_M64; }
constexpr double rng_word64_open_closed(uint64_t x) { return (rng_word_to_double(x) + 1.0) * RNG_2POW_M64; }
constexpr double rng_word64_closed_open(uint64_t x) { return rng_word_to_double(rng_fold_top_word(x)) * RNG_2POW_M64; }
constexpr double rng_word64_closed(uint64_t x) { return rng_word_to_double(x) * RNG_2POW_M64; }
// Whether slot 30 accepts the word: neither 0 nor rounding to 1.0.
constexpr bool rng_word64_open_accepts(uint64_t x) { return x != 0 && x < RNG_WORD64_ROUNDS_UP; }

// --- 32-bit words (all exact) -----------------------------------------------
constexpr double rng_word32_mid(uint32_t x) { return (static_cast<double>(x) + 0.5) * RNG_2POW_M32; }
constexpr double rng_word32_open_closed(uint32_t x) { return (static_cast<double>(x) + 1.0) * RNG_2POW_M32; }
constexpr double rng_word32_closed_open(uint32_t x) { return static_cast<double>(x) * RNG_2POW_M32; }
constexpr double rng_word32_closed(uint32_t x) {
    return (static_cast<double>(x & ~1u) + 2.0 * static_cast<double>(x & 1u)) * RNG_2POW_M32;
}

// A generator's step as the output slots call it: Draw applied to the
// generator's state, which the slots hand over untyped.
template <class State, class Word>
State* rng_step_state(Word (*)(State*));
template <auto Draw>
struct RngStep {
    using State = std::remove_pointer_t<decltype(rng_step_state(Draw))>;
    static auto next(void* s) { return Draw(static_cast<State*>(s)); }
};

// Output slots of a generator with 64-bit output words.
template <class Step>
struct RngOutputs64 {
    static uint64_t next64(void* s) { return Step::next(s); }
    static uint32_t next32(void* s) { return static_cast<uint32_t>(Step::next(s) >> 32); }

    static double uniform53_open(void* s) {
        for (int32_t i = 0; i < RNG_OPEN_DRAWS; ++i) {
            uint64_t t = Step::next(s) >> 11;
            if (t != 0) return static_cast<double>(t) * RNG_2POW_M53;
        }
        return 0.0;
    }
    static double uniform53_mid(void* s) { return rng_word53_mid(Step::next(s)); }
    static double uniform53_open_closed(void* s) { return rng_word53_open_closed(Step::next(s)); }
    static double uniform53_closed_open(void* s) { return rng_word53_closed_open(Step::next(s)); }
    static double uniform53_closed(void* s) { return rng_word53_closed(Step::next(s)); }

    // Redraws a word of 0 or one rounding to 1.0. A degenerate state that
    // yields only such words would redraw for ever, so after 99 words the
    // last one is taken through the mid conversion, which lies in (0,1).
    static double uniform64_open(void* s) {
        uint64_t x = 0;
        for (int32_t i = 0; i < RNG_OPEN_DRAWS; ++i) {
            x = Step::next(s);
            if (rng_word64_open_accepts(x)) return rng_word_to_double(x) * RNG_2POW_M64;
        }
        return rng_word64_mid(x);
    }
    static double uniform64_mid(void* s) { return rng_word64_mid(Step::next(s)); }
    static double uniform64_open_closed(void* s) { return rng_word64_open_closed(Step::next(s)); }
    static double uniform64_closed_open(void* s) { return rng_word64_closed_open(Step::next(s)); }
    static double uniform64_closed(void* s) { return rng_word64_closed(Step::next(s)); }

    // Every bit of the double's precision, however small the value: leading
    // zero words lower the exponent by 64 each, leading zero bits are filled
    // from one further word, and the lowest bit is set so that rounding acts
    // as if infinitely many bits followed.
    static double uniform_full(void* s) {
        int32_t e = -64;
        uint64_t w = Step::next(s);
        while (w == 0) {
            e -= 64;
            if (e < -1074) return 0.0;
            w = Step::next(s);
        }
        int32_t c = std::countl_zero(w);
        if (c > 0) {
            e -= c;
            uint64_t w2 = Step::next(s);
            w = (w << c) | (w2 >> (64 - c));
        }
        return std::ldexp(rng_word_to_double(w | 1), e);
    }
};

// Output slots of a generator with 32-bit output words.
template <class Step>
struct RngOutputs32 {
    static uint32_t next32(void* s) { return Step::next(s); }
    static uint64_t next64(void* s) {
        uint64_t high = Step::next(s);
        uint64_t low = Step::next(s);
        return (high << 32) | low;
    }

    static double uniform32_open(void* s) {
        for (int32_t i = 0; i < RNG_OPEN_DRAWS; ++i) {
            uint32_t x = Step::next(s);
            if (x != 0) return static_cast<double>(x) * RNG_2POW_M32;
        }
        return 0.0;
    }
    static double uniform32_mid(void* s) { return rng_word32_mid(Step::next(s)); }
    static double uniform32_open_closed(void* s) { return rng_word32_open_closed(Step::next(s)); }
    static double uniform32_closed_open(void* s) { return rng_word32_closed_open(Step::next(s)); }
    static double uniform32_closed(void* s) { return rng_word32_closed(Step::next(s)); }
};

// Fill slots 14, 15, 16 (= 30), 18 (= 34) and 25 to 35.
template <class Step>
void rng_install_outputs64(RandomGeneratorMethods* m);
// Fill slots 14, 15, 16 (= 20), 18 (= 23) and 20 to 24.
template <class Step>
void rng_install_outputs32(RandomGeneratorMethods* m);
// Fill only the conversion blocks (for a generator that offers both widths).
template <class Step>
void rng_install_conversions64(RandomGeneratorMethods* m);
template <class Step>
void rng_install_conversions32(RandomGeneratorMethods* m);
