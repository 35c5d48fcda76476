// A shortage of memory inside a fit or the bootstrap ends the run with the
// out-of-memory status and a journal line naming what could not be had and
// its size: where the fit's evaluations could not be had, the optimiser
// gave up and the run said that the model could not be fitted; where the
// bootstrap could not be prepared or given its buffers, the run ended with 1
// and no word. The host refuses what each case names at the moment that
// case names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/models/kernel_accumulate.h"
#include "engine/models/kernel_rows.h"
#include "engine/models/kernel_table.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/records/worker_slot.h"
#include "run_harness.h"

namespace {

const RunModelSpec kNormal{FAMILY_NORMAL, LINK_IDENTITY};
const RunModelSpec kCox{FAMILY_PROPORTIONAL_HAZARDS, LINK_DEFAULT, 1};

// What the host refuses, and when.
enum class Refusal {
    kNothing,
    kWorkPoolFromOutcomeFit,    // every WORKPOOL block from the outcome's first optimiser on
    kWorkPoolFromMediatorFit,   // every WORKPOOL block from the mediator's first optimiser on
    kWorkerSpace,               // the second worker's likelihood pass finds no room for its work space
    kPostsFromOutcomeFit,       // every event post from the outcome's first optimiser on
    kBootstrapOpening,          // the opening of the first worker's store for the bootstrap
    kWorkPoolAfterFirstReload,  // every WORKPOOL block once the first worker holds every row again
    kNextBlockAfterSecondReload,  // the next block once the second worker holds every row
    kWorkPoolAtFirstBatch,      // every WORKPOOL block from the first batch's progress report on
    kNextBlockInOutcomeFit,     // the next block once the outcome's fit has its optimiser
    kPostsAfterDistribution,    // every event post once every row is in a worker's store
    kNextBlockAtSummary,        // the next block once the bootstrap says how many replicates it has
    kSecondBootstrapOpening,    // the opening of the second worker's store for the bootstrap
    kSecondBootstrapRowRoom,    // room for the second worker's tenth row of the bootstrap's copy
    kWorkPoolFromLastReloadUntilAStoreGoes,  // every WORKPOOL block once the last worker holds every row,
                                             // until a store gives its memory back
};

// The hooks into the host's components and callbacks, reaching the case's
// run through these statics; one run at a time.
struct Hooks {
    static inline Instance* instance = nullptr;
    static inline QxServices* services = nullptr;
    static inline Refusal refusal{};
    static inline int64_t openings = 0;  // openings of the stores made since the hooks went in
    static inline int64_t outcome_optimizers = 0;  // made for the outcome since the hooks went in
    static inline int64_t appends = 0;  // rows appended to them
    static inline int64_t rows = 0;     // rows of the data
    static inline QxOptimizer* (*create_optimizer)(QxComponent*, uint64_t) = nullptr;
    static inline QxStore* (*create_store)(QxComponent*, uint64_t) = nullptr;
    static inline int32_t (*append)(QxStore*, QxStoreHandle, const double*) = nullptr;
    static inline QxStoreHandle (*open)(QxStore*, QxStoreSpec*) = nullptr;
    static inline int32_t (*destroy)(QxStore**) = nullptr;
    static inline void (*progress)(int32_t, int32_t) = nullptr;
    static inline void (*message)(int32_t, int32_t, int32_t) = nullptr;

    static void refuse_blocks() { qxhost_fail_pool(services, "WORKPOOL"); }

