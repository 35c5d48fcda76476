// The counter-based generators FRY2X64, FRY2X32 and FRY4X64: successive
// counter values encrypted under a key by a 20-round Threefry block function,
// the block's words handed out in order.
#include "rng/gen_threefry.h"

#include "rng/gen_slots.h"
#include "rng/generator.h"

uint64_t* rng_threefry4x64_block(uint64_t out[4], const uint64_t ctr[4], const uint64_t key[4]) {
    threefry::block<uint64_t, 4>(out, ctr, key);
    return out;
}

namespace {

template <class W>
W fmix(W v) {
    if constexpr (sizeof(W) == 8) {
        return fmix64(v);
    } else {
        return fmix32(v);
    }
}

// Everything that differs between the three generators: word type W, block
// width N, and how a substream acts.
template <class State, class W, size_t N>
struct Fry {
    static constexpr int32_t kBits = sizeof(W) * 8;

    static State* of(void* s) { return static_cast<State*>(s); }

    // The block of the current counter is computed at the first draw from it;
    // the counter advances (with carry) after the block's last word.
    static W draw(State* st) {
        if (st->index == 0) threefry::block<W, N>(st->block, st->counter, st->key);
        const W w = st->block[st->index];
        if (++st->index == N) {
            st->index = 0;
            for (size_t i = 0; i < N; ++i) {
                if (++st->counter[i] != 0) break;
            }
        }
        return w;
    }
    using Step = RngStep<draw>;

    static void init(State* st, W s) {
        st->key[0] = s;
        for (size_t i = 1; i < N; ++i) st->key[i] = fmix<W>(static_cast<W>(s + i));
        for (size_t i = 0; i < N; ++i) {
            st->counter[i] = 0;
            st->block[i] = 0;
        }
        st->counter[0] = 1;
        st->index = 0;
    }

    // A key XORs fmix(k) into key word 1; 0 changes nothing.
    static void apply_key(State* st, W k) {
        if (k != 0) st->key[1] ^= fmix<W>(k);
    }
    static int32_t key32(void* s, uint32_t k) {
        if (k == 0) return 0;
        apply_key(of(s), static_cast<W>(k));
        return kBits == 32 ? 2 : 1;
    }
    static int32_t key64(void* s, uint64_t k) {
        if (k == 0) return 0;
        apply_key(of(s), static_cast<W>(k));  // FRY2X32 keeps the low half
        return kBits == 64 ? 2 : 1;
    }
    static int32_t key_double(void* s, double d) {
        if (rng_double_key_absent(d)) return 0;
        apply_key(of(s), static_cast<W>(rng_double_key_word(d, kBits)));
        return 1;
    }

    // A substream replaces counter word 1 (two-word blocks) or XORs into key
    // word 2 (four-word blocks); 0 changes nothing.
    static void apply_substream(State* st, W t) {
        if (t == 0) return;
        if constexpr (N == 2) {
            st->counter[1] = fmix<W>(t);
        } else {
            st->key[2] ^= fmix<W>(t);
        }
    }
    static int32_t substream32(void* s, uint32_t t) {
        apply_substream(of(s), static_cast<W>(t));
        return kBits == 32 ? 2 : 1;
    }
    static int32_t substream64(void* s, uint64_t t) {
        apply_substream(of(s), static_cast<W>(t));
        return kBits == 64 ? 2 : 1;
    }

    // Output position p counts words from counter value 0 within the current
    // key and substream.
    static void seek(State* st, W p) {
        st->counter[0] = static_cast<W>(p / N);
        st->index = static_cast<W>(p % N);
        if (st->index != 0) threefry::block<W, N>(st->block, st->counter, st->key);
    }
    static void seek32(void* s, uint32_t p) { seek(of(s), static_cast<W>(p)); }
    static void seek64(void* s, uint64_t p) { seek(of(s), static_cast<W>(p)); }

    template <RngGeneratorId Id>
    static void make(RandomGenerator* record, RngSeedBytesFn seed_bytes) {
        rng_begin_record(record, Id);
        RandomGeneratorMethods* m = &record->methods;
        rng_install_frame<Id, sizeof(State)>(m);
        m->seed_bytes = seed_bytes;
        m->set_key32 = key32;
        m->set_key64 = key64;
        m->set_key_double = key_double;
        m->set_substream32 = substream32;
        m->set_substream64 = substream64;
        if constexpr (kBits == 64) {
            RngSeeders64<State, init>::install(m);
            m->seek64 = seek64;
            rng_install_outputs64<Step>(m);
        } else {
            RngSeeders32<State, init>::install(m);
            m->seek32 = seek32;
            rng_install_outputs32<Step>(m);
        }
    }
};

using Fry2x64 = Fry<Fry2x64State, uint64_t, 2>;
using Fry2x32 = Fry<Fry2x32State, uint32_t, 2>;
using Fry4x64 = Fry<Fry4x64State, uint64_t, 4>;

}  // namespace

void rng_make_fry2x64(RandomGenerator* record) { Fry2x64::make<RNG_GEN_FRY2X64>(record, rng_seed_bytes16); }
void rng_make_fry2x32(RandomGenerator* record) { Fry2x32::make<RNG_GEN_FRY2X32>(record, rng_seed_bytes8); }
void rng_make_fry4x64(RandomGenerator* record) { Fry4x64::make<RNG_GEN_FRY4X64>(record, rng_seed_bytes32); }
