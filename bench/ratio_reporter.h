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
    // Prints "ours / peer  arg  ratio" when both ran with that argument.
    void print_ratio(const char* ours, const char* peer, long arg) const {
        const std::string suffix = "/" + std::to_string(arg);
        auto a = times_.find(ours + suffix), b = times_.find(peer + suffix);
        if (a != times_.end() && b != times_.end() && b->second > 0)
            std::printf("%-22s / %-15s %8ld  %7.3f\n", ours, peer, arg, a->second / b->second);
    }

private:
    std::map<std::string, double> times_;
};