    static QxOptimizer* optimizer(QxComponent* c, uint64_t flags) {
        const ModelState* current = instance->current_model;
        if (refusal == Refusal::kWorkPoolFromOutcomeFit && current == instance->outcome_model) refuse_blocks();
        if (refusal == Refusal::kWorkPoolFromMediatorFit && current == instance->mediator_model) refuse_blocks();
        if (refusal == Refusal::kPostsFromOutcomeFit && current == instance->outcome_model)
            qxhost_refuse_event_posts(services, true);
        // The first is the start's evaluation, the second the fit's.
        if (current == instance->outcome_model && ++outcome_optimizers == 2 &&
            refusal == Refusal::kNextBlockInOutcomeFit)
            qxhost_fail_allocation(services, 1);
        return create_optimizer(c, flags);
    }
    // The run's distribution fills one store per worker with its share; the
    // bootstrap then fills one per worker with every row, in slot order.
    static int32_t counted_append(QxStore* s, QxStoreHandle h, const double* row) {
        // The run's distribution appends every row once, the bootstrap every
        // row again for each worker.
        if (refusal == Refusal::kSecondBootstrapRowRoom && appends + 1 == 2 * rows + 10) {
            ++appends;
            return static_cast<int32_t>(QX_OUT_OF_MEMORY);
        }
        const int32_t status = append(s, h, row);
        ++appends;
        if (refusal == Refusal::kWorkPoolFromLastReloadUntilAStoreGoes &&
            appends == rows * (1 + instance->worker_count))
            refuse_blocks();
        if (refusal == Refusal::kWorkPoolAfterFirstReload && appends == 2 * rows) refuse_blocks();
        if (refusal == Refusal::kNextBlockAfterSecondReload && appends == 3 * rows)
            qxhost_fail_allocation(services, 1);
        if (refusal == Refusal::kPostsAfterDistribution && appends == rows) qxhost_refuse_event_posts(services, true);
        return status;
    }
    // The run opens every worker's store for its share, the bootstrap each
    // one again for every row.
    static QxStoreHandle counted_open(QxStore* s, QxStoreSpec* spec) {
        ++openings;
        if (refusal == Refusal::kBootstrapOpening && openings == instance->worker_count + 1) return nullptr;
        if (refusal == Refusal::kSecondBootstrapOpening && openings == instance->worker_count + 2) return nullptr;
        return open(s, spec);
    }
    // A store destroyed gives its rows' memory back.
    static int32_t counted_destroy(QxStore** s) {
        if (refusal == Refusal::kWorkPoolFromLastReloadUntilAStoreGoes) qxhost_fail_pool(services, nullptr);
        return destroy(s);
    }
    static QxStore* store(QxComponent* c, uint64_t flags) {
        QxStore* s = create_store(c, flags);
        if (s) {
            append = s->methods->qxStoreAppend;
            open = s->methods->qxStoreOpen;
            destroy = s->methods->qxStoreDestroy;
            s->methods->qxStoreAppend = counted_append;
            s->methods->qxStoreOpen = counted_open;
            s->methods->qxStoreDestroy = counted_destroy;
        }
        return s;
    }
    static void reported_progress(int32_t first, int32_t last) {
        if (refusal == Refusal::kWorkPoolAtFirstBatch) refuse_blocks();
        progress(first, last);
    }
    // The bootstrap says how many replicates succeeded before it summarises
    // the settings over them.
    static void reported_message(int32_t code, int32_t a, int32_t b) {
        if (refusal == Refusal::kNextBlockAtSummary && code == BOOT_MSG_COMPLETE) qxhost_fail_allocation(services, 1);
        message(code, a, b);
    }

