// Size fields of the supernodal factor records at every factor routine. A
// record whose sizes cannot describe a factor (a negative or extreme order,
// supernodal order, list column count or supernode count, a supernode boundary
// outside the supernodal part or going back, supernodes that leave a column
// outside all of them, an L block with fewer rows than columns, block starts
// out of order, stored counts below the entries kept) is refused before
// anything is read through it or written: spk_factor_log_determinant returns
// LA_NO_MEMORY and the loaders -1, the routines without a result return
// without writing. A field a routine does not read changes nothing there. The
// table harness keeps every array exactly as long as the record promises and
// every output in a guard band, so a stray access shows under AddressSanitizer
// and a stray write in a plain build as well. The bases are the hand-traced
// factor (order 4, one leading column, supernodes of widths 2 and 1) with the
// shared pattern and with own U column lists, whose totals read no supernode,
// so that a field is edited on each where a check another one makes does not
// stand in for the one it exercises. An order or supernode count of INT_MAX
// with arrays that short is not in the table: nothing in the record tells it
// from a factor that large, and the arrays' lengths are the caller's. Then
// stored counts of only the entries kept, which suffice; last, the task
// ranges and the row indices that the loaders follow to a write.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"
#include "tests/sparse/factor_record_table.h"

namespace {

using spktest::bit;
using spktest::Expect;
using spktest::FactorData;
using spktest::Guarded;
using spktest::kAll;
using spktest::kCounts;
using spktest::kLists;
using spktest::kLoad;
using spktest::kLoadShared;
using spktest::kLogDet;
using spktest::kRoutineCount;
using spktest::kValues;
using spktest::RecordCase;
using spktest::Routine;

FactorData base() { return spktest::hand_base(); }
FactorData own_lists() { return spktest::hand_own_lists(); }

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
    // The same sizes with own U column lists, where the totals read no
    // supernode: the size check alone keeps them from matrix_colptr[ns].
    {"own_lists_supernodal_minus_1", own_lists, [](FactorData& d) { d.f.supernodal_order = -1; }, kAll,
     Expect::kSameAsBase},
    {"own_lists_supernodal_INT_MIN", own_lists, [](FactorData& d) { d.f.supernodal_order = INT_MIN; }, kAll,
     Expect::kSameAsBase},
    {"own_lists_supernodal_above_order", own_lists, [](FactorData& d) { d.f.supernodal_order = 5; }, kAll,
     Expect::kSameAsBase},
    {"own_lists_order_below_supernodal", own_lists, [](FactorData& d) { d.f.order = 2; }, kAll,
     Expect::kSameAsBase},
    {"own_lists_supernodes_minus_1", own_lists, [](FactorData& d) { d.f.supernode_count = -1; }, kAll,
     Expect::kSameAsBase},
    // A supernodal order that the boundaries pass: every routine that
    // reads the supernodes refuses it.
    {"supernodal_below_last_boundary", base, [](FactorData& d) { d.f.supernodal_order = 2; }, kAll,
     Expect::kSameAsBase},
    // The list columns: only the lists and the totals read them.
    {"list_columns_minus_1", base, [](FactorData& d) { d.f.list_columns = -1; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"list_columns_INT_MIN", base, [](FactorData& d) { d.f.list_columns = INT_MIN; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"list_columns_INT_MAX", base, [](FactorData& d) { d.f.list_columns = INT_MAX; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"list_columns_above_leading", base, [](FactorData& d) { d.f.list_columns = 2; }, bit(kLists) | bit(kCounts),
     Expect::kSameAsBase},
    {"own_lists_list_columns_minus_1", own_lists, [](FactorData& d) { d.f.list_columns = -1; },
     bit(kLists) | bit(kCounts), Expect::kSameAsBase},
    {"own_lists_list_columns_above_leading", own_lists, [](FactorData& d) { d.f.list_columns = 2; },
     bit(kLists) | bit(kCounts), Expect::kSameAsBase},
    // Supernode boundaries outside the supernodal part or going back (a
    // negative width, with which the totals came out below what the lists
    // wrote), and L row lists that cannot hold a supernode's own columns.
    {"first_column_minus_1", base, [](FactorData& d) { d.first[0] = -1; }, kAll, Expect::kSameAsBase},
    {"first_column_INT_MIN", base, [](FactorData& d) { d.first[1] = INT_MIN; }, kAll, Expect::kSameAsBase},
    {"first_column_beyond", base, [](FactorData& d) { d.first[2] = 4; }, kAll, Expect::kSameAsBase},
    {"first_column_INT_MAX", base, [](FactorData& d) { d.first[2] = INT_MAX; }, kAll, Expect::kSameAsBase},
    {"rows_below_width", base, [](FactorData& d) { d.lrs[1] = 1; }, kAll, Expect::kSameAsBase},
    {"row_start_minus_1", base, [](FactorData& d) { d.lrs[0] = -1; }, kAll, Expect::kSameAsBase},
    {"row_start_INT_MAX", base, [](FactorData& d) { d.lrs[1] = INT_MAX; }, kAll, Expect::kSameAsBase},
    {"first_column_going_back", base, [](FactorData& d) { d.first[2] = 1; }, kAll, Expect::kSameAsBase},
    // Supernodes that leave a column of the supernodal part outside all of
    // them (the first boundary above 0, the last below ns, no supernodes at
    // all): that column would get no list and no pivot flag, so the lists
    // and the log-determinant refuse the record. The totals and the loaders
    // go by supernode and give results of their own. Supernode 0 keeps its
    // interchange within its one column.
    {"first_boundary_1", base,
     [](FactorData& d) {
         d.first[0] = 1;
         d.swaps[1] = 0;
     },
     bit(kLists) | bit(kLogDet), Expect::kSameAsBase, bit(kCounts) | bit(kLoad) | bit(kLoadShared)},
    {"last_boundary_below_supernodal", base, [](FactorData& d) { d.first[2] = 2; }, bit(kLists) | bit(kLogDet),
     Expect::kSameAsBase, bit(kLoad) | bit(kLoadShared)},
    {"own_lists_first_boundary_1", own_lists,
     [](FactorData& d) {
         d.first[0] = 1;
         d.swaps[1] = 0;
     },
     bit(kLists) | bit(kLogDet), Expect::kSameAsBase, bit(kLoad) | bit(kLoadShared)},
    {"supernodes_0", base, [](FactorData& d) { d.f.supernode_count = 0; }, bit(kLists) | bit(kLogDet),
     Expect::kInsideArrays},
    // With own U column lists the totals read no supernode and give the
    // base's.
    {"own_lists_first_column_beyond", own_lists, [](FactorData& d) { d.first[2] = 4; }, kAll & ~bit(kCounts),
     Expect::kSameAsBase},
    {"own_lists_first_column_going_back", own_lists, [](FactorData& d) { d.first[2] = 1; },
     kAll & ~bit(kCounts), Expect::kSameAsBase},
    {"own_lists_rows_below_width", own_lists, [](FactorData& d) { d.lrs[1] = 1; }, kAll & ~bit(kCounts),
     Expect::kSameAsBase},
    {"own_lists_row_start_minus_1", own_lists, [](FactorData& d) { d.lrs[0] = -1; }, kAll & ~bit(kCounts),
     Expect::kSameAsBase},
    // Value blocks out of order or overlapping: only their readers refuse.
    {"value_start_overlap", base, [](FactorData& d) { d.lvs[1] = 3; }, kValues, Expect::kSameAsBase},
    {"value_start_INT64_MIN", base, [](FactorData& d) { d.lvs[0] = kMin64; }, kValues, Expect::kSameAsBase},
    {"value_start_minus_1", base, [](FactorData& d) { d.lvs[0] = -1; }, kValues, Expect::kSameAsBase},
    {"own_lists_value_start_minus_1", own_lists, [](FactorData& d) { d.lvs[0] = -1; }, kValues,
     Expect::kSameAsBase},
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
    {"u_column_start_decreasing", own_lists, [](FactorData& d) { d.ucs[2] = 0; }, bit(kLists) | bit(kLoad),
     Expect::kSameAsBase},
    {"own_u_value_start_INT64_MIN", own_lists, [](FactorData& d) { d.uvs[0] = kMin64; },
     bit(kLists) | bit(kLoad) | bit(kLoadShared), Expect::kSameAsBase},
    // Stored counts below the entries that the lists keep (3 strictly below
    // the diagonal of the L blocks, 3 strictly above it in the diagonal and
    // U blocks): the totals promise less than the lists would write, past
    // the lower part for stored_count_l 2 and past the list slots for
    // stored_count_u -3. A count that is no finite number gives no totals
    // to size the outputs by. The lists refuse such a record; the totals
    // take the counts as they are. Counts above what is kept are upper
    // bounds, with which the lists write what they write for the base.
    {"own_lists_stored_l_below_kept", own_lists, [](FactorData& d) { d.f.stored_count_l = 2.0; }, bit(kLists),
     Expect::kSameAsBase, bit(kCounts)},
    {"own_lists_stored_u_below_kept", own_lists, [](FactorData& d) { d.f.stored_count_u = 2.0; }, bit(kLists),
     Expect::kSameAsBase, bit(kCounts)},
    {"own_lists_stored_u_minus_3", own_lists, [](FactorData& d) { d.f.stored_count_u = -3.0; }, bit(kLists),
     Expect::kSameAsBase, bit(kCounts)},
    {"own_lists_stored_l_NaN", own_lists,
     [](FactorData& d) { d.f.stored_count_l = std::numeric_limits<double>::quiet_NaN(); }, bit(kLists),
     Expect::kSameAsBase, bit(kCounts)},
    {"own_lists_stored_u_infinite", own_lists,
     [](FactorData& d) { d.f.stored_count_u = std::numeric_limits<double>::infinity(); }, bit(kLists),
     Expect::kSameAsBase, bit(kCounts)},
    {"own_lists_stored_above_kept", own_lists,
     [](FactorData& d) {
         d.f.stored_count_l = 4.0;
         d.f.stored_count_u = 9.0;
     },
     0, Expect::kSameAsBase, bit(kCounts)},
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
    {"empty_factor", base,
     [](FactorData& d) { d.f.order = d.f.supernodal_order = d.f.list_columns = d.f.supernode_count = 0; }, 0,
     Expect::kEmptyFactor},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

void expect_empty_factor(Routine r, int64_t status, const spktest::Outputs& o, const spktest::Bytes& before,
                         const spktest::Bytes& after) {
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
    spktest::check_case(kCases[GetParam() / kRoutineCount], static_cast<Routine>(GetParam() % kRoutineCount),
                        expect_empty_factor);
}

INSTANTIATE_TEST_SUITE_P(EveryField, FactorRecordSizes, ::testing::ValuesIn(spktest::every_pair(kCaseCount)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return spktest::pair_name(kCases, info.param);
                         });

// Stored counts count the entries that the lists keep, not the structure:
// with L(2, 0) at 1e-14, L(0, 1) at -1e-14 and U(1, 0) at 1e-15, all
// dropped, the own-lists factor keeps 2 entries below the diagonal and 1
// above it, and stored counts of exactly those are accepted. The outputs
// are sized from its totals and the lists fill them exactly (the lower part
// to total_1, the slots to total_2 + 5 per index), with the lists and the
// lower part of the same factor with the shared pattern, whose U column is
// the own list's local column 2.
TEST(FactorStoredCounts, CountsOfTheKeptEntriesAreEnough) {
    const auto make = [](bool own) {
        FactorData d = own ? own_lists() : base();
        d.tighten();
        d.lvals[2] = 1e-14;
        d.lvals[3] = -1e-14;
        d.uvals[1] = 1e-15;
        d.f.stored_count_l = 2.0;
        d.f.stored_count_u = 1.0;
        return d;
    };
    FactorData own = make(true), shared = make(false);
    const int32_t a = spktest::entry_count(own);
    const spktest::OutputSizes sizes = spktest::output_sizes(own, own, a);
    EXPECT_EQ(sizes.lower, 4u);   // 2 off the diagonal of the leading column, 2 kept
    EXPECT_EQ(sizes.slots, 25u);  // 1 + 3 pivots + 1 kept, and 5 spare slots each
    spktest::Outputs o(sizes), os(sizes);
    spktest::run(kLists, own, o, a);
    spktest::run(kLists, shared, os, a);
    EXPECT_TRUE(spktest::bands_intact(o));
    EXPECT_EQ(static_cast<size_t>(o.lower_p[4]), sizes.lower);
    EXPECT_EQ(static_cast<size_t>(o.start[3] + o.count[3] + 5), sizes.slots);
    EXPECT_TRUE(spktest::bytes_of(own, o) == spktest::bytes_of(shared, os)) << "differs from the shared pattern's";
}

using spktest::kLoadedL;
using spktest::kUnset;
using spktest::three_single_columns;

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

// A task range outside 0 .. N, or ending before it starts, is refused with
// -1 before anything is read through it: every array is exactly as long as
// the factor's fields promise.
TEST(FactorLoadIndices, ARangeOutsideTheSupernodesIsRefused) {
    const struct {
        int32_t first, end;
    } ranges[] = {{-1, 3}, {INT_MIN, 3}, {0, 4}, {0, INT_MAX}, {2, 1}, {4, 4}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(::testing::Message() << r.first << " .. " << r.end);
        for (bool shared : {true, false}) {
            FactorData d = three_single_columns();
            d.tighten();
            spktest::expect_load_refused(d, shared, r.first, r.end);
        }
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
