// Throughput of the variate fills of a random stream bound to the default
// generator (MTSWITCH), against the standard library's distributions and
// Boost.Random's, both on std::mt19937 (the same Mersenne Twister), filling
// the same number of values in the same process: normal, exponential, gamma,
// beta, Poisson, binomial and the table distribution. Each benchmark times our
// fill and reports ratio_vs_<peer> = our time / the peer's time from the best
// of five runs of each (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <boost/random/beta_distribution.hpp>
#include <boost/random/binomial_distribution.hpp>
#include <boost/random/exponential_distribution.hpp>
#include <boost/random/gamma_distribution.hpp>
#include <boost/random/normal_distribution.hpp>
#include <boost/random/poisson_distribution.hpp>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/qxhost.h"
#include "peer_ratio.h"
#include "platform/services.h"
#include "rng/random_stream.h"

namespace {

constexpr int kFill = 4096;

// A stream bound to the default generator on a host of its own.
struct BoundStream {
    QxServices* services;
    std::unique_ptr<RandomStream> stream = std::make_unique<RandomStream>();
    BoundStream() {
        QxHostConfig config;
        services = qxhost_create(&config);
        eng_set_services(services);
        stream->seed_option = 20240607;
        rng_open_stream(stream.get());
    }
    ~BoundStream() {
        eng_set_services(nullptr);
        qxhost_destroy(services);
    }
};

// A peer distribution on its own engine, filling kFill values.
struct Peer {
    std::string name;
    std::function<void(double*)> fill;
};

template <class Dist>
Peer peer(const std::string& name, Dist dist) {
    auto engine = std::make_shared<std::mt19937>(20240607u);
    auto d = std::make_shared<Dist>(dist);
    return {name, [engine, d](double* out) {
                std::mt19937 local = *engine;  // a local engine: stores cannot alias it
                for (int i = 0; i < kFill; ++i) out[i] = (*d)(local);
                *engine = local;
            }};
}

using OurFill = std::function<int32_t(RandomStream*)>;

void run(benchmark::State& st, const OurFill& ours_fill, std::vector<Peer> peers) {
    BoundStream b;
    std::vector<double> buf(kFill);
    b.stream->fill_array = buf.data();
    b.stream->fill_count = kFill;
    auto ours = [&] {
        ours_fill(b.stream.get());
        benchmark::DoNotOptimize(buf.data());
    };
    for (auto _ : st) ours();
    st.SetItemsProcessed(st.iterations() * kFill);
    for (Peer& p : peers) {
        report_peer_ratio(
            st, p.name, ours,
            [&] {
                p.fill(buf.data());
                benchmark::DoNotOptimize(buf.data());
            },
            20);
    }
}

void BM_Normal(benchmark::State& st) {
    run(st, [](RandomStream* s) { return s->variates.fill_normal(s); },
        {peer("std", std::normal_distribution<double>()), peer("boost", boost::random::normal_distribution<double>())});
}

void BM_Exponential(benchmark::State& st) {
    run(st, [](RandomStream* s) { return s->variates.fill_exponential(s); },
        {peer("std", std::exponential_distribution<double>()),
         peer("boost", boost::random::exponential_distribution<double>())});
}

void BM_Gamma(benchmark::State& st, double shape) {
    run(st, [shape](RandomStream* s) { return s->variates.fill_gamma(s, shape); },
        {peer("std", std::gamma_distribution<double>(shape)),
         peer("boost", boost::random::gamma_distribution<double>(shape))});
}

// The standard library has no beta distribution.
void BM_Beta(benchmark::State& st, double a, double b) {
    run(st, [a, b](RandomStream* s) { return s->variates.fill_beta(s, a, b); },
        {peer("boost", boost::random::beta_distribution<double>(a, b))});
}

// The standard library and Boost.Random draw integers; the stored values
// are converted to double like ours.
void BM_Poisson(benchmark::State& st, double mean) {
    run(st, [mean](RandomStream* s) { return s->variates.fill_poisson(s, mean); },
        {peer("std", std::poisson_distribution<int>(mean)), peer("boost", boost::random::poisson_distribution<int>(mean))});
}

void BM_Binomial(benchmark::State& st, int32_t n, double p) {
    run(st, [n, p](RandomStream* s) { return s->variates.fill_binomial(s, n, p); },
        {peer("std", std::binomial_distribution<int>(n, p)), peer("boost", boost::random::binomial_distribution<int>(n, p))});
}

// A table of k equal probabilities: our draw searches the running sum from
// the first entry; the standard library's discrete distribution searches
// cumulative weights it prepared once.
void BM_Table(benchmark::State& st, int32_t k) {
    auto probs = std::make_shared<std::vector<double>>(static_cast<size_t>(k), 1.0 / k);
    run(st, [k, probs](RandomStream* s) { return s->variates.fill_table(s, k, probs->data()); },
        {peer("std", std::discrete_distribution<int>(probs->begin(), probs->end()))});
}

// The same table by single draws, each of which searches on its own.
void BM_TableDraws(benchmark::State& st, int32_t k) {
    auto probs = std::make_shared<std::vector<double>>(static_cast<size_t>(k), 1.0 / k);
    run(st,
        [k, probs](RandomStream* s) {
            for (int64_t i = 0; i < s->fill_count; ++i) s->fill_array[i] = s->variates.draw_table(s, k, probs->data());
            return 0;
        },
        {peer("std", std::discrete_distribution<int>(probs->begin(), probs->end()))});
}

int register_all() {
    benchmark::RegisterBenchmark("fill_normal", BM_Normal);
    benchmark::RegisterBenchmark("fill_exponential", BM_Exponential);
    for (double shape : {0.5, 2.0, 100.0})
        benchmark::RegisterBenchmark(("fill_gamma/" + std::to_string(shape).substr(0, 5)).c_str(), BM_Gamma, shape);
    const std::pair<double, double> pairs[] = {{0.5, 0.5}, {2.0, 3.0}, {0.3, 4.0}, {1.0, 2.5}};
    for (auto [a, b] : pairs)
        benchmark::RegisterBenchmark(
            ("fill_beta/" + std::to_string(a).substr(0, 3) + "," + std::to_string(b).substr(0, 3)).c_str(), BM_Beta, a,
            b);
    for (double mean : {3.0, 50.0, 500.0})
        benchmark::RegisterBenchmark(("fill_poisson/" + std::to_string(static_cast<int>(mean))).c_str(), BM_Poisson,
                                     mean);
    const std::pair<int32_t, double> trials[] = {{20, 0.3}, {300, 0.5}, {1000, 0.003}, {1000, 0.3}};
    for (auto [n, p] : trials)
        benchmark::RegisterBenchmark(("fill_binomial/" + std::to_string(n) + "," + std::to_string(p).substr(0, 5)).c_str(),
                                     BM_Binomial, n, p);
    for (int32_t k : {10, 1000}) {
        benchmark::RegisterBenchmark(("fill_table/" + std::to_string(k)).c_str(), BM_Table, k);
        benchmark::RegisterBenchmark(("draw_table/" + std::to_string(k)).c_str(), BM_TableDraws, k);
    }
    return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
