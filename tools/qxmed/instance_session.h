// Drives one analysis through the library's exported entry points and its
// input and result items, as any host does.
#pragma once

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_result.h"

// Throws UserError when the library refuses an input or cannot be started.
AnalysisResult run_analysis(const AnalysisInput& input, int32_t threads);
