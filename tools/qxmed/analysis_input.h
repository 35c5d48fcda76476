// Everything the library is handed for one analysis: the row layout, the two
// model descriptions, the rows themselves and the evaluation settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxvela/records.h"
#include "tools/qxmed/csv_columns.h"
#include "tools/qxmed/options.h"
#include "tools/qxmed/survival_input.h"

struct Setting {
    double a0 = 0.0;
    double a1 = 1.0;
    double m = 0.0;
    std::vector<double> covariates;  // one per covariate, in --covariates order
};

struct AnalysisInput {
    DataDescriptor descriptor{};
    ModelNode outcome{};
    ModelNode mediator{};
    int64_t row_count = 0;     // complete rows, handed over

    int64_t rows_read = 0;
    int64_t rows_dropped = 0;  // rows with a missing value in a used column
    double total_frequency = 0.0;
    std::vector<std::string> covariates;
    std::vector<std::string> outcome_terms;   // design column names of the outcome model
    std::vector<std::string> mediator_terms;  // and of the mediator model
    std::vector<Setting> settings;
    // Where the rows' frequency and weight come from among the CSV columns
    // (-1: no such column), and whether the interaction is a column.
    int32_t frequency_source = -1;
    int32_t weight_source = -1;
    bool interaction = false;
    // A survival outcome: where its times and status come from.
    bool survival = false;
    SurvivalColumns times;
    std::string path;  // the data file, for messages about its rows
    // The CSV rows to hand over, in that order, when it is not the file's: a
    // Cox outcome's complete rows by decreasing time (the partial likelihood
    // reads its risk sets in that order), ties in file order.
    std::vector<int64_t> order;
};

// The CSV columns an analysis reads, in the order build_analysis expects.
std::vector<std::string> used_columns(const Options& options);

// Throws UserError for inconsistent options (a column used twice, unequal
// numbers of levels, --at naming something that is not a covariate) and when
// no complete row is left. The rows themselves stay in the columns:
// analysis_row makes each one when it is handed over, so the data are never
// held twice.
AnalysisInput build_analysis(const Options& options, const CsvColumns& csv);

// CSV row r in the descriptor's layout (values_per_row doubles into row), or
// false when the row has a missing value in a used column and is left out.
bool analysis_row(const AnalysisInput& input, const CsvColumns& csv, int64_t r, double* row);
