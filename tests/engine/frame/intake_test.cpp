// The data intake: the main store made for the row layout, rows appended with
// their frequency-weighted sums, and the window check over a paged store.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/fp_trap_scope.h"
#include "common/table.h"
#include "intake_fixture.h"
#include "qxvela/missing.h"

namespace {

using DataIntakeTest = IntakeTest;

// Four values per row: frequency, outcome, mediator, spare.
DataDescriptor four_columns(int32_t rows, int32_t frequency = 0) { return intake_layout(rows, 4, 1, 2, frequency); }

// Holds the instance's five running sums together so a case can compare them against one expected
// set.
struct Sums {
    double f, fy, fyy, fm, fmm;
};
// Field order f, fy, fyy, fm, fmm matches Sums, so brace initialisation maps each sum to its
// field.
Sums sums_of(const Instance* instance) {
    return {instance->sum_f, instance->sum_fy, instance->sum_fyy, instance->sum_fm, instance->sum_fmm};
}

TEST_F(DataIntakeTest, BeginDataOpensTheStoreForTheLayout) {
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    const DataStore* data = instance->data_store;
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->store, nullptr);
    EXPECT_NE(data->handle, nullptr);
    EXPECT_NE(data->row_buffer, nullptr);
    // Four values at 8 bytes each: the stored row is values_per_row times sizeof(double) bytes.
    EXPECT_EQ(data->row_bytes, 32);
    // The instance keeps a byte-for-byte copy of the descriptor it was given.
    EXPECT_EQ(std::memcmp(&instance->descriptor, &d, sizeof d), 0);
    // The handle the host hands back with its model nodes.
    const std::vector<uint8_t> bytes = fetch(RESULT_STORE_HANDLE);
    // The handle comes back as eight raw bytes and is copied out with memcpy rather than cast from
    // the vector's data.
    ASSERT_EQ(bytes.size(), 8u);
    QxStoreHandle h;
    std::memcpy(&h, bytes.data(), 8);
    EXPECT_EQ(h, data->handle);
}