    static void attach(RunHarness& h, Refusal r, int64_t data_rows) {
        instance = h.instance();
        services = h.services;
        refusal = r;
        openings = appends = outcome_optimizers = 0;
        rows = data_rows;
        create_optimizer = instance->optimizer_component->qxOptimizerCreate;
        instance->optimizer_component->qxOptimizerCreate = optimizer;
        create_store = instance->store_component->qxStoreCreate;
        instance->store_component->qxStoreCreate = store;
        progress = h.handle->callbacks->qxRunReportProgress;
        h.handle->callbacks->qxRunReportProgress = reported_progress;
        message = h.handle->callbacks->qxRunReportMessage;
        h.handle->callbacks->qxRunReportMessage = reported_message;
    }
    // Everything refused is given again, and the components are the host's
    // (the stores made meanwhile keep counting, to no effect).
    static void detach(RunHarness& h) {
        refusal = Refusal::kNothing;
        qxhost_fail_pool(services, nullptr);
        qxhost_fail_allocation(services, 0);
        qxhost_refuse_event_posts(services, false);
        instance->optimizer_component->qxOptimizerCreate = create_optimizer;
        instance->store_component->qxStoreCreate = create_store;
        h.handle->callbacks->qxRunReportProgress = progress;
        h.handle->callbacks->qxRunReportMessage = message;
    }
};

// The second worker's likelihood pass, as a kernel whose work space of a
// row wider than its stack area the pool refused.
int32_t pass_without_room(WorkerSlot* slot) {
    if (slot->index == 1) return eng_kernel_no_memory(slot, KERNEL_BLOCK_AREA + 1);
    return eng_accumulate_rows(slot);
}

std::vector<QxJournalEntry> journal(const Instance* instance) { return qxhost_journal_entries(instance->journal); }

bool fit_failed_reported() {
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::status && c.b == RUN_FIT_FAILED) return true;
    return false;
}

std::string bytes(size_t n) { return std::to_string(n) + " bytes"; }

struct Case {
    const char* name;
    Refusal refusal;
    RunModelSpec outcome;
    int32_t workers;
    int32_t replicates;
    int32_t status;        // the run's
    int32_t severity;      // of the message before the line
    std::string line;      // the journal's last line
    int32_t boot_workers;  // RESULT_BOOT_WORKERS after the run (-1: not asked)
};

std::vector<Case> cases() {
    const int32_t oom = qx_status(QX_OUT_OF_MEMORY);
    return {
        {"outcome fit: the job buffers", Refusal::kWorkPoolFromOutcomeFit, kNormal, 2, 0, oom, QX_SEV_ERROR,
         "Worker 1 of 2 could not have its buffers for the outcome model's objective (" + bytes(sizeof(JobResult)) +
             ").",
         -1},
        // The proportional-hazards outcome's Hessian is of order 4, the
        // mediator's of order 5: its buffer is made anew.
        {"mediator fit: the job buffers", Refusal::kWorkPoolFromMediatorFit, kCox, 1, 0, oom, QX_SEV_ERROR,
         "Worker 1 of 1 could not have its buffers for the mediator model's Hessian (" + bytes(15 * sizeof(double)) +
             ").",
         -1},
        {"outcome fit: a worker's work space", Refusal::kWorkerSpace, kNormal, 2, 0, oom, QX_SEV_ERROR,
         "Worker 2 of 2 could not have its work space for the outcome model's objective (" +
             bytes((KERNEL_BLOCK_AREA + 1) * sizeof(double)) + ").",
         -1},
        {"outcome fit: the posts", Refusal::kPostsFromOutcomeFit, kNormal, 2, 0, oom, QX_SEV_ERROR,
         "The host refused to post worker 1 of 2 its job for the outcome model's objective.", -1},
        {"estimability: the posts", Refusal::kPostsAfterDistribution, kNormal, 2, 0, oom, QX_SEV_ERROR,
         "The host refused to post worker 1 of 2 its job for the outcome model's cross-products.", -1},
        // Rows of 10 values: y, m, f, w, exclusion and the design 1, c1, c2, a, m.
        {"bootstrap: a worker's store", Refusal::kBootstrapOpening, kNormal, 2, 30, oom, QX_SEV_ERROR,
         "Worker 1 of 2 could not open its record store for 60 rows of 10 values (" + bytes(60 * 10 * sizeof(double)) +
             ").",
         -1},
        {"bootstrap: every worker's record", Refusal::kWorkPoolAfterFirstReload, kNormal, 2, 30, oom, QX_SEV_ERROR,
         "Worker 1 of 2 could not have its record for the bootstrap (" + bytes(sizeof(WorkerBootstrap)) + ").", -1},
        {"bootstrap: the second worker's record", Refusal::kNextBlockAfterSecondReload, kNormal, 2, 30, 0,
         QX_SEV_WARNING,
         "Worker 2 of 2 could not have its record for the bootstrap (" + bytes(sizeof(WorkerBootstrap)) +
             "); the replicates run on 1 of the 2 workers.",
         1},
        // A worker after the first that memory keeps from its rows is left
        // out as one kept from its record is.
        {"bootstrap: the second worker's store", Refusal::kSecondBootstrapOpening, kNormal, 2, 30, 0, QX_SEV_WARNING,
         "Worker 2 of 2 could not have its copy of the rows for the bootstrap (" + bytes(60 * 10 * sizeof(double)) +
             "); the replicates run on 1 of the 2 workers.",
         1},
        {"bootstrap: room for the second worker's rows", Refusal::kSecondBootstrapRowRoom, kNormal, 2, 30, 0,
         QX_SEV_WARNING,
         "Worker 2 of 2 could not have its copy of the rows for the bootstrap (" + bytes(60 * 10 * sizeof(double)) +
             "); the replicates run on 1 of the 2 workers.",
         1},
        // Memory that the last copy of the rows fills: that worker is left
        // out and gives its rows back, and the workers made ready before it
        // keep what they hold (with every worker's rows taken first, none
        // had room for its copies of the models, and the run ended).
        {"bootstrap: memory full after the last worker's rows", Refusal::kWorkPoolFromLastReloadUntilAStoreGoes,
         kNormal, 3, 30, 0, QX_SEV_WARNING,
         "Worker 3 of 3 could not have its record for the bootstrap (" + bytes(sizeof(WorkerBootstrap)) +
             "); the replicates run on 2 of the 3 workers.",
         2},
        // The first table of the setting holds a row of every set per
        // replicate.
        {"bootstrap: the summary", Refusal::kNextBlockAtSummary, kNormal, 2, 30, oom, QX_SEV_ERROR,
         "The bootstrap could not have the memory to summarise setting 1 over its 30 replicates (" +
             bytes(30 * 11 * sizeof(double)) + " for a table of its effects).",
         -1},
        // 30 replicates on 2 workers: 15 each in one batch.
        {"bootstrap: the replicate buffers", Refusal::kWorkPoolAtFirstBatch, kNormal, 2, 30, oom, QX_SEV_ERROR,
         "Worker 1 of 2 could not have its buffers for the bootstrap's replicates (" + bytes(15 * sizeof(double)) +
             ").",
         -1},
    };
}

