// Everything the library is handed for one analysis: the row layout, the two
// model descriptions, the rows themselves and the evaluation settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxvela/records.h"
#include "tools/qxmed/csv_columns.h"
#include "tools/qxmed/options.h"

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
    std::vector<double> rows;  // descriptor.values_per_row doubles per row
    int64_t row_count = 0;
    int64_t rows_read = 0;
    int64_t rows_dropped = 0;  // rows with a missing value in a used column
    double total_frequency = 0.0;
    std::vector<std::string> covariates;
    std::vector<std::string> outcome_terms;   // design column names of the outcome model
    std::vector<std::string> mediator_terms;  // and of the mediator model
    std::vector<Setting> settings;
};

// The CSV columns an analysis reads, in the order build_analysis expects.
std::vector<std::string> used_columns(const Options& options);

// Throws UserError for inconsistent options (a column used twice, unequal
// numbers of levels, --at naming something that is not a covariate) and when
// no complete row is left.
AnalysisInput build_analysis(const Options& options, const CsvColumns& csv);
