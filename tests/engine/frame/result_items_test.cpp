// The result items: the two-call size protocol, every source record read
// through its item, and what reads back before a run or without a bootstrap.
#include <cstring>
#include <vector>

#include "common/table.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/evaluation_result.h"
#include "engine/records/model_state.h"
#include "intake_fixture.h"
#include "platform/pool_memory.h"

namespace {

// Statuses that get_item returns, built through qx_status so they compare with the engine's codes.
constexpr int32_t kBadArgument = qx_status(QX_BAD_ARGUMENT);
constexpr int32_t kTooSmall = qx_status(QX_BUFFER_TOO_SMALL);

// Fixture that builds result, model and bootstrap records straight in the instance pool, without a
// run, so each item can be checked against values whose offsets show which array it read.
class ResultItemsTest : public IntakeTest {
public:
    // A zero-filled array of n doubles from the instance pool holding
    // first, first + 1, ...
    double* values(int32_t n, double first) {
        double* a = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(n));
        for (int32_t i = 0; i < n; ++i) a[i] = first + i;
        return a;
    }
    // Fills the eight arrays in the order listed, each starting at base + 100 k: with base 10000,
    // mean starts at 10000, std_error at 10100, normal limits at 10200/10300, percentile at
    // 10400/10500 and bias-corrected at 10600/10700; extremes hold int(base) + i.
    BootstrapStats* stats(int32_t width, double base) {
        BootstrapStats* s = eng_pool_new<BootstrapStats>(instance->pool);
        // A table of pointers to members lets one loop fill every array of the record.
        double* BootstrapStats::*arrays[] = {&BootstrapStats::mean,         &BootstrapStats::std_error,
                                             &BootstrapStats::normal_lower, &BootstrapStats::normal_upper,
                                             &BootstrapStats::percentile_lower, &BootstrapStats::percentile_upper,
                                             &BootstrapStats::bc_lower,     &BootstrapStats::bc_upper};
        for (int32_t k = 0; k < 8; ++k) s->*arrays[k] = values(width, base + 100 * k);
        s->extremes = eng_pool_new<int32_t>(instance->pool, static_cast<uint64_t>(width));
        for (int32_t i = 0; i < width; ++i) s->extremes[i] = static_cast<int32_t>(base) + i;
        return s;
    }
    // Results of a run: D settings, setting d with values offset by 1000 d.
    // The ratio scale has excess and ratio sets and ten proportions; the
    // additive scale has bootstrap records over the effects instead.
    void make_results(int32_t count, bool ratio) {
        // The run's result count and the evaluation count start equal; a later test changes only
        // the evaluation count.
        instance->results = eng_pool_new<EvaluationResult>(instance->pool, static_cast<uint64_t>(count));
        instance->results_count = count;
        instance->evaluation_count = count;
        for (int32_t d = 0; d < count; ++d) {
            EvaluationResult& r = instance->results[d];
            const double base = 1000.0 * d;
            // Setting 1 gets a nonzero status byte (15), which RESULT_ROW_STATUS reads back as 1.
            r.status = static_cast<uint8_t>(d == 1 ? 15 : 0);
            r.effects = values(11, base + 1);
            r.effects_se = values(11, base + 21);
            // On the ratio scale ten proportions are stored, but the proportions item exposes only
            // nine.
            r.proportions = values(ratio ? 10 : 9, base + 41);
            r.proportions_se = values(9, base + 61);
            r.replicates_used = 90 + d;
            r.boot_proportions = stats(9, base + 10000);
            if (ratio) {
                r.excess = values(10, base + 81);
                r.excess_se = values(10, base + 101);
                r.ratios = values(4, base + 121);
                r.ratios_se = values(4, base + 141);
                r.boot_excess = stats(10, base + 20000);
                r.boot_ratios = stats(4, base + 30000);
            } else {
                r.boot_effects = stats(11, base + 40000);
            }
        }
    }
    ModelState* make_model(bool mediator, int32_t p, int32_t c) {
        ModelState* m = eng_pool_new<ModelState>(instance->pool);
        m->param_count = p;
        m->columns = c;
        // c + 2 chars are allocated, column 1 is marked '0' and the others '1'; the aliasing item
        // returns only the c column bytes.
        m->aliasing = eng_pool_new<char>(instance->pool, static_cast<uint64_t>(c + 2));
        for (int32_t i = 0; i < c; ++i) m->aliasing[i] = i == 1 ? '0' : '1';
        m->estimates = values(p, mediator ? 50 : 10);
        m->std_errors = values(p, mediator ? 60 : 20);
        // The covariance is a packed triangle of p(p + 1)/2 values: p = 3 gives 6 doubles, 48
        // bytes.
        m->covariance = values(p * (p + 1) / 2, mediator ? 70 : 30);
        m->has_scale = mediator ? 1 : 0;
        m->has_shape = mediator ? 0 : 1;
        (mediator ? instance->mediator_model : instance->outcome_model) = m;
        return m;
    }
    // Fetches the item's bytes and reads them back as doubles, 8 bytes each, dropping any trailing
    // partial value.
    std::vector<double> doubles(int32_t item) {
        const std::vector<uint8_t> bytes = fetch(item);
        std::vector<double> out(bytes.size() / 8);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 8);
        return out;
    }
    int32_t int_item(int32_t item) {
        // The sentinel shows whether the call wrote anything into the 4-byte value.
        int32_t value = -12345;
        int64_t size = 4;
        EXPECT_EQ(get_item(item, &value, &size), 0);
        return value;
    }
    // Builds the same runs that values() stores, for the expected side of comparisons.
    static std::vector<double> run_of(int32_t n, double first) {
        std::vector<double> out(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = first + i;
        return out;
    }
};

