/*
 * Wraps the library behind a test host so each test can build an instance, load rows, run it and
 * read its results back. A RunHarness is used in a fixed order: the constructor makes the host,
 * the extension and the instance; load sends the layout, the two model nodes, the rows and the
 * data summary; set_evaluations and set_bootstrap optionally add inputs; run fits; doubles and
 * int_item read result items. Every call into the library is made under a HostClaim, so the
 * calling thread works for this harness's host. The free helpers read reference and survival
 * fixtures, simulate data, and compare fits with references by relative differences.
 */
#include "run_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/records/instance.h"
#include "engine/records/model_state.h"

namespace {

// Columns of the row layout.
constexpr int32_t kY = 0, kM = 1, kF = 2, kW = 3, kExclusion = 4, kFirstDesign = 5;

// The listed families get has_scale 1 in make_node and every other family gets 0.
bool family_has_scale(int32_t family) {
    return family == FAMILY_NORMAL || family == FAMILY_GAMMA || family == FAMILY_INVERSE_GAUSSIAN ||
           family == FAMILY_NEGATIVE_BINOMIAL || family == FAMILY_WEIBULL || family == FAMILY_CENSORED_NORMAL ||
           family == FAMILY_CENSORED_LOGISTIC || family == FAMILY_GENERALIZED_GAMMA;
}

// Copies the test's model choices into a node and fixes the same tolerances for every model, so
// fits on different worker counts or stores differ only in how their sums are formed. Both nodes
// of one load share the store handle.
ModelNode make_node(const RunModelSpec& spec, void* store_handle) {
    ModelNode node{};
    node.family = spec.family;
    node.link = spec.link;
    node.proportional_hazards = spec.proportional_hazards;
    node.location_scale = spec.location_scale;
    node.log_response = spec.log_response;
    node.controls_only = spec.controls_only;
    node.store_handle = store_handle;
    node.fixed_scale = spec.fixed_scale;
    node.epsilon = 1e-9;
    node.alpha = 0.05;
    node.has_scale = family_has_scale(spec.family) ? 1 : 0;
    node.limit_first = 200;    // iterations
    node.limits[0] = 1e-10;    // absolute gradient tolerance
    node.limit_ninth = 2000;   // evaluations
    return node;
}

// The calling thread works for the harness's host for the length of a call
// (qxhost_claim_thread): the library must then reach no other host.
class HostClaim {
public:
    // Claims the thread for this host and keeps the previous claim, which the destructor restores,
    // so nested claims (a harness call made while another is claimed) put the outer host back.
    explicit HostClaim(const QxServices* services) : previous_(qxhost_claim_thread(services)) {}
    ~HostClaim() { qxhost_claim_thread(previous_); }
    HostClaim(const HostClaim&) = delete;
    HostClaim& operator=(const HostClaim&) = delete;

private:
    const QxServices* previous_;
};

}  // namespace

// Components are reset first so that the mock optimiser script and the paged store config set next
// apply to this harness alone. If the extension or the instance cannot be made, handle stays null;
// load then returns -100, and instance returns null.
RunHarness::RunHarness(int32_t workers, int32_t replicates, QxhostMockScript* script, bool paged) {
    qxhost_components_reset();
    if (script) qxhost_components_use_mock_optimizer(script);
    if (paged) qxhost_components_set_store_config(qxhost_store_test_config());
    QxHostConfig config;
    config.cpu_count = 8;
    services = qxhost_create(&config);
    HostClaim claim(services);
    qxextent(services);
    qxhost_run_calls_clear();
    extension = qxvela(services, nullptr);
    InstanceParams params{};
    params.worker_threads = workers;
    params.bootstrap.replicates = replicates;
    handle = extension ? extension->create_instance(extension, &params, nullptr) : nullptr;
    if (handle) *handle->callbacks = qxhost_run_callbacks();
}

// The destructor claims the thread again and repeats qxextent before tearing down, then checks
// that no call reached this host from a thread not working for it.
RunHarness::~RunHarness() {
    // The library keeps one services pointer for the process; another
    // harness may have replaced it since.
    HostClaim claim(services);
    qxextent(services);
    if (handle) {
        // destroy takes the handle's address.
        EXPECT_EQ(handle->methods->destroy(&handle), 0);
    }
    if (extension) {
        EXPECT_EQ(extension->destroy(extension), 0);
    }
    // Every call into this host came from threads working for it.
    EXPECT_EQ(qxhost_foreign_calls(services), 0);
    EXPECT_EQ(qxhost_destroy(services), 0);
    qxhost_components_reset();
}

