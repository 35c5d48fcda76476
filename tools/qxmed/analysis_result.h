// What one analysis gives back, read item by item from the instance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelFit {
    bool present = false;          // the run made the model's records
    bool fitted = false;           // the optimiser ran for it
    std::string aliasing;          // one character per design column: '1' estimable, '0' aliased
    std::vector<double> estimates; // estimable columns in order, then the scale
    std::vector<double> std_errors;
    bool has_scale = false;
};

// A set that the run did not make is left empty.
struct SettingResult {
    bool trapped = false;
    std::vector<double> effects, effects_se;
    std::vector<double> proportions, proportions_se;
    std::vector<double> excess, excess_se;
    std::vector<double> ratios, ratios_se;
};

struct RunReport {
    int32_t stage;  // 0 run, 1 outcome model, 2 mediator model
    int32_t code;
    double value;
};

struct AnalysisResult {
    int32_t run_status = 0;
    ModelFit outcome, mediator;
    std::vector<SettingResult> settings;
    std::vector<RunReport> reports;
    int32_t failed_settings = 0;
    std::vector<std::string> messages;  // warnings and errors of the instance journal
};