TEST_F(ResultItemsTest, SizeQueriesBeforeAnyRun) {
    make_instance();
    struct Case {
        int32_t item;
        int64_t size;
    };
    // Sizes follow the shape of each item, not its records: effects are 11 doubles (88 bytes),
    // proportions 9 (72), excess 10 (80), ratios 4 (32); limit items take an offset added to their
    // base; extremes are one int32 per position, 11 × 4 = 44 for effects.
    constexpr Case cases[] = {
        {RESULT_JOURNAL, 8},       {RESULT_MAX_SEVERITY, 4}, {2, 0},  {3, 0},  {4, 0},  {RESULT_CURRENT_NODE, 8},
        {RESULT_STORE_HANDLE, 8},  {RESULT_ROW_STATUS, 4},   {RESULT_EFFECTS, 88}, {RESULT_PROPORTIONS, 72},
        {RESULT_EXCESS, 80},       {RESULT_RATIOS, 32},      {RESULT_RATIOS_SE, 32}, {RESULT_REPLICATES_USED, 4},
        {RESULT_BOOT_EFFECTS_STD_ERROR, 88},                 {RESULT_BOOT_RATIOS_STD_ERROR, 32},
        {RESULT_BOOT_EFFECTS_LIMITS, 88}, {RESULT_BOOT_PROPORTIONS_LIMITS + 5, 72},
        {RESULT_BOOT_EXCESS_LIMITS, 80},  {RESULT_BOOT_RATIOS_LIMITS + 5, 32},
        // Sizes that come from a model record: 0 until a run made it.
        {RESULT_OUTCOME_ALIASING, 0}, {RESULT_OUTCOME_PARAM_COUNT, 4}, {RESULT_OUTCOME_ESTIMATES, 0},
        {RESULT_MEDIATOR_STD_ERRORS, 0}, {RESULT_OUTCOME_HAS_SCALE, 1}, {RESULT_MEDIATOR_HAS_SHAPE, 1},
        {RESULT_BOOT_SEED, 8}, {RESULT_MEDIATOR_FITTED, 1}, {RESULT_OUTCOME_FITTED, 1},
        {RESULT_BOOT_DRAWN, 4}, {RESULT_BOOT_WORKERS, 4},
        {RESULT_OUTCOME_COVARIANCE, 0}, {RESULT_MEDIATOR_COVARIANCE, 0},
        {RESULT_BOOT_EFFECTS_EXTREMES, 44}, {RESULT_BOOT_PROPORTIONS_EXTREMES, 36},
        {RESULT_BOOT_EXCESS_EXTREMES, 40}, {RESULT_BOOT_RATIOS_EXTREMES, 16},
        {RESULT_ITEM_LAST + 1, 0}, {99, 0}, {-1, 0}, {INT32_MIN, 0},
    };
    // A size query with a null buffer returns 0 for every item, including items 2 to 4 and those
    // outside the range, which report size 0.
    for_each_case(cases, [&](const Case& c) {
        int64_t size = 0;
        EXPECT_EQ(get_item(c.item, nullptr, &size), 0);
        EXPECT_EQ(size, c.size);
    });
}

