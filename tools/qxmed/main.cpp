// qxmed: the command-line host of the library. Reads a CSV file, hands the
// rows and the two model descriptions to an analysis instance, runs it and
// prints the fitted models and the effect decomposition of each setting.
#include <cstdio>
#include <exception>
#include <utility>

#include <fmt/core.h>

#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/csv_columns.h"
#include "tools/qxmed/instance_session.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/options.h"
#include "tools/qxmed/processors.h"
#include "tools/qxmed/report.h"
#include "tools/qxmed/report_output.h"
#include "tools/qxmed/user_error.h"

namespace {

// Exit statuses: 0 analysis printed, 1 bad input or a refused analysis,
// 2 bad command line, 3 a model could not be fitted (the report is printed).
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_FIT_FAILED = 3;

bool any_fit_failed(const AnalysisResult& r) {
    for (const RunReport& report : r.reports)
        if (report.code == 11) return true;
    return false;
}

// The bootstrap as asked for; limits of a kind need at least 100 successful
// replicates (the normal ones, like any result, 10).
BootstrapOptions bootstrap_options(const Options& o) {
    BootstrapOptions b{};
    b.replicates = o.bootstrap;
    b.min_replicates = 10;
    b.min_percentile_replicates = 100;
    b.min_normal_replicates = 10;
    b.want_normal = o.want_normal ? 1 : 0;
    b.want_percentile = o.want_percentile ? 1 : 0;
    b.want_bias_corrected = o.want_bc ? 1 : 0;
    b.seed = o.seed;
    return b;
}

int analyse(const Options& options) {
    CsvColumns csv = read_csv_columns(options.data, used_columns(options));
    const AnalysisInput input = build_analysis(options, csv);
    const int32_t threads = options.threads > 0 ? options.threads : usable_processors();
    const AnalysisResult result = run_analysis(input, std::move(csv), threads, bootstrap_options(options));
    if (result.run_status != 0 && !any_fit_failed(result)) {
        // The library's own words for why; its status only when it gave none.
        std::string why;
        for (const std::string& m : result.messages) why += (why.empty() ? "" : "; ") + m;
        if (why.empty())
            why = fmt::format("status 0x{:08X}, no reason given", static_cast<uint32_t>(result.run_status));
        throw UserError("the library refused the analysis: " + why);
    }
    const Report report = build_report(options, input, result);
    const std::string text = options.json ? report_as_json(report) : report_as_text(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return any_fit_failed(result) ? EXIT_FIT_FAILED : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        int exit_code = 0;
        const auto options = parse_options(argc, argv, exit_code);
        if (!options) return exit_code;
        return analyse(*options);
    } catch (const UserError& e) {
        std::fprintf(stderr, "qxmed: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qxmed: internal error: %s\n", escape_text(e.what()).c_str());
    }
    return EXIT_BAD_INPUT;
}