// Returns null when no instance could be created, which callers such as run_results do not check.
Instance* RunHarness::instance() const { return handle ? handle->instance : nullptr; }

// Builds the row layout from the data. The outcome design has c = k + 3 columns (intercept, k
// covariates, a, m) plus one for a*m with interaction; the mediator's design is its first k + 2
// (intercept, covariates, a). With k = 2, no interaction and no censoring: c = 5 and
// values_per_row = 5 + 5 = 10. Each step returns the first nonzero status, leaving the data begun
// but not ended.
int32_t RunHarness::load(const RunData& data, const RunModelSpec& outcome, const RunModelSpec& mediator) {
    if (!handle) return -100;
    HostClaim claim(services);
    const int32_t k = data.k();
    const int32_t c = k + 3 + (data.with_interaction ? 1 : 0);
    layout = DataDescriptor{};
    layout.rows = static_cast<int32_t>(data.rows());
    // The status column follows the design columns and the upper bound follows the status column
    // when both exist; a missing one is -1 and takes no room.
    const int32_t status_column = data.status.empty() ? -1 : kFirstDesign + c;
    const int32_t upper_column = data.upper.empty() ? -1 : kFirstDesign + c + (status_column >= 0 ? 1 : 0);
    layout.values_per_row = kFirstDesign + c + (status_column >= 0 ? 1 : 0) + (upper_column >= 0 ? 1 : 0);
    layout.outcome_columns = c;
    layout.mediator_columns = k + 2;
    layout.covariate_columns = k;
    layout.exposure_count = 1;
    layout.mediator_count = 1;
    layout.outcome_response = kY;
    layout.mediator_response = kM;
    layout.first_covariate = kFirstDesign;
    layout.required_column = kY;
    layout.mediator_column = kM;
    // The interaction column is the one after m in the design, matching the fill below.
    layout.interaction = data.with_interaction ? kFirstDesign + k + 3 : -1;
    layout.frequency = data.with_frequency ? kF : -1;
    layout.weight = data.with_weight ? kW : -1;
    layout.exclusion = kExclusion;
    layout.censoring = status_column;
    layout.upper_bound = upper_column;
    int32_t status = handle->methods->begin_data(handle, &layout);
    if (status != 0) return status;
    void* store_handle = nullptr;
    int64_t size = sizeof store_handle;
    // The store handle exists only once begin_data has succeeded, so the nodes are built after it.
    status = handle->methods->get_result_item(handle, RESULT_STORE_HANDLE, &store_handle, &size);
    if (status != 0) return status;
    outcome_node = make_node(outcome, store_handle);
    mediator_node = make_node(mediator, store_handle);
    status = handle->methods->set_input_item(handle, INPUT_OUTCOME_NODE, &outcome_node, sizeof outcome_node);
    if (status != 0) return status;
    status = handle->methods->set_input_item(handle, INPUT_MEDIATOR_NODE, &mediator_node, sizeof mediator_node);
    if (status != 0) return status;

    std::vector<double> row(static_cast<size_t>(layout.values_per_row));
    double total = 0.0;
    for (size_t i = 0; i < data.rows(); ++i) {
        row[kY] = data.y[i];
        row[kM] = data.m[i];
        // Empty frequency, weight and exclusion vectors load as 1, 1 and 0 for every row.
        row[kF] = data.f.empty() ? 1.0 : data.f[i];
        row[kW] = data.w.empty() ? 1.0 : data.w[i];
        row[kExclusion] = data.exclusion.empty() ? 0.0 : data.exclusion[i];
        row[kFirstDesign] = data.intercept;
        for (int32_t j = 0; j < k; ++j) row[kFirstDesign + 1 + j] = data.covariates[j][i];
        row[kFirstDesign + 1 + k] = data.a[i];
        // m is stored twice: as the mediator response in column kM and as an outcome design
        // column.
        row[kFirstDesign + 2 + k] = data.m[i];
        if (data.with_interaction) row[kFirstDesign + 3 + k] = data.a[i] * data.m[i];
        if (status_column >= 0) row[status_column] = data.status[i];
        if (upper_column >= 0) row[upper_column] = data.upper[i];
        // The total frequency sums the frequency column only when frequencies are in use;
        // otherwise each row counts once, even though f is still written.
        total += data.with_frequency ? row[kF] : 1.0;
        status = handle->methods->add_row(handle, row.data());
        if (status != 0) return status;
    }
    DataSummary summary{};
    summary.rows = static_cast<int64_t>(data.rows());
    summary.total_frequency = total;
    status = handle->methods->set_input_item(handle, INPUT_DATA_SUMMARY, &summary, sizeof summary);
    if (status != 0) return status;
    return handle->methods->end_data(handle);
}