// What a fetch gives without the records behind the items: data for the
// instance's own fields and the bootstrap counters, nothing else.
TEST_F(ResultItemsTest, FetchesBeforeAnyRun) {
    make_instance();
    // These fields are read straight from the instance, so their items have data before any run.
    instance->max_severity = 3;
    instance->outcome_fitted = 1;
    struct Case {
        int32_t item;
        int32_t status;
    };
    constexpr Case cases[] = {
        {RESULT_JOURNAL, 0},          {RESULT_MAX_SEVERITY, 0},        {RESULT_CURRENT_NODE, kBadArgument},
        {RESULT_STORE_HANDLE, kBadArgument}, {RESULT_ROW_STATUS, kBadArgument}, {RESULT_EFFECTS, kBadArgument},
        {RESULT_REPLICATES_USED, kBadArgument}, {RESULT_BOOT_EFFECTS_LIMITS, kBadArgument},
        {RESULT_OUTCOME_PARAM_COUNT, kBadArgument}, {RESULT_OUTCOME_HAS_SCALE, kBadArgument},
        {RESULT_OUTCOME_ESTIMATES, kBadArgument}, {RESULT_BOOT_SEED, kBadArgument},
        {RESULT_OUTCOME_FITTED, 0}, {RESULT_BOOT_SUCCEEDED, 0}, {RESULT_BOOT_COVARIATES_ONLY, 0},
        {3, kBadArgument},
    };
    // The size stays 128 whether the call succeeds or fails: a fetch with a larger count does not
    // shrink it to the item's size.
    for_each_case(cases, [&](const Case& c) {
        uint8_t buffer[128];
        std::memset(buffer, 0xEE, sizeof buffer);
        int64_t size = sizeof buffer;
        EXPECT_EQ(get_item(c.item, buffer, &size), c.status);
        EXPECT_EQ(size, 128);
        if (c.status != 0) {
            EXPECT_EQ(buffer[0], 0xEE);  // a failed call leaves the buffer alone
        }
    });
    EXPECT_EQ(int_item(RESULT_MAX_SEVERITY), 3);
    // The bootstrap counters read 0 without a bootstrap record, while the seed item, which needs
    // the record, is a bad argument.
    EXPECT_EQ(int_item(RESULT_BOOT_DRAWN), 0);
    const std::vector<uint8_t> journal = fetch(RESULT_JOURNAL);
    QxJournal* j = nullptr;
    ASSERT_EQ(journal.size(), 8u);
    // The journal item holds the journal pointer itself, 8 bytes.
    std::memcpy(&j, journal.data(), 8);
    EXPECT_EQ(j, instance->journal);
    // The fitted flags are single bytes; only the outcome flag was set above.
    EXPECT_EQ(fetch(RESULT_OUTCOME_FITTED), std::vector<uint8_t>{1});
    EXPECT_EQ(fetch(RESULT_MEDIATOR_FITTED), std::vector<uint8_t>{0});
}

