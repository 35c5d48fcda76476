// The library's messages in the file's terms.
#pragma once

#include <cstdint>
#include <string>

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_result.h"

// The library counts the rows it was handed and the values of a row: "row 8"
// there is the eighth row handed over, "column 0" the row's first value. Here
// a row is the file's (after rows left out, and a Cox outcome's sorting) and
// a column is named as the file or the model names it; and "9000000 bytes"
// reads as people read a size (8.6 MB).
std::string with_file_positions(const std::string& message, const AnalysisInput& input);

// A journal message in this tool's words, with the file's rows and columns:
// the lines the library printed say what is wrong and stand alone; a code
// without them gets the tool's own sentence, never the catalogue's general
// text.
std::string library_message_text(const JournalMessage& message, const AnalysisInput& input);

// The model a library message is about (1 outcome, 2 mediator) when its
// catalogue text begins by naming it ("The outcome model's ..."), as the
// messages of one model's rows do; 0 otherwise.
int32_t library_message_model(const JournalMessage& message);
