// The analysis as the tool prints it, in a form that both the text and the
// JSON output render.
#pragma once

#include <string>
#include <vector>

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_result.h"
#include "tools/qxmed/effect_measure.h"
#include "tools/qxmed/options.h"

struct StatRow {
    std::string name;
    bool aliased = false;
    double estimate = 0.0;
    double std_error = 0.0;  // NaN: none
    double z = 0.0;          // NaN when there is no standard error, as below
    double p = 0.0;
    double lower = 0.0;
    double upper = 0.0;
    // A ratio: z tests a ratio of 1 on the log scale and the limits are
    // exp(ln r -+ q SE/r); otherwise z tests 0 and the limits are Wald's.
    bool log_scale = false;
    // A ratio less 1 (the PNDE and the total excess): its value and limits
    // are its ratio's less 1, its standard error, z and p the ratio's.
    bool follows_ratio = false;
    // A ratio's lower limit (of its own, or of the ratio it follows) below
    // the smallest normal double, printed as 0 (as -1 less 1): the
    // delta-method one and the bootstrap's normal one.
    bool lower_below_doubles = false;
    bool boot_normal_lower_below_doubles = false;
    // No standard error (so no z, p or limits): its delta-method variance,
    // or a product that forms it, lies beyond the range of the doubles while
    // its value does not (of a ratio less 1, its ratio's).
    bool variance_beyond_doubles = false;
    // Bootstrap columns, NaN where there is none: the standard error and the
    // limits in the library's order (percentile, normal, bias-corrected;
    // lower then upper).
    double boot_se = 0.0;
    double boot_limits[6] = {};
    // BOOT_EXTREME_* bits: the percentile and bias-corrected limits that are
    // the smallest or the largest replicate value.
    int32_t boot_extremes = 0;
};

struct StatTable {
    std::string key;    // short name for JSON
    std::string title;  // heading for text
    std::vector<StatRow> rows;
    bool with_tests = true;  // z and p belong in the table
    bool bootstrap = false;  // the rows carry bootstrap columns
    bool in_text = true;     // shown in the text report, not only in JSON
    std::vector<std::string> footnotes;  // lines the text report prints under the table
    // What the bootstrap columns cannot vouch for, printed before them.
    std::vector<std::string> bootstrap_warnings;
};

struct ModelReport {
    std::string key;
    std::string response;
    std::string family;
    std::string link;
    StatTable table;
    std::string unavailable;            // why the model has no table; empty when it has one
    std::vector<std::string> warnings;  // shown above the table
};

struct SettingReport {
    Setting setting;
    bool trapped = false;
    std::string scale;        // "additive" or "ratio"; empty when the setting was not evaluated
    std::string unavailable;  // why the setting has no effects; empty when it has them
    std::vector<StatTable> tables;
    int32_t replicates_used = 0;  // replicates in the bootstrap columns
    // What the numbers below cannot be taken for, shown above the tables:
    // levels the data do not support, formulas that do not follow the
    // mediator model, a rare-outcome approximation that may not hold.
    std::vector<std::string> warnings;
    bool formulas_follow_mediator_model = true;
};

// The bootstrap as the report shows it: the limits asked for and the
// counters.
struct BootstrapReport {
    bool run = false;             // replicates were asked for
    bool skipped = false;         // and none was drawn: a model's problem or a failed fit kept it from running
    std::string skipped_because;  // why, when skipped
    // Said with the counters: a shortage of memory that left it fewer
    // workers than the run's, and many failed replicates.
    std::vector<std::string> warnings;
    bool normal = false, percentile = false, bc = false;
    BootstrapRun counts;
};

struct Report {
    EffectMeasure measure;
    BootstrapReport bootstrap;
    std::string data;
    int64_t rows_read = 0;
    int64_t rows_used = 0;
    int64_t rows_dropped = 0;
    double alpha = 0.05;
    std::vector<std::string> covariates;
    std::vector<ModelReport> models;
    std::vector<SettingReport> settings;
    std::vector<std::string> notes;
};

Report build_report(const Options& options, const AnalysisInput& input, const AnalysisResult& result);

// Whether every setting is without effects ("not estimable"): the analysis
// estimated nothing it was asked for.
bool no_setting_estimated(const Report& report);
