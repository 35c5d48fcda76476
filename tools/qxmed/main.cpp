// qxmed: the command-line host of the library. Reads a CSV file, hands the
// rows and the two model descriptions to an analysis instance, runs it and
// prints the fitted models and the effect decomposition of each setting.
#include <cstdio>
#include <exception>
#include <new>
#include <utility>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/analysis_input.h"
#include "tools/qxmed/analysis_rows.h"
#include "tools/qxmed/blas_buffer.h"
#include "tools/qxmed/instance_session.h"
#include "tools/qxmed/library_text.h"
#include "tools/qxmed/malloc_arena.h"
#include "tools/qxmed/memory_error.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/options.h"
#include "tools/qxmed/processors.h"
#include "tools/qxmed/report.h"
#include "tools/qxmed/report_output.h"
#include "tools/qxmed/user_error.h"

namespace {

// Exit statuses: 0 analysis printed, 1 bad input or a refused analysis,
// 2 bad command line, 3 a model could not be fitted, 4 the models were
// fitted but no setting's effects could be estimated (3 and 4 print the
// report).
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;
constexpr int EXIT_FIT_FAILED = 3;
constexpr int EXIT_NO_EFFECTS = 4;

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

// Why a run that ended without a result ended. For a shortage of memory:
// what ran out, in the library's words (with the size it asked for), or,
// when it gave none, what the rows ask of memory. Otherwise the library's
// own words, or, when it gave none, what its status says.
std::string run_failure(const AnalysisResult& result, const AnalysisInput& in) {
    const uint32_t status = static_cast<uint32_t>(result.run_status);
    std::string why;
    for (const JournalMessage& m : result.messages) {
        const bool said = status == QX_OUT_OF_MEMORY ? m.severity >= QX_SEV_ERROR && !m.lines.empty()
                                                     : m.severity >= QX_SEV_WARNING;
        if (said) why += (why.empty() ? "" : "; ") + library_message_text(m, in);
    }
    if (status == QX_OUT_OF_MEMORY) {
        if (!why.empty()) return "memory ran out during the run: " + why;
        // The workers each keep a copy of their share of the rows.
        const uint64_t bytes = static_cast<uint64_t>(in.row_count) * in.descriptor.values_per_row * sizeof(double);
        return fmt::format("memory ran out during the run, whose workers copy the {} rows ({})", in.row_count,
                           byte_text(bytes));
    }
    // Data a model's start cannot take (outside its link's range, or below
    // the fit's floor), design columns too small or too large for the
    // models' sums and
    // responses too large or too small for double precision in their model
    // are refused as the file's, as a response its family cannot take is:
    // every model and column so refused, one after the other in the one
    // line.
    std::string unstarted;
    for (const JournalMessage& m : result.messages) {
        if (m.code != ENG_ERR_RESPONSES_OUTSIDE_LINK && m.code != ENG_ERR_RESPONSES_BELOW_FLOOR &&
            m.code != ENG_ERR_DESIGN_VALUES_TOO_SMALL && m.code != ENG_ERR_DESIGN_VALUES_TOO_LARGE &&
            m.code != ENG_ERR_RESPONSE_BEYOND_DOUBLES)
            continue;
        if (!unstarted.empty() && unstarted.back() == '.') unstarted.pop_back();
        unstarted += (unstarted.empty() ? "" : "; ") + library_message_text(m, in);
    }
    if (!unstarted.empty()) return escape_text(in.path) + ": " + unstarted;
    if (!why.empty()) return "the library refused the analysis: " + why;
    return fmt::format("the library refused the analysis: the run stopped without a reason (status 0x{:08X})", status);
}

int analyse(const Options& options) {
    // Before any thread starts (malloc_arena.h) and anything fills memory
    // (blas_buffer.h).
    use_one_malloc_arena();
    take_blas_buffer();
    AnalysisInput input = plan_analysis(options);
    const int32_t threads = options.threads > 0 ? options.threads : usable_processors();
    AnalysisSession session(input, threads, bootstrap_options(options));
    read_analysis_rows(options, input, session);
    const AnalysisResult result = session.run();
    if (result.run_status != 0 && !any_fit_failed(result))
        throw UserError(run_failure(result, input));
    const Report report = build_report(options, input, result);
    const std::string text = options.json ? report_as_json(report) : report_as_text(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (any_fit_failed(result)) return EXIT_FIT_FAILED;
    return no_setting_estimated(report) ? EXIT_NO_EFFECTS : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        int exit_code = 0;
        const auto options = parse_options(argc, argv, exit_code);
        if (!options) return exit_code;
        return analyse(*options);
    } catch (const CommandLineError& e) {
        std::fprintf(stderr, "qxmed: %s\n", e.what());
        return EXIT_BAD_COMMAND_LINE;
    } catch (const UserError& e) {
        std::fprintf(stderr, "qxmed: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        // A block too small to say more about than that it could not be had.
        std::fprintf(stderr, "qxmed: memory ran out\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qxmed: internal error: %s\n", escape_text(e.what()).c_str());
    }
    return EXIT_BAD_INPUT;
}
