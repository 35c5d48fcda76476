// The resample of one replicate: unit counts from a scripted uniform stream
// against a plain re-implementation, and the expansion of units into rows
// under the unit rules (frequencies, negative and missing weights, strata).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/fp_trap_scope.h"
#include "effects/bootstrap/bootstrap.h"
#include "engine/records/bootstrap_state.h"
#include "engine/records/worker_slot.h"
#include "qxvela/codes.h"
#include "qxvela/missing.h"

namespace {

// Row layout of the stand-in store: outcome response, frequency, weight.
constexpr int32_t kValues = 3;

std::vector<double> scripted;  // what the stream's uniform fill writes next
size_t scripted_at = 0;

int32_t scripted_fill(RandomStream* stream) {
    for (int64_t i = 0; i < stream->fill_count; ++i) stream->fill_array[i] = scripted[scripted_at++];
    return 0;
}

int32_t refused_fill(RandomStream*) { return 1; }

// A worker holding the given rows in one in-memory window.
struct Rows {
    std::vector<double> data, buffer;
    QxStoreMethods methods{};
    struct Store {
        QxStore base;
        Rows* owner;
    } store{};
    WorkerSlot slot{};
    WorkerBootstrap record{};

    static int32_t query(QxStore* s, QxStoreHandle, int32_t what, int64_t* value, uint64_t) {
        Rows* self = reinterpret_cast<Store*>(s)->owner;
        if (what == QX_STORE_WINDOW) *value = reinterpret_cast<int64_t>(self->data.data());
        if (what == QX_STORE_STRIDE) *value = 8 * kValues;
        return 0;
    }
    Rows(const std::vector<std::vector<double>>& rows, bool frequency_column, bool weight_column) {
        for (const auto& r : rows) data.insert(data.end(), r.begin(), r.end());
        buffer.assign(kValues, 0.0);
        methods.qxStoreQuery = query;
        store.base.methods = &methods;
        store.owner = this;
        slot.store = &store.base;
        slot.in_memory = 1;
        slot.share = static_cast<int64_t>(rows.size());
        slot.row_bytes = 8 * kValues;
        slot.row_buffer = buffer.data();
        slot.outcome_response = &buffer[0];
        slot.default_frequency = slot.default_weight = 1.0;
        slot.frequency = frequency_column ? &buffer[1] : &slot.default_frequency;
        slot.weight = weight_column ? &buffer[2] : &slot.default_weight;
        slot.no_frequency_column = frequency_column ? 0 : 1;
        slot.bootstrap = &record;
    }
};

// Counts of trunc(u * m), the last unit for a value that rounds up to m.
TEST(BootstrapResample, CountsFollowTheScriptedUniforms) {
    Rows rows({}, false, false);
    const std::vector<double> u = {0.5, 0.0999, 0.1, 0.95, 1.0, 0.999999999999, 0.3, 0.31};
    scripted = u;
    scripted_at = 0;
    rows.record.stream.variates.fill_uniform = scripted_fill;
    // Eight draws over eight units; the ninth entry lies past the range.
    std::vector<double> uniforms(u.size()), counts(9, -7.0);
    ASSERT_EQ(with_traps([&] { return eff_draw_resample_counts(&rows.slot, uniforms.data(), counts.data(), 8); }), 0);
    std::vector<double> expected8(8, 0.0);
    for (double v : u) expected8[v * 8 >= 8 ? 7 : static_cast<size_t>(v * 8)] += 1.0;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(counts[i], expected8[i]) << i;
    EXPECT_EQ(counts[8], -7.0) << "nothing is written past the range";
    // A stream that gives no uniforms fails the draw.
    rows.record.stream.variates.fill_uniform = refused_fill;
    EXPECT_EQ(with_traps([&] { return eff_draw_resample_counts(&rows.slot, uniforms.data(), counts.data(), 8); }), 1);
}

struct MapCase {
    const char* name;
    std::vector<std::vector<double>> rows;  // outcome response, frequency, weight
    bool frequency_column, weight_column;
    int32_t units, first_stratum, stratified;
    std::vector<int64_t> map;  // first unit, units per row
    int32_t direct, short_units;
};

TEST(BootstrapResample, UnitsOfEachRow) {
    const double NA = MISSING_INVALID;
    const MapCase cases[] = {
        {"frequencies 3, 0, 1", {{1, 3, 1}, {1, 0, 1}, {1, 1, 1}}, true, false, 4, 4, 0, {0, 3, 3, 0, 3, 1}, 0, 0},
        // A frequency column holding a zero is never the shortcut: the zero
        // row takes no unit.
        {"frequencies 0, 2, 1, 1", {{1, 0, 1}, {1, 2, 1}, {1, 1, 1}, {1, 1, 1}}, true, false, 4, 4, 0,
         {0, 0, 0, 2, 2, 1, 3, 1}, 0, 0},
        {"negative weight takes no unit", {{1, 1, 1}, {1, 1, -2}, {1, 1, 1}}, false, true, 2, 2, 0,
         {0, 1, 1, 0, 1, 1}, 0, 0},
        {"missing weight is unweighted, missing frequency none", {{1, 2, NA}, {1, NA, 1}, {1, 1, 1}}, true, true, 3, 3,
         0, {0, 2, 2, 0, 2, 1}, 0, 0},
        {"huge frequency capped at the range", {{1, 1e300, 1}, {1, 2, 1}}, true, false, 5, 5, 0, {0, 5, 5, 0}, 0, 1},
        {"rows are the units", {{1, 9, 1}, {0, 9, 1}, {1, 9, 1}}, false, false, 3, 3, 0, {0, 1, 1, 1, 2, 1}, 1, 0},
        {"stratified by outcome", {{1, 2, 1}, {0, 1, 1}, {NA, 1, 1}, {0, 2, 1}}, true, false, 6, 3, 1,
         {0, 2, 3, 1, 2, 1, 4, 2}, 0, 0},
        {"stratified, empty first range", {{0, 1, 1}, {0, 1, 1}}, false, false, 2, 0, 1, {0, 1, 1, 1}, 0, 0},
        {"frequencies short of the units", {{1, 1, 1}, {1, 1, 1}}, true, false, 3, 3, 0, {0, 1, 1, 1}, 0, 1},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows(c.rows, c.frequency_column, c.weight_column);
        std::vector<int64_t> map(2 * c.rows.size(), -1);
        int32_t short_units = -1;
        const int32_t direct = with_traps([&] {
            return eff_map_units(&rows.slot, map.data(), c.units, c.first_stratum, c.stratified, &short_units);
        });
        EXPECT_EQ(map, c.map);
        EXPECT_EQ(direct, c.direct);
        EXPECT_EQ(short_units, c.short_units);
    }
}

// Distinct slots get distinct seeds, also at the top of a generator's range.
TEST(BootstrapResample, WorkerSeedsStayDistinct) {
    EXPECT_EQ(eff_worker_seed(41, 0, 4294967295u), 42.0);
    EXPECT_EQ(eff_worker_seed(41, 3, 4294967295u), 45.0);
    for (uint64_t top : {uint64_t{4294967295u}, uint64_t{2147483646}, ~uint64_t{0}}) {
        const uint64_t largest = top > (uint64_t{1} << 53) ? (uint64_t{1} << 53) : top;
        std::vector<double> seeds;
        for (int32_t j = 0; j < 8; ++j) {
            const double s = eff_worker_seed(largest - 2, j, top);
            EXPECT_GE(s, 1.0);
            EXPECT_LE(s, static_cast<double>(largest));
            for (double t : seeds) EXPECT_NE(s, t) << "slot " << j;
            seeds.push_back(s);
        }
    }
}

}  // namespace
