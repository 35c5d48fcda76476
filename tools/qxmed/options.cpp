#include "tools/qxmed/options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>

#include "tools/qxmed/user_error.h"

namespace {

// Survival outcomes need their own model set-up; the names are taken now so
// that no other option can claim them.
void reserve_survival_options(CLI::App& app, std::string& time, std::string& status) {
    app.add_option("--time", time, "survival time column (not supported yet)");
    app.add_option("--status", status, "censoring status column (not supported yet)");
}

void check_options(const Options& o, const std::string& time, const std::string& status) {
    if (!time.empty() || !status.empty())
        throw UserError("survival outcomes (--time, --status) are not supported yet");
    if (!(o.alpha > 0.0 && o.alpha < 1.0)) throw UserError("--alpha must lie strictly between 0 and 1");
    if (o.threads < 0 || o.threads > 1024) throw UserError("--threads must lie between 0 and 1024");
    for (const auto* list : {&o.a0, &o.a1, &o.m})
        for (double v : *list)
            if (!std::isfinite(v)) throw UserError("exposure and mediator levels must be finite numbers");
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, int& exit_code) {
    Options o;
    std::string time, status;
    CLI::App app{"qxmed: regression-based causal mediation analysis of a CSV file"};
    // A repeated single-valued option keeps its last value, as in most tools;
    // the lists below collect every occurrence.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--data", o.data, "CSV file with a header line")->required();
    app.add_option("--outcome", o.outcome, "outcome column")->required();
    app.add_option("--exposure", o.exposure, "exposure column")->required();
    app.add_option("--mediator", o.mediator, "mediator column")->required();
    app.add_option("--covariates", o.covariates, "covariate columns, comma-separated")->delimiter(',')->take_all();
    app.add_option("--outcome-family", o.outcome_family,
                   "normal, poisson, binomial, gamma, igaussian or negbin")->capture_default_str();
    app.add_option("--outcome-link", o.outcome_link,
                   "identity, logit, probit, log, cloglog, loglog, reciprocal, inverse-square or default")
        ->capture_default_str();
    app.add_option("--mediator-family", o.mediator_family, "family of the mediator model")->capture_default_str();
    app.add_option("--mediator-link", o.mediator_link, "link of the mediator model")->capture_default_str();
    app.add_flag("!--no-interaction", o.interaction, "leave the exposure-mediator interaction out");
    app.add_option("--freq", o.freq, "frequency column");
    app.add_option("--weight", o.weight, "weight column");
    app.add_option("--a0", o.a0, "reference exposure level, one per setting (default 0)")->take_all();
    app.add_option("--a1", o.a1, "exposure level, one per setting (default 1)")->take_all();
    app.add_option("--m", o.m, "mediator level, one per setting (default 0)")->take_all();
    app.add_option("--at", o.at, "covariate values of a setting, \"c1=v1,c2=v2\" (default: means)")
        ->take_all();
    app.add_option("--threads", o.threads, "worker threads (0: the machine's processors)")->capture_default_str();
    app.add_option("--alpha", o.alpha, "1 - confidence level of the limits")->capture_default_str();
    app.add_flag("--json", o.json, "print one JSON document");
    reserve_survival_options(app, time, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is printed in full; a parse error is one line like every other error.
        if (e.get_exit_code() == 0) {
            exit_code = app.exit(e);
        } else {
            std::fprintf(stderr, "qxmed: %s\n", e.what());
            exit_code = 2;
        }
        return std::nullopt;
    }
    check_options(o, time, status);
    return o;
}