// The protocol by its arguments, on the effects item (88 bytes) and on an
// item without data.
TEST_F(ResultItemsTest, TwoCallProtocol) {
    make_instance();
    make_results(2, true);
    struct Case {
        int32_t item;
        bool with_buffer;
        bool with_count;
        int64_t count;
        int32_t status;
        int64_t count_after;
        int32_t bytes_written;
    };
    // A count of 0 or too small gives the too-small status and sets the count to 88; a larger
    // count succeeds and is left as passed; a null buffer with a count above 0, a negative count,
    // or no buffer and no count are bad arguments; a buffer without a count is written unchecked.
    constexpr Case cases[] = {
        {RESULT_EFFECTS, false, true, 0, 0, 88, 0},               // size query
        {RESULT_EFFECTS, true, true, 0, kTooSmall, 88, 0},        // buffer but no count
        {RESULT_EFFECTS, true, true, 87, kTooSmall, 88, 0},
        {RESULT_EFFECTS, true, true, 88, 0, 88, 88},
        {RESULT_EFFECTS, true, true, 100, 0, 100, 88},            // a larger buffer keeps its tail
        {RESULT_EFFECTS, false, true, 100, kBadArgument, 100, 0},
        {RESULT_EFFECTS, true, true, -1, kBadArgument, -1, 0},
        {RESULT_EFFECTS, true, false, 0, 0, 0, 88},               // the caller vouches for the size
        {RESULT_EFFECTS, false, false, 0, kBadArgument, 0, 0},
        {3, true, true, 8, kBadArgument, 8, 0},
        {3, true, true, 0, kBadArgument, 0, 0},
        {3, true, false, 0, kBadArgument, 0, 0},
        {RESULT_ITEM_LAST + 1, true, true, 0, kBadArgument, 0, 0},
        {RESULT_ITEM_LAST + 1, true, true, 100, kBadArgument, 100, 0},
        {-1, true, false, 0, kBadArgument, 0, 0},
        {RESULT_BOOT_SEED, true, true, 0, kTooSmall, 8, 0},       // size above 0 but no data
        {RESULT_BOOT_SEED, true, true, 8, kBadArgument, 8, 0},
    };
    // No current row has been set, so the effects read are those of setting 0, 1 to 11.
    const std::vector<double> effects = run_of(11, 1);
    for_each_case(cases, [&](const Case& c) {
        std::vector<uint8_t> buffer(128, 0xEE);
        int64_t count = c.count;
        EXPECT_EQ(get_item(c.item, c.with_buffer ? buffer.data() : nullptr, c.with_count ? &count : nullptr),
                  c.status);
        EXPECT_EQ(count, c.count_after);
        if (c.bytes_written > 0) {
            EXPECT_EQ(std::memcmp(buffer.data(), effects.data(), 88), 0);
        }
        // Every byte past those written keeps 0xEE, so a successful fetch writes only the item's
        // 88 bytes and a failed one writes nothing.
        for (size_t i = static_cast<size_t>(c.bytes_written); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    });
}

TEST_F(ResultItemsTest, EvaluationItemsOnTheRatioScale) {
    make_instance();
    make_results(2, true);
    // Row 1 selects setting 1, whose values are all offset by 1000.
    ASSERT_EQ(set_item(INPUT_CURRENT_ROW, int32_t{1}), 0);
    const double b = 1000;
    struct Case {
        int32_t item;
        std::vector<double> expected;
    };
    // Each boot limit constant maps to one array of the stats record: percentile lower reads base
    // + 400, normal lower base + 200, bias-corrected upper base + 700, and so on.
    const Case cases[] = {
        {RESULT_EFFECTS, run_of(11, b + 1)},
        {RESULT_PROPORTIONS, run_of(9, b + 41)},  // nine of the ten
        {RESULT_EXCESS, run_of(10, b + 81)},
        {RESULT_RATIOS, run_of(4, b + 121)},
        {RESULT_EFFECTS_SE, run_of(11, b + 21)},
        {RESULT_PROPORTIONS_SE, run_of(9, b + 61)},
        {RESULT_EXCESS_SE, run_of(10, b + 101)},
        {RESULT_RATIOS_SE, run_of(4, b + 141)},
        {RESULT_BOOT_EFFECTS_STD_ERROR, {}},  // no effects record on the ratio scale
        {RESULT_BOOT_PROPORTIONS_STD_ERROR, run_of(9, b + 10100)},
        {RESULT_BOOT_EXCESS_STD_ERROR, run_of(10, b + 20100)},
        {RESULT_BOOT_RATIOS_STD_ERROR, run_of(4, b + 30100)},
        // Limits: percentile, normal, bias-corrected, lower then upper.
        {RESULT_BOOT_PROPORTIONS_LIMITS + BOOT_LIMIT_PERCENTILE_LOWER, run_of(9, b + 10400)},
        {RESULT_BOOT_PROPORTIONS_LIMITS + BOOT_LIMIT_PERCENTILE_UPPER, run_of(9, b + 10500)},
        {RESULT_BOOT_PROPORTIONS_LIMITS + BOOT_LIMIT_NORMAL_LOWER, run_of(9, b + 10200)},
        {RESULT_BOOT_PROPORTIONS_LIMITS + BOOT_LIMIT_NORMAL_UPPER, run_of(9, b + 10300)},
        {RESULT_BOOT_PROPORTIONS_LIMITS + BOOT_LIMIT_BC_LOWER, run_of(9, b + 10600)},
        {RESULT_BOOT_PROPORTIONS_LIMITS + BOOT_LIMIT_BC_UPPER, run_of(9, b + 10700)},
        {RESULT_BOOT_EXCESS_LIMITS + BOOT_LIMIT_NORMAL_LOWER, run_of(10, b + 20200)},
        {RESULT_BOOT_RATIOS_LIMITS + BOOT_LIMIT_BC_UPPER, run_of(4, b + 30700)},
        {RESULT_BOOT_EFFECTS_LIMITS, {}},
    };
    // An item whose record is absent fetches as empty, which doubles() shows as an empty vector.
    for_each_case(cases, [&](const Case& c) { EXPECT_EQ(doubles(c.item), c.expected); });
    EXPECT_EQ(int_item(RESULT_ROW_STATUS), 1);
    // Setting 1 used 90 + 1 replicates.
    EXPECT_EQ(int_item(RESULT_REPLICATES_USED), 91);
    ASSERT_EQ(set_item(INPUT_CURRENT_ROW, int32_t{0}), 0);
    EXPECT_EQ(int_item(RESULT_ROW_STATUS), 0);
    // Going back to row 0 makes the same item read setting 0's values, 121 to 124.
    EXPECT_EQ(doubles(RESULT_RATIOS), run_of(4, 121));
}

TEST_F(ResultItemsTest, EvaluationItemsOnTheAdditiveScale) {
    make_instance();
    make_results(1, false);
    ASSERT_EQ(set_item(INPUT_CURRENT_ROW, int32_t{0}), 0);
    // On the additive scale the result has no excess array, so even a correctly sized fetch is a
    // bad argument.
    int64_t size = 80;
    double buffer[10];
    EXPECT_EQ(get_item(RESULT_EXCESS, buffer, &size), kBadArgument);
    EXPECT_EQ(doubles(RESULT_RATIOS_SE), std::vector<double>{});
    // Additive results carry bootstrap stats over the effects, with base 40000, so the normal
    // lower limits start at 40200.
    EXPECT_EQ(doubles(RESULT_BOOT_EFFECTS_LIMITS + BOOT_LIMIT_NORMAL_LOWER), run_of(11, 40200));
    EXPECT_EQ(doubles(RESULT_BOOT_EFFECTS_LIMITS + BOOT_LIMIT_PERCENTILE_LOWER), run_of(11, 40400));
    EXPECT_EQ(doubles(RESULT_BOOT_EFFECTS_STD_ERROR), run_of(11, 40100));
    // A limit pair that was not enabled has no array.
    instance->results[0].boot_effects->bc_lower = nullptr;
    EXPECT_EQ(doubles(RESULT_BOOT_EFFECTS_LIMITS + BOOT_LIMIT_BC_LOWER), std::vector<double>{});
}

// Which limits are extreme order statistics: one int32 per position of each
// bootstrapped set; none where the set has no record (the effects on the
// ratio scale) or the record no array (neither order-statistic kind).
TEST_F(ResultItemsTest, ExtremeLimitItems) {
    make_instance();
    make_results(2, true);
    ASSERT_EQ(set_item(INPUT_CURRENT_ROW, int32_t{1}), 0);
    const auto ints = [&](int32_t item) {
        const std::vector<uint8_t> bytes = fetch(item);
        std::vector<int32_t> out(bytes.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    };
    const auto run = [](int32_t n, int32_t first) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < n; ++i) out.push_back(first + i);
        return out;
    };
    // The proportions stats of setting 1 have base 1000 + 10000, so the extremes start at 11000.
    EXPECT_EQ(ints(RESULT_BOOT_PROPORTIONS_EXTREMES), run(9, 11000));
    EXPECT_EQ(ints(RESULT_BOOT_EXCESS_EXTREMES), run(10, 21000));
    EXPECT_EQ(ints(RESULT_BOOT_RATIOS_EXTREMES), run(4, 31000));
    EXPECT_EQ(ints(RESULT_BOOT_EFFECTS_EXTREMES), std::vector<int32_t>{});
    // The size still reports 44 although no record stands behind it, since sizes come from the
    // item's shape.
    EXPECT_EQ(item_size(RESULT_BOOT_EFFECTS_EXTREMES), 44);
    instance->results[1].boot_ratios->extremes = nullptr;
    EXPECT_EQ(ints(RESULT_BOOT_RATIOS_EXTREMES), std::vector<int32_t>{});
    // Row 2 is past the two results, so even a set that exists in both settings reads as empty.
    ASSERT_EQ(set_item(INPUT_CURRENT_ROW, int32_t{2}), 0);
    EXPECT_EQ(ints(RESULT_BOOT_EXCESS_EXTREMES), std::vector<int32_t>{});
}

