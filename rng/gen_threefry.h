// Threefry block functions (20 rounds) and the counter-mode state records of
// the three Threefry generators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

struct Fry2x64State {
    uint64_t counter[2];
    uint64_t key[2];
    uint64_t block[2];
    uint64_t index;
};
struct Fry2x32State {
    uint32_t counter[2];
    uint32_t key[2];
    uint32_t block[2];
    uint32_t index;
};
struct Fry4x64State {
    uint64_t counter[4];
    uint64_t key[4];
    uint64_t block[4];
    uint64_t index;
};
static_assert(sizeof(Fry2x64State) == 56);
static_assert(sizeof(Fry2x32State) == 28);
static_assert(sizeof(Fry4x64State) == 104);

namespace threefry {

template <class W>
constexpr W rotl(W x, unsigned r) {
    return static_cast<W>((x << r) | (x >> (sizeof(W) * 8 - r)));
}

template <class W>
constexpr W parity();
template <>
constexpr uint64_t parity<uint64_t>() { return 0x1BD11BDAA9FC1A22ull; }
template <>
constexpr uint32_t parity<uint32_t>() { return 0x1BD11BDAu; }

// Rotation constants of the published 20-round functions, one row per round
// modulo 8; the four-word function rotates two pairs per round.
inline constexpr unsigned kRot2x64[8] = {16, 42, 12, 31, 16, 32, 24, 21};
inline constexpr unsigned kRot2x32[8] = {13, 15, 26, 6, 17, 29, 16, 24};
inline constexpr unsigned kRot4x64[8][2] = {{14, 16}, {52, 57}, {23, 40}, {5, 37},
                                            {25, 33}, {46, 12}, {58, 22}, {32, 32}};

// Injection s: word i gets key-schedule word (s + i) mod (N + 1), the last
// word also s. Written out word by word (no loop), so that the block stays in
// registers.
template <class W, size_t N, unsigned S, size_t... I>
[[gnu::always_inline]] inline void inject(W (&x)[N], const W (&ks)[N + 1], std::index_sequence<I...>) {
    ((x[I] = static_cast<W>(x[I] + ks[(S + I) % (N + 1)] + (I == N - 1 ? S : 0))), ...);
}

// One round; after every fourth round the key schedule is injected. The
// round number is a template argument so that every rotation is a constant.
template <class W, size_t N, unsigned R>
[[gnu::always_inline]] inline void round(W (&x)[N], const W (&ks)[N + 1]) {
    if constexpr (N == 2) {
        constexpr unsigned rot = sizeof(W) == 8 ? kRot2x64[R % 8] : kRot2x32[R % 8];
        x[0] = static_cast<W>(x[0] + x[1]);
        x[1] = static_cast<W>(rotl<W>(x[1], rot) ^ x[0]);
    } else {
        // Even rounds mix (0,1) and (2,3); odd rounds (0,3) and (2,1).
        constexpr size_t a = (R & 1) ? 3 : 1, b = (R & 1) ? 1 : 3;
        x[0] = static_cast<W>(x[0] + x[a]);
        x[a] = static_cast<W>(rotl<W>(x[a], kRot4x64[R % 8][0]) ^ x[0]);
        x[2] = static_cast<W>(x[2] + x[b]);
        x[b] = static_cast<W>(rotl<W>(x[b], kRot4x64[R % 8][1]) ^ x[2]);
    }
    if constexpr ((R & 3) == 3) inject<W, N, (R + 1) / 4>(x, ks, std::make_index_sequence<N>{});
}

template <class W, size_t N, unsigned... R>
[[gnu::always_inline]] inline void rounds(W (&x)[N], const W (&ks)[N + 1], std::integer_sequence<unsigned, R...>) {
    (round<W, N, R>(x, ks), ...);
}

// The key schedule (the key words and their parity word) and the counter.
template <class W, size_t N, size_t... I>
[[gnu::always_inline]] inline void load(W (&x)[N], W (&ks)[N + 1], const W ctr[N], const W key[N],
                                        std::index_sequence<I...>) {
    ((ks[I] = key[I]), ...);
    ks[N] = static_cast<W>((parity<W>() ^ ... ^ key[I]));
    ((x[I] = ctr[I]), ...);
}

// One 20-round block: key injection before round 0 and after every fourth round.
template <class W, size_t N>
[[gnu::always_inline]] inline void block(W out[N], const W ctr[N], const W key[N]) {
    W ks[N + 1];
    W x[N];
    load<W, N>(x, ks, ctr, key, std::make_index_sequence<N>{});
    inject<W, N, 0>(x, ks, std::make_index_sequence<N>{});
    rounds<W, N>(x, ks, std::make_integer_sequence<unsigned, 20>{});
    for (size_t i = 0; i < N; ++i) out[i] = x[i];
}

}  // namespace threefry

inline void rng_threefry2x64_block(uint64_t out[2], const uint64_t ctr[2], const uint64_t key[2]) {
    threefry::block<uint64_t, 2>(out, ctr, key);
}
inline void rng_threefry2x32_block(uint32_t out[2], const uint32_t ctr[2], const uint32_t key[2]) {
    threefry::block<uint32_t, 2>(out, ctr, key);
}
uint64_t* rng_threefry4x64_block(uint64_t out[4], const uint64_t ctr[4], const uint64_t key[4]);