RunData data_for(const RunModelSpec& outcome) {
    RunData data = run_simulated_data(60, 7);
    if (outcome.proportional_hazards) {
        for (double& y : data.y) y = std::exp(y / 4.0);
        std::sort(data.y.begin(), data.y.end(), std::greater<>());  // the partial likelihood's order
    }
    return data;
}

// What a run without the refusal leaves to be read: the outcome's
// estimates and the setting's effects.
struct FullData {
    std::vector<double> estimates, effects;
};

FullData read_full_data(RunHarness& h) {
    return {h.doubles(RESULT_OUTCOME_ESTIMATES), h.doubles(RESULT_EFFECTS)};
}

void load(RunHarness& h, const RunData& data, const Case& c) {
    ASSERT_EQ(h.load(data, c.outcome, kNormal), 0);
    ASSERT_EQ(h.set_evaluations({{0.0, 1.0, 1.0, 0.5, 0.5}}, 2), 0);
    if (c.replicates > 0) {
        ASSERT_EQ(h.set_bootstrap(run_bootstrap_options(c.replicates, 5)), 0);
    }
}

}  // namespace

// Each stage's shortage: the run's status, the message by code and the line
// after it; no fit reported as failed; the full-data results of a bootstrap
// that memory stopped as a run without one leaves them; and the next run,
// with nothing refused, goes through.
TEST(RunMemory, AShortageInAFitOrTheBootstrapIsNamed) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const RunData data = data_for(c.outcome);
        FullData expected;
        if (c.replicates > 0) {
            RunHarness plain(c.workers);
            Case without = c;
            without.replicates = 0;
            load(plain, data, without);
            ASSERT_EQ(plain.run(), 0);
            expected = read_full_data(plain);
        }
        RunHarness h(c.workers);
        load(h, data, c);
        static const WorkerKernels kShort = {pass_without_room, nullptr, nullptr};
        const WorkerKernels* engine = h.instance()->workers[0].kernels;
        if (c.refusal == Refusal::kWorkerSpace) eng_install_worker_kernels(h.instance(), &kShort);
        Hooks::attach(h, c.refusal, static_cast<int64_t>(data.rows()));
        qxhost_run_calls_clear();
        const size_t before = journal(h.instance()).size();
        EXPECT_EQ(h.run(), c.status);
        Hooks::detach(h);
        EXPECT_FALSE(fit_failed_reported());
        const std::vector<QxJournalEntry> entries = journal(h.instance());
        EXPECT_GE(entries.size(), before + 2);
        if (entries.size() < before + 2) continue;
        const QxJournalEntry& message = entries[entries.size() - 2];
        EXPECT_EQ(message.severity, c.severity);
        if (message.kind == QxJournalEntryKind::code) {
            EXPECT_EQ(message.code, QX_OUT_OF_MEMORY);
        } else {
            EXPECT_EQ(message.text, qxhost_utf8(qxhost_catalogue_text(QX_OUT_OF_MEMORY)));
        }
        EXPECT_EQ(entries.back().text, c.line);
        if (c.boot_workers >= 0) {
            EXPECT_EQ(h.int_item(RESULT_BOOT_WORKERS), c.boot_workers);
            EXPECT_EQ(h.int_item(RESULT_BOOT_DRAWN), c.replicates);
        }
        if (c.replicates > 0) {
            const FullData read = read_full_data(h);
            EXPECT_FALSE(read.estimates.empty());
            EXPECT_EQ(read.estimates, expected.estimates);
            EXPECT_EQ(read.effects, expected.effects);
        }
        eng_install_worker_kernels(h.instance(), engine);
        EXPECT_EQ(h.run(), 0);
    }
}

