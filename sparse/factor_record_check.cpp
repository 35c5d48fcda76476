#include "sparse/factor_record_check.h"

#include "sparse/factor_blocks.h"

namespace {

// starts[s] .. starts[s+1]-1 is a range of its array: at or after 0 and in
// order, judged without a subtraction that could overflow.
bool range_in_order(const int64_t* starts, int64_t s) { return starts[s] >= 0 && starts[s + 1] >= starts[s]; }

}  // namespace

bool spk_factor_sizes_usable(const SupernodalFactor* f) {
    return f->supernodal_order >= 0 && f->supernodal_order <= f->order && f->supernode_count >= 0;
}

bool spk_factor_list_columns_usable(const SupernodalFactor* f) {
    return f->list_columns >= 0 && f->list_columns <= f->order - f->supernodal_order;
}

bool spk_factor_structure_usable(const SupernodalFactor* f, int32_t end) {
    for (int64_t s = 0; s <= end; ++s) {
        const int32_t first = f->supernode_first_column[s];
        if (first < 0 || first > f->supernodal_order) return false;
    }
    for (int64_t s = 0; s < end; ++s) {
        if (!range_in_order(f->l_row_start, s)) return false;
        const int32_t w = spk_supernode_width(f, static_cast<int>(s));
        if (w > 0 && spk_supernode_rows(f, static_cast<int>(s)) < w) return false;
    }
    return true;
}

bool spk_factor_blocks_usable(const SupernodalFactor* f, SpkUBlocks u, int32_t end) {
    for (int64_t s = 0; s < end; ++s) {
        const int si = static_cast<int>(s);
        if (!range_in_order(f->l_value_start, s)) return false;
        if (u == SpkUBlocks::kOwn && !range_in_order(f->u_col_start, s)) return false;
        const int64_t w = spk_supernode_width(f, si);
        if (w <= 0) continue;
        const int64_t rows = spk_supernode_rows(f, si);
        if (f->l_value_start[s + 1] - f->l_value_start[s] < rows * w) return false;
        if (u == SpkUBlocks::kNone) continue;
        const int64_t ucols = u == SpkUBlocks::kShared
                                  ? rows - w
                                  : static_cast<int32_t>(f->u_col_start[s + 1] - f->u_col_start[s]);
        if (ucols > 0 && f->u_value_start[s] < 0) return false;
    }
    return true;
}

bool spk_factor_record_usable(const SupernodalFactor* f, SpkUBlocks u) {
    return spk_factor_sizes_usable(f) && spk_factor_structure_usable(f, f->supernode_count) &&
           spk_factor_blocks_usable(f, u, f->supernode_count);
}
