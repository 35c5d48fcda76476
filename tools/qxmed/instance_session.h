// Drives one analysis through the library's exported entry points and its
// input and result items, as any host does.
#pragma once

#include <memory>

#include "qxvela/records.h"
#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_result.h"
#include "tools/qxmed/analysis_rows.h"

// The library, one analysis instance and its rows. The rows go to the
// instance as they come (the data are held once, in the library's store);
// run() hands over the settings and the data summary that the last row
// completed, runs and reads the results. Throws UserError when the library
// refuses an input or cannot be started. With boot.replicates above 0 the run
// bootstraps; a progress bar goes to stderr while it does, when stderr is a
// terminal.
class AnalysisSession : public RowDestination {
public:
    AnalysisSession(const AnalysisInput& input, int32_t threads, const BootstrapOptions& boot);
    ~AnalysisSession() override;
    AnalysisSession(const AnalysisSession&) = delete;
    AnalysisSession& operator=(const AnalysisSession&) = delete;

    void open(int64_t capacity) override;
    void add(const double* row, int64_t file_row) override;
    AnalysisResult run();

private:
    void flush();

    struct Library;
    std::unique_ptr<Library> library_;
    const AnalysisInput& input_;
    BootstrapOptions boot_;
    int64_t capacity_ = 0;
    int64_t handed_ = 0;
};
