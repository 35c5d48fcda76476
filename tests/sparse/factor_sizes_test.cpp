// Size fields of the supernodal factor records at every factor routine. A
// record whose sizes cannot describe a factor (a negative or extreme order,
// supernodal order, list column count or supernode count, a supernode
// boundary outside the supernodal part, an L block with fewer rows than
// columns, block starts out of order) is refused before anything is read
// through it or written: spk_factor_log_determinant returns LA_NO_MEMORY and
// the loaders -1, the routines without a result return without writing. A
// field a routine does not read changes nothing there. Every output sits in
// a guard band, so a stray write shows in a plain build as well as under
// AddressSanitizer. The base is the hand-traced factor (order 4, one leading
// column, supernodes of widths 2 and 1). An order or supernode count of
// INT_MAX with arrays that short is not in the table: nothing in the record
// tells it from a factor that large, and the arrays' lengths are the
// caller's. Last, the row indices that the loaders follow to a write.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"
#include "tests/sparse/factor_test_util.h"
#include "tests/sparse/guard_band.h"

namespace {

using spktest::FactorData;
using spktest::Guarded;

enum Routine { kLists, kLogDet, kCounts, kLoad, kLoadShared, kRoutineCount };
const char* const kRoutineNames[] = {"to_column_lists", "log_determinant", "nonzero_counts", "load",
                                     "load_symmetric_pattern"};
constexpr unsigned kAll = (1u << kRoutineCount) - 1;
constexpr unsigned bit(Routine r) { return 1u << r; }
// Routines that read the value blocks.
constexpr unsigned kValues = bit(kLists) | bit(kLogDet) | bit(kLoad) | bit(kLoadShared);

// What a routine may write, sized for the base factor.
struct Outputs {
    Guarded<int32_t> start{4, -77}, count{4, -77}, index{40, -77}, lower_p{5, -77}, lower_r{10, -77}, perm{4, -77},
        aux_cols{4, -77}, aux{1, -77}, e{1, -77}, pivots{1, -77}, work{5, -77};
    Guarded<double> value{40, -7.25}, lower_x{10, -7.25}, sum{1, -7.25}, totals{2, -7.25};
    Guarded<uint8_t> flags{4, 0xA5};
};

// The supernode range a load task covers: the whole factor, or the base's
// two supernodes when the count field holds none the arrays can.
int32_t load_end(const FactorData& d) {
    return d.f.supernode_count >= 0 && d.f.supernode_count <= 2 ? d.f.supernode_count : 2;
}

int64_t run(Routine r, FactorData& d, Outputs& o) {
    switch (r) {
        case kLists:
            spk_factor_to_column_lists(&d.f, &d.b, o.start.data(), o.count.data(), o.index.data(), o.value.data(),
                                       o.lower_p.data(), o.lower_r.data(), o.lower_x.data(), o.aux.data(),
                                       o.e.data(), o.perm.data(), o.aux_cols.data());
            return 0;
        case kLogDet:
            return spk_factor_log_determinant(&d.f, &d.b, o.pivots.data(), o.flags.data(), o.sum.data());
        case kCounts:
            spk_factor_nonzero_counts(&d.f, &d.b, 6, &o.totals[0], &o.totals[1]);
            return 0;
        case kLoad:
        case kLoadShared: {
            FactorLoadTask task{0, load_end(d), &d.f, &d.b, o.work.data()};
            return r == kLoad ? spk_factor_load(&task) : spk_factor_load_symmetric_pattern(&task);
        }
        default:
            return -99;
    }
}

// Every byte a routine may write: its outputs with their bands and the
// record arrays it writes (the composed permutation, the scratch, the
// value blocks).
using Bytes = std::vector<std::vector<uint8_t>>;
template <class T>
void add(Bytes& b, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    b.emplace_back(p, p + v.size() * sizeof(T));
}
Bytes bytes_of(const FactorData& d, const Outputs& o) {
    Bytes b;
    for (const auto* g : {&o.start, &o.count, &o.index, &o.lower_p, &o.lower_r, &o.perm, &o.aux_cols, &o.aux, &o.e,
                          &o.pivots, &o.work})
        add(b, g->all);
    for (const auto* g : {&o.value, &o.lower_x, &o.sum, &o.totals}) add(b, g->all);
    add(b, o.flags.all);
    add(b, d.sinv);
    add(b, d.scratch);
    add(b, d.lvals);
    add(b, d.uvals);
    return b;
}
bool bands_intact(const Outputs& o) {
    bool ok = o.flags.bands_intact();
    for (const auto* g : {&o.start, &o.count, &o.index, &o.lower_p, &o.lower_r, &o.perm, &o.aux_cols, &o.aux, &o.e,
                          &o.pivots, &o.work})
        ok = ok && g->bands_intact();
    for (const auto* g : {&o.value, &o.lower_x, &o.sum, &o.totals}) ok = ok && g->bands_intact();
    return ok;
}

FactorData base() { return spktest::hand_factor(false); }

// The base with U blocks of their own column lists: supernode 0's U column
// is local column 2, as the shared pattern gives it.
FactorData own_lists() {
    FactorData d = spktest::hand_factor(false);
    d.marker = 2.0;
    d.ucols = {2};
    d.ucs = {0, 1, 1};
    d.bind();
    return d;
}

enum class Expect {
    kSameAsBase,    // the routines that do not refuse give the base's results
    kInsideArrays,  // they succeed and write only inside their outputs
    kEmptyFactor,   // order 0: the few writes an empty factor has
};

struct RecordCase {
    const char* name;
    FactorData (*make)();
    void (*edit)(FactorData&);  // applied to the bound records
    unsigned refused;           // the routines that refuse the record
    Expect expect;
};

constexpr int64_t kMin64 = INT64_MIN;

const RecordCase kCases[] = {
    // The sizes of the factor: every routine reads them.
    {"order_minus_1", base, [](FactorData& d) { d.f.order = -1; }, kAll, Expect::kSameAsBase},
    {"order_INT_MIN", base, [](FactorData& d) { d.f.order = INT_MIN; }, kAll, Expect::kSameAsBase},
    {"order_below_supernodal", base, [](FactorData& d) { d.f.order = 2; }, kAll, Expect::kSameAsBase},
    {"supernodal_minus_1", base, [](FactorData& d) { d.f.supernodal_order = -1; }, kAll, Expect::kSameAsBase},
    {"supernodal_INT_MIN", base, [](FactorData& d) { d.f.supernodal_order = INT_MIN; }, kAll, Expect::kSameAsBase},
    {"supernodal_INT_MAX", base, [](FactorData& d) { d.f.supernodal_order = INT_MAX; }, kAll, Expect::kSameAsBase},
    {"supernodal_above_order", base, [](FactorData& d) { d.f.supernodal_order = 5; }, kAll, Expect::kSameAsBase},
    {"supernodes_minus_1", base, [](FactorData& d) { d.f.supernode_count = -1; }, kAll, Expect::kSameAsBase},
    {"supernodes_INT_MIN", base, [](FactorData& d) { d.f.supernode_count = INT_MIN; }, kAll, Expect::kSameAsBase},
    // The list columns: only the lists and the totals read them.
    {"list_columns_minus_1", base, [](FactorData& d) { d.f.list_columns = -1; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"list_columns_INT_MIN", base, [](FactorData& d) { d.f.list_columns = INT_MIN; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"list_columns_INT_MAX", base, [](FactorData& d) { d.f.list_columns = INT_MAX; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"list_columns_above_leading", base, [](FactorData& d) { d.f.list_columns = 2; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    // Supernode boundaries outside the supernodal part and L row lists that
    // cannot hold a supernode's own columns.
    {"first_column_minus_1", base, [](FactorData& d) { d.first[0] = -1; }, kAll, Expect::kSameAsBase},
    {"first_column_INT_MIN", base, [](FactorData& d) { d.first[1] = INT_MIN; }, kAll, Expect::kSameAsBase},
    {"first_column_beyond", base, [](FactorData& d) { d.first[2] = 4; }, kAll, Expect::kSameAsBase},
    {"first_column_INT_MAX", base, [](FactorData& d) { d.first[2] = INT_MAX; }, kAll, Expect::kSameAsBase},
    {"rows_below_width", base, [](FactorData& d) { d.lrs[1] = 1; }, kAll, Expect::kSameAsBase},
    {"row_start_minus_1", base, [](FactorData& d) { d.lrs[0] = -1; }, kAll, Expect::kSameAsBase},
    {"row_start_INT_MAX", base, [](FactorData& d) { d.lrs[1] = INT_MAX; }, kAll, Expect::kSameAsBase},
    // Value blocks out of order or overlapping: only their readers refuse.
    {"value_start_overlap", base, [](FactorData& d) { d.lvs[1] = 3; }, kValues, Expect::kSameAsBase},
    {"value_start_INT64_MIN", base, [](FactorData& d) { d.lvs[0] = kMin64; }, kValues, Expect::kSameAsBase},
    // A U block before the start of its array: read by the routines that
    // take supernode 0's U block from the shared pattern (the base has no
    // own U column lists, so the loader of own lists finds no U block).
    {"u_value_start_minus_5", base, [](FactorData& d) { d.uvs[0] = -5; }, bit(kLists) | bit(kLoadShared),
     Expect::kSameAsBase},
    // Own U column lists out of order, or a U block before its array: read
    // by the lists (marker 2.0) and the loader of own lists, not by the
    // loader of the shared pattern.
    {"u_column_start_INT64_MIN", own_lists, [](FactorData& d) { d.ucs[1] = kMin64; },
     bit(kLists) | bit(kLoad), Expect::kSameAsBase},
    {"own_u_value_start_INT64_MIN", own_lists, [](FactorData& d) { d.uvs[0] = kMin64; },
     bit(kLists) | bit(kLoad) | bit(kLoadShared), Expect::kSameAsBase},
    // An interchange outside its supernode: only the lists compose them.
    {"pivot_swap_beyond", base, [](FactorData& d) { d.swaps[1] = 2; }, bit(kLists), Expect::kSameAsBase},
    {"pivot_swap_INT_MIN", base, [](FactorData& d) { d.swaps[0] = INT_MIN; }, bit(kLists), Expect::kSameAsBase},
    // Extreme tile sizes read as the plain layout (a tile at least as large
    // as every block is the same layout).
    {"tile_INT_MAX", base, [](FactorData& d) {
         d.f.tiled = 1;
         d.f.tile_size = INT_MAX;
     }, 0, Expect::kSameAsBase},
    {"tile_INT_MIN", base, [](FactorData& d) {
         d.f.tiled = 1;
         d.f.tile_size = INT_MIN;
     }, 0, Expect::kSameAsBase},
    {"tile_0", base, [](FactorData& d) {
         d.f.tiled = 1;
         d.f.tile_size = 0;
     }, 0, Expect::kSameAsBase},
    // Zero and boundary values that describe a factor.
    {"list_columns_all_leading", base, [](FactorData& d) { d.f.list_columns = 1; }, 0, Expect::kInsideArrays},
    {"supernodes_0", base, [](FactorData& d) { d.f.supernode_count = 0; }, 0, Expect::kInsideArrays},
    {"empty_factor", base,
     [](FactorData& d) { d.f.order = d.f.supernodal_order = d.f.list_columns = d.f.supernode_count = 0; }, 0,
     Expect::kEmptyFactor},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// The refusal of each routine: its status and nothing written.
void expect_refused(Routine r, int64_t status, const Bytes& before, const Bytes& after) {
    if (r == kLogDet) {
        EXPECT_EQ(status, LA_NO_MEMORY);
    } else if (r == kLoad || r == kLoadShared) {
        EXPECT_EQ(status, -1);
    }
    EXPECT_TRUE(before == after) << "written although refused";
}

void expect_empty_factor(Routine r, int64_t status, const Outputs& o, const Bytes& before, const Bytes& after) {
    switch (r) {
        case kLists:
            EXPECT_EQ(o.lower_p.written(), std::vector<size_t>{Guarded<int32_t>::kBand});
            EXPECT_EQ(o.lower_p.all[Guarded<int32_t>::kBand], 0);
            EXPECT_EQ(o.e.all[Guarded<int32_t>::kBand], 0);
            EXPECT_TRUE(o.start.untouched() && o.index.untouched() && o.value.untouched() && o.perm.untouched());
            break;
        case kLogDet:
            EXPECT_EQ(status, LA_OK);
            EXPECT_EQ(o.pivots.all[Guarded<int32_t>::kBand], 0);
            EXPECT_EQ(o.sum.all[Guarded<double>::kBand], 0.0);
            EXPECT_TRUE(o.flags.untouched());
            break;
        case kCounts:
            EXPECT_EQ(o.totals.all[Guarded<double>::kBand], 6.0);      // a - 0 - 0
            EXPECT_EQ(o.totals.all[Guarded<double>::kBand + 1], 0.0);  // no entries, no supernodes
            break;
        default:
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(before == after);
            break;
    }
}

class FactorRecordSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(FactorRecordSizes, RefusedOrWithinTheArrays) {
    const RecordCase& c = kCases[GetParam() / kRoutineCount];
    const auto r = static_cast<Routine>(GetParam() % kRoutineCount);
    FactorData d = c.make();
    c.edit(d);
    Outputs o;
    const Bytes before = bytes_of(d, o);
    const int64_t status = run(r, d, o);
    const Bytes after = bytes_of(d, o);
    if (c.refused & bit(r)) {
        expect_refused(r, status, before, after);
        return;
    }
    EXPECT_TRUE(bands_intact(o));
    switch (c.expect) {
        case Expect::kSameAsBase: {
            FactorData b = c.make();
            Outputs ob;
            EXPECT_EQ(status, run(r, b, ob));
            EXPECT_TRUE(after == bytes_of(b, ob)) << "results differ from the unedited record's";
            break;
        }
        case Expect::kInsideArrays:
            if (r == kLogDet) {
                EXPECT_EQ(status, LA_OK);
            } else if (r == kLoad || r == kLoadShared) {
                EXPECT_EQ(status, 0);
            }
            break;
        case Expect::kEmptyFactor:
            expect_empty_factor(r, status, o, before, after);
            break;
    }
}

std::vector<size_t> every_case() {
    std::vector<size_t> v(kCaseCount * kRoutineCount);
    for (size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
}

INSTANTIATE_TEST_SUITE_P(EveryField, FactorRecordSizes, ::testing::ValuesIn(every_case()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(kRoutineNames[info.param % kRoutineCount]) + "_" +
                                    kCases[info.param / kRoutineCount].name;
                         });

// Three supernodes of one column each, every row below (row lists {0, 1, 2},
// {1, 2}, {2}), the shared pattern, U blocks at 0 (two columns) and 3 (one)
// with a gap at 2; the matrix has (0, 2) and (1, 2) above the last
// supernode, which land at u_values[1] and [3].
constexpr double kUnset = -7.25;
FactorData three_single_columns() {
    FactorData d;
    d.n = d.ns = 3;
    d.nsup = 3;
    d.first = {0, 1, 2, 3};
    d.lrs = {0, 3, 5, 6};
    d.lrows = {0, 1, 2, 1, 2, 2};
    d.lvs = {0, 3, 5, 6};
    d.lvals.assign(6, kUnset);
    d.uvs = {0, 3, 4};
    d.uvals.assign(4, kUnset);
    d.mat_p = {0, 1, 2, 5};
    d.mat_r = {0, 1, 2, 0, 1};
    d.mat_x = {1.0, 2.0, 3.0, 5.0, 6.0};
    d.bind();
    return d;
}
const std::vector<double> kLoadedL{1.0, 0.0, 0.0, 2.0, 0.0, 3.0};

// Indices of the record that the loaders follow to a write. A row that
// column_supernode gives to a supernode not holding it is skipped like any
// entry outside the structure (followed, it lands in the gap); a listed row
// outside the supernodal part is never mapped (mapped, it lands past the
// work space).
TEST(FactorLoadIndices, OutsideTheStructureAreNotFollowed) {
    constexpr double S = kUnset;
    const struct {
        const char* name;
        void (*edit)(FactorData&);
        int64_t skipped;
        std::vector<double> u;
    } cases[] = {
        {"as built", [](FactorData&) {}, 0, {S, 5.0, S, 6.0}},
        {"row 1 given to supernode 0", [](FactorData& d) { d.colsup[1] = 0; }, 1, {S, 5.0, S, S}},
        {"row 0 given to supernode 1", [](FactorData& d) { d.colsup[0] = 1; }, 1, {S, S, S, 6.0}},
        {"listed row 7", [](FactorData& d) { d.lrows[1] = 7; }, 0, {S, 5.0, S, 6.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactorData d = three_single_columns();
        c.edit(d);
        Guarded<int32_t> work(d.ns + d.nsup, -77);
        FactorLoadTask task{0, 3, &d.f, &d.b, work.data()};
        EXPECT_EQ(spk_factor_load_symmetric_pattern(&task), c.skipped);
        EXPECT_TRUE(work.bands_intact());
        EXPECT_EQ(d.uvals, c.u);
        EXPECT_EQ(d.lvals, kLoadedL);
    }
}

// A loader task judges the supernodes up to the end of its range, as far as
// its cursors reach anyway, so that many small tasks do not each walk the
// whole factor: an L block of the last supernode without room for its
// values refuses only the tasks whose range includes it.
TEST(FactorLoadIndices, ATaskJudgesTheSupernodesBeforeItsEnd) {
    FactorData d = three_single_columns();
    d.lvs[3] = 5;  // supernode 2: one row, one column, no room
    Guarded<int32_t> work(d.ns + d.nsup, -77);
    FactorLoadTask task{2, 3, &d.f, &d.b, work.data()};
    EXPECT_EQ(spk_factor_load_symmetric_pattern(&task), -1);
    EXPECT_TRUE(work.untouched());
    task = {0, 2, &d.f, &d.b, work.data()};
    EXPECT_EQ(spk_factor_load_symmetric_pattern(&task), 0);
    EXPECT_EQ(d.lvals, (std::vector<double>{1.0, 0.0, 0.0, 2.0, 0.0, kUnset}));
}

}  // namespace
