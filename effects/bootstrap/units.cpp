// Which units of the resample each row of a bootstrap worker takes.
#include <cmath>

#include "effects/bootstrap/bootstrap.h"
#include "engine/records/row_pass.h"
#include "engine/records/worker_slot.h"
#include "platform/scalar_helpers.h"

namespace {

// Row values are tested by bits before any comparison: any of them may be
// a signalling NaN.
bool exactly_zero(const double* value) { return value && eng_exactly_zero(*value); }

bool negative(double w) { return !eng_is_nan(w) && w < 0.0; }

// Units a row asks for: a negative weight none (a missing weight means
// unweighted); without a frequency column one; otherwise the frequency
// truncated, none for a missing or non-positive one.
double units_asked(const WorkerSlot* slot) {
    if (negative(*slot->weight)) return 0.0;
    if (slot->no_frequency_column) return 1.0;
    const double f = *slot->frequency;
    if (eng_is_nan(f) || !(f > 0.0)) return 0.0;
    // More than any range holds, and small enough that sums cannot overflow.
    return f < 4e18 ? std::trunc(f) : 4e18;
}

}  // namespace

int32_t eff_map_units(WorkerSlot* slot, int64_t* map, int32_t units, int32_t first_stratum_units,
                      int32_t stratified, int32_t* short_units) {
    int64_t n1 = stratified ? first_stratum_units : units;
    if (n1 < 0) n1 = 0;
    if (n1 > units) n1 = units;
    // The two cursors and where their ranges end.
    int64_t cursor[2] = {0, n1};
    const int64_t end[2] = {n1, units};
    double asked[2] = {0.0, 0.0};
    bool negative_weight = false;
    RowPass pass;
    eng_rows_begin(slot, &pass);
    while (eng_rows_next(slot, &pass)) {
        const int64_t r = slot->row_position;
        if (negative(*slot->weight)) negative_weight = true;
        const int32_t range = stratified && exactly_zero(slot->outcome_response) ? 1 : 0;
        const double want = units_asked(slot);
        asked[range] += want;
        // Never past the range, whatever the frequencies say.
        const int64_t left = end[range] - cursor[range];
        const int64_t take = want < static_cast<double>(left) ? static_cast<int64_t>(want) : left;
        map[2 * r] = cursor[range];
        map[2 * r + 1] = take;
        cursor[range] += take;
    }
    *short_units = (asked[0] != static_cast<double>(end[0]) || asked[1] != static_cast<double>(end[1] - end[0])) ? 1 : 0;
    return (!stratified && slot->no_frequency_column && !negative_weight && slot->share >= units) ? 1 : 0;
}
