// Drives one analysis through the library's exported entry points and its
// input and result items, as any host does.
#pragma once

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_result.h"
#include "qxvela/records.h"

// Hands the rows over straight from the CSV columns, then frees the columns
// before the run, so the data are held once beside the library's stores.
// Throws UserError when the library refuses an input or cannot be started.
// With boot.replicates above 0 the run bootstraps; a progress bar goes to
// stderr while it does, when stderr is a terminal.
AnalysisResult run_analysis(const AnalysisInput& input, CsvColumns&& csv, int32_t threads,
                            const BootstrapOptions& boot);
