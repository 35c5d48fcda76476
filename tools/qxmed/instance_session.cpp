#include "tools/qxmed/instance_session.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include <fmt/core.h>

#include "host/optimizer.h"
#include "host/qxhost.h"
#include "host/thread_context.h"
#include "qxvela/codes.h"
#include "qxvela/exports.h"
#include "tools/qxmed/fp_trap_scope.h"
#include "tools/qxmed/library_text.h"
#include "tools/qxmed/memory_error.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/user_error.h"

namespace {

// Rows made from the columns before each hand-over.
constexpr size_t kRowBatch = 1024;

// The bootstrap's progress: replicates done of the total, the share, the time
// since the first report and an estimate of what is left, redrawn in place
// before every batch. Only on a terminal.
struct ProgressBar {
    int32_t total = 0;
    bool on_terminal = false;
    bool drawn = false;
    std::chrono::steady_clock::time_point start;
};
ProgressBar progress_bar;
void (*record_progress)(int32_t first, int32_t last) = nullptr;

// Whether the bar's line is open on the terminal, for a signal handler.
volatile sig_atomic_t progress_line_open = 0;

// Ctrl-C (or a terminal's hang-up, or a kill) during a drawn bar: the line is
// ended, so that the shell's prompt starts on a line of its own, and the
// signal then ends the process as it would have.
void end_progress_line(int signal_number) {
    if (progress_line_open) {
        const ssize_t written = write(STDERR_FILENO, "\n", 1);
        (void)written;
        progress_line_open = 0;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
}

constexpr int PROGRESS_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The handlers for the run's duration; the ones before come back after it.
class ProgressSignals {
public:
    ProgressSignals() {
        struct sigaction action {};
        action.sa_handler = end_progress_line;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(PROGRESS_SIGNALS); ++i) {
            sigaction(PROGRESS_SIGNALS[i], nullptr, &saved_[i]);
            // A signal the process was started to ignore stays ignored.
            if (saved_[i].sa_handler != SIG_IGN) sigaction(PROGRESS_SIGNALS[i], &action, nullptr);
        }
    }
    ~ProgressSignals() {
        for (size_t i = 0; i < std::size(PROGRESS_SIGNALS); ++i) sigaction(PROGRESS_SIGNALS[i], &saved_[i], nullptr);
    }
    ProgressSignals(const ProgressSignals&) = delete;
    ProgressSignals& operator=(const ProgressSignals&) = delete;

private:
    struct sigaction saved_[std::size(PROGRESS_SIGNALS)] {};
};

std::string clock_text(double seconds) {
    const long s = std::lround(seconds);
    return s >= 3600 ? fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                     : fmt::format("{:02}:{:02}", s / 60, s % 60);
}

void show_progress(int32_t done) {
    ProgressBar& bar = progress_bar;
    if (!bar.on_terminal || bar.total <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!bar.drawn) bar.start = now;
    bar.drawn = true;
    const double elapsed = std::chrono::duration<double>(now - bar.start).count();
    const double share = static_cast<double>(done) / bar.total;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(share * kWidth);
    const std::string left = done > 0 ? clock_text(elapsed / done * (bar.total - done)) : "--:--";
    std::fprintf(stderr, "\rbootstrap [%s%s] %d/%d %3d%%  %s elapsed, %s left ", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), done, bar.total, static_cast<int>(share * 100.0),
                 clock_text(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
    progress_line_open = 1;
}

// Called by the library on its run thread, in its trapping mode: the bar is
// drawn in the tool's quiet mode.
void draw_progress(int32_t first, int32_t last) {
    if (record_progress) record_progress(first, last);
    const uint32_t mode = qx_mxcsr_read();
    qx_mxcsr_write(QX_MXCSR_QUIET);
    show_progress(first - 1);
    qx_mxcsr_write(mode & ~QX_MXCSR_FLAGS);
}

void finish_progress(int32_t done) {
    if (!progress_bar.drawn) return;
    show_progress(done);
    std::fputc('\n', stderr);
    progress_line_open = 0;
    progress_bar.drawn = false;
}

std::string trimmed_text(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
}

// Notes, warnings and errors of the instance journal. The library writes one
// by its catalogue code (the session asks for codes, so that the report can
// say each in its own words), or as a line of its own, and may follow either
// with plain lines that say what is wrong; those lines belong to it.
std::vector<JournalMessage> journal_messages(const QxJournal* journal) {
    std::vector<JournalMessage> messages;
    bool after_message = false;
    for (const QxJournalEntry& e : qxhost_journal_entries(journal)) {
        const std::string text = trimmed_text(e.text);
        if (e.severity >= QX_SEV_NOTE) {
            JournalMessage m;
            m.severity = e.severity;
            if (e.kind == QxJournalEntryKind::code) {
                m.code = e.code;
                m.code_text = text;
            } else {
                m.lines = text;
            }
            messages.push_back(std::move(m));
            after_message = true;
        } else if (after_message && e.kind == QxJournalEntryKind::print && e.level == QX_SEV_PLAIN) {
            if (text.empty()) continue;
            std::string& lines = messages.back().lines;
            if (!lines.empty()) lines += lines.back() == '.' ? " " : ": ";
            lines += text;
        } else {
            after_message = false;
        }
    }
    std::vector<JournalMessage> kept;
    for (JournalMessage& m : messages)
        if (!m.lines.empty() || !m.code_text.empty() || m.code != 0) kept.push_back(std::move(m));
    return kept;
}

// The lines the library printed after its errors, one line (empty when it
// printed none): what could not be had, when memory ran out.
std::string error_lines(const QxJournal* journal) {
    std::string why;
    for (const JournalMessage& m : journal_messages(journal))
        if (m.severity >= QX_SEV_ERROR && !m.lines.empty()) why += (why.empty() ? "" : "; ") + m.lines;
    return why;
}

// The stack a thread our host creates asks for: the threads' default.
uint64_t thread_stack_bytes() {
    pthread_attr_t attr;
    size_t bytes = 0;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &bytes);
    pthread_attr_destroy(&attr);
    return bytes;
}

// Our host, the factory object and one instance, released in reverse order
// whatever way the analysis leaves.
class Session {
public:
    explicit Session(int32_t threads) {
        QxHostConfig config;
        // Messages by catalogue code, which the report says in its own words.
        config.mode = 1;
        // A trap that no handler takes must not end the process: the
        // instruction's quiet result goes on and the run reports what it can.
        config.trap_policy = QxTrapPolicy::mask_and_continue;
        services_ = qxhost_create(&config);
        // The thread joins the host to get a task for the library's trap
        // handlers; entering also switches it to the trapping mode, which the
        // tool's own code does not want outside the library calls.
        const uint32_t mode = qx_mxcsr_read();
        qxhost_thread_enter("qxmed");
        qx_mxcsr_write(mode);
        FpTrapScope fp;
        int64_t major = 0, minor = 0;
        qxextver(services_, &major, &minor);
        // The factory and the instance say why they could not be made into
        // this journal: with our host that is a shortage of memory.
        QxJournalAttrs attrs{};
        sink_ = services_->qxJournalCreate(services_, &attrs, nullptr, "qxmed");
        if (!sink_) throw UserError("memory ran out: the host could not make a journal");
        extension_ = qxvela(services_, sink_);
        if (!extension_) throw UserError(with_reason("memory ran out: the library could not be started"));
        InstanceParams params{};
        params.worker_threads = threads;
        handle_ = extension_->create_instance(extension_, &params, sink_);
        if (!handle_)
            throw UserError(with_reason(fmt::format("memory ran out: the library could not create an analysis "
                                                    "instance with {} worker threads of {} of stack each",
                                                    threads, byte_text(thread_stack_bytes()))));
        *handle_->callbacks = qxhost_run_callbacks();
        // The recorder keeps every report; the progress bar is drawn behind it.
        record_progress = handle_->callbacks->qxRunReportProgress;
        handle_->callbacks->qxRunReportProgress = draw_progress;
        qxhost_run_calls_clear();
    }
    ~Session() {
        {
            FpTrapScope fp;
            if (handle_) handle_->methods->destroy(&handle_);
            if (extension_) extension_->destroy(extension_);
        }
        if (sink_) sink_->qxJournalDestroy(sink_);
        qxhost_thread_leave();
        qxhost_destroy(services_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    InstanceHandle* handle() const { return handle_; }
    const InstanceMethods& methods() const { return *handle_->methods; }

private:
    // The message and what the library wrote of it into the sink.
    std::string with_reason(const std::string& message) const {
        const std::string why = error_lines(sink_);
        return why.empty() ? message : message + ": " + why;
    }

    QxServices* services_ = nullptr;
    QxJournal* sink_ = nullptr;
    ExtensionObject* extension_ = nullptr;
    InstanceHandle* handle_ = nullptr;
};

void set_item(const Session& s, int32_t item, const void* data, int64_t size, const char* what) {
    FpTrapScope fp;
    const int32_t status = s.methods().set_input_item(s.handle(), item, data, size);
    if (status != 0) throw UserError(fmt::format("the library refused the {} (status {})", what, status));
}

// The two-call protocol: the size first, then the bytes. An item without data
// comes back empty.
std::vector<unsigned char> read_item(const Session& s, int32_t item) {
    FpTrapScope fp;
    int64_t size = 0;
    if (s.methods().get_result_item(s.handle(), item, nullptr, &size) != 0 || size <= 0) return {};
    std::vector<unsigned char> bytes;
    grow_buffer(bytes, static_cast<size_t>(size), "a result of the library");
    if (s.methods().get_result_item(s.handle(), item, bytes.data(), &size) != 0) return {};
    return bytes;
}

std::vector<double> read_doubles(const Session& s, int32_t item) {
    const std::vector<unsigned char> bytes = read_item(s, item);
    std::vector<double> values(bytes.size() / sizeof(double));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

std::vector<int32_t> read_ints(const Session& s, int32_t item) {
    const std::vector<unsigned char> bytes = read_item(s, item);
    std::vector<int32_t> values(bytes.size() / sizeof(int32_t));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(int32_t));
    return values;
}

int32_t read_int(const Session& s, int32_t item) {
    const std::vector<unsigned char> bytes = read_item(s, item);
    int32_t value = 0;
    if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

BootstrapRun read_bootstrap(const Session& s, int32_t requested) {
    BootstrapRun b;
    b.requested = requested;
    const std::vector<unsigned char> seed = read_item(s, RESULT_BOOT_SEED);
    if (seed.size() == sizeof b.seed) std::memcpy(&b.seed, seed.data(), sizeof b.seed);
    const std::pair<int32_t BootstrapRun::*, int32_t> counters[] = {
        {&BootstrapRun::drawn, RESULT_BOOT_DRAWN},
        {&BootstrapRun::succeeded, RESULT_BOOT_SUCCEEDED},
        {&BootstrapRun::fit_failures, RESULT_BOOT_FIT_FAILURES},
        {&BootstrapRun::other_failures, RESULT_BOOT_OTHER_FAILURES},
        {&BootstrapRun::aliasing_failures, RESULT_BOOT_ALIASING_FAILURES},
        {&BootstrapRun::covariates_only, RESULT_BOOT_COVARIATES_ONLY},
        {&BootstrapRun::workers, RESULT_BOOT_WORKERS}};
    for (const auto& [field, item] : counters) b.*field = read_int(s, item);
    for (const QxRunCall& call : qxhost_run_calls())
        if (call.kind == QxRunCallKind::message) b.messages.push_back({call.a, call.b, call.c});
    return b;
}

bool read_flag(const Session& s, int32_t item) {
    const std::vector<unsigned char> bytes = read_item(s, item);
    return !bytes.empty() && bytes[0] != 0;
}

void hand_over_settings(const Session& s, const AnalysisInput& in) {
    const int32_t k = static_cast<int32_t>(in.covariates.size());
    const int32_t count = static_cast<int32_t>(in.settings.size());
    set_item(s, INPUT_EVALUATION_COVARIATES, &k, sizeof k, "covariate count");
    set_item(s, INPUT_EVALUATION_COUNT, &count, sizeof count, "setting count");
    set_item(s, INPUT_ALLOCATE_ROWS, nullptr, 0, "settings");
    for (int32_t i = 0; i < count; ++i) {
        const Setting& setting = in.settings[i];
        std::vector<double> row{setting.a0, setting.a1, setting.m};
        row.insert(row.end(), setting.covariates.begin(), setting.covariates.end());
        set_item(s, INPUT_CURRENT_ROW, &i, sizeof i, "setting index");
        set_item(s, INPUT_EVALUATION_ROW, row.data(), static_cast<int64_t>(row.size() * sizeof(double)), "setting");
    }
}

ModelFit read_model(const Session& s, int32_t aliasing, int32_t estimates, int32_t std_errors, int32_t has_scale,
                    int32_t fitted) {
    ModelFit fit;
    const std::vector<unsigned char> chars = read_item(s, aliasing);
    fit.present = !chars.empty();
    fit.aliasing.assign(chars.begin(), chars.end());
    fit.estimates = read_doubles(s, estimates);
    fit.std_errors = read_doubles(s, std_errors);
    fit.has_scale = read_flag(s, has_scale);
    fit.fitted = read_flag(s, fitted);
    return fit;
}

SettingResult read_setting(const Session& s, int32_t index) {
    set_item(s, INPUT_CURRENT_ROW, &index, sizeof index, "setting index");
    SettingResult r;
    const std::vector<unsigned char> status = read_item(s, RESULT_ROW_STATUS);
    r.trapped = status.size() >= 4 && (status[0] | status[1] | status[2] | status[3]) != 0;
    r.effects = read_doubles(s, RESULT_EFFECTS);
    r.effects_se = read_doubles(s, RESULT_EFFECTS_SE);
    r.proportions = read_doubles(s, RESULT_PROPORTIONS);
    r.proportions_se = read_doubles(s, RESULT_PROPORTIONS_SE);
    r.excess = read_doubles(s, RESULT_EXCESS);
    r.excess_se = read_doubles(s, RESULT_EXCESS_SE);
    r.ratios = read_doubles(s, RESULT_RATIOS);
    r.ratios_se = read_doubles(s, RESULT_RATIOS_SE);
    r.replicates_used = read_int(s, RESULT_REPLICATES_USED);
    const struct {
        BootSet* set;
        int32_t std_error, limits, extremes;
    } sets[] = {
        {&r.boot_effects, RESULT_BOOT_EFFECTS_STD_ERROR, RESULT_BOOT_EFFECTS_LIMITS, RESULT_BOOT_EFFECTS_EXTREMES},
        {&r.boot_proportions, RESULT_BOOT_PROPORTIONS_STD_ERROR, RESULT_BOOT_PROPORTIONS_LIMITS,
         RESULT_BOOT_PROPORTIONS_EXTREMES},
        {&r.boot_excess, RESULT_BOOT_EXCESS_STD_ERROR, RESULT_BOOT_EXCESS_LIMITS, RESULT_BOOT_EXCESS_EXTREMES},
        {&r.boot_ratios, RESULT_BOOT_RATIOS_STD_ERROR, RESULT_BOOT_RATIOS_LIMITS, RESULT_BOOT_RATIOS_EXTREMES}};
    for (const auto& items : sets) {
        items.set->std_error = read_doubles(s, items.std_error);
        for (int32_t k = 0; k < 6; ++k) items.set->limits[k] = read_doubles(s, items.limits + k);
        items.set->extremes = read_ints(s, items.extremes);
    }
    return r;
}

}  // namespace

struct AnalysisSession::Library {
    explicit Library(int32_t threads) : session(threads) {}
    Session session;
    // Rows made in the tool's mode, handed over a batch at a time in the
    // trapping mode.
    std::vector<double> batch;
    std::vector<int64_t> batch_rows;
    size_t batched = 0;
};

AnalysisSession::AnalysisSession(const AnalysisInput& input, int32_t threads, const BootstrapOptions& boot)
    : library_(std::make_unique<Library>(threads)), input_(input), boot_(boot) {
    const Session& s = library_->session;
    set_item(s, INPUT_DATA_DESCRIPTOR, &input.descriptor, sizeof input.descriptor, "row layout");
    if (boot.replicates > 0) set_item(s, INPUT_BOOTSTRAP_OPTIONS, &boot, sizeof boot, "bootstrap options");
}

AnalysisSession::~AnalysisSession() = default;

void AnalysisSession::open(int64_t capacity) {
    const Session& s = library_->session;
    const AnalysisInput& in = input_;
    DataDescriptor layout = in.descriptor;
    // The store holds at most as many rows as the file may: what it asks of
    // memory when it opens.
    capacity_ = std::min<int64_t>(capacity, INT32_MAX);
    layout.rows = static_cast<int32_t>(capacity_);
    const uint64_t row_bytes = static_cast<uint64_t>(layout.values_per_row) * sizeof(double);
    {
        FpTrapScope fp;
        // With our host and a layout the tool made, only memory can fail it.
        if (s.methods().begin_data(s.handle(), &layout) != 0)
            throw UserError(fmt::format("memory ran out: the library could not open its record store for {} rows of "
                                        "{} values, which asked for {}",
                                        capacity_, layout.values_per_row, byte_text(capacity_ * row_bytes)));
    }
    const std::vector<unsigned char> store = read_item(s, RESULT_STORE_HANDLE);
    if (store.size() != sizeof(void*)) throw UserError("the library gave no record store");
    ModelNode outcome = in.outcome, mediator = in.mediator;
    std::memcpy(&outcome.store_handle, store.data(), sizeof(void*));
    std::memcpy(&mediator.store_handle, store.data(), sizeof(void*));
    set_item(s, INPUT_OUTCOME_NODE, &outcome, sizeof outcome, "outcome model");
    set_item(s, INPUT_MEDIATOR_NODE, &mediator, sizeof mediator, "mediator model");
    const size_t width = static_cast<size_t>(layout.values_per_row);
    grow_buffer(library_->batch, kRowBatch * width, "a batch of rows");
    library_->batch_rows.assign(kRowBatch, 0);
    library_->batched = 0;
}

void AnalysisSession::add(const double* row, int64_t file_row) {
    Library& l = *library_;
    const size_t width = static_cast<size_t>(input_.descriptor.values_per_row);
    std::memcpy(l.batch.data() + l.batched * width, row, width * sizeof(double));
    l.batch_rows[l.batched] = file_row;
    if (++l.batched == kRowBatch) flush();
}

void AnalysisSession::flush() {
    Library& l = *library_;
    const Session& s = l.session;
    const size_t width = static_cast<size_t>(input_.descriptor.values_per_row);
    const size_t count = l.batched;
    l.batched = 0;
    int32_t status = 0;
    size_t i = 0;
    {
        FpTrapScope fp;
        for (; i < count; ++i) {
            status = s.methods().add_row(s.handle(), l.batch.data() + i * width);
            if (status != 0) break;
        }
    }
    handed_ += static_cast<int64_t>(i);
    if (status == 0) return;
    const int64_t file_row = l.batch_rows[i] + 1;
    if (static_cast<uint32_t>(status) == QX_OUT_OF_MEMORY)
        throw UserError(store_shortage_text(file_row, escape_text(input_.path), handed_, capacity_,
                                            static_cast<int64_t>(width)));
    throw UserError(fmt::format("the library refused row {} of {} (status 0x{:08X})", file_row,
                                escape_text(input_.path), static_cast<uint32_t>(status)));
}

AnalysisResult AnalysisSession::run() {
    flush();
    const Session& s = library_->session;
    const AnalysisInput& in = input_;
    hand_over_settings(s, in);
    DataSummary summary{};
    summary.row_counter = in.row_count;
    summary.rows = in.row_count;
    summary.total_frequency = in.total_frequency;
    set_item(s, INPUT_DATA_SUMMARY, &summary, sizeof summary, "data summary");
    {
        FpTrapScope fp;
        s.methods().end_data(s.handle());
    }
    std::vector<double>().swap(library_->batch);

    progress_bar = ProgressBar{};
    progress_bar.total = boot_.replicates;
    progress_bar.on_terminal = isatty(fileno(stderr)) != 0;
    AnalysisResult result;
    {
        const ProgressSignals signals;
        FpTrapScope fp;
        result.run_status = s.methods().run(s.handle());
    }
    result.last_fit_known = qxhost_last_optimizer_run(&result.last_fit_status);
    if (boot_.replicates > 0) result.bootstrap = read_bootstrap(s, boot_.replicates);
    finish_progress(result.bootstrap.drawn);
    for (const QxRunCall& call : qxhost_run_calls()) {
        if (call.kind == QxRunCallKind::status) result.reports.push_back({call.a, call.b, call.value1, call.value2});
        if (call.kind == QxRunCallKind::failed_rows) result.failed_settings += call.a;
    }
    const std::vector<unsigned char> journal = read_item(s, RESULT_JOURNAL);
    if (journal.size() == sizeof(void*)) {
        QxJournal* instance_journal = nullptr;
        std::memcpy(&instance_journal, journal.data(), sizeof instance_journal);
        result.messages = journal_messages(instance_journal);
    }
    result.outcome = read_model(s, RESULT_OUTCOME_ALIASING, RESULT_OUTCOME_ESTIMATES, RESULT_OUTCOME_STD_ERRORS,
                                RESULT_OUTCOME_HAS_SCALE, RESULT_OUTCOME_FITTED);
    result.mediator = read_model(s, RESULT_MEDIATOR_ALIASING, RESULT_MEDIATOR_ESTIMATES, RESULT_MEDIATOR_STD_ERRORS,
                                 RESULT_MEDIATOR_HAS_SCALE, RESULT_MEDIATOR_FITTED);
    for (int32_t i = 0; i < static_cast<int32_t>(in.settings.size()); ++i) result.settings.push_back(read_setting(s, i));
    for (const RunReport& r : result.reports)
        if (r.code == RUN_STANDARD_ERRORS_BEYOND_DOUBLES && r.value >= 0.0 &&
            r.value < static_cast<double>(result.settings.size()))
            result.settings[static_cast<size_t>(r.value)].se_beyond_doubles = static_cast<uint64_t>(r.value2);
    return result;
}
