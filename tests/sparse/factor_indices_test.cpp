// The pointers and indices inside the supernodal factor records that the
// factor routines follow: the leading block's and the loaded matrix's column
// pointers, the leading rows (each column with its diagonal), the rows of
// the supernodes' L row lists, own U columns and the U fields at the ends of
// their ranges. A record whose own fields show that it cannot describe a
// factor is refused before anything is read through it (the table harness
// says how), and a routine that does not follow the edited index gives the
// base's results. The lists' outputs are as long as the totals say, so a
// leading column without its diagonal, whose entries the totals count one
// short, would write past them. Last, what a loader task over part of the
// supernodes follows: the matrix columns, row lists, L blocks and U lists up
// to the end of its range must lie within those of the whole factor, and
// every U list position within the 32-bit cursors of its work space.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "sparse/supernodal_factor.h"
#include "tests/sparse/factor_record_table.h"

namespace {

using spktest::bit;
using spktest::Expect;
using spktest::FactorData;
using spktest::kCounts;
using spktest::kLists;
using spktest::kLoad;
using spktest::kLoaders;
using spktest::kLoadShared;
using spktest::kLogDet;
using spktest::kRoutineCount;
using spktest::kUnset;
using spktest::RecordCase;
using spktest::Routine;

constexpr int64_t k2To31 = int64_t{1} << 31;

FactorData hand() { return spktest::hand_base(); }
FactorData hand_own() { return spktest::hand_own_lists(); }
FactorData three() { return spktest::three_single_columns(); }

// The hand-traced supernodes behind two leading columns: column 0 (rows 0,
// 1 and 3, pivot 4) goes whole into its list, column 1 (rows 1 and 4, pivot
// 2) gives its pivot to the list and row 4, local row 2 of the supernodal
// part, to the lower part. Totals for a = 8: 4 entries below the diagonal,
// 10 list slots.
FactorData listed_lead() {
    FactorData d = spktest::hand_factor(false);
    d.n = 5;
    d.e = 1;
    d.lead_p = {0, 3, 5};
    d.lead_r = {0, 1, 3, 1, 4};
    d.lead_x = {4.0, 0.5, 2.0, 2.0, 1.0};
    d.colperm.clear();
    d.aux_cols.clear();
    d.bind();
    return d;
}

// Three single columns with own U column lists ({1, 2} for supernode 0,
// {2} for supernode 1), which the loader of own lists walks for the
// matrix's entries above the last supernode; the stored counts are the
// structure's.
FactorData three_own() {
    FactorData d = spktest::three_single_columns();
    d.marker = 2.0;
    d.stored_l = 3.0;
    d.stored_u = 3.0;
    d.ucols = {1, 2, 2};
    d.ucs = {0, 2, 3, 3};
    d.bind();
    return d;
}

constexpr unsigned kListsAndLogDet = bit(kLists) | bit(kLogDet);

const RecordCase kCases[] = {
    // The leading block's column pointers: the log-determinant and the lists
    // follow them; the totals read the one at e as a count.
    {"lead_colptr_first_minus_1", listed_lead, [](FactorData& d) { d.lead_p[0] = -1; }, kListsAndLogDet,
     Expect::kSameAsBase},
    {"lead_colptr_first_INT_MIN", listed_lead, [](FactorData& d) { d.lead_p[0] = INT_MIN; }, kListsAndLogDet,
     Expect::kSameAsBase},
    {"lead_colptr_decreasing", listed_lead, [](FactorData& d) { d.lead_p[1] = 6; }, kListsAndLogDet,
     Expect::kSameAsBase, bit(kCounts)},
    {"lead_colptr_middle_minus_1", listed_lead, [](FactorData& d) { d.lead_p[1] = -1; }, kListsAndLogDet,
     Expect::kSameAsBase, bit(kCounts)},
    {"lead_colptr_middle_INT_MIN", listed_lead, [](FactorData& d) { d.lead_p[1] = INT_MIN; }, kListsAndLogDet,
     Expect::kSameAsBase, bit(kCounts)},
    {"lead_colptr_last_below", listed_lead, [](FactorData& d) { d.lead_p[2] = 2; }, kListsAndLogDet,
     Expect::kSameAsBase, bit(kCounts)},
    {"pivot_only_lead_colptr_minus_1", hand, [](FactorData& d) { d.lead_p[0] = -1; }, kListsAndLogDet,
     Expect::kSameAsBase, bit(kCounts)},
    {"pivot_only_lead_colptr_INT_MIN", hand, [](FactorData& d) { d.lead_p[1] = INT_MIN; }, kListsAndLogDet,
     Expect::kSameAsBase, bit(kCounts)},
    // Leading rows: the lists count on a diagonal in every column and follow
    // a row in the supernodal part through the composed interchanges; the
    // log-determinant only looks for the diagonal (a column without one adds
    // nothing).
    {"lead_no_diagonal_pivot_only", listed_lead, [](FactorData& d) { d.lead_r[3] = 2; }, bit(kLists),
     Expect::kSameAsBase, bit(kLogDet)},
    {"lead_no_diagonal_list_column", listed_lead, [](FactorData& d) { d.lead_r[0] = 4; }, bit(kLists),
     Expect::kSameAsBase, bit(kLogDet)},
    {"lead_empty_pivot_only", hand, [](FactorData& d) { d.lead_p[1] = 0; }, bit(kLists), Expect::kSameAsBase,
     bit(kLogDet) | bit(kCounts)},
    {"lead_empty_list_column", listed_lead, [](FactorData& d) { d.lead_p[1] = 0; }, bit(kLists),
     Expect::kSameAsBase, bit(kLogDet) | bit(kCounts)},
    {"lead_row_at_order", listed_lead, [](FactorData& d) { d.lead_r[4] = 5; }, bit(kLists), Expect::kSameAsBase},
    {"lead_row_INT_MAX", listed_lead, [](FactorData& d) { d.lead_r[4] = INT_MAX; }, bit(kLists),
     Expect::kSameAsBase},
    {"lead_row_minus_1", listed_lead, [](FactorData& d) { d.lead_r[4] = -1; }, bit(kLists), Expect::kSameAsBase},
    {"lead_row_INT_MIN_list_column", listed_lead, [](FactorData& d) { d.lead_r[2] = INT_MIN; }, bit(kLists),
     Expect::kSameAsBase},
    {"lead_row_at_order_list_column", listed_lead, [](FactorData& d) { d.lead_r[1] = 5; }, bit(kLists),
     Expect::kSameAsBase},
    // Rows of the L row lists: the lists follow a row below the diagonal
    // block through the composed interchanges and hand the others out as
    // rows of the lower part; the loaders skip rows outside 0 .. ns-1.
    {"row_below_at_ns", hand, [](FactorData& d) { d.lrows[2] = 3; }, bit(kLists), Expect::kSameAsBase},
    {"row_below_INT_MAX", hand, [](FactorData& d) { d.lrows[2] = INT_MAX; }, bit(kLists), Expect::kSameAsBase},
    {"row_below_minus_1", hand, [](FactorData& d) { d.lrows[2] = -1; }, bit(kLists), Expect::kSameAsBase},
    {"row_below_INT_MIN", hand, [](FactorData& d) { d.lrows[2] = INT_MIN; }, bit(kLists), Expect::kSameAsBase},
    {"own_lists_row_below_at_ns", hand_own, [](FactorData& d) { d.lrows[2] = 3; }, bit(kLists),
     Expect::kSameAsBase},
    {"diagonal_block_row_at_ns", hand, [](FactorData& d) { d.lrows[0] = 3; }, bit(kLists), Expect::kSameAsBase},
    {"diagonal_block_row_INT_MAX", hand, [](FactorData& d) { d.lrows[1] = INT_MAX; }, bit(kLists),
     Expect::kSameAsBase},
    // Own U columns: the lists hand them out as d + the column; the loader of
    // own lists only compares them with the column it looks for.
    {"own_u_column_at_ns", hand_own, [](FactorData& d) { d.ucols[0] = 3; }, bit(kLists), Expect::kSameAsBase},
    {"own_u_column_INT_MAX", hand_own, [](FactorData& d) { d.ucols[0] = INT_MAX; }, bit(kLists),
     Expect::kSameAsBase},
    {"own_u_column_minus_1", hand_own, [](FactorData& d) { d.ucols[0] = -1; }, bit(kLists), Expect::kSameAsBase},
    {"own_u_column_walked_INT_MIN", three_own, [](FactorData& d) { d.ucols[0] = INT_MIN; }, bit(kLists),
     Expect::kSameAsBase},
    // The loaded matrix's column pointers: the loaders follow them; the
    // totals read the last one as a count.
    {"matrix_colptr_first_minus_1", three, [](FactorData& d) { d.mat_p[0] = -1; }, kLoaders, Expect::kSameAsBase},
    {"matrix_colptr_INT_MIN", three, [](FactorData& d) { d.mat_p[1] = INT_MIN; }, kLoaders, Expect::kSameAsBase},
    {"matrix_colptr_decreasing", three, [](FactorData& d) { d.mat_p[1] = 6; }, kLoaders, Expect::kSameAsBase},
    {"matrix_colptr_last_below", three, [](FactorData& d) { d.mat_p[3] = 1; }, kLoaders, Expect::kSameAsBase,
     bit(kCounts)},
    {"own_lists_matrix_colptr_minus_1", three_own, [](FactorData& d) { d.mat_p[2] = -1; }, kLoaders,
     Expect::kSameAsBase},
    // U fields at the ends of their ranges: an own U list of 2^31 columns,
    // negative as the 32-bit count every routine takes, and a U block whose
    // last position passes the 64-bit range.
    {"own_u_list_of_2_31_columns", three_own,
     [](FactorData& d) {
         d.ucs[1] = k2To31;
         d.ucs[2] = k2To31;
         d.ucs[3] = k2To31;
     },
     bit(kLists) | bit(kLoad), Expect::kSameAsBase},
    {"u_value_start_at_the_end", hand, [](FactorData& d) { d.uvs[0] = INT64_MAX - 1; },
     bit(kLists) | bit(kLoadShared), Expect::kSameAsBase},
    {"own_u_value_start_at_the_end", hand_own, [](FactorData& d) { d.uvs[0] = INT64_MAX - 1; },
     bit(kLists) | kLoaders, Expect::kSameAsBase},
    {"walked_u_value_start_at_the_end", three, [](FactorData& d) { d.uvs[1] = INT64_MAX; },
     bit(kLists) | bit(kLoadShared), Expect::kSameAsBase},
};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// One test a case, the five routines in turn: a case takes a few
// microseconds, and a test program of its own each would take hundreds of
// milliseconds under the sanitizers.
class FactorRecordIndices : public ::testing::TestWithParam<size_t> {};

TEST_P(FactorRecordIndices, RefusedOrWithinTheArrays) {
    for (int r = 0; r < kRoutineCount; ++r) {
        SCOPED_TRACE(spktest::kRoutineNames[r]);
        spktest::check_case(kCases[GetParam()], static_cast<Routine>(r));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, FactorRecordIndices, ::testing::Range(size_t{0}, kCaseCount),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kCases[info.param].name; });

// A loader task over supernodes 0 and 1 of three, with an entry (0, 1) above
// supernode 1 in the matrix: each edit leaves the record in order as far as
// the task reads it, but reaches past what the whole factor's last start
// promises (the task's last column's pointer beyond matrix_colptr[ns],
// supernode 1's row list beyond l_row_start[N] or its L block beyond
// l_value_start[N], supernode 0's own U list, which the task walks for the
// entry and misses, beyond u_col_start[N]). Every array is as long as those
// last starts promise (l_values grown where the edit moves the last L
// start), so the task must be refused with -1 before it reads or writes.
TEST(FactorLoadRange, ATaskFollowsNothingPastTheWholeFactor) {
    const struct {
        const char* name;
        bool own;
        void (*edit)(FactorData&);
    } cases[] = {
        {"matrix column beyond the last", false, [](FactorData& d) { d.mat_p[2] = 7; }},
        {"row list beyond the last", false,
         [](FactorData& d) {
             // Four rows for supernode 1, and room for their values.
             d.lrs[2] = 7;
             d.lvs[2] = 7;
             d.lvs[3] = 8;
             d.lvals.assign(8, kUnset);
             d.lvals.shrink_to_fit();
             d.point();
         }},
        {"L block beyond the last", false, [](FactorData& d) { d.lvs[2] = 7; }},
        {"own U list beyond the last", true,
         [](FactorData& d) {
             d.ucs[0] = 1;
             d.ucs[1] = 5;
             d.ucs[2] = 5;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactorData d = c.own ? three_own() : three();
        d.mat_p = {0, 1, 3, 6};
        d.mat_r = {0, 0, 1, 2, 0, 1};
        d.mat_x = {1.0, 4.0, 2.0, 3.0, 5.0, 6.0};
        d.bind();
        d.tighten();
        c.edit(d);
        spktest::expect_load_refused(d, !c.own, 0, 2);
    }
}

// The cursors of a loader's work space are 32-bit: U lists that reach 2^31
// in u_cols (own lists) or l_rows (the shared pattern) are refused with -1,
// where a cursor cut to its low 32 bits walked from 2^31 below the array.
// Nothing here tells such a record from a factor that large, so only the
// loaders, which refuse it before reading an array, are run on it.
TEST(FactorLoadRange, UListsPastTheCursorsAreRefused) {
    const struct {
        const char* name;
        bool own;
        void (*edit)(FactorData&);
    } cases[] = {
        {"own U lists from 2^31", true,
         [](FactorData& d) {
             for (int64_t& s : d.ucs) s += k2To31;
         }},
        {"empty own U lists at 2^31", true,
         [](FactorData& d) {
             for (int64_t& s : d.ucs) s = k2To31;
         }},
        {"shared row lists from 2^31", false,
         [](FactorData& d) {
             for (int64_t& s : d.lrs) s += k2To31;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactorData d = c.own ? three_own() : three();
        d.tighten();
        c.edit(d);
        spktest::expect_load_refused(d, !c.own, 0, 3);
    }
}

}  // namespace
