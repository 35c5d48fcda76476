#include "sparse/factor_blocks.h"
#include "sparse/factor_record_check.h"
#include "sparse/supernodal_factor.h"

void spk_factor_nonzero_counts(const SupernodalFactor* f, const FactorCscRecord* b, int32_t a, double* total_1,
                               double* total_2) {
    // A record that cannot describe a factor gets no totals: every index
    // below comes from its sizes, and with the shared pattern from its
    // supernodes.
    const bool shared = spk_shared_pattern(f);
    if (!spk_factor_sizes_usable(f) || !spk_factor_list_columns_usable(f)) return;
    if (shared && !spk_factor_structure_usable(f, f->supernode_count)) return;
    const int64_t n = f->order, ns = f->supernodal_order, e = f->list_columns;
    // The leading columns 0..e-1 whole, one diagonal entry for each later one.
    const double lead = static_cast<double>(static_cast<int64_t>(b->lead_colptr[e]) + (n - e - ns));
    const double base = static_cast<double>(static_cast<int64_t>(a) - b->matrix_colptr[ns]) - lead;
    if (!shared) {
        *total_1 = f->stored_count_l + base;
        *total_2 = (static_cast<double>(ns) + f->stored_count_u) + lead;
        return;
    }
    // Entries strictly below the diagonal of every L block, in 64 bits: one
    // wide supernode's w (R - w) passes 2^31 long before memory runs out.
    int64_t below = 0;
    for (int s = 0; s < f->supernode_count; ++s) {
        const int64_t w = spk_supernode_width(f, s), r = spk_supernode_rows(f, s);
        below += w * (r - w) + w * (w - 1) / 2;
    }
    *total_1 = base + static_cast<double>(below);
    *total_2 = lead + static_cast<double>(ns + below);
}