// The current index is checked against the results the run made, whatever
// the host set as the evaluation count since.
TEST_F(ResultItemsTest, CurrentRowOutsideTheResultsHasNoData) {
    make_instance();
    make_results(2, true);
    // The evaluation count rises to 50 while the results made stay at 2.
    ASSERT_EQ(set_item(INPUT_EVALUATION_COUNT, int32_t{50}), 0);
    // Row 49 lies inside the evaluation count but outside the results, so it fails like −1 or
    // INT32_MAX.
    for (int32_t row : {-1, 2, 49, INT32_MAX}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(set_item(INPUT_CURRENT_ROW, row), 0);
        for (int32_t item : {RESULT_ROW_STATUS, RESULT_EFFECTS, RESULT_REPLICATES_USED, RESULT_BOOT_RATIOS_LIMITS}) {
            uint8_t buffer[128];
            int64_t size = sizeof buffer;
            EXPECT_EQ(get_item(item, buffer, &size), kBadArgument);
        }
        // The size query does not look at the row, so it still answers 88.
        EXPECT_EQ(item_size(RESULT_EFFECTS), 88);
    }
}

TEST_F(ResultItemsTest, ModelItems) {
    make_instance();
    make_model(false, 3, 4);
    make_model(true, 2, 3);
    struct Case {
        int32_t item;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {RESULT_OUTCOME_ESTIMATES, run_of(3, 10)},       {RESULT_OUTCOME_STD_ERRORS, run_of(3, 20)},
        {RESULT_OUTCOME_COVARIANCE, run_of(6, 30)},      // p = 3: 48 bytes
        {RESULT_MEDIATOR_ESTIMATES, run_of(2, 50)},      {RESULT_MEDIATOR_STD_ERRORS, run_of(2, 60)},
        {RESULT_MEDIATOR_COVARIANCE, run_of(3, 70)},
    };
    for_each_case(cases, [&](const Case& c) { EXPECT_EQ(doubles(c.item), c.expected); });
    // Six packed doubles make 48 bytes.
    EXPECT_EQ(item_size(RESULT_OUTCOME_COVARIANCE), 48);
    // The aliasing size is the column count, 4, not the c + 2 bytes allocated.
    EXPECT_EQ(item_size(RESULT_OUTCOME_ALIASING), 4);
    const std::vector<uint8_t> aliasing = fetch(RESULT_OUTCOME_ALIASING);
    EXPECT_EQ(std::string(aliasing.begin(), aliasing.end()), "1011");  // not terminated
    const std::vector<uint8_t> mediator_aliasing = fetch(RESULT_MEDIATOR_ALIASING);
    EXPECT_EQ(std::string(mediator_aliasing.begin(), mediator_aliasing.end()), "101");
    EXPECT_EQ(int_item(RESULT_OUTCOME_PARAM_COUNT), 3);
    EXPECT_EQ(int_item(RESULT_MEDIATOR_PARAM_COUNT), 2);
    // Each model's scale and shape flags read back as one byte, the outcome with a shape and the
    // mediator with a scale.
    EXPECT_EQ(fetch(RESULT_OUTCOME_HAS_SCALE), std::vector<uint8_t>{0});
    EXPECT_EQ(fetch(RESULT_OUTCOME_HAS_SHAPE), std::vector<uint8_t>{1});
    EXPECT_EQ(fetch(RESULT_MEDIATOR_HAS_SCALE), std::vector<uint8_t>{1});
    EXPECT_EQ(fetch(RESULT_MEDIATOR_HAS_SHAPE), std::vector<uint8_t>{0});
}

