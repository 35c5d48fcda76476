// The Mersenne Twisters: MT1998, MT32 and MTSWITCH (MT19937 with the 1998,
// the 2002 or a seed-switched initialisation; tempered zeros are skipped) and
// MT64 (MT19937-64). Keys and substreams rehash every state word once.
#include "rng/gen_mt.h"

#include <immintrin.h>

#include "rng/gen_slots.h"
#include "rng/generator.h"

namespace {

constexpr uint32_t kUpper32 = 0x80000000u;
constexpr uint32_t kLower32 = 0x7FFFFFFFu;
constexpr uint64_t kUpper64 = 0xFFFFFFFF80000000ull;
constexpr uint64_t kLower64 = 0x7FFFFFFFull;

template <class W>
constexpr W twist(W upper_word, W lower_word, W distant, W upper, W lower, W a) {
    const W y = (upper_word & upper) | (lower_word & lower);
    return distant ^ (y >> 1) ^ ((y & 1) ? a : 0);
}

// In place and in ascending order, so that from k = n - m on the distant word
// is already the new one; the last word wraps round to words[0].
template <class W, int32_t N, int32_t M, W Upper, W Lower, W A>
void regenerate(W* w) {
    int32_t k = 0;
    for (; k < N - M; ++k) w[k] = twist<W>(w[k], w[k + 1], w[k + M], Upper, Lower, A);
    for (; k < N - 1; ++k) w[k] = twist<W>(w[k], w[k + 1], w[k + M - N], Upper, Lower, A);
    w[N - 1] = twist<W>(w[N - 1], w[0], w[M - 1], Upper, Lower, A);
}

}  // namespace

void rng_mt19937_regenerate_generic(uint32_t* words) {
    regenerate<uint32_t, MT19937_N, 397, kUpper32, kLower32, 0x9908B0DFu>(words);
}

namespace {

// Eight words of the twist at once: w[k..k+7] from w[k..k+8] and the distant
// words d[0..7]. The lower bits of y come from the next word, so its low bit
// chooses the twist constant.
[[gnu::target("avx2")]] inline void twist8(uint32_t* w, const uint32_t* d) {
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(kUpper32));
    const __m256i lower = _mm256_set1_epi32(static_cast<int>(kLower32));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i a = _mm256_set1_epi32(static_cast<int>(0x9908B0DFu));
    const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 1));
    const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(cur, upper), _mm256_and_si256(next, lower));
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(next, one), one);
    const __m256i r = _mm256_xor_si256(_mm256_xor_si256(far, _mm256_srli_epi32(y, 1)), _mm256_and_si256(odd, a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), r);
}

}  // namespace

// The same words as the generic variant, eight at a time. Within each part
// every distant word a vector reads is already final (old words 397 to 623 in
// the first part, new words 227 or more places back in the second), and the
// next word w[k + 8] is read before it is rewritten, so the order of the
// scalar loop is kept.
[[gnu::target("avx2")]] void rng_mt19937_regenerate_vector(uint32_t* w) {
    constexpr int32_t n = MT19937_N, m = 397;
    int32_t k = 0;
    for (; k + 8 <= n - m; k += 8) twist8(w + k, w + k + m);
    for (; k < n - m; ++k) w[k] = twist<uint32_t>(w[k], w[k + 1], w[k + m], kUpper32, kLower32, 0x9908B0DFu);
    for (; k + 8 <= n - 1; k += 8) twist8(w + k, w + k + m - n);
    for (; k < n - 1; ++k) w[k] = twist<uint32_t>(w[k], w[k + 1], w[k + m - n], kUpper32, kLower32, 0x9908B0DFu);
    w[n - 1] = twist<uint32_t>(w[n - 1], w[0], w[m - 1], kUpper32, kLower32, 0x9908B0DFu);
}

// The variant is chosen at each regeneration from the processor's features
// (read from the runtime's feature word; both variants give the same words).
void rng_mt19937_regenerate(Mt19937State* st) {
    if (__builtin_cpu_supports("avx2")) {
        rng_mt19937_regenerate_vector(st->words);
    } else {
        rng_mt19937_regenerate_generic(st->words);
    }
    st->position = 0;
}

void rng_mt64_regenerate(Mt64State* st) {
    regenerate<uint64_t, MT64_N, 156, kUpper64, kLower64, 0xB5026F5AA96619E9ull>(st->words);
    st->position = 0;
}

