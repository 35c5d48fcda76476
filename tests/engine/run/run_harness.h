// A whole analysis through the public interface, as a host drives it: our
// host, the factory, an instance with its callbacks filled, the row layout,
// the model nodes on the main store, the rows, the summary, the evaluation
// settings, the run and the result items.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "host/components.h"
#include "host/mock_optimizer.h"
#include "host/qxhost.h"
#include "qxvela/codes.h"
#include "qxvela/exports.h"
#include "qxvela/records.h"

struct Instance;

// One model of a case: family and link codes; the scale is estimated when
// the family has one, unless it is fixed.
struct RunModelSpec {
    int32_t family = FAMILY_NORMAL;
    int32_t link = LINK_IDENTITY;
    uint8_t proportional_hazards = 0;
    uint8_t location_scale = 0;
    uint8_t log_response = 0;
    uint8_t controls_only = 0;  // fitted on the rows whose outcome is 0
    double fixed_scale = -1.0;  // -1: the scale is estimated
};

// Row layout used by every run test: y, m, f, w, exclusion, then the outcome
// design 1, c_1 .. c_k, a, m and, with the interaction, a * m (the mediator
// design is its first k + 2 columns); then, when given, the censoring status
// and an interval's upper bound.
struct RunData {
    std::vector<double> y, m, f, w;
    std::vector<double> status, upper;  // empty: no such column
    std::vector<double> exclusion;      // empty: every row 0
    std::vector<std::vector<double>> covariates;  // k columns
    std::vector<double> a;
    bool with_weight = true;
    bool with_frequency = true;
    bool with_interaction = false;
    double intercept = 1.0;  // the value of design column 0 in every row
    size_t rows() const { return y.size(); }
    int32_t k() const { return static_cast<int32_t>(covariates.size()); }
};

class RunHarness {
public:
    // workers: requested worker threads; the host reports 8 processors.
    // With a script the optimisers are the host's mock; paged gives the
    // stores the small test windows.
    explicit RunHarness(int32_t workers, int32_t replicates = 0, QxhostMockScript* script = nullptr,
                        bool paged = false);
    ~RunHarness();

    // Layout, nodes, rows and summary. Returns the first non-zero status.
    int32_t load(const RunData& data, const RunModelSpec& outcome, const RunModelSpec& mediator);
    // D settings of k covariates: each row is reference, exposure, mediator
    // level, then the covariates.
    int32_t set_evaluations(const std::vector<std::vector<double>>& rows, int32_t k);
    int32_t run();
    // Hands the bootstrap options over (INPUT_BOOTSTRAP_OPTIONS).
    int32_t set_bootstrap(const BootstrapOptions& options);

    std::vector<double> doubles(int32_t item);
    int64_t int_item(int32_t item);

    Instance* instance() const;
    InstanceHandle* handle = nullptr;
    QxServices* services = nullptr;
    ExtensionObject* extension = nullptr;
    DataDescriptor layout{};
    ModelNode outcome_node{};
    ModelNode mediator_node{};
};

// The journal entries that `is` picks (written by code, or as text behind a
// severity prefix) and the plain line after each, in order: how the run's
// checks said what they found.
struct RunJournalSaid {
    std::vector<std::string> entries, lines;
};
RunJournalSaid run_journal_said(const Instance* instance, bool (*is)(const QxJournalEntry&));
// The status reports among the host's run calls (qxhost_run_calls).
int run_status_reports();

// The cases of tests/fixtures/run_glm_cases.txt (written by
// tests/oracles/run_glm_fits.R) or of another file in its format; a model
// may carry its packed covariance (the "cov" line).
struct RunReferenceModel {
    std::vector<double> estimates, std_errors, covariance;
    double objective = 0.0;
};
struct RunReferenceCase {
    std::string name;
    RunModelSpec outcome, mediator;
    RunData data;
    RunReferenceModel outcome_fit, mediator_fit;
};
std::vector<RunReferenceCase> run_reference_cases(const char* fixture = "run_glm_cases.txt");

// The censored-outcome cases of tests/fixtures/run_survival_cases.txt
// (tests/oracles/run_survival_fits.R) or of another file in its format
// (run_cox_cases.txt): per case the family, the log-response byte, the rows
// with their status and upper-bound columns, and the outcome's reference fit,
// optionally followed by the mediator's.
struct RunSurvivalCase {
    std::string name;
    int32_t family = 0;
    uint8_t log_response = 0;
    RunData data;
    RunReferenceModel fit;
    RunReferenceModel mediator_fit;  // empty unless the file gives a "model mediator" block
};
std::vector<RunSurvivalCase> run_survival_cases(const char* fixture = "run_survival_cases.txt");

// One row of a survival data set with one covariate.
struct RunSurvivalRow {
    double t, status, c, a, m;
};
// The rows in decreasing order of time (as a proportional-hazards outcome
// takes them, ties in their order), one covariate c, no frequency or weight
// column.
RunData run_survival_rows(std::vector<RunSurvivalRow> rows, bool with_interaction);

// Options of a bootstrap of B replicates with a seed: every kind of limit,
// every minimum count 2.
BootstrapOptions run_bootstrap_options(int32_t replicates, int32_t seed);

// A small normal/normal data set of n rows from a fixed generator.
RunData run_simulated_data(int32_t n, uint32_t seed);

// Appends one row of the common columns to d (two covariates).
void run_data_add_row(RunData& d, double y, double m, double f, double w, double c1, double c2, double a);
// Reads a model's reference lines ("model WHICH p objective", "est ...",
// "se ...", and an optional "cov ...").
void read_reference_model(std::istream& in, RunReferenceModel* model);

// What a finished run gives a host that reads it: the models' estimates,
// standard errors and objectives (in the data's units), the first setting's
// effects with their delta-method and bootstrap standard errors, the
// replicates that succeeded and every status reported, as (stage, code).
struct RunResults {
    std::vector<double> outcome_estimates, mediator_estimates, outcome_se, mediator_se;
    std::vector<double> effects, effects_se, bootstrap_se;
    double outcome_objective = 0.0, mediator_objective = 0.0;
    std::vector<std::pair<int32_t, int32_t>> reports;
    int64_t replicates = -1;
};
RunResults run_results(RunHarness& h);

// The response's own unit as the run takes it from the rows of a column of
// non-zero values: 2 to the mean of their binary exponents, rounded down.
double run_own_unit(const std::vector<double>& values);

// |value - reference| over the larger of |reference| and unit.
double run_relative_difference(double value, double reference, double unit);

// The worst relative differences of a fit against its reference, and the
// comparison itself: estimates and standard errors to 1e-6 (estimates
// relative to the larger of the value and its standard error), the
// objective to 1e-9.
struct RunFitDifferences {
    double estimate = 0.0, std_error = 0.0, objective = 0.0;
};
void compare_fit(const char* which, const std::vector<double>& estimates, const std::vector<double>& std_errors,
                 double objective, const RunReferenceModel& reference, RunFitDifferences* worst);
