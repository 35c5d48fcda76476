// The split of the rows over the workers, the workers' stores and windows,
// the all-rows refill and the role pointers.
#include "engine/records/row_pass.h"
#include "engine/records/row_store.h"
#include "engine/workers/row_distribution.h"
#include "worker_fixture.h"

#include <thread>

namespace {

using Rows = WorkerTest;

std::vector<std::vector<double>> numbered_rows(int32_t n, int32_t covariates = 1) {
    std::vector<std::vector<double>> rows;
    for (int32_t i = 0; i < n; ++i) {
        std::vector<double> row(static_cast<size_t>(kFirstX + covariates), 0.0);
        row[kY] = i;
        row[kM] = 100 + i;
        for (int32_t j = 0; j < covariates; ++j) row[kFirstX + j] = i * 10 + j;
        rows.push_back(row);
    }
    return rows;
}

std::vector<double> first_values(const std::vector<std::vector<double>>& rows) {
    std::vector<double> v;
    for (const auto& r : rows) v.push_back(r[kY]);
    return v;
}

// The appends to one store: the thread that made the last one, their count,
// and a refusal at a chosen append (1-based, 0: none).
struct AppendLog {
    QxStore* store = nullptr;
    std::thread::id thread;
    int64_t appends = 0;
    int64_t refuse_at = 0;
    int32_t refusal = static_cast<int32_t>(QX_FAILED);  // what the refused append answers
};

// A store whose methods are replaced for one test and given back after it.
// The replacements: the first row asked of every qxStoreNextBlock recorded,
// no window shown (the main store), null rows counted (the workers' stores).
struct StorePatch {
    QxStore* store = nullptr;
    QxStoreMethods* saved = nullptr;
    QxStoreMethods methods{};
    static inline std::vector<int64_t> firsts;
    static inline int64_t null_rows = 0;
    static inline int64_t (*next)(QxStore*, QxStoreHandle, int64_t) = nullptr;
    static inline int32_t (*query)(QxStore*, QxStoreHandle, int32_t, int64_t*, uint64_t) = nullptr;
    static inline int32_t (*append)(QxStore*, QxStoreHandle, const double*) = nullptr;
    static int64_t record_next(QxStore* s, QxStoreHandle h, int64_t first) {
        firsts.push_back(first);
        return next(s, h, first);
    }
    static int32_t no_window(QxStore* s, QxStoreHandle h, int32_t what, int64_t* value, uint64_t x) {
        const int32_t status = query(s, h, what, value, x);
        if (what == QX_STORE_WINDOW) *value = 0;
        return status;
    }
    static int32_t counting_append(QxStore* s, QxStoreHandle h, const double* row) {
        if (!row) ++null_rows;
        return append(s, h, row);
    }
    // The worker stores' appends logged.
    static inline AppendLog logs[8];
    static int32_t logged_append(QxStore* s, QxStoreHandle h, const double* row) {
        for (AppendLog& log : logs) {
            if (log.store != s) continue;
            log.thread = std::this_thread::get_id();
            if (++log.appends == log.refuse_at) return log.refusal;
            break;
        }
        return append(s, h, row);
    }
    void attach(QxStore* s) {
        store = s;
        saved = s->methods;
        methods = *saved;
        next = saved->qxStoreNextBlock;
        query = saved->qxStoreQuery;
        append = saved->qxStoreAppend;
        s->methods = &methods;
        firsts.clear();
    }
    static QxStoreHandle no_open(QxStore*, QxStoreSpec*) { return nullptr; }
    // Before the store goes.
    void detach() {
        if (store) store->methods = saved;
        store = nullptr;
    }
    ~StorePatch() { detach(); }
};

TEST_F(Rows, SharesFollowTheRowsTheMainStoreHolds) {
    struct Case {
        int32_t rows, workers;
        std::vector<int64_t> capacities, held;
    };
    const Case cases[] = {
        {10, 3, {4, 4, 2}, {4, 4, 2}},
        {10, 4, {3, 3, 3, 1}, {3, 3, 3, 1}},
        {5, 4, {2, 2, 2, 0}, {2, 2, 1, 0}},
        {0, 3, {0, 0, 0}, {0, 0, 0}},
        {7, 1, {7}, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows on " << c.workers << " workers");
        qxhost_set_int64(services, u"host.cpucount", c.workers);
        ASSERT_NE(create(c.workers), nullptr);
        fill(numbered_rows(c.rows), 1);
        // The host's summary may say otherwise; the rows held decide.
        instance->row_count = c.rows + 5;
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        int32_t next_row = 0;
        for (int32_t i = 0; i < c.workers; ++i) {
            const WorkerSlot& s = instance->workers[i];
            EXPECT_EQ(s.capacity, c.capacities[i]) << "worker " << i;
            EXPECT_EQ(s.share, c.held[i]) << "worker " << i;
            EXPECT_EQ(s.active, 1);
            EXPECT_EQ(s.split, 1);
            const std::vector<double> got = first_values(worker_rows(i));
            std::vector<double> expected;
            for (int64_t k = 0; k < c.held[i]; ++k) expected.push_back(next_row++);
            EXPECT_EQ(got, expected) << "worker " << i;
        }
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}

TEST_F(Rows, PagedMainStoreGivesTheSameWorkerRowsAsOneWindow) {
    std::vector<std::vector<std::vector<double>>> contents[2];
    for (int paged = 0; paged < 2; ++paged) {
        SCOPED_TRACE(paged ? "paged" : "in window");
        qxhost_set_int64(services, u"host.cpucount", 3);
        QxhostStoreConfig store;
        store.window_rows = paged ? 3 : 100;
        store.stride_padding = 8;
        ASSERT_NE(create(3, store), nullptr);
        fill(numbered_rows(10, 2), 2);
        EXPECT_EQ(instance->data_store->in_window, paged ? 0 : 1);
        StorePatch recorder;
        recorder.attach(instance->data_store->store);
        recorder.methods.qxStoreNextBlock = StorePatch::record_next;
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        if (paged) EXPECT_EQ(StorePatch::firsts, (std::vector<int64_t>{0, 3, 6, 9, 10}));
        else EXPECT_TRUE(StorePatch::firsts.empty());
        for (int32_t i = 0; i < 3; ++i) {
            contents[paged].push_back(worker_rows(i));
            // Worker stores of 4 rows in windows of 3 are read block by block.
            EXPECT_EQ(instance->workers[i].in_memory, paged && i < 2 ? 0 : 1) << "worker " << i;
        }
        recorder.detach();
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
    EXPECT_EQ(contents[0], contents[1]);
}

TEST_F(Rows, WindowIsCheckedAgainAtEveryDistribution) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    QxhostStoreConfig store;
    store.window_rows = 4;
    ASSERT_NE(create(2, store), nullptr);
    fill(numbered_rows(12), 1);
    // As if the last check had been made before the last rows came.
    instance->data_store->in_window = 1;
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    EXPECT_EQ(instance->data_store->in_window, 0);
    EXPECT_EQ(first_values(worker_rows(0)), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(first_values(worker_rows(1)), (std::vector<double>{6, 7, 8, 9, 10, 11}));
}

TEST_F(Rows, RepeatedRunReopensTheStoresInsteadOfAppendingAgain) {
    for (int64_t window : {100, 2}) {
        SCOPED_TRACE(testing::Message() << "worker window " << window);
        qxhost_set_int64(services, u"host.cpucount", 2);
        QxhostStoreConfig store;
        store.window_rows = window;
        ASSERT_NE(create(2, store), nullptr);
        fill(numbered_rows(7), 1);
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        const auto first0 = worker_rows(0), first1 = worker_rows(1);
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        EXPECT_EQ(worker_rows(0), first0);
        EXPECT_EQ(worker_rows(1), first1);
        for (int32_t i = 0; i < 2; ++i) {
            WorkerSlot* s = &instance->workers[i];
            EXPECT_EQ(eng_store_query(s->store, s->store_handle, QX_STORE_ROW_COUNT), i == 0 ? 4 : 3);
        }
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}

TEST_F(Rows, RolePointersAndDefaults) {
    qxhost_set_int64(services, u"host.cpucount", 1);
    ASSERT_NE(create(1), nullptr);
    // y, m, exclusion, x1, x2, frequency, weight, status
    fill({{1.5, 2.5, 0.0, 3.5, 4.5, 2.0, 0.5, -1.0}}, 2, 5, 6, 7);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    WorkerSlot* s = &instance->workers[0];
    ASSERT_EQ(worker_rows(0).size(), 1u);
    EXPECT_EQ(*s->outcome_response, 1.5);
    EXPECT_EQ(*s->mediator_response, 2.5);
    EXPECT_EQ(*s->exclusion, 0.0);
    EXPECT_EQ(s->covariates[1], 4.5);
    EXPECT_EQ(*s->frequency, 2.0);
    EXPECT_EQ(*s->weight, 0.5);
    EXPECT_EQ(*s->censor_status, -1.0);
    EXPECT_EQ(*s->offset, 0.0);
    EXPECT_EQ(s->no_frequency_column, 0);
    EXPECT_NE(s->covariate_scratch, nullptr);
    EXPECT_EQ(eng_destroy_instance(&handle), 0);

    ASSERT_NE(create(1), nullptr);
    fill({{1.5, 2.5, 0.0, 3.5}, {7.0, 8.0, 0.0, 9.0}}, 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    s = &instance->workers[0];
    for (const auto& row : worker_rows(0)) {
        (void)row;
        EXPECT_EQ(*s->weight, 1.0);
        EXPECT_EQ(*s->frequency, 1.0);
        EXPECT_EQ(*s->offset, 0.0);
    }
    EXPECT_EQ(s->no_frequency_column, 1);
    EXPECT_EQ(s->censor_status, nullptr);
}

// The kernels' per-row scratch serves either model: it holds the larger
// design, whichever model that is, and is renewed when the layout changes.
TEST_F(Rows, ScratchHoldsTheLargerModel) {
    qxhost_set_int64(services, u"host.cpucount", 1);
    ASSERT_NE(create(1), nullptr);
    fill(numbered_rows(3, 6), 6);
    const struct {
        int32_t outcome, mediator;
    } layouts[] = {{2, 4}, {5, 3}, {6, 6}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.outcome);
        instance->descriptor.outcome_columns = l.outcome;
        instance->descriptor.mediator_columns = l.mediator;
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        const WorkerSlot& slot = instance->workers[0];
        ASSERT_NE(slot.covariate_scratch, nullptr);
        EXPECT_EQ(qxhost_block_bytes(slot.work_pool, slot.covariate_scratch),
                  8 * std::max(l.outcome, l.mediator));
    }
}

TEST_F(Rows, AllRowsRefillFromAPagedMainStoreCopiesEachRowOnce) {
    qxhost_set_int64(services, u"host.cpucount", 3);
    QxhostStoreConfig store;
    store.window_rows = 4;
    ASSERT_NE(create(3, store), nullptr);
    fill(numbered_rows(11), 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    WorkerSlot* s = &instance->workers[0];
    ASSERT_EQ(eng_reload_worker_rows(instance, s, 1), 0);
    EXPECT_EQ(s->split, 0);
    EXPECT_EQ(s->capacity, 11);
    EXPECT_EQ(s->in_memory, 0);
    std::vector<double> all;
    for (int i = 0; i < 11; ++i) all.push_back(i);
    EXPECT_EQ(first_values(worker_rows(0)), all);
    ASSERT_EQ(eng_reload_worker_rows(instance, s, 0), 0);
    EXPECT_EQ(s->split, 1);
    EXPECT_EQ(first_values(worker_rows(0)), (std::vector<double>{0, 1, 2, 3}));
}

// A pass that leaves out the rows a replicate did not draw sees the others
// with their contents and store positions, whether the undrawn rows end a
// block, start one or fill one, and whether the store is paged or not.
TEST_F(Rows, UndrawnRowsArePassedOverInEveryBlock) {
    // In memory first: a pass that loses its place in a paged store refetches
    // the same block for ever.
    for (int64_t window : {100, 4}) {
        SCOPED_TRACE(testing::Message() << "worker window " << window);
        qxhost_set_int64(services, u"host.cpucount", 1);
        QxhostStoreConfig store;
        store.window_rows = window;
        ASSERT_NE(create(1, store), nullptr);
        fill(numbered_rows(14), 1);
        ASSERT_EQ(eng_distribute_rows(instance), 0);
        WorkerSlot* s = &instance->workers[0];
        ASSERT_EQ(eng_reload_worker_rows(instance, s, 1), 0);
        EXPECT_EQ(s->in_memory, window == 4 ? 0 : 1);
        // Blocks of 4: rows 3 and 4 end and start one, 8 to 11 fill one, 13 ends the pass.
        const std::vector<double> drawn = {1, 2, 1, 0, 0, 3, 1, 1, 0, 0, 0, 0, 2, 0};
        std::vector<double> positions, firsts;
        RowPass pass;
        eng_rows_begin(s, &pass);
        while (eng_rows_next_drawn(s, &pass, drawn.data())) {
            positions.push_back(static_cast<double>(s->row_position));
            firsts.push_back(s->row_buffer[kY]);
        }
        EXPECT_EQ(positions, (std::vector<double>{0, 1, 2, 5, 6, 7, 12}));
        EXPECT_EQ(firsts, positions);
        // Without frequencies every row is seen.
        std::vector<double> all;
        eng_rows_begin(s, &pass);
        while (eng_rows_next_drawn(s, &pass, nullptr)) all.push_back(s->row_buffer[kY]);
        EXPECT_EQ(all.size(), 14u);
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}

TEST_F(Rows, RefusedRefillRowLeavesTheWorkerWithoutAStore) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    QxhostStoreConfig store;
    store.fail_append_at = 3;
    ASSERT_NE(create(2, store), nullptr);
    fill(numbered_rows(4), 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    WorkerSlot* s = &instance->workers[0];
    EXPECT_EQ(eng_reload_worker_rows(instance, s, 1), -1);
    EXPECT_EQ(s->store, nullptr);
    EXPECT_EQ(s->store_handle, nullptr);
}

TEST_F(Rows, RefusedRowInTheDistributionEndsWithTwo) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    QxhostStoreConfig store;
    store.fail_append_at = 3;
    ASSERT_NE(create(2, store), nullptr);
    fill(numbered_rows(4), 1);
    EXPECT_EQ(eng_distribute_rows(instance), 0);
    fill(numbered_rows(6), 1);
    EXPECT_EQ(eng_distribute_rows(instance), 2);
}

TEST_F(Rows, OpeningInTheSameModeKeepsTheRowsAndRenewsTheBuffer) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    fill(numbered_rows(5), 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    WorkerSlot* s = &instance->workers[1];
    QxStoreHandle handle_before = s->store_handle;
    const auto rows_before = worker_rows(1);
    ASSERT_EQ(eng_open_worker_rows(instance, s, 1, 1, 0), 0);
    EXPECT_EQ(s->store_handle, handle_before);
    EXPECT_EQ(worker_rows(1), rows_before);
    EXPECT_EQ(s->outcome_response, s->row_buffer + kY);
    EXPECT_EQ(s->covariates, s->row_buffer + kFirstX);
}

}  // namespace

TEST_F(Rows, MainStoreWithoutAWindowHandsTheWorkersNoNullRows) {
    qxhost_set_int64(services, u"host.cpucount", 2);
    ASSERT_NE(create(2), nullptr);
    fill(numbered_rows(4), 1);
    ASSERT_EQ(eng_distribute_rows(instance), 0);
    StorePatch main_store, worker_stores[2];
    main_store.attach(instance->data_store->store);
    main_store.methods.qxStoreQuery = StorePatch::no_window;
    for (int32_t i = 0; i < 2; ++i) {
        worker_stores[i].attach(instance->workers[i].store);
        worker_stores[i].methods.qxStoreAppend = StorePatch::counting_append;
    }
    StorePatch::null_rows = 0;
    // The distribution and the all-rows refill fail as for a refused row.
    EXPECT_EQ(eng_distribute_rows(instance), 2);
    EXPECT_EQ(eng_reload_worker_rows(instance, &instance->workers[1], 1), -1);
    // The failed refill destroyed that worker's store.
    EXPECT_EQ(instance->workers[1].store, nullptr);
    worker_stores[1].store = nullptr;
    EXPECT_EQ(StorePatch::null_rows, 0);
}

namespace {

// The rows the split gives worker i of n: rows i*s .. (i+1)*s - 1 of those
// held, s = ceil(N / n), as many of them as there are.
std::vector<std::vector<double>> share_of(const std::vector<std::vector<double>>& rows, int32_t n, int32_t i) {
    const int64_t count = static_cast<int64_t>(rows.size());
    const int64_t s = count / n + (count % n != 0 ? 1 : 0);
    const int64_t first = std::min(count, i * s), end = std::min(count, (i + 1) * s);
    return {rows.begin() + first, rows.begin() + end};
}

// Logs the appends to every worker's store from now on (the stores exist
// after a first distribution), with the given refusals.
void log_appends(Instance* instance, StorePatch* patches, const std::vector<int64_t>& refuse_at = {}) {
    for (int32_t i = 0; i < instance->worker_count; ++i) {
        patches[i].attach(instance->workers[i].store);
        patches[i].methods.qxStoreAppend = StorePatch::logged_append;
        StorePatch::logs[i] = AppendLog{};
        StorePatch::logs[i].store = instance->workers[i].store;
        if (i < static_cast<int32_t>(refuse_at.size())) StorePatch::logs[i].refuse_at = refuse_at[i];
    }
}

void reset_logs(int32_t workers) {
    for (int32_t i = 0; i < workers; ++i) {
        const QxStore* store = StorePatch::logs[i].store;
        StorePatch::logs[i] = AppendLog{};
        StorePatch::logs[i].store = const_cast<QxStore*>(store);
    }
}

QxStore* no_store(QxComponent*, uint64_t) { return nullptr; }

// What kept a worker from its rows is said in the instance journal: an error
// by the status it amounts to, then a line naming the worker, what it could
// not have and what that asked for. Every shortage answers the out-of-memory
// status; a row a store refuses for another reason answers 2. 4 rows of 4
// values on 2 workers: shares of 2 rows of 32 bytes, whose first or second
// row the second worker's store refuses.
TEST_F(Rows, AWorkerWithoutItsRowsSaysWhatItCouldNotHave) {
    enum Spoil { kWorkPool, kStore, kOpening, kBuffers, kFirstRowOutOfMemory, kRowOutOfMemory, kRowRefused };
    struct Case {
        Spoil spoil;
        int32_t status;
        uint32_t code;
        const char* line;
    };
    const Case cases[] = {
        {kWorkPool, qx_status(QX_OUT_OF_MEMORY), QX_OUT_OF_MEMORY, "Worker 1 of 2 could not make its work pool."},
        {kStore, qx_status(QX_OUT_OF_MEMORY), QX_OUT_OF_MEMORY, "Worker 1 of 2 could not make its record store."},
        {kOpening, qx_status(QX_OUT_OF_MEMORY), QX_OUT_OF_MEMORY,
         "Worker 2 of 2 could not open its record store for 2 rows of 4 values (64 bytes)."},
        {kBuffers, qx_status(QX_OUT_OF_MEMORY), QX_OUT_OF_MEMORY,
         "Worker 1 of 2 could not have its row buffers (40 bytes)."},
        {kFirstRowOutOfMemory, qx_status(QX_OUT_OF_MEMORY), QX_OUT_OF_MEMORY,
         "The record store of worker 2 of 2, opened for 2 rows of 32 bytes, could not take its first row, row 3 "
         "(status 0x803FC002)."},
        {kRowOutOfMemory, qx_status(QX_OUT_OF_MEMORY), QX_OUT_OF_MEMORY,
         "The record store of worker 2 of 2, opened for 2 rows of 32 bytes, could not take row 4 after 1 row (status "
         "0x803FC002)."},
        {kRowRefused, 2, QX_FAILED,
         "The record store of worker 2 of 2, opened for 2 rows of 32 bytes, could not take row 4 after 1 row (status "
         "0x803FC009)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        qxhost_set_int64(services, u"host.cpucount", 2);
        ASSERT_NE(create(2), nullptr);
        fill(numbered_rows(4), 1);
        QxComponent* component = instance->store_component;
        QxStore* (*const create_store)(QxComponent*, uint64_t) = component->qxStoreCreate;
        StorePatch patches[2];
        if (c.spoil == kWorkPool) qxhost_fail_pool(services, "WORKPOOL");
        if (c.spoil == kStore) component->qxStoreCreate = no_store;
        // The others spoil what the first distribution made.
        if (c.spoil >= kOpening) {
            ASSERT_EQ(eng_distribute_rows(instance), 0);
        }
        if (c.spoil == kOpening) {
            patches[1].attach(instance->workers[1].store);
            patches[1].methods.qxStoreOpen = StorePatch::no_open;
        }
        if (c.spoil == kBuffers) qxhost_fail_pool(services, "WORKPOOL");
        if (c.spoil >= kFirstRowOutOfMemory) {
            log_appends(instance, patches, {0, c.spoil == kFirstRowOutOfMemory ? 1 : 2});
            StorePatch::logs[1].refusal = static_cast<int32_t>(c.code);
        }
        const size_t before = qxhost_journal_entries(instance->journal).size();
        EXPECT_EQ(eng_distribute_rows(instance), c.status);
        qxhost_fail_pool(services, nullptr);
        component->qxStoreCreate = create_store;
        const std::vector<QxJournalEntry> entries = qxhost_journal_entries(instance->journal);
        ASSERT_EQ(entries.size(), before + 2);
        const QxJournalEntry& error = entries[before];
        EXPECT_EQ(error.severity, QX_SEV_ERROR);
        if (error.kind == QxJournalEntryKind::code) {
            EXPECT_EQ(error.code, c.code);
        } else {
            EXPECT_EQ(error.text, qxhost_utf8(qxhost_catalogue_text(c.code)));
        }
        EXPECT_EQ(entries[before + 1].text, c.line);
        for (StorePatch& p : patches) p.detach();
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
}


// The run thread copies the rows, from a main store that holds them all in
// its window and from a paged one alike, and gives every worker the split's
// contiguous share in order, including row counts the workers do not divide
// and fewer rows than workers.
TEST_F(Rows, RunThreadCopiesEveryWorkersContiguousShare) {
    for (int32_t n : {1, 2, 3, 4, 8}) {
        for (int32_t count : {1, 3, 7, 10, 17, 64}) {
            std::vector<std::vector<std::vector<double>>> copies[2];
            for (int paged = 0; paged < 2; ++paged) {
                SCOPED_TRACE(testing::Message() << count << " rows on " << n << " workers" << (paged ? ", paged" : ""));
                qxhost_set_int64(services, u"host.cpucount", n);
                QxhostStoreConfig store;
                store.window_rows = paged ? 2 : 100;
                store.stride_padding = 8;
                ASSERT_NE(create(n, store), nullptr);
                const auto rows = numbered_rows(count, 2);
                fill(rows, 2);
                ASSERT_EQ(eng_distribute_rows(instance), 0);
                StorePatch patches[8];
                log_appends(instance, patches);
                ASSERT_EQ(eng_distribute_rows(instance), 0);
                // A window of 2 rows holds a single row all the same.
                EXPECT_EQ(instance->data_store->in_window, paged && count > 2 ? 0 : 1);
                for (int32_t i = 0; i < n; ++i) {
                    const auto expected = share_of(rows, n, i);
                    EXPECT_EQ(instance->workers[i].share, static_cast<int64_t>(expected.size())) << "worker " << i;
                    copies[paged].push_back(worker_rows(i));
                    EXPECT_EQ(copies[paged].back(), expected) << "worker " << i;
                    EXPECT_EQ(StorePatch::logs[i].appends, static_cast<int64_t>(expected.size())) << "worker " << i;
                    if (expected.empty()) continue;
                    EXPECT_EQ(StorePatch::logs[i].thread, std::this_thread::get_id()) << "worker " << i;
                }
                for (StorePatch& p : patches) p.detach();
                EXPECT_EQ(eng_destroy_instance(&handle), 0);
            }
            EXPECT_EQ(copies[0], copies[1]);
        }
    }
}

// The run thread's copy stops at the first row a store refuses: the workers
// before it hold their shares, that worker the rows before the refusal, the
// workers after it nothing, whichever later stores would refuse too; the next
// distribution starts afresh.
TEST_F(Rows, RefusedRowLeavesTheWorkersAsTheRunThreadsCopyStopsThere) {
    // 20 rows on 4 workers: shares of 5. The append at which each worker's
    // store refuses (0: none).
    const std::vector<int64_t> cases[] = {
        {0, 0, 3, 0}, {1, 0, 0, 0}, {0, 5, 0, 2}, {0, 0, 0, 5}, {3, 1, 1, 1},
    };
    for (const auto& refuse_at : cases) {
        for (int paged = 0; paged < 2; ++paged) {
            SCOPED_TRACE(testing::Message() << "refusals " << testing::PrintToString(refuse_at) << (paged ? ", paged" : ""));
            qxhost_set_int64(services, u"host.cpucount", 4);
            QxhostStoreConfig store;
            store.window_rows = paged ? 3 : 100;
            ASSERT_NE(create(4, store), nullptr);
            const auto rows = numbered_rows(20);
            fill(rows, 1);
            ASSERT_EQ(eng_distribute_rows(instance), 0);
            StorePatch patches[4];
            log_appends(instance, patches, refuse_at);
            EXPECT_EQ(eng_distribute_rows(instance), 2);
            const int32_t k = static_cast<int32_t>(std::find_if(refuse_at.begin(), refuse_at.end(),
                                                                [](int64_t a) { return a != 0; }) -
                                                   refuse_at.begin());
            for (int32_t i = 0; i < 4; ++i) {
                WorkerSlot* s = &instance->workers[i];
                const int64_t held = i < k ? 5 : i == k ? refuse_at[k] - 1 : 0;
                EXPECT_EQ(s->share, held) << "worker " << i;
                EXPECT_EQ(eng_store_query(s->store, s->store_handle, QX_STORE_ROW_COUNT), held) << "worker " << i;
                // The rows a paged store holds beyond its window are not
                // read without the judgement the failed distribution skips.
                if (paged) continue;
                auto expected = share_of(rows, 4, i);
                expected.resize(static_cast<size_t>(held));
                EXPECT_EQ(worker_rows(i), expected) << "worker " << i;
            }
            for (int32_t i = 0; i < 4; ++i) StorePatch::logs[i].refuse_at = 0;
            reset_logs(4);
            ASSERT_EQ(eng_distribute_rows(instance), 0);
            for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(worker_rows(i), share_of(rows, 4, i)) << "worker " << i;
            for (StorePatch& p : patches) p.detach();
            EXPECT_EQ(eng_destroy_instance(&handle), 0);
        }
    }
}

}  // namespace
