// The rows of an analysis from the CSV file to the library.
#pragma once

#include <cstdint>

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/options.h"

// Where the rows go: opened once for at most `capacity` rows, then one row of
// the layout at a time, with the file's row it came from (0 for the first).
class RowDestination {
public:
    virtual ~RowDestination() = default;
    virtual void open(int64_t capacity) = 0;
    virtual void add(const double* row, int64_t file_row) = 0;
};

// Reads the file and hands each row to `to` as soon as it is made, when the
// file tells beforehand how many rows it may hold and they go in the file's
// order; a pipe's rows, and a Cox outcome's (handed by decreasing time, ties
// in file order, as its partial likelihood reads its risk sets), are kept
// until the last is read. Fills the counts, the file rows and the settings
// of `in`.
void read_analysis_rows(const Options& options, AnalysisInput& in, RowDestination& to);