TEST_F(ResultItemsTest, BootstrapSeedAndCounters) {
    make_instance();
    BootstrapState* state = eng_pool_new<BootstrapState>(instance->pool);
    state->stream.seed = 0x0123456789ABCDEFull;
    state->drawn = 100;
    state->succeeded = 90;
    state->counters.fit_failures = 4;
    state->counters.aliasing_failures = 3;
    state->counters.covariates_aliased = 2;
    state->counters.covariate_failures = 2;
    state->workers = 6;
    instance->bootstrap = state;
    struct Case {
        int32_t item;
        int32_t value;
    };
    constexpr Case cases[] = {
        {RESULT_BOOT_DRAWN, 100}, {RESULT_BOOT_SUCCEEDED, 90},       {RESULT_BOOT_FIT_FAILURES, 4},
        {RESULT_BOOT_OTHER_FAILURES, 1}, {RESULT_BOOT_ALIASING_FAILURES, 3}, {RESULT_BOOT_COVARIATES_ONLY, 2},
        {RESULT_BOOT_WORKERS, 6},
    };
    for_each_case(cases, [&](const Case& c) { EXPECT_EQ(int_item(c.item), c.value); });
    const std::vector<uint8_t> seed = fetch(RESULT_BOOT_SEED);
    uint64_t value = 0;
    ASSERT_EQ(seed.size(), 8u);
    std::memcpy(&value, seed.data(), 8);
    EXPECT_EQ(value, 0x0123456789ABCDEFull);
    // The differences wrap as 32-bit arithmetic does.
    state->drawn = INT32_MIN;
    state->succeeded = 1;
    // INT32_MIN − 1 wraps to INT32_MAX, and taking off 4 + 3 + 2 leaves INT32_MAX − 9.
    EXPECT_EQ(int_item(RESULT_BOOT_OTHER_FAILURES), INT32_MAX - 9);
    instance->bootstrap = nullptr;  // the pool takes it with the instance
}