// Sends the number of covariates k and the number of settings before allocating rows, then selects
// each row with INPUT_CURRENT_ROW before writing its values; the loop stops at the first failing
// call and returns its status. The handle is not checked for null here.
int32_t RunHarness::set_evaluations(const std::vector<std::vector<double>>& rows, int32_t k) {
    HostClaim claim(services);
    const int32_t count = static_cast<int32_t>(rows.size());
    int32_t status = handle->methods->set_input_item(handle, INPUT_EVALUATION_COVARIATES, &k, sizeof k);
    if (status == 0) status = handle->methods->set_input_item(handle, INPUT_EVALUATION_COUNT, &count, sizeof count);
    if (status == 0) status = handle->methods->set_input_item(handle, INPUT_ALLOCATE_ROWS, nullptr, 0);
    for (int32_t i = 0; status == 0 && i < count; ++i) {
        status = handle->methods->set_input_item(handle, INPUT_CURRENT_ROW, &i, sizeof i);
        if (status == 0)
            status = handle->methods->set_input_item(handle, INPUT_EVALUATION_ROW, rows[i].data(),
                                                     static_cast<int64_t>(rows[i].size() * sizeof(double)));
    }
    return status;
}

int32_t RunHarness::run() {
    HostClaim claim(services);
    return handle->methods->run(handle);
}

int32_t RunHarness::set_bootstrap(const BootstrapOptions& options) {
    HostClaim claim(services);
    return handle->methods->set_input_item(handle, INPUT_BOOTSTRAP_OPTIONS, &options, sizeof options);
}

// Two calls: the first asks only for the size in bytes, the second fills a vector of size / 8
// doubles. An item that fails or has no bytes reads as an empty vector.
std::vector<double> RunHarness::doubles(int32_t item) {
    HostClaim claim(services);
    int64_t size = 0;
    if (handle->methods->get_result_item(handle, item, nullptr, &size) != 0 || size <= 0) return {};
    std::vector<double> out(static_cast<size_t>(size) / sizeof(double));
    if (handle->methods->get_result_item(handle, item, out.data(), &size) != 0) return {};
    return out;
}

// Returns -1 when the item fails or its size is not 1 to 8 bytes.
int64_t RunHarness::int_item(int32_t item) {
    HostClaim claim(services);
    int64_t size = 0;
    if (handle->methods->get_result_item(handle, item, nullptr, &size) != 0 || size <= 0 || size > 8) return -1;
    int64_t value = 0;
    if (handle->methods->get_result_item(handle, item, &value, &size) != 0) return -1;
    return value;
}

// Collects the text of each entry that the predicate accepts, and as its line the first print
// entry after the latest accepted one; a further accepted entry before that print does not add a
// second line, so lines can be fewer than entries.
RunJournalSaid run_journal_said(const Instance* instance, bool (*is)(const QxJournalEntry&)) {
    RunJournalSaid said;
    bool after = false;
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal)) {
        if (is(e)) {
            said.entries.push_back(e.text);
            after = true;
        } else if (after && e.kind == QxJournalEntryKind::print) {
            said.lines.push_back(e.text);
            after = false;
        }
    }
    return said;
}

// Counts the status reports recorded since the run calls were last cleared.
int run_status_reports() {
    int n = 0;
    for (const QxRunCall& c : qxhost_run_calls()) n += c.kind == QxRunCallKind::status ? 1 : 0;
    return n;
}

// Each case begins with the word "case", then name, outcome family and link, mediator family and
// link, a weighted flag and a row count n, then n rows of y, m, f, w, two covariates and a, then
// the outcome and mediator reference models. Reading stops at end of input or at the first word
// that is not "case"; a missing file gives no cases.
std::vector<RunReferenceCase> run_reference_cases(const char* fixture) {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/" + fixture);
    std::vector<RunReferenceCase> cases;
    std::string word;
    while (in >> word) {
        if (word != "case") break;
        RunReferenceCase c;
        int weighted = 0;
        size_t n = 0;
        in >> c.name >> c.outcome.family >> c.outcome.link >> c.mediator.family >> c.mediator.link >> weighted >> n;
        RunData& d = c.data;
        d.with_weight = weighted != 0;
        d.covariates.assign(2, {});
        for (size_t i = 0; i < n; ++i) {
            double y, m, f, w, c1, c2, a;
            in >> y >> m >> f >> w >> c1 >> c2 >> a;
            run_data_add_row(d, y, m, f, w, c1, c2, a);
        }
        read_reference_model(in, &c.outcome_fit);
        read_reference_model(in, &c.mediator_fit);
        cases.push_back(std::move(c));
    }
    return cases;
}

