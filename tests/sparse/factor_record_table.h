// Tables of edited factor records run through every factor routine. A case
// makes a base record, edits one field and names the routines that must
// refuse the result (spk_factor_log_determinant with LA_NO_MEMORY, the
// loaders with -1, the routines without a result by writing nothing) and
// those whose results may differ from the base's; every other routine gives
// the base's results bit for bit. Every array of the records is exactly as
// long as the base record's fields promise, each in a heap block of its own
// (an access past one is a heap overflow under AddressSanitizer), and the
// outputs are as long as the totals of spk_factor_nonzero_counts say (the
// base's where the edited record has none), each inside a guard band, so a
// stray write shows in a plain build as well.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"
#include "tests/sparse/factor_test_util.h"
#include "tests/sparse/guard_band.h"

namespace spktest {

enum Routine { kLists, kLogDet, kCounts, kLoad, kLoadShared, kRoutineCount };
inline const char* const kRoutineNames[] = {"to_column_lists", "log_determinant", "nonzero_counts", "load",
                                            "load_symmetric_pattern"};
constexpr unsigned kAll = (1u << kRoutineCount) - 1;
constexpr unsigned bit(Routine r) { return 1u << r; }
// Routines that read the value blocks.
constexpr unsigned kValues = bit(kLists) | bit(kLogDet) | bit(kLoad) | bit(kLoadShared);
constexpr unsigned kLoaders = bit(kLoad) | bit(kLoadShared);

// How long each output is: the order, the loader's work space (ns + N), the
// list slots (total_2 + 5 per index) and the lower part (total_1).
struct OutputSizes {
    size_t n, work, slots, lower;
};

// What a routine may write.
struct Outputs {
    Guarded<int32_t> start, count, index, lower_p, lower_r, perm, aux_cols, aux{1, -77}, e{1, -77}, pivots{1, -77},
        work;
    Guarded<double> value, lower_x, sum{1, -7.25}, totals{2, -7.25};
    Guarded<uint8_t> flags;
    explicit Outputs(const OutputSizes& s)
        : start(s.n, -77),
          count(s.n, -77),
          index(s.slots, -77),
          lower_p(s.n + 1, -77),
          lower_r(s.lower, -77),
          perm(s.n, -77),
          aux_cols(s.n, -77),
          work(s.work, -77),
          value(s.slots, -7.25),
          lower_x(s.lower, -7.25),
          flags(s.n, 0xA5) {}
};

// The entry count a caller hands the totals: the leading block's entries
// plus the loaded matrix's, as the last column pointers of the base's order
// and supernodal order say.
inline int32_t entry_count(const FactorData& d) { return d.lead_p[d.n - d.ns] + d.mat_p[d.ns]; }

// The supernode range a load task covers: the whole factor, or the base's
// supernodes when the count field holds none the arrays can.
inline int32_t load_end(const FactorData& d) {
    return d.f.supernode_count >= 0 && d.f.supernode_count <= d.nsup ? d.f.supernode_count : d.nsup;
}

inline int64_t run(Routine r, FactorData& d, Outputs& o, int32_t a) {
    switch (r) {
        case kLists:
            spk_factor_to_column_lists(&d.f, &d.b, o.start.data(), o.count.data(), o.index.data(), o.value.data(),
                                       o.lower_p.data(), o.lower_r.data(), o.lower_x.data(), o.aux.data(),
                                       o.e.data(), o.perm.data(), o.aux_cols.data());
            return 0;
        case kLogDet:
            return spk_factor_log_determinant(&d.f, &d.b, o.pivots.data(), o.flags.data(), o.sum.data());
        case kCounts:
            spk_factor_nonzero_counts(&d.f, &d.b, a, &o.totals[0], &o.totals[1]);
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

// The totals of a record as output lengths, or false when it has none a
// caller could allocate.
inline bool totals_as_sizes(const FactorData& d, int32_t a, size_t& slots, size_t& lower) {
    constexpr double kUnwritten = -1.0;
    double t1 = kUnwritten, t2 = kUnwritten;
    spk_factor_nonzero_counts(&d.f, &d.b, a, &t1, &t2);
    const auto usable = [](double t) {
        return t >= 0.0 && t <= 1000.0 && t == static_cast<double>(static_cast<int>(t));
    };
    if (!usable(t1) || !usable(t2)) return false;
    slots = static_cast<size_t>(t2) + 5 * static_cast<size_t>(d.n);
    lower = static_cast<size_t>(t1);
    return true;
}

inline OutputSizes output_sizes(const FactorData& edited, const FactorData& base, int32_t a) {
    OutputSizes s{static_cast<size_t>(base.n), static_cast<size_t>(base.ns + base.nsup), 0, 0};
    if (!totals_as_sizes(edited, a, s.slots, s.lower)) {
        EXPECT_TRUE(totals_as_sizes(base, entry_count(base), s.slots, s.lower));
    }
    return s;
}

// Every byte a routine may write: its outputs with their bands and the
// record arrays it writes (the composed permutation, the scratch, the
// value blocks).
using Bytes = std::vector<std::vector<uint8_t>>;
template <class T>
void add_bytes(Bytes& b, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    b.emplace_back(p, p + v.size() * sizeof(T));
}
inline Bytes bytes_of(const FactorData& d, const Outputs& o) {
    Bytes b;
    for (const auto* g : {&o.start, &o.count, &o.index, &o.lower_p, &o.lower_r, &o.perm, &o.aux_cols, &o.aux, &o.e,
                          &o.pivots, &o.work})
        add_bytes(b, g->all);
    for (const auto* g : {&o.value, &o.lower_x, &o.sum, &o.totals}) add_bytes(b, g->all);
    add_bytes(b, o.flags.all);
    add_bytes(b, d.sinv);
    add_bytes(b, d.scratch);
    add_bytes(b, d.lvals);
    add_bytes(b, d.uvals);
    return b;
}
inline bool bands_intact(const Outputs& o) {
    bool ok = o.flags.bands_intact();
    for (const auto* g : {&o.start, &o.count, &o.index, &o.lower_p, &o.lower_r, &o.perm, &o.aux_cols, &o.aux, &o.e,
                          &o.pivots, &o.work})
        ok = ok && g->bands_intact();
    for (const auto* g : {&o.value, &o.lower_x, &o.sum, &o.totals}) ok = ok && g->bands_intact();
    return ok;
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
    unsigned changed = 0;  // routines that succeed with results of their own (Expect::kInsideArrays for them)
};

// The refusal of each routine: its status and nothing written.
inline void expect_refused(Routine r, int64_t status, const Bytes& before, const Bytes& after) {
    if (r == kLogDet) {
        EXPECT_EQ(status, LA_NO_MEMORY);
    } else if (r == kLoad || r == kLoadShared) {
        EXPECT_EQ(status, -1);
    }
    EXPECT_TRUE(before == after) << "written although refused";
}

inline void expect_succeeded(Routine r, int64_t status) {
    if (r == kLogDet) {
        EXPECT_EQ(status, LA_OK);
    } else if (r == kLoad || r == kLoadShared) {
        EXPECT_EQ(status, 0);
    }
}

// The case's edited record through routine r; kEmptyFactor rows are judged
// by the caller's empty_factor.
using EmptyFactorCheck = void (*)(Routine, int64_t, const Outputs&, const Bytes&, const Bytes&);
inline void check_case(const RecordCase& c, Routine r, EmptyFactorCheck empty_factor = nullptr) {
    const FactorData made = c.make();
    FactorData d = c.make();
    d.tighten();
    c.edit(d);
    const int32_t a = entry_count(d);
    const OutputSizes sizes = output_sizes(d, made, a);
    Outputs o(sizes);
    const Bytes before = bytes_of(d, o);
    const int64_t status = run(r, d, o, a);
    const Bytes after = bytes_of(d, o);
    EXPECT_TRUE(bands_intact(o)) << "written outside the outputs";
    if (c.refused & bit(r)) {
        expect_refused(r, status, before, after);
        return;
    }
    if (c.changed & bit(r)) {
        expect_succeeded(r, status);
        return;
    }
    switch (c.expect) {
        case Expect::kSameAsBase: {
            FactorData b = c.make();
            b.tighten();
            Outputs ob(sizes);
            EXPECT_EQ(status, run(r, b, ob, entry_count(b)));
            EXPECT_TRUE(after == bytes_of(b, ob)) << "results differ from the unedited record's";
            break;
        }
        case Expect::kInsideArrays:
            expect_succeeded(r, status);
            break;
        case Expect::kEmptyFactor:
            ASSERT_NE(empty_factor, nullptr);
            empty_factor(r, status, o, before, after);
            break;
    }
}

// A loader task over supernodes first .. end-1 of d is refused with -1,
// with nothing written to its work space or the value blocks.
inline void expect_load_refused(FactorData& d, bool shared, int32_t first, int32_t end) {
    const std::vector<double> lvals = d.lvals, uvals = d.uvals;
    Guarded<int32_t> work(d.ns + d.nsup, -77);
    FactorLoadTask task{first, end, &d.f, &d.b, work.data()};
    EXPECT_EQ(shared ? spk_factor_load_symmetric_pattern(&task) : spk_factor_load(&task), -1);
    EXPECT_TRUE(work.untouched());
    EXPECT_EQ(d.lvals, lvals);
    EXPECT_EQ(d.uvals, uvals);
}

// Every (case, routine) pair of a table, named routine_case.
inline std::vector<size_t> every_pair(size_t cases) {
    std::vector<size_t> v(cases * kRoutineCount);
    for (size_t i = 0; i < v.size(); ++i) v[i] = i;
    return v;
}
inline std::string pair_name(const RecordCase* table, size_t param) {
    return std::string(kRoutineNames[param % kRoutineCount]) + "_" + table[param / kRoutineCount].name;
}

// The hand-traced factor (order 4, one leading column, supernodes of widths
// 2 and 1, the shared pattern).
inline FactorData hand_base() { return hand_factor(false); }

// The same with U blocks of their own column lists: supernode 0's U column
// is local column 2, as the shared pattern gives it, and the stored counts
// are the structure's (3 entries below the diagonal, 3 above).
inline FactorData hand_own_lists() {
    FactorData d = hand_factor(false);
    d.marker = 2.0;
    d.stored_l = 3.0;
    d.stored_u = 3.0;
    d.ucols = {2};
    d.ucs = {0, 1, 1};
    d.bind();
    return d;
}

// Three supernodes of one column each, every row below (row lists {0, 1, 2},
// {1, 2}, {2}), the shared pattern, U blocks at 0 (two columns) and 3 (one)
// with a gap at 2; the matrix has (0, 2) and (1, 2) above the last
// supernode, which land at u_values[1] and [3].
constexpr double kUnset = -7.25;
inline FactorData three_single_columns() {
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
inline const std::vector<double> kLoadedL{1.0, 0.0, 0.0, 2.0, 0.0, 3.0};

}  // namespace spktest
