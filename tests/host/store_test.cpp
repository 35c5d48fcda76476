// Record stores: append order, the window and its stride, paging, capacity,
// method-less variants and fault injection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/table.h"
#include "host/store.h"
#include "qxvela/codes.h"

namespace {

constexpr int kValues = 3;

std::vector<double> row_of(int64_t i) { return {double(i), -0.5 * double(i), 1e3 + double(i)}; }

struct Opened {
    QxStore* store;
    QxStoreHandle handle;
};

Opened open_store(const QxhostStoreConfig& c, int64_t capacity) {
    Opened o{qxhost_store_create(c), nullptr};
    QxStoreSpec spec{};
    spec.row_bytes = kValues * 8;
    spec.capacity_rows = capacity;
    spec.one = 1;
    o.handle = o.store->methods->qxStoreOpen(o.store, &spec);
    return o;
}

int64_t query(const Opened& o, int32_t what) {
    int64_t v = 0;
    EXPECT_EQ(o.store->methods->qxStoreQuery(o.store, o.handle, what, &v, 0), 0);
    return v;
}

void append_rows(const Opened& o, int64_t n) {
    for (int64_t i = 0; i < n; ++i) ASSERT_EQ(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(i).data()), 0);
}

// Reads every row the way the library does: window and stride once per pass,
// then either the window as it stands (not flushed) or block by block.
std::vector<double> read_all(const Opened& o, bool paged) {
    const auto* window = reinterpret_cast<const uint8_t*>(query(o, QX_STORE_WINDOW));
    const int64_t stride = query(o, QX_STORE_STRIDE);
    std::vector<double> out;
    auto take = [&](int64_t count) {
        for (int64_t k = 0; k < count; ++k) {
            double v[kValues];
            std::memcpy(v, window + k * stride, sizeof v);
            out.insert(out.end(), v, v + kValues);
        }
    };
    if (!paged) {
        take(query(o, QX_STORE_ROW_COUNT));
        return out;
    }
    for (int64_t pos = 0;;) {
        const int64_t n = o.store->methods->qxStoreNextBlock(o.store, o.handle, pos);
        if (n <= 0) break;
        take(n);
        pos += n;
    }
    return out;
}

TEST(Store, PagedReadsEqualUnpagedOnes) {
    const int64_t n = 37;  // not a multiple of the window
    Opened small = open_store(qxhost_store_test_config(), n);
    Opened large = open_store(QxhostStoreConfig{}, n);
    append_rows(small, n);
    append_rows(large, n);
    EXPECT_EQ(query(small, QX_STORE_WINDOW_ROWS), 10);
    EXPECT_EQ(query(small, QX_STORE_STRIDE), kValues * 8 + 8);
    EXPECT_EQ(query(large, QX_STORE_ROW_COUNT), n);
    ASSERT_EQ(small.store->methods->qxStoreFlush(small.store, small.handle), 0);
    const std::vector<double> paged = read_all(small, true), whole = read_all(large, false);
    ASSERT_EQ(whole.size(), size_t(n * kValues));
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(whole[i * kValues + 2], 1e3 + double(i));
    EXPECT_EQ(paged, whole);
    // Blocks may start anywhere, not only on window boundaries.
    EXPECT_EQ(small.store->methods->qxStoreNextBlock(small.store, small.handle, 33), 4);
    EXPECT_EQ(small.store->methods->qxStoreNextBlock(small.store, small.handle, n), 0);
    small.store->methods->qxStoreDestroy(&small.store);
    large.store->methods->qxStoreDestroy(&large.store);
    EXPECT_EQ(small.store, nullptr);
}