TEST_F(ResultItemsTest, ResetKeepsResultsReadable) {
    make_instance();
    const DataDescriptor d = intake_layout(10, 3, 0, 1, -1);
    // Starting intake creates the main store, which gives the store handle item its 8-byte size.
    ASSERT_EQ(begin(&d), 0);
    make_model(false, 3, 4);
    make_results(1, false);
    ASSERT_EQ(set_item(INPUT_CURRENT_ROW, int32_t{0}), 0);
    EXPECT_EQ(item_size(RESULT_STORE_HANDLE), 8);
    // The reset goes through the handle's method table, as a host would call it.
    ASSERT_EQ(handle->methods->reset(handle), 0);
    // Models, results and their bootstrap records stay readable after the reset.
    EXPECT_EQ(doubles(RESULT_OUTCOME_ESTIMATES), run_of(3, 10));
    EXPECT_EQ(doubles(RESULT_EFFECTS), run_of(11, 1));
    EXPECT_EQ(doubles(RESULT_BOOT_EFFECTS_STD_ERROR), run_of(11, 40100));
    // The main store went with the reset.
    uint8_t buffer[8];
    int64_t size = 8;
    EXPECT_EQ(get_item(RESULT_STORE_HANDLE, buffer, &size), kBadArgument);
}

TEST_F(ResultItemsTest, NoInstanceIsABadArgument) {
    int64_t size = 0;
    EXPECT_EQ(eng_get_result_item(nullptr, RESULT_EFFECTS, nullptr, &size), kBadArgument);
    // A zero-initialised handle with no instance is refused like a null handle.
    InstanceHandle empty{};
    EXPECT_EQ(eng_get_result_item(&empty, RESULT_EFFECTS, nullptr, &size), kBadArgument);
}

}  // namespace
