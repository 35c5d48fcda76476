// The library's messages in the file's terms.
#pragma once

#include <string>

#include "tools/qxmed/analysis_input.h"

// The library counts the rows it was handed and the values of a row: "row 8"
// there is the eighth row handed over, "column 0" the row's first value. Here
// a row is the file's (after rows left out, and a Cox outcome's sorting) and
// a column is named as the file or the model names it.
std::string with_file_positions(const std::string& message, const AnalysisInput& input);
