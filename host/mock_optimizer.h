// A scriptable optimiser with the real one's record layout, for tests of the
// caller's run sequence: each Run takes the next scripted step (callbacks to
// call, status, measures, flag, covariance answers) and every operation and
// callback call is recorded. Several optimisers may share one script.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qxvela/components_abi.h"

struct QxhostMockStep {
    std::vector<int> calls;          // callbacks Run calls in order: 1 f, 2 f+g, 3 f+g+H
    int32_t status = 0;
    double gradient_measure = 0.0;
    double relative_measure = 0.0;
    uint8_t flag = 0;
    int32_t covariance_status = 0;   // the mode-2 answer
    int32_t confirm_status = 0;      // the mode-1 answer
    std::vector<double> covariance;  // written into the Hessian buffer on mode-2 success (packed)
};

struct QxhostMockCall {
    int optimizer;                   // creation number within the script, from 0
    std::string operation;           // "Reset", "InitOptions", "ApplyOptions", "Run", "Covariance", "Release", "callback"
    int detail;                      // callback kind, or the covariance mode
    int32_t answer;
};

struct QxhostMockScript {
    std::vector<QxhostMockStep> steps;   // consumed one per Run; a Run past the end returns -1
    std::mutex mutex;
    std::vector<QxhostMockCall> calls;
    int created = 0;
    size_t next_step = 0;
};

// A mock optimiser that follows the script (which must outlive it), or null.
QxOptimizer* qxhost_mock_optimizer_create(QxhostMockScript* script);