void rng_mt19937_init_2002(Mt19937State* st, uint32_t s) {
    st->words[0] = s;
    for (uint32_t k = 1; k < MT19937_N; ++k) {
        const uint32_t p = st->words[k - 1];
        st->words[k] = 1812433253u * (p ^ (p >> 30)) + k;
    }
    st->position = MT19937_N;
}

// The 1998 initialisation turns 0 into the all-zero block, a fixed point of
// the recurrence in which no draw ever finds a non-zero word; 0 therefore
// takes the 2002 initialisation, as MTSWITCH does.
void rng_mt19937_init_1998(Mt19937State* st, uint32_t s) {
    if (s == 0) {
        rng_mt19937_init_2002(st, 0);
        return;
    }
    st->words[0] = s;
    for (int32_t k = 1; k < MT19937_N; ++k) st->words[k] = 69069u * st->words[k - 1];
    st->position = MT19937_N;
}

void rng_mt64_init(Mt64State* st, uint64_t s) {
    st->words[0] = s;
    for (uint64_t k = 1; k < MT64_N; ++k) {
        const uint64_t p = st->words[k - 1];
        st->words[k] = 6364136223846793005ull * (p ^ (p >> 62)) + k;
    }
    st->position = MT64_N;
}

namespace {

Mt19937State* mt32_of(void* s) { return static_cast<Mt19937State*>(s); }
Mt64State* mt64_of(void* s) { return static_cast<Mt64State*>(s); }

void init_mtswitch(Mt19937State* st, uint32_t s) {
    if (s & 0x1FFFu) {
        rng_mt19937_init_1998(st, s);
    } else {
        rng_mt19937_init_2002(st, s);
    }
}

// Of the block only the top bit of word 0 and all of words 1 to 623 enter the
// recurrence. When byte seeding or a rehash leaves them all zero, word 0 gets
// its top bit (the convention of the published array seeding), so the state
// is not the all-zero fixed point and the zero skip always ends.
void rng_mt19937_keep_nonzero(Mt19937State* st) {
    uint32_t any = st->words[0] & kUpper32;
    for (int32_t i = 1; i < MT19937_N; ++i) any |= st->words[i];
    if (any == 0) st->words[0] = kUpper32;
}

int32_t rng_mt19937_seed_bytes(void* s, const uint8_t* bytes, int32_t length, uint64_t mode) {
    const int32_t r = rng_seed_bytes2496(s, bytes, length, mode);
    if (r != 0) rng_mt19937_keep_nonzero(mt32_of(s));
    return r;
}

// words[i] = MurmurHash3_x86_32 of (i, tag, v) as 12 little-endian bytes,
// seeded with the old words[i]. The position is kept.
void rng_mt19937_rehash(Mt19937State* st, uint32_t tag, uint32_t v) {
    for (uint32_t i = 0; i < MT19937_N; ++i) {
        const uint32_t in[3] = {i, tag, v};
        st->words[i] = rng_murmur3_32(in, 12, st->words[i]);
    }
    rng_mt19937_keep_nonzero(st);
}

void rng_mt64_rehash(Mt64State* st, uint64_t tag, uint64_t v) {
    for (uint64_t i = 0; i < MT64_N; ++i) {
        const uint64_t in[3] = {i, tag, v};
        st->words[i] = rng_murmur3_64(in, 3, st->words[i]);
    }
}

// Keys and substreams of the 32-bit twisters: 0 (or a 64-bit value whose low
// half is 0) leaves the state unchanged.
int32_t rng_mt19937_set_key32(void* s, uint32_t k) {
    if (k == 0) return 0;
    rng_mt19937_rehash(mt32_of(s), RNG_TAG_KEY, k);
    return 2;
}
int32_t rng_mt19937_set_key64(void* s, uint64_t v) {
    if (v == 0) return 0;
    const uint32_t k = static_cast<uint32_t>(v);
    if (k != 0) rng_mt19937_rehash(mt32_of(s), RNG_TAG_KEY, k);
    return 1;
}
int32_t rng_mt19937_set_key_double(void* s, double d) {
    if (rng_double_key_absent(d)) return 0;
    const uint32_t k = static_cast<uint32_t>(rng_double_key_word(d, 32));
    if (k != 0) rng_mt19937_rehash(mt32_of(s), RNG_TAG_KEY, k);
    return 1;
}
int32_t rng_mt19937_set_substream32(void* s, uint32_t t) {
    if (t != 0) rng_mt19937_rehash(mt32_of(s), RNG_TAG_SUBSTREAM, t);
    return 2;
}
int32_t rng_mt19937_set_substream64(void* s, uint64_t v) {
    const uint32_t t = static_cast<uint32_t>(v);
    if (t != 0) rng_mt19937_rehash(mt32_of(s), RNG_TAG_SUBSTREAM, t);
    return 1;
}

int32_t rng_mt64_set_key32(void* s, uint32_t k) {
    if (k == 0) return 0;
    rng_mt64_rehash(mt64_of(s), RNG_TAG_KEY, k);
    return 1;
}
int32_t rng_mt64_set_key64(void* s, uint64_t k) {
    if (k == 0) return 0;
    rng_mt64_rehash(mt64_of(s), RNG_TAG_KEY, k);
    return 2;
}
int32_t rng_mt64_set_key_double(void* s, double d) {
    if (rng_double_key_absent(d)) return 0;
    const uint64_t k = rng_double_key_word(d, 64);
    if (k != 0) rng_mt64_rehash(mt64_of(s), RNG_TAG_KEY, k);
    return 1;
}
int32_t rng_mt64_set_substream32(void* s, uint32_t t) {
    if (t != 0) rng_mt64_rehash(mt64_of(s), RNG_TAG_SUBSTREAM, t);
    return 1;
}
int32_t rng_mt64_set_substream64(void* s, uint64_t t) {
    if (t != 0) rng_mt64_rehash(mt64_of(s), RNG_TAG_SUBSTREAM, t);
    return 2;
}

// The 32-bit twisters' own conversions. No draw is 0, so the open conversion
// needs no redraw and is the same function as the closed-open one.
double rng_mt19937_uniform(void* s) { return static_cast<double>(rng_mt19937_draw(mt32_of(s))) * RNG_2POW_M32; }

// The generator's own scale, the largest double below 2^-32.
double rng_mt19937_uniform_native(void* s) {
    constexpr double kNativeScale = 0x1.fffffffffffffp-33;
    return static_cast<double>(rng_mt19937_draw(mt32_of(s))) * kNativeScale;
}

template <RngGeneratorId Id, void (*Init)(Mt19937State*, uint32_t)>
void make_mt19937(RandomGenerator* record) {
    rng_begin_record(record, Id);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<Id, sizeof(Mt19937State)>(m);
    m->seed_bytes = rng_mt19937_seed_bytes;
    RngSeeders32<Mt19937State, Init>::install(m);
    m->set_key32 = rng_mt19937_set_key32;
    m->set_key64 = rng_mt19937_set_key64;
    m->set_key_double = rng_mt19937_set_key_double;
    m->set_substream32 = rng_mt19937_set_substream32;
    m->set_substream64 = rng_mt19937_set_substream64;
    rng_install_outputs32<RngStep<rng_mt19937_draw>>(m);
    m->uniform = rng_mt19937_uniform;
    m->uniform_scaled = rng_mt19937_uniform;
    m->uniform32_open = rng_mt19937_uniform;
    m->uniform32_closed_open = rng_mt19937_uniform;
    m->uniform_native = rng_mt19937_uniform_native;
}

}  // namespace

void rng_make_mt1998(RandomGenerator* record) { make_mt19937<RNG_GEN_MT1998, rng_mt19937_init_1998>(record); }
void rng_make_mt32(RandomGenerator* record) { make_mt19937<RNG_GEN_MT32, rng_mt19937_init_2002>(record); }
void rng_make_mtswitch(RandomGenerator* record) { make_mt19937<RNG_GEN_MTSWITCH, init_mtswitch>(record); }

void rng_make_mt64(RandomGenerator* record) {
    rng_begin_record(record, RNG_GEN_MT64);
    RandomGeneratorMethods* m = &record->methods;
    rng_install_frame<RNG_GEN_MT64, sizeof(Mt64State)>(m);
    m->seed_bytes = rng_seed_bytes2496;
    RngSeeders64<Mt64State, rng_mt64_init>::install(m);
    m->set_key32 = rng_mt64_set_key32;
    m->set_key64 = rng_mt64_set_key64;
    m->set_key_double = rng_mt64_set_key_double;
    m->set_substream32 = rng_mt64_set_substream32;
    m->set_substream64 = rng_mt64_set_substream64;
    rng_install_outputs64<RngStep<rng_mt64_draw>>(m);
}