// Blocks that cross the boundary between two 8 MB chunks of rows, with and
// without padding in the window, show every row in order.
TEST(Store, BlocksAcrossChunksShowEveryRow) {
    const int64_t chunk_rows = (int64_t{8} << 20) / (kValues * 8);
    const int64_t n = chunk_rows + 2500;
    struct Case {
        int64_t window_rows, padding;
    } cases[] = {{1000, 0}, {1000, 8}, {4096, 0}};
    for_each_case(cases, [&](const Case& c) {
        QxhostStoreConfig config;
        config.window_rows = c.window_rows;
        config.stride_padding = c.padding;
        Opened o = open_store(config, n);
        append_rows(o, n);
        ASSERT_EQ(o.store->methods->qxStoreFlush(o.store, o.handle), 0);
        const std::vector<double> paged = read_all(o, true);
        ASSERT_EQ(paged.size(), size_t(n * kValues));
        int64_t wrong = 0;
        for (int64_t i = 0; i < n; ++i) {
            const std::vector<double> expected = row_of(i);
            wrong += std::memcmp(&paged[i * kValues], expected.data(), sizeof(double) * kValues) != 0 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
        // A block that starts just before the boundary: the rows on both
        // sides of it.
        const int64_t first = chunk_rows - 3;
        EXPECT_EQ(o.store->methods->qxStoreNextBlock(o.store, o.handle, first), std::min(c.window_rows, n - first));
        const auto* window = reinterpret_cast<const uint8_t*>(query(o, QX_STORE_WINDOW));
        for (int64_t k : {0, 2, 3, 4}) {
            double v[kValues];
            std::memcpy(v, window + k * query(o, QX_STORE_STRIDE), sizeof v);
            EXPECT_EQ(std::vector<double>(v, v + kValues), row_of(first + k)) << k;
        }
        o.store->methods->qxStoreDestroy(&o.store);
    });
}

// Up to a window's worth of rows, unflushed, lie in the window from row 0.
TEST(Store, UnflushedRowsLieInTheWindow) {
    Opened o = open_store(qxhost_store_test_config(), 10);
    append_rows(o, 10);
    const std::vector<double> rows = read_all(o, false);
    for (int64_t i = 0; i < 10; ++i) EXPECT_EQ(rows[i * kValues + 1], -0.5 * double(i));
    o.store->methods->qxStoreClose(o.store, o.handle);
    o.store->methods->qxStoreDestroy(&o.store);
}

TEST(Store, CapacityIsEnforced) {
    struct Case {
        int64_t capacity;
    };
    const Case cases[] = {{0}, {1}, {25}};
    for_each_case(cases, [](const Case& c) {
        Opened o = open_store(qxhost_store_test_config(), c.capacity);
        ASSERT_NE(o.handle, nullptr);  // capacity 0 is a valid share
        append_rows(o, c.capacity);
        EXPECT_EQ(uint32_t(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(0).data())), QX_FAILED);
        EXPECT_EQ(query(o, QX_STORE_ROW_COUNT), c.capacity);
        o.store->methods->qxStoreDestroy(&o.store);  // with the handle still open
    });
}

TEST(Store, VariantsAndFaultInjection) {
    QxhostStoreConfig c = qxhost_store_test_config();
    c.no_append = c.no_next_block = c.no_query = true;
    QxStore* s = qxhost_store_create(c);
    EXPECT_EQ(s->methods->qxStoreAppend, nullptr);
    EXPECT_EQ(s->methods->qxStoreNextBlock, nullptr);
    EXPECT_EQ(s->methods->qxStoreQuery, nullptr);
    s->methods->qxStoreDestroy(&s);

    c = qxhost_store_test_config();
    c.fail_append_at = 3;
    Opened o = open_store(c, 10);
    append_rows(o, 2);
    EXPECT_EQ(uint32_t(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(2).data())), QX_FAILED);
    EXPECT_EQ(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(2).data()), 0);
    EXPECT_EQ(query(o, QX_STORE_ROW_COUNT), 3);
    o.store->methods->qxStoreDestroy(&o.store);

    c = qxhost_store_test_config();
    c.fail_open = true;
    Opened refused = open_store(c, 10);
    EXPECT_EQ(refused.handle, nullptr);
    refused.store->methods->qxStoreDestroy(&refused.store);
}

// A handle from another store, or a closed one, is refused.
TEST(Store, ForeignHandlesAreRefused) {
    Opened a = open_store(qxhost_store_test_config(), 4);
    Opened b = open_store(qxhost_store_test_config(), 4);
    EXPECT_EQ(uint32_t(a.store->methods->qxStoreAppend(a.store, b.handle, row_of(0).data())), QX_BAD_ARGUMENT);
    EXPECT_EQ(a.store->methods->qxStoreClose(a.store, a.handle), 0);
    EXPECT_EQ(uint32_t(a.store->methods->qxStoreClose(a.store, a.handle)), QX_BAD_ARGUMENT);
    a.store->methods->qxStoreDestroy(&a.store);
    b.store->methods->qxStoreDestroy(&b.store);
}

}  // namespace

