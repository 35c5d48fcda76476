// What one analysis gives back, read item by item from the instance.
#pragma once

#include <array>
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

// The bootstrap statistics of one effect set: standard errors and the six
// limits in the library's order (percentile, normal, bias-corrected; lower
// then upper); empty when the run made none.
struct BootSet {
    std::vector<double> std_error;
    std::vector<double> limits[6];
    // BOOT_EXTREME_* bits of each position: its percentile and
    // bias-corrected limits that are extreme order statistics; empty
    // when neither kind was made.
    std::vector<int32_t> extremes;
};

// A set that the run did not make is left empty.
struct SettingResult {
    int32_t replicates_used = 0;
    BootSet boot_effects, boot_proportions, boot_excess, boot_ratios;
    bool trapped = false;
    std::vector<double> effects, effects_se;
    std::vector<double> proportions, proportions_se;
    std::vector<double> excess, excess_se;
    std::vector<double> ratios, ratios_se;
    // The standard errors that the doubles could not hold, their values
    // being numbers (RUN_STANDARD_ERRORS_BEYOND_DOUBLES): position p of set
    // s (0 effects, 1 proportions, 2 excess, 3 ratios) at bit 16 s + p.
    uint64_t se_beyond_doubles = 0;
};

struct RunReport {
    int32_t stage;  // 0 run, 1 outcome model, 2 mediator model
    int32_t code;
    double value;
    double value2 = 0.0;  // the second value, where the code gives one
};

// The bootstrap's counters and closing messages (code, a, b).
struct BootstrapRun {
    int32_t requested = 0;
    uint64_t seed = 0;
    int32_t drawn = 0, succeeded = 0, fit_failures = 0, other_failures = 0, aliasing_failures = 0,
            covariates_only = 0, workers = 0;
    std::vector<std::array<int32_t, 3>> messages;
};

// A message of the instance journal: its severity (note, warning or
// error), the catalogue code it was written by (0 for a line the library
// printed in its own words) and the plain lines printed after it, which say
// what is wrong; the code's own text when none followed.
struct JournalMessage {
    int32_t severity = 0;
    uint32_t code = 0;
    std::string lines;
    std::string code_text;
};

struct AnalysisResult {
    BootstrapRun bootstrap;
    int32_t run_status = 0;
    ModelFit outcome, mediator;
    std::vector<SettingResult> settings;
    std::vector<RunReport> reports;
    int32_t failed_settings = 0;
    // The status of the optimiser's last run on the run's thread: after a
    // failed fit, which ends the run, that fit's. Unknown when no fit ran.
    bool last_fit_known = false;
    int32_t last_fit_status = 0;
    std::vector<JournalMessage> messages;  // notes, warnings and errors of the instance journal
};
