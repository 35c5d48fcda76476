#include <cmath>

#include "platform/scalar_helpers.h"
#include "qxvela/codes.h"
#include "sparse/factor_blocks.h"
#include "sparse/factor_record_check.h"
#include "sparse/supernodal_factor.h"

namespace {

constexpr double kLogSumLimit = 1.3407807929942596e154;  // LA_RMAX

struct Tally {
    double sum = 0.0;
    int32_t count = 0;
};

}  // namespace

int32_t spk_factor_log_determinant(const SupernodalFactor* f, const FactorCscRecord* b, int32_t* count_out,
                                   uint8_t* flags, double* sum_out) {
    // Every flag position and pivot position comes from the record's sizes,
    // blocks and leading column pointers: one that cannot describe a factor
    // is refused as a size argument is, before anything is read through it.
    if (!spk_factor_record_usable(f, SpkUBlocks::kNone) || !spk_factor_lead_pointers_usable(f, b)) return LA_NO_MEMORY;
    // The pivots are the caller's values: they are judged by their bits, and
    // a NaN is made quiet before its logarithm, so that a signalling NaN
    // gives the NaN sum a quiet one gives instead of a trap.
    Tally t;
    const int d = f->order - f->supernodal_order;
    for (int j = 0; j < d; ++j) {
        int k = b->lead_colptr[j];
        while (k < b->lead_colptr[j + 1] && b->lead_rows[k] != j) ++k;
        // A column without its diagonal has no pivot to judge: it adds
        // nothing and its flag keeps what the caller put there.
        if (k == b->lead_colptr[j + 1]) continue;
        const double x = std::fabs(b->lead_values[k]);
        const bool usable = !eng_exactly_zero(x);
        if (usable) {
            t.sum += std::log(eng_quiet_nan(x));
            ++t.count;
        }
        if (flags) flags[j] = usable ? 1 : 0;
    }
    // One sequential sum in both layouts, so plain and tiled blocks give the
    // same bits; the overflow test sees the sum after each supernode (plain)
    // or panel (tiled).
    for (int s = 0; s < f->supernode_count; ++s) {
        const FactorBlock blk = spk_l_block(f, s);
        const int64_t step = blk.tile == 0 ? (blk.cols > 0 ? blk.cols : 1) : blk.tile;
        for (int64_t c0 = 0; c0 < blk.cols; c0 += step) {
            const int64_t c1 = c0 + step < blk.cols ? c0 + step : blk.cols;
            for (int64_t k = c0; k < c1; ++k) {
                const double x = std::fabs(f->l_values[blk.at(k, k)]);
                // A zero pivot has no logarithm, whatever the replacement.
                const bool usable = !eng_equals(x, f->replacement_pivot) && !eng_exactly_zero(x);
                if (usable) {
                    t.sum += std::log(eng_quiet_nan(x));
                    ++t.count;
                }
                if (flags) flags[d + f->supernode_first_column[s] + k] = usable ? 1 : 0;
            }
            if (std::isgreaterequal(t.sum, kLogSumLimit)) return LA_OVERFLOW;
        }
    }
    *count_out = t.count;
    *sum_out = t.sum;
    return LA_OK;
}