namespace {

const uint8_t* window_of(const Opened& o) { return reinterpret_cast<const uint8_t*>(query(o, QX_STORE_WINDOW)); }

std::vector<double> window_row(const Opened& o, int64_t k) {
    double v[kValues];
    std::memcpy(v, window_of(o) + k * query(o, QX_STORE_STRIDE), sizeof v);
    return {v, v + kValues};
}

// By default the window holds the whole capacity and the rows lie in it at
// fixed addresses from the first append on. A block that starts further on
// still shows those rows, and row 0 again afterwards; appends go on behind.
TEST(Store, WholeCapacityWindowHoldsTheRowsInPlace) {
    for (int64_t padding : {0, 8}) {
        SCOPED_TRACE(padding);
        QxhostStoreConfig config;
        config.stride_padding = padding;
        Opened o = open_store(config, 40);
        EXPECT_EQ(query(o, QX_STORE_WINDOW_ROWS), 40);
        const uint8_t* window = window_of(o);
        append_rows(o, 37);
        EXPECT_EQ(window_of(o), window);
        for (int64_t k : {0, 17, 36}) EXPECT_EQ(window_row(o, k), row_of(k)) << k;
        EXPECT_EQ(o.store->methods->qxStoreNextBlock(o.store, o.handle, 0), 37);
        EXPECT_EQ(window_row(o, 36), row_of(36));
        EXPECT_EQ(o.store->methods->qxStoreNextBlock(o.store, o.handle, 5), 32);
        EXPECT_EQ(window_of(o), window);
        for (int64_t k : {0, 31}) EXPECT_EQ(window_row(o, k), row_of(5 + k)) << k;
        EXPECT_EQ(o.store->methods->qxStoreNextBlock(o.store, o.handle, 0), 37);
        for (int64_t k : {0, 5, 36}) EXPECT_EQ(window_row(o, k), row_of(k)) << k;
        for (int64_t i = 37; i < 40; ++i)
            ASSERT_EQ(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(i).data()), 0);
        EXPECT_EQ(uint32_t(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(0).data())), QX_FAILED);
        std::vector<double> expected;
        for (int64_t i = 0; i < 40; ++i) {
            const std::vector<double> r = row_of(i);
            expected.insert(expected.end(), r.begin(), r.end());
        }
        EXPECT_EQ(read_all(o, false), expected);
        EXPECT_EQ(read_all(o, true), expected);
        o.store->methods->qxStoreDestroy(&o.store);
    }
}

// A store is closed and opened again for every run: its large window is
// reused instead of faulting fresh memory in again, and shows only the new
// handle's rows. A capacity past 4 GiB of window pages through 4096 rows.
TEST(Store, WholeWindowIsReusedAndTooLargeOnePages) {
    // Above the size the C library serves from its heap: a window it would
    // map afresh every time.
    const int64_t large = (int64_t{40} << 20) / (kValues * 8);
    Opened o = open_store(QxhostStoreConfig{}, large);
    append_rows(o, 3);
    const uint8_t* window = window_of(o);
    ASSERT_EQ(o.store->methods->qxStoreClose(o.store, o.handle), 0);
    QxStoreSpec spec{};
    spec.row_bytes = kValues * 8;
    spec.capacity_rows = large - 1;
    spec.one = 1;
    o.handle = o.store->methods->qxStoreOpen(o.store, &spec);
    ASSERT_NE(o.handle, nullptr);
    EXPECT_EQ(window_of(o), window);
    // The same memory: the earlier handle's rows still lie beyond the new
    // handle's (none yet).
    EXPECT_EQ(window_row(o, 2), row_of(2));
    EXPECT_EQ(query(o, QX_STORE_ROW_COUNT), 0);
    EXPECT_EQ(query(o, QX_STORE_WINDOW_ROWS), large - 1);
    ASSERT_EQ(o.store->methods->qxStoreAppend(o.store, o.handle, row_of(9).data()), 0);
    EXPECT_EQ(window_row(o, 0), row_of(9));
    // Kept at the size it had, not at the smaller one it served last.
    ASSERT_EQ(o.store->methods->qxStoreClose(o.store, o.handle), 0);
    spec.capacity_rows = large;
    o.handle = o.store->methods->qxStoreOpen(o.store, &spec);
    EXPECT_EQ(window_of(o), window);
    EXPECT_EQ(window_row(o, 2), row_of(2));
    // One over twice the size asked for is given back, not kept for a share.
    ASSERT_EQ(o.store->methods->qxStoreClose(o.store, o.handle), 0);
    spec.capacity_rows = large / 3;
    o.handle = o.store->methods->qxStoreOpen(o.store, &spec);
    ASSERT_NE(o.handle, nullptr);
    EXPECT_EQ(query(o, QX_STORE_WINDOW_ROWS), large / 3);
    // Fresh memory: the rows the large window held are not there.
    EXPECT_NE(window_row(o, 2), row_of(2));
    o.store->methods->qxStoreDestroy(&o.store);

    Opened huge = open_store(QxhostStoreConfig{}, (int64_t{5} << 30) / (kValues * 8));
    ASSERT_NE(huge.handle, nullptr);
    EXPECT_EQ(query(huge, QX_STORE_WINDOW_ROWS), 4096);
    append_rows(huge, 5000);
    ASSERT_EQ(huge.store->methods->qxStoreFlush(huge.store, huge.handle), 0);
    const std::vector<double> rows = read_all(huge, true);
    ASSERT_EQ(rows.size(), size_t(5000 * kValues));
    EXPECT_EQ(std::vector<double>(rows.end() - kValues, rows.end()), row_of(4999));
    huge.store->methods->qxStoreDestroy(&huge.store);
}

}  // namespace