// A shortage that the optimiser got past leaves the fit as it ended: the
// outcome's first Hessian could not have its buffer, the optimiser went on
// to a solution, and a covariance that then failed on its own is reported as
// failed, not as a shortage.
TEST(RunMemory, AShortageTheFitGotPastLeavesItsOutcome) {
    const RunData data = run_simulated_data(60, 7);
    QxhostMockScript script;
    QxhostMockStep outcome, mediator;
    outcome.calls = {3, 3};
    outcome.covariance_status = 1;
    mediator.covariance = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    script.steps = {outcome, mediator};
    RunHarness h(2, 0, &script);
    ASSERT_EQ(h.load(data, kNormal, kNormal), 0);
    Hooks::attach(h, Refusal::kNextBlockInOutcomeFit, static_cast<int64_t>(data.rows()));
    qxhost_run_calls_clear();
    EXPECT_EQ(h.run(), 0);
    Hooks::detach(h);
    // Optimiser 0 evaluated the start, 1 fitted the outcome.
    std::vector<int32_t> answers;
    for (const QxhostMockCall& call : script.calls)
        if (call.optimizer == 1 && call.operation == "callback") answers.push_back(call.answer);
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 0}));
    std::vector<std::pair<int32_t, int32_t>> reports;
    for (const QxRunCall& c : qxhost_run_calls())
        if (c.kind == QxRunCallKind::status) reports.emplace_back(c.a, c.b);
    EXPECT_EQ(reports, (std::vector<std::pair<int32_t, int32_t>>{{1, RUN_COVARIANCE_FAILED},
                                                                  {0, RUN_EFFECTS_AFTER_PROBLEM}}));
    for (const QxJournalEntry& e : journal(h.instance())) EXPECT_NE(e.code, QX_OUT_OF_MEMORY) << e.text;
}
