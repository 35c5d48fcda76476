// Timing against a peer in the same run: the best of five timings of a
// number of calls, and the ratio of ours to the peer's as a counter.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

// Best of five timings of reps calls of f, in seconds.
template <class F>
double best_seconds(F&& f, int reps) {
    double best = 1e300;
    for (int k = 0; k < 5; ++k) {
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Sets the counter ratio_vs_<peer>: the best time of reps calls of ours over
// that of reps calls of theirs (below 1: ours is faster).
template <class Ours, class Theirs>
void report_peer_ratio(benchmark::State& st, const std::string& peer, Ours&& ours, Theirs&& theirs, int reps) {
    const double t_ours = best_seconds(ours, reps);
    const double t_peer = best_seconds(theirs, reps);
    st.counters["ratio_vs_" + peer] = t_ours / t_peer;
}
