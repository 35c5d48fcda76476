// Console reporter that keeps each benchmark's CPU time per iteration, so a
// program can print ours / peer ratios after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The CPU time per iteration of name/arg; 0 when it did not run.
    double time(const char* name, long arg) const {
        auto it = times_.find(name + ("/" + std::to_string(arg)));
        return it == times_.end() ? 0.0 : it->second;
    }
    // Prints "ours / peer  arg  ratio" when both ran with that argument.
    void print_ratio(const char* ours, const char* peer, long arg) const {
        const double a = time(ours, arg), b = time(peer, arg);
        if (a > 0 && b > 0) std::printf("%-22s / %-15s %8ld  %7.3f\n", ours, peer, arg, a / b);
    }

private:
    std::map<std::string, double> times_;
};