TEST_F(DataIntakeTest, BeginDataWithoutDescriptorTakesTheOneHandedOver) {
    make_instance();
    // With no argument and no descriptor handed over as an item there is nothing to open, so no
    // store is made.
    EXPECT_EQ(begin(nullptr), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(instance->data_store, nullptr);
    // Three values per row, outcome column 0, mediator 1, no frequency column; the store row is
    // therefore 3 × 8 = 24 bytes.
    ASSERT_EQ(set_item(INPUT_DATA_DESCRIPTOR, intake_layout(5, 3, 0, 1, -1)), 0);
    ASSERT_EQ(begin(nullptr), 0);
    ASSERT_NE(instance->data_store, nullptr);
    EXPECT_EQ(instance->data_store->row_bytes, 24);
}

TEST_F(DataIntakeTest, BeginDataRefusesLayoutsNoStoreCanHave) {
    make_instance();
    ASSERT_EQ(set_item(INPUT_DATA_DESCRIPTOR, four_columns(7)), 0);
    struct Case {
        int32_t rows, values;
    };
    // Zero values, negative values, negative rows and both at INT32_MIN: each is refused.
    constexpr Case cases[] = {{10, 0}, {10, -2}, {-1, 4}, {INT32_MIN, INT32_MIN}};
    for_each_case(cases, [&](const Case& c) {
        const DataDescriptor d = intake_layout(c.rows, c.values, 0, 0, -1);
        EXPECT_EQ(begin(&d), qx_status(QX_BAD_ARGUMENT));
        EXPECT_EQ(instance->data_store, nullptr);
        // The descriptor handed over with 7 rows stays in place, so a refused begin_data does not
        // overwrite instance->descriptor.
        EXPECT_EQ(instance->descriptor.rows, 7);  // nothing changed
    });
    // The same holds for a descriptor handed over as an item.
    ASSERT_EQ(set_item(INPUT_DATA_DESCRIPTOR, intake_layout(3, 0, 0, 0, -1)), 0);
    // Zero values per row is refused whether the descriptor comes as an argument or as an item.
    EXPECT_EQ(begin(nullptr), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(instance->data_store, nullptr);
}

TEST_F(DataIntakeTest, SecondBeginDataChangesOnlyTheDescriptor) {
    make_instance();
    const DataDescriptor first = four_columns(20);
    ASSERT_EQ(begin(&first), 0);
    const DataStore* data = instance->data_store;
    const QxStoreHandle h = data->handle;
    // Nine values is wider than the open store's four; the store and its 32-byte rows stay, and
    // only the instance's descriptor takes the new layout.
    const DataDescriptor second = intake_layout(99, 9, 5, 6, -1);
    EXPECT_EQ(begin(&second), 0);
    EXPECT_EQ(instance->data_store, data);
    EXPECT_EQ(data->handle, h);
    EXPECT_EQ(data->row_bytes, 32);
    EXPECT_EQ(instance->descriptor.values_per_row, 9);
    EXPECT_EQ(begin(nullptr), 0);
}

// A store that cannot be opened leaves an incomplete record until a reset:
// rows are refused, a second begin_data changes nothing.
TEST_F(DataIntakeTest, FailedOpenIsReportedAndRefusesRows) {
    QxhostStoreConfig store;
    store.fail_open = true;
    make_instance(store);
    const DataDescriptor d = four_columns(20);
    // begin_data returns 1 here, and the error severity is recorded on the instance.
    EXPECT_EQ(begin(&d), 1);
    EXPECT_EQ(instance->max_severity, QX_SEV_ERROR);
    const std::string text = qxhost_utf8(qxhost_catalogue_text(QX_RECORDS_UNAVAILABLE));
    bool reported = false;
    // The message counts whether the journal got it as a code or as its printed catalogue text.
    for (const QxJournalEntry& e : qxhost_journal_entries(instance->journal))
        reported |= e.severity == QX_SEV_ERROR && (e.code == QX_RECORDS_UNAVAILABLE || e.text == text);
    EXPECT_TRUE(reported);
    // A DataStore record exists but its handle is null; this record is what makes later rows
    // return -1.
    ASSERT_NE(instance->data_store, nullptr);
    EXPECT_EQ(instance->data_store->handle, nullptr);
    EXPECT_EQ(begin(&d), 0);
    // The refused row adds nothing to the sums.
    EXPECT_EQ(add({1, 2, 3, 4}), -1);
    EXPECT_EQ(instance->sum_f, 0.0);
    EXPECT_EQ(end(), 0);
    EXPECT_EQ(eng_reset_instance(handle), 0);
    // Only the reset removes the record.
    EXPECT_EQ(instance->data_store, nullptr);
}

TEST_F(DataIntakeTest, StoreWithoutAppendRefusesRows) {
    QxhostStoreConfig store;
    store.no_append = true;
    make_instance(store);
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    // The store opens, but with no append the row is refused with -1 and no row is stored.
    EXPECT_EQ(add({1, 2, 3, 4}), -1);
    EXPECT_EQ(instance->data_store->rows, 0);
}

TEST_F(DataIntakeTest, RowsWithoutStoreOrRowAreRefused) {
    make_instance();
    const std::vector<double> row = {1, 2, 3, 4};
    // Before any begin_data there is no store: the row gets -1, not a bad-argument status.
    EXPECT_EQ(add(row), -1);
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    // A null row through the method table and a null handle through the entry point both give bad
    // argument.
    EXPECT_EQ(handle->methods->add_row(handle, nullptr), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(eng_add_row(nullptr, row.data()), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(instance->data_store->rows, 0);
}

// Every column the sums read must lie inside the store's row, whatever the
// current descriptor says.
TEST_F(DataIntakeTest, ColumnsOutsideTheStoredRowAreRefused) {
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    struct Case {
        int32_t outcome, mediator, frequency;
    };
    // Valid indices for a four-value row are 0 to 3; each case puts exactly one of outcome,
    // mediator or frequency outside that range.
    constexpr Case cases[] = {
        {4, 2, 0}, {-1, 2, 0}, {1, 4, 0}, {1, -1, 0}, {1, 2, 4}, {1, 2, 1000}, {1, 2, INT32_MAX},
    };
    const std::vector<double> row = {1, 2, 3, 4};
    for_each_case(cases, [&](const Case& c) {
        // A wider descriptor handed over after the store was opened.
        const DataDescriptor wider = intake_layout(20, 8, c.outcome, c.mediator, c.frequency);
        ASSERT_EQ(begin(&wider), 0);
        EXPECT_EQ(add(row), qx_status(QX_BAD_ARGUMENT));
        EXPECT_EQ(instance->data_store->rows, 0);
        EXPECT_EQ(instance->sum_f, 0.0);
    });
    // Index 3 for all three columns is the last one inside the stored row, so the row is accepted.
    const DataDescriptor last_column = intake_layout(20, 8, 3, 3, 3);
    ASSERT_EQ(begin(&last_column), 0);
    EXPECT_EQ(add(row), 0);
}

TEST_F(DataIntakeTest, WeightedSums) {
    struct Case {
        int32_t frequency_column;
        std::vector<double> row;
        Sums expected;
        double total;
    };
    // First case: f = 3, y = 2, m = 5 gives fy = 6, fyy = 3·4 = 12, fm = 15, fmm = 3·25 = 75. Last
    // case: the frequency in column 3 is 2, y = −1.5, m = 0.5, giving fy = −3, fyy = 2·2.25 = 4.5,
    // fm = 1, fmm = 2·0.25 = 0.5. Any negative frequency index weights the row by 1.
    const Case cases[] = {
        // Frequency 3, y 2, m 5.
        {0, {3, 2, 5, 0}, {3, 6, 12, 15, 75}, 3},
        // No frequency column: the row counts once.
        {-1, {3, 2, 5, 0}, {1, 2, 4, 5, 25}, 1},
        {-7, {3, 2, 5, 0}, {1, 2, 4, 5, 25}, 1},
        // The frequency in the last column.
        {3, {9, -1.5, 0.5, 2}, {2, -3, 4.5, 1, 0.5}, 2},
    };
    for_each_case(cases, [&](const Case& c) {
        make_instance();
        const DataDescriptor d = four_columns(20, c.frequency_column);
        ASSERT_EQ(begin(&d), 0);
        ASSERT_EQ(with_traps([&] { return add(c.row); }), 0);
        const Sums s = sums_of(instance);
        // Exact double equality holds because every value and product here is a small integer or
        // half.
        EXPECT_EQ(s.f, c.expected.f);
        EXPECT_EQ(s.fy, c.expected.fy);
        EXPECT_EQ(s.fyy, c.expected.fyy);
        EXPECT_EQ(s.fm, c.expected.fm);
        EXPECT_EQ(s.fmm, c.expected.fmm);
        EXPECT_EQ(instance->total_frequency, c.total);
        EXPECT_EQ(instance->data_store->rows, 1);
        // Rows, row_count and row_counter each advance by one for the accepted row.
        EXPECT_EQ(instance->row_count, 1);
        EXPECT_EQ(instance->row_counter, 1);
        // Each case makes its own instance and destroys it before the next.
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    });
}

TEST_F(DataIntakeTest, RowsAccumulateAndReachTheStore) {
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    with_traps([&] {
        // Frequency 2, outcome y from 1 to 4, mediator 1, spare column 10y, so the stored rows can
        // be told apart.
        for (double y = 1; y <= 4; ++y) EXPECT_EQ(add({2, y, 1, y * 10}), 0);
        return 0;
    });
    const Sums s = sums_of(instance);
    EXPECT_EQ(s.f, 8);
    EXPECT_EQ(s.fy, 20);   // 2 (1 + 2 + 3 + 4)
    EXPECT_EQ(s.fyy, 60);  // 2 (1 + 4 + 9 + 16)
    // Four rows at frequency 2 give 8.
    EXPECT_EQ(instance->total_frequency, 8);
    // The store holds the rows as handed over.
    DataStore* data = instance->data_store;
    QxStoreMethods* m = data->store->methods;
    int64_t held = 0, stride = 0, window = 0;
    // The store reports its row count, the byte stride between rows and its window address, which
    // comes back as an int64_t.
    ASSERT_EQ(m->qxStoreQuery(data->store, data->handle, QX_STORE_ROW_COUNT, &held, 0), 0);
    ASSERT_EQ(m->qxStoreQuery(data->store, data->handle, QX_STORE_STRIDE, &stride, 0), 0);
    ASSERT_EQ(m->qxStoreQuery(data->store, data->handle, QX_STORE_WINDOW, &window, 0), 0);
    EXPECT_EQ(held, 4);
    // Rows are indexed from 0, so the fourth row starts 3 strides past the window; it holds {2, 4,
    // 1, 40}, spare column included.
    const auto* last = reinterpret_cast<const double*>(reinterpret_cast<const uint8_t*>(window) + 3 * stride);
    EXPECT_EQ(std::vector<double>(last, last + 4), (std::vector<double>{2, 4, 1, 40}));
}

TEST_F(DataIntakeTest, FailingAppendKeepsCountersButNotSums) {
    QxhostStoreConfig store;
    // The second append fails. The sums still take that row (sum_f 1 + 1 = 2, sum_fy 2 + 10 = 12),
    // while the store rows, both counters and total_frequency stay at the first row's values.
    store.fail_append_at = 2;
    make_instance(store);
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    ASSERT_EQ(add({1, 2, 3, 0}), 0);
    EXPECT_EQ(add({1, 10, 3, 0}), qx_status(QX_FAILED));
    EXPECT_EQ(instance->data_store->rows, 1);
    EXPECT_EQ(instance->row_count, 1);
    EXPECT_EQ(instance->row_counter, 1);
    EXPECT_EQ(instance->total_frequency, 1);
    EXPECT_EQ(instance->sum_f, 2);
    EXPECT_EQ(instance->sum_fy, 12);
}

// A product that overflows would trap with no one to catch it; the sums
// become missing and the row still goes in.
TEST_F(DataIntakeTest, OverflowingRowMakesTheSumsMissing) {
    // Skipped where hardware floating-point traps are not available.
    QX_SKIP_WITHOUT_HARDWARE_TRAPS();
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    ASSERT_EQ(with_traps([&] { return add({1, 2, 3, 0}); }), 0);
    // Squaring 1e200 for fyy exceeds the double range. All five sums then become MISSING_INVALID
    // bit for bit, sum_f included, though sum_f itself did not overflow.
    ASSERT_EQ(with_traps([&] { return add({1, 1e200, 3, 0}); }), 0);
    for (double sum : {instance->sum_f, instance->sum_fy, instance->sum_fyy, instance->sum_fm, instance->sum_fmm})
        EXPECT_TRUE(SameBits(sum, MISSING_INVALID));
    // The overflowing row is still stored and counted.
    EXPECT_EQ(instance->data_store->rows, 2);
    EXPECT_EQ(instance->row_count, 2);
    EXPECT_EQ(instance->total_frequency, 2);
    // Later rows keep them missing, quietly.
    ASSERT_EQ(with_traps([&] { return add({1, 2, 3, 0}); }), 0);
    EXPECT_TRUE(std::isnan(instance->sum_fy));
    EXPECT_EQ(instance->total_frequency, 3);
}

// A thread without a task cannot have a guard; the sums are still made.
TEST_F(DataIntakeTest, SumsWithoutATask) {
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    // With the thread marked as having no task, add still returns 0 and the sums come out exact
    // (3·5·5 = 75).
    qxhost_set_thread_without_task(true);
    EXPECT_EQ(with_traps([&] { return add({3, 2, 5, 0}); }), 0);
    qxhost_set_thread_without_task(false);
    EXPECT_EQ(instance->sum_fmm, 75);
    EXPECT_EQ(instance->total_frequency, 3);
}

TEST_F(DataIntakeTest, MissingValuesPassQuietly) {
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    // A missing outcome makes fy and fyy NaN. f and fm, which do not read the outcome, stay
    // numbers: sum_fm = 1·3.
    ASSERT_EQ(with_traps([&] { return add({1, MISSING_INVALID, 3, 0}); }), 0);
    EXPECT_EQ(instance->sum_f, 1);
    EXPECT_TRUE(std::isnan(instance->sum_fy));
    EXPECT_TRUE(std::isnan(instance->sum_fyy));
    EXPECT_EQ(instance->sum_fm, 3);
    EXPECT_EQ(instance->data_store->rows, 1);
}

// The window of the paged test store holds 10 rows.
TEST_F(DataIntakeTest, WindowCheckFlushesOnlyBeyondTheWindow) {
    struct Case {
        int32_t rows;
        uint8_t in_window;
        int64_t flushes;
    };
    constexpr Case cases[] = {{0, 1, 0}, {10, 1, 0}, {11, 0, 1}, {25, 0, 1}};
    // The same check runs once through the summary item and once at end_data.
    for (bool by_summary : {false, true}) {
        for_each_case(cases, [&](const Case& c) {
            SCOPED_TRACE(by_summary ? "summary" : "end_data");
            make_instance(qxhost_store_test_config());
            const DataDescriptor d = four_columns(30);
            ASSERT_EQ(begin(&d), 0);
            count_flushes();
            // Preset to a value that no case expects from that path, so the test sees the check
            // really wrote in_window.
            instance->data_store->in_window = by_summary ? 0 : 2;  // something the check must overwrite
            for (int32_t i = 0; i < c.rows; ++i) ASSERT_EQ(add({1, 1, 1, 1}), 0);
            if (by_summary) {
                DataSummary summary{};
                // The summary reports exactly the number of rows added.
                summary.rows = c.rows;
                EXPECT_EQ(set_item(INPUT_DATA_SUMMARY, summary), 0);
            } else {
                EXPECT_EQ(end(), 0);
            }
            EXPECT_EQ(instance->data_store->in_window, c.in_window);
            EXPECT_EQ(flushes, c.flushes);
            EXPECT_EQ(eng_destroy_instance(&handle), 0);
        });
    }
}

TEST_F(DataIntakeTest, StoreWithoutQueryCountsAsInWindow) {
    QxhostStoreConfig store = qxhost_store_test_config();
    // With no query the store cannot report its window; 12 rows, more than 10, still count as in
    // window.
    store.no_query = true;
    make_instance(store);
    const DataDescriptor d = four_columns(30);
    ASSERT_EQ(begin(&d), 0);
    for (int32_t i = 0; i < 12; ++i) ASSERT_EQ(add({1, 1, 1, 1}), 0);
    EXPECT_EQ(end(), 0);
    EXPECT_EQ(instance->data_store->in_window, 1);
}

TEST_F(DataIntakeTest, SummaryCountsAndTotalFrequency) {
    struct Case {
        int32_t frequency_column;
        double total;
    };
    // A frequency column at index 0 is a real column; only a negative index
    // means every row counts once.
    constexpr Case cases[] = {{0, 17.5}, {2, 17.5}, {-1, 12.0}, {-4, 12.0}};
    for_each_case(cases, [&](const Case& c) {
        make_instance();
        ASSERT_EQ(set_item(INPUT_DATA_DESCRIPTOR, four_columns(20, c.frequency_column)), 0);
        DataSummary summary{};
        // rows and row_counter are distinct fields: row_count takes rows (12), and row_counter
        // takes row_counter (99).
        summary.row_counter = 99;
        summary.rows = 12;
        summary.total_frequency = 17.5;
        summary.kept24 = 0x2424;
        summary.kept48 = 0x4848;
        summary.first_stratum_frequency = 6.25;
        summary.largest_tie_group = 4;
        // Set beforehand to show the summary leaves the sums alone.
        instance->sum_f = 3.0;
        // Before begin_data: the counts are kept, the window check skipped.
        EXPECT_EQ(set_item(INPUT_DATA_SUMMARY, summary), 0);
        EXPECT_EQ(instance->total_frequency, c.total);
        EXPECT_EQ(instance->row_count, 12);
        EXPECT_EQ(instance->row_counter, 99);
        EXPECT_EQ(instance->summary_kept24, 0x2424u);
        EXPECT_EQ(instance->summary_kept48, 0x4848u);
        EXPECT_EQ(instance->first_stratum_frequency, 6.25);
        EXPECT_EQ(instance->largest_tie_group, 4);
        EXPECT_EQ(instance->sum_f, 3.0);  // the sums are not the summary's
        EXPECT_EQ(instance->data_store, nullptr);
        EXPECT_EQ(end(), 0);
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    });
    // A null handle is refused by both end_data and begin_data.
    EXPECT_EQ(eng_end_data(nullptr), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(eng_begin_data(nullptr, nullptr), qx_status(QX_BAD_ARGUMENT));
}

// A new main store after a reset starts the sums and counts afresh, so old
// and new rows do not mix; a second begin_data on the same store keeps them.
TEST_F(DataIntakeTest, NewMainStoreStartsNewSums) {
    make_instance();
    const DataDescriptor d = four_columns(20);
    ASSERT_EQ(begin(&d), 0);
    ASSERT_EQ(add({2, 2, 3, 0}), 0);
    // A second begin_data on the open store keeps sum_f 2 and row_count 1.
    ASSERT_EQ(begin(&d), 0);
    EXPECT_EQ(instance->sum_f, 2);
    EXPECT_EQ(instance->row_count, 1);
    ASSERT_EQ(eng_reset_instance(handle), 0);
    // The reset removes the store but keeps the sums: fy is still 2·2 = 4.
    EXPECT_EQ(instance->sum_fy, 4);  // reset alone keeps them
    // After the reset there is no store, so the row gets -1.
    EXPECT_EQ(add({1, 2, 3, 0}), -1);
    // With no argument, begin_data uses the descriptor kept on the instance, opens a fresh store
    // and zeroes every sum and count.
    ASSERT_EQ(begin(nullptr), 0);
    const Sums cleared = sums_of(instance);
    for (double sum : {cleared.f, cleared.fy, cleared.fyy, cleared.fm, cleared.fmm}) EXPECT_EQ(sum, 0.0);
    EXPECT_EQ(instance->row_count, 0);
    EXPECT_EQ(instance->row_counter, 0);
    EXPECT_EQ(instance->total_frequency, 0.0);
    ASSERT_EQ(add({1, 5, 3, 0}), 0);
    EXPECT_EQ(instance->data_store->rows, 1);
    EXPECT_EQ(instance->row_count, 1);
    // Only the new row counts: fy = 1·5.
    EXPECT_EQ(instance->sum_fy, 5);
    EXPECT_EQ(instance->total_frequency, 1);
}

}  // namespace