// Rows are ordered by time from longest to shortest; stable_sort keeps tied times in their given
// order so that their order is reproducible. Frequencies and weights are turned off.
RunData run_survival_rows(std::vector<RunSurvivalRow> rows, bool with_interaction) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RunSurvivalRow& x, const RunSurvivalRow& y) { return x.t > y.t; });
    RunData d;
    d.with_frequency = d.with_weight = false;
    d.with_interaction = with_interaction;
    d.covariates.assign(1, {});
    for (const RunSurvivalRow& r : rows) {
        d.y.push_back(r.t);
        d.status.push_back(r.status);
        d.covariates[0].push_back(r.c);
        d.a.push_back(r.a);
        d.m.push_back(r.m);
    }
    return d;
}

// Asks for all three interval kinds and lets each be computed from as few as 2 successful
// replicates.
BootstrapOptions run_bootstrap_options(int32_t replicates, int32_t seed) {
    BootstrapOptions o{};
    o.replicates = replicates;
    o.min_replicates = o.min_percentile_replicates = o.min_normal_replicates = 2;
    o.want_percentile = o.want_bias_corrected = o.want_normal = 1;
    o.seed = seed;
    return o;
}

// The same n and seed always give the same data. The mediator is linear in c1, c2 and a with unit
// normal noise, and y adds 0.6 m; frequencies are 1, 2 or 3 and weights lie in [0.5, 2).
RunData run_simulated_data(int32_t n, uint32_t seed) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform;
    RunData d;
    d.covariates.assign(2, {});
    for (int32_t i = 0; i < n; ++i) {
        const double c1 = uniform(gen), c2 = uniform(gen), a = uniform(gen) < 0.5 ? 1.0 : 0.0;
        const double m = 1.0 + 0.5 * c1 - 0.3 * c2 + 0.8 * a + normal(gen);
        d.covariates[0].push_back(c1);
        d.covariates[1].push_back(c2);
        d.a.push_back(a);
        d.m.push_back(m);
        d.y.push_back(1.0 + 0.5 * c1 - 0.3 * c2 + 0.8 * a + 0.6 * m + normal(gen));
        d.f.push_back(1.0 + std::floor(3.0 * uniform(gen)));
        d.w.push_back(0.5 + 1.5 * uniform(gen));
    }
    return d;
}

// Expects d.covariates to hold two vectors already, as the fixture readers set up.
void run_data_add_row(RunData& d, double y, double m, double f, double w, double c1, double c2, double a) {
    d.y.push_back(y);
    d.m.push_back(m);
    d.f.push_back(f);
    d.w.push_back(w);
    d.covariates[0].push_back(c1);
    d.covariates[1].push_back(c2);
    d.a.push_back(a);
}

// Reads a tag, the model's name, the parameter count p and the objective, then a tag and p
// estimates, a tag and p standard errors. An optional "cov" block holds p(p + 1) / 2 values, for p
// = 3 six values.
void read_reference_model(std::istream& in, RunReferenceModel* model) {
    std::string tag, which;
    int p = 0;
    in >> tag >> which >> p >> model->objective;
    model->estimates.resize(static_cast<size_t>(p));
    model->std_errors.resize(static_cast<size_t>(p));
    in >> tag;
    for (double& v : model->estimates) in >> v;
    in >> tag;
    for (double& v : model->std_errors) in >> v;
    const std::streampos before = in.tellg();
    if (in >> tag && tag == "cov") {
        model->covariance.resize(static_cast<size_t>(p) * static_cast<size_t>(p + 1) / 2);
        for (double& v : model->covariance) in >> v;
    } else {
        in.clear();
        in.seekg(before);
    }
}

// Reports are taken as the (a, b) pairs of the status calls. An objective stays NaN when its model
// is absent, and replicates is -1 when that item cannot be read.
RunResults run_results(RunHarness& h) {
    RunResults r;
    for (const QxRunCall& call : qxhost_run_calls())
        if (call.kind == QxRunCallKind::status) r.reports.emplace_back(call.a, call.b);
    r.outcome_estimates = h.doubles(RESULT_OUTCOME_ESTIMATES);
    r.mediator_estimates = h.doubles(RESULT_MEDIATOR_ESTIMATES);
    r.outcome_se = h.doubles(RESULT_OUTCOME_STD_ERRORS);
    r.mediator_se = h.doubles(RESULT_MEDIATOR_STD_ERRORS);
    r.effects = h.doubles(RESULT_EFFECTS);
    r.effects_se = h.doubles(RESULT_EFFECTS_SE);
    r.bootstrap_se = h.doubles(RESULT_BOOT_EFFECTS_STD_ERROR);
    r.replicates = h.int_item(RESULT_BOOT_SUCCEEDED);
    r.outcome_objective = r.mediator_objective = NAN;
    if (const ModelState* m = h.instance()->outcome_model) r.outcome_objective = m->objective;
    if (const ModelState* m = h.instance()->mediator_model) r.mediator_objective = m->objective;
    return r;
}

