// Throughput of the nineteen generators: next64 words and default-uniform
// fills, each through the method table as a stream calls it. Where a public
// peer computes the same thing, the peer runs on the same work in the same
// process and the ratio ours/peer is reported (below 1 means faster):
// MTSWITCH's uniform fill against std::mt19937 + uniform_real_distribution and
// std::mt19937_64 + uniform_real_distribution (also MT32, MT1998 and MT64); the Threefry generators against Random123; PCG against the
// PCG reference engines.
#include <benchmark/benchmark.h>

#include <Random123/threefry.h>

#include <pcg_random.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "peer_ratio.h"
#include "rng/generator.h"

namespace {

constexpr int kFill = 4096;

using MakeFn = void (*)(RandomGenerator*);
constexpr MakeFn kMakers[RNG_GENERATOR_COUNT] = {
    rng_make_xor64,    rng_make_xor128,  rng_make_xor1024, rng_make_xor4096, rng_make_xorgens,
    rng_make_fry2x64,  rng_make_fry2x32, rng_make_fry4x64, rng_make_rdrand,  rng_make_subkey32,
    rng_make_subkey64, rng_make_lehmer,  rng_make_pcg32i,  rng_make_pcg64i,  rng_make_mh3,
    rng_make_mt64,     rng_make_mt1998,  rng_make_mt32,    rng_make_mtswitch,
};

struct Bound {
    RandomGenerator record;
    alignas(32) uint8_t state[2512];
    explicit Bound(int id) {
        std::memset(this, 0, sizeof *this);
        kMakers[id](&record);
        if (record.capabilities & RNG_CAP_SEED64) record.methods.seed64(state, 20240607);
        if (record.capabilities & RNG_CAP_SEED32) record.methods.seed32(state, 20240607);
        if (id == RNG_GEN_SUBKEY32 || id == RNG_GEN_SUBKEY64) record.methods.set_key64(state, 0x9E3779B9);
    }
};

// --- peers --------------------------------------------------------------------

struct Peer {
    std::string name;
    std::function<void(uint64_t*)> next64_block;  // kFill words
    std::function<void(double*)> fill;            // kFill uniforms, or empty
};

// Runs body on a copy of the engine held in a local variable, so that the
// stores to the output cannot alias the engine's state and the peer runs at
// its best; the engine is written back afterwards.
template <class Engine, class Out, class Body>
std::function<void(Out*)> on_local(std::shared_ptr<Engine> engine, Body body) {
    return [engine, body](Out* out) {
        Engine local = *engine;
        for (int i = 0; i < kFill; ++i) out[i] = body(local);
        *engine = local;
    };
}

// The bodies are lambdas, not function pointers, so that they inline.
// next64 of a 32-bit engine: two words, the first in the high half.
constexpr auto two_words = [](auto& e) -> uint64_t {
    const uint64_t hi = e();
    return (hi << 32) | uint32_t(e());
};
constexpr auto one_word = [](auto& e) -> uint64_t { return e(); };
constexpr auto std_uniform = [](auto& e) -> double { return std::uniform_real_distribution<double>()(e); };

// Random123 in the same counter mode: one block per N words.
template <class Ctr, class Key, Ctr (*Block)(Ctr, Key), int N>
struct Random123Words {
    Ctr ctr{}, out{};
    Key key{};
    int index = 0;
    uint64_t operator()() {
        if (index == 0) {
            ++ctr.v[0];
            out = Block(ctr, key);
        }
        uint64_t w = out.v[index];
        index = (index + 1) % N;
        return w;
    }
};
threefry2x64_ctr_t tf2x64(threefry2x64_ctr_t c, threefry2x64_key_t k) { return threefry2x64_R(20, c, k); }
threefry4x64_ctr_t tf4x64(threefry4x64_ctr_t c, threefry4x64_key_t k) { return threefry4x64_R(20, c, k); }
threefry2x32_ctr_t tf2x32(threefry2x32_ctr_t c, threefry2x32_key_t k) { return threefry2x32_R(20, c, k); }
using R123_2x64 = Random123Words<threefry2x64_ctr_t, threefry2x64_key_t, tf2x64, 2>;
using R123_4x64 = Random123Words<threefry4x64_ctr_t, threefry4x64_key_t, tf4x64, 4>;
using R123_2x32 = Random123Words<threefry2x32_ctr_t, threefry2x32_key_t, tf2x32, 2>;

std::vector<Peer> peers_for(int id) {
    auto mt32 = std::make_shared<std::mt19937>(20240607u);
    auto mt64 = std::make_shared<std::mt19937_64>(20240607u);
    switch (id) {
        case RNG_GEN_MTSWITCH:
        case RNG_GEN_MT32:
        case RNG_GEN_MT1998:
            return {{"std_mt19937", on_local<std::mt19937, uint64_t>(mt32, two_words),
                     on_local<std::mt19937, double>(mt32, std_uniform)},
                    {"std_mt19937_64", on_local<std::mt19937_64, uint64_t>(mt64, one_word),
                     on_local<std::mt19937_64, double>(mt64, std_uniform)}};
        case RNG_GEN_MT64:
            return {{"std_mt19937_64", on_local<std::mt19937_64, uint64_t>(mt64, one_word),
                     on_local<std::mt19937_64, double>(mt64, std_uniform)}};
        case RNG_GEN_FRY2X64:
            return {{"random123", on_local<R123_2x64, uint64_t>(std::make_shared<R123_2x64>(), one_word),
                     nullptr}};
        case RNG_GEN_FRY4X64:
            return {{"random123", on_local<R123_4x64, uint64_t>(std::make_shared<R123_4x64>(), one_word),
                     nullptr}};
        case RNG_GEN_FRY2X32:
            return {{"random123", on_local<R123_2x32, uint64_t>(std::make_shared<R123_2x32>(), two_words),
                     nullptr}};
        case RNG_GEN_PCG32I: {
            using E = pcg_engines::setseq_rxs_m_xs_32_32;
            return {{"pcg_cpp", on_local<E, uint64_t>(std::make_shared<E>(20240607u, 54u), two_words), nullptr}};
        }
        case RNG_GEN_PCG64I: {
            using E = pcg_engines::setseq_rxs_m_xs_64_64;
            return {{"pcg_cpp", on_local<E, uint64_t>(std::make_shared<E>(20240607u, 54u), one_word), nullptr}};
        }
        default:
            return {};
    }
}

// --- benchmarks ---------------------------------------------------------------

void BM_Next64(benchmark::State& st, int id) {
    Bound g(id);
    std::vector<uint64_t> buf(kFill);
    RngNext64Fn next = g.record.methods.next64;
    auto ours = [&] {
        for (int i = 0; i < kFill; ++i) buf[i] = next(g.state);
        benchmark::DoNotOptimize(buf.data());
    };
    for (auto _ : st) ours();
    st.SetItemsProcessed(st.iterations() * kFill);
    for (Peer& p : peers_for(id)) {
        report_peer_ratio(
            st, p.name, ours,
            [&] {
                p.next64_block(buf.data());
                benchmark::DoNotOptimize(buf.data());
            },
            50);
    }
}

void BM_UniformFill(benchmark::State& st, int id) {
    Bound g(id);
    std::vector<double> buf(kFill);
    RngUniformFn uniform = g.record.methods.uniform;
    auto ours = [&] {
        for (int i = 0; i < kFill; ++i) buf[i] = uniform(g.state);
        benchmark::DoNotOptimize(buf.data());
    };
    for (auto _ : st) ours();
    st.SetItemsProcessed(st.iterations() * kFill);
    for (Peer& p : peers_for(id)) {
        if (!p.fill) continue;
        report_peer_ratio(
            st, p.name, ours,
            [&] {
                p.fill(buf.data());
                benchmark::DoNotOptimize(buf.data());
            },
            50);
    }
}

int register_all() {
    for (int id = 0; id < RNG_GENERATOR_COUNT; ++id) {
        if (id == RNG_GEN_RDRAND && !rng_has_rdrand()) continue;
        const std::string name = rng_catalogue[id].name;
        benchmark::RegisterBenchmark(("next64/" + name).c_str(), BM_Next64, id);
        benchmark::RegisterBenchmark(("uniform_fill/" + name).c_str(), BM_UniformFill, id);
    }
    return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
