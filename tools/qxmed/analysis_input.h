// Everything the library is handed for one analysis: the row layout, the two
// model descriptions, the rows themselves and the evaluation settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxvela/records.h"
#include "tools/qxmed/options.h"
#include "tools/qxmed/survival_input.h"

struct Setting {
    double a0 = 0.0;
    double a1 = 1.0;
    double m = 0.0;
    std::vector<double> covariates;  // one per covariate, in --covariates order
};

// The smallest and the largest value of a column over the rows used.
struct ColumnRange {
    double low = 0.0, high = 0.0;
    bool seen = false;
    void add(double v) {
        low = seen && low < v ? low : v;
        high = seen && high > v ? high : v;
        seen = true;
    }
};

struct AnalysisInput {
    DataDescriptor descriptor{};
    ModelNode outcome{};
    ModelNode mediator{};
    int64_t row_count = 0;  // rows handed over

    int64_t rows_read = 0;
    int64_t rows_dropped = 0;      // rows left out: a missing value in a used column, or a weight of 0
    int64_t rows_zero_weight = 0;  // of them, rows of weight 0
    double total_frequency = 0.0;
    double outcome_sum = 0.0;  // of the outcome over the rows used, times their frequency: a binary one's events
    double survival_events = 0.0;  // a survival outcome's rows with an event time, times their frequency
    std::vector<std::string> covariates;
    std::vector<std::string> outcome_terms;   // design column names of the outcome model
    std::vector<std::string> mediator_terms;  // and of the mediator model
    std::vector<Setting> settings;
    // What the rows used hold of the columns the settings name levels of.
    ColumnRange exposure_range, mediator_range;
    std::vector<ColumnRange> covariate_ranges;  // in --covariates order
    // Where the rows' frequency and weight come from among the CSV columns
    // (-1: no such column), and whether the interaction is a column.
    int32_t frequency_source = -1;
    int32_t weight_source = -1;
    bool interaction = false;
    // A survival outcome: where its times and status come from.
    bool survival = false;
    SurvivalColumns times;
    std::string path;                      // the data file, for messages about its rows
    std::vector<std::string> source_names;  // the CSV columns read, in used_columns order
    // What each value of a handed row holds, by its position in the row, and
    // the file's row (0 for the first data row) of each row handed over, in
    // the order handed: the library's messages name both by position.
    std::vector<std::string> layout_names;
    std::vector<int64_t> file_rows;
};

// The CSV columns an analysis reads, in the order the rows are made from.
std::vector<std::string> used_columns(const Options& options);

// The layout, the models and the names, before any row is read. Throws
// UserError for a column used twice.
AnalysisInput plan_analysis(const Options& options);

// Makes the rows handed to the library from the CSV values, one at a time.
class RowMaker {
public:
    RowMaker(AnalysisInput& input, const Options& options);

    // CSV row r's values (in used_columns order) as a row of the layout
    // (values_per_row doubles into row), or false when the row is left out: a
    // missing value in a used column (a survival time may be open on one
    // side, which survival_row judges) or a weight of 0. Throws UserError for a
    // value the analysis cannot take, naming its row and column.
    bool make(int64_t r, const double* values, double* row);

    // After the last row: the evaluation settings (covariates at their means
    // over the rows used unless --at says otherwise). Throws UserError when no
    // row is left.
    void finish(int64_t rows_read);

private:
    void check_infinities(int64_t r, const double* values) const;
    void check_magnitudes(int64_t r, const double* values, const SurvivalRow& times) const;

    AnalysisInput& in_;
    const Options& options_;
    std::vector<double> sums_;  // frequency-weighted covariate sums
};