// Returns 2 to the mean binary exponent of the values, rounded down: {8, 0.5} has exponents 3 and
// -1, mean 1, unit 2; {0.25, 1} has -2 and 0, so k = -((2 + 1) / 2) = -1 and the unit is 0.5.
double run_own_unit(const std::vector<double>& values) {
    int64_t sum = 0;
    for (double x : values) sum += std::ilogb(x);
    const int64_t n = static_cast<int64_t>(values.size());
    // Integer division truncates toward zero, so negative sums are rounded down by hand.
    const int64_t k = sum >= 0 ? sum / n : -((-sum + n - 1) / n);
    return std::ldexp(1.0, static_cast<int>(k));
}

// The unit is a floor on the denominator: differences of values far below the unit are measured
// against the unit rather than themselves; a unit of 0 gives a plain relative difference.
double run_relative_difference(double value, double reference, double unit) {
    return std::fabs(value - reference) / std::fmax(std::fabs(reference), unit);
}

// Estimates are compared on the scale of the larger of themselves and their reference standard
// error, so an estimate near 0 is judged against its uncertainty; standard errors are plainly
// relative and the objective has a floor of 1. worst keeps the largest differences over every
// call, and a size mismatch ends this call alone.
void compare_fit(const char* which, const std::vector<double>& estimates, const std::vector<double>& std_errors,
                 double objective, const RunReferenceModel& reference, RunFitDifferences* worst) {
    SCOPED_TRACE(which);
    ASSERT_EQ(estimates.size(), reference.estimates.size());
    ASSERT_EQ(std_errors.size(), reference.std_errors.size());
    for (size_t i = 0; i < estimates.size(); ++i) {
        const double se = reference.std_errors[i];
        const double e = run_relative_difference(estimates[i], reference.estimates[i], se);
        const double s = run_relative_difference(std_errors[i], se, 0.0);
        EXPECT_LE(e, 1e-6) << "estimate " << i << ": " << estimates[i] << " vs " << reference.estimates[i];
        EXPECT_LE(s, 1e-6) << "std error " << i << ": " << std_errors[i] << " vs " << se;
        worst->estimate = std::fmax(worst->estimate, e);
        worst->std_error = std::fmax(worst->std_error, s);
    }
    const double o = run_relative_difference(objective, reference.objective, 1.0);
    EXPECT_LE(o, 1e-9) << objective << " vs " << reference.objective;
    worst->objective = std::fmax(worst->objective, o);
}

// Like run_reference_cases, but each row carries a status and an upper bound after y; the upper
// bound is read as a word so that "nan" becomes NaN. A mediator model follows only when the next
// two words are "model mediator"; the stream is put back either way, and on failure the error
// state is cleared first.
std::vector<RunSurvivalCase> run_survival_cases(const char* fixture) {
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/" + fixture);
    std::vector<RunSurvivalCase> cases;
    std::string word;
    while (in >> word && word == "case") {
        RunSurvivalCase c;
        int log_response = 0, weighted = 0;
        size_t n = 0;
        in >> c.name >> c.family >> log_response >> weighted >> n;
        c.log_response = static_cast<uint8_t>(log_response);
        RunData& d = c.data;
        d.with_weight = weighted != 0;
        d.covariates.assign(2, {});
        for (size_t i = 0; i < n; ++i) {
            double y, status, m, f, w, c1, c2, a;
            std::string upper;
            in >> y >> status >> upper >> m >> f >> w >> c1 >> c2 >> a;
            run_data_add_row(d, y, m, f, w, c1, c2, a);
            d.status.push_back(status);
            d.upper.push_back(upper == "nan" ? NAN : std::stod(upper));
        }
        read_reference_model(in, &c.fit);
        const std::streampos before = in.tellg();
        std::string tag, which;
        if (in >> tag >> which && tag == "model" && which == "mediator") {
            in.seekg(before);
            read_reference_model(in, &c.mediator_fit);
        } else {
            in.clear();
            in.seekg(before);
        }
        cases.push_back(std::move(c));
    }
    return cases;
}
