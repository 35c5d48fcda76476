#include "sparse/factor_record_check.h"

#include <cstdint>

#include "platform/scalar_helpers.h"
#include "sparse/factor_blocks.h"
#include "sparse/factor_drop.h"

namespace {

// starts[s] .. starts[s+1]-1 is a range of its array: at or after 0 and in
// order, judged without a subtraction that could overflow.
bool range_in_order(const int64_t* starts, int64_t s) { return starts[s] >= 0 && starts[s + 1] >= starts[s]; }

// Column pointers p[from .. to]: the first at or after 0 and none below the
// one before, so that each column lies between p[from] and p[to].
bool pointers_in_order(const int32_t* p, int64_t from, int64_t to) {
    if (p[from] < 0) return false;
    for (int64_t j = from; j < to; ++j)
        if (p[j + 1] < p[j]) return false;
    return true;
}

// Entries a[from .. to-1] within 0 .. limit-1.
bool indices_below(const int32_t* a, int64_t from, int64_t to, int32_t limit) {
    for (int64_t k = from; k < to; ++k)
        if (a[k] < 0 || a[k] >= limit) return false;
    return true;
}

}  // namespace

bool spk_factor_sizes_usable(const SupernodalFactor* f) {
    return f->supernodal_order >= 0 && f->supernodal_order <= f->order && f->supernode_count >= 0;
}

bool spk_factor_list_columns_usable(const SupernodalFactor* f) {
    return f->list_columns >= 0 && f->list_columns <= f->order - f->supernodal_order;
}

bool spk_factor_structure_usable(const SupernodalFactor* f, int32_t end) {
    // Boundaries that went back would make supernodes overlap and a width
    // negative: a column would be unpacked twice while the totals count a
    // negative width for it.
    const int32_t* first = f->supernode_first_column;
    if (first[0] < 0) return false;
    for (int64_t s = 0; s < end; ++s)
        if (first[s + 1] < first[s]) return false;
    if (first[end] > f->supernodal_order) return false;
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
        // An own U list of 2^31 columns or more has no 32-bit count, which
        // is what every routine takes it for.
        if (u == SpkUBlocks::kOwn &&
            (!range_in_order(f->u_col_start, s) || f->u_col_start[s + 1] - f->u_col_start[s] > INT32_MAX))
            return false;
        const int64_t w = spk_supernode_width(f, si);
        if (w <= 0) continue;
        const int64_t rows = spk_supernode_rows(f, si);
        if (f->l_value_start[s + 1] - f->l_value_start[s] < rows * w) return false;
        if (u == SpkUBlocks::kNone) continue;
        const int64_t ucols = u == SpkUBlocks::kShared
                                  ? rows - w
                                  : static_cast<int32_t>(f->u_col_start[s + 1] - f->u_col_start[s]);
        if (ucols > 0 && (f->u_value_start[s] < 0 || f->u_value_start[s] > INT64_MAX - w * ucols)) return false;
    }
    return true;
}

bool spk_factor_record_usable(const SupernodalFactor* f, SpkUBlocks u) {
    if (!spk_factor_sizes_usable(f) || !spk_factor_structure_usable(f, f->supernode_count)) return false;
    const int32_t* first = f->supernode_first_column;
    return first[0] == 0 && first[f->supernode_count] == f->supernodal_order &&
           spk_factor_blocks_usable(f, u, f->supernode_count);
}

bool spk_factor_stored_counts_usable(const SupernodalFactor* f) {
    // Counted in 64 bits as the lists keep them; the pivots are not among
    // them (the totals count one for each supernodal column).
    int64_t lower = 0, upper = 0;
    for (int s = 0; s < f->supernode_count; ++s) {
        const int32_t w = spk_supernode_width(f, s);
        if (w <= 0) continue;
        const int32_t rows = spk_supernode_rows(f, s);
        const FactorBlock l = spk_l_block(f, s);
        for (int64_t c = 0; c < w; ++c)
            for (int64_t p = 0; p < rows; ++p)
                if (p != c && spk_factor_kept(f->l_values[l.at(p, c)])) ++(p < c ? upper : lower);
        const int64_t ucols = spk_u_columns(f, s);
        const FactorBlock u = spk_u_block(f, s, ucols);
        for (int64_t c = 0; c < ucols; ++c)
            for (int64_t r = 0; r < w; ++r)
                if (spk_factor_kept(f->u_values[u.at(r, c)])) ++upper;
    }
    // The counts come from the host: judged by their bits before they meet
    // an ordered comparison.
    return eng_usable(f->stored_count_l) && eng_usable(f->stored_count_u) &&
           static_cast<double>(lower) <= f->stored_count_l && static_cast<double>(upper) <= f->stored_count_u;
}

bool spk_factor_lead_pointers_usable(const SupernodalFactor* f, const FactorCscRecord* b) {
    return pointers_in_order(b->lead_colptr, 0, static_cast<int64_t>(f->order) - f->supernodal_order);
}

bool spk_factor_lead_rows_usable(const SupernodalFactor* f, const FactorCscRecord* b) {
    const int64_t d = static_cast<int64_t>(f->order) - f->supernodal_order;
    for (int64_t j = 0; j < d; ++j) {
        const int32_t k0 = b->lead_colptr[j], k1 = b->lead_colptr[j + 1];
        if (!indices_below(b->lead_rows, k0, k1, f->order)) return false;
        bool diagonal = false;
        for (int32_t k = k0; k < k1 && !diagonal; ++k) diagonal = b->lead_rows[k] == j;
        if (!diagonal) return false;
    }
    return true;
}

bool spk_factor_local_indices_usable(const SupernodalFactor* f, SpkUBlocks u) {
    const int32_t ns = f->supernodal_order;
    for (int64_t s = 0; s < f->supernode_count; ++s) {
        if (!indices_below(f->l_rows, f->l_row_start[s], f->l_row_start[s + 1], ns)) return false;
        if (u == SpkUBlocks::kOwn && !indices_below(f->u_cols, f->u_col_start[s], f->u_col_start[s + 1], ns))
            return false;
    }
    return true;
}

bool spk_factor_load_range_usable(const SupernodalFactor* f, const FactorCscRecord* b, SpkUBlocks u, int32_t first,
                                  int32_t end) {
    const int32_t nsup = f->supernode_count;
    const int32_t* matrix = b->matrix_colptr;
    for (int64_t s = first; s < end; ++s) {
        const int32_t c0 = f->supernode_first_column[s], c1 = f->supernode_first_column[s + 1];
        if (!pointers_in_order(matrix, c0, c1) || matrix[c1] > matrix[f->supernodal_order]) return false;
    }
    // A task that stops short of the last supernode reads the row lists and
    // blocks up to its end: they must lie within what the whole factor's
    // starts promise, which its order alone does not show.
    if (f->l_row_start[end] > f->l_row_start[nsup] || f->l_value_start[end] > f->l_value_start[nsup]) return false;
    // The cursors into the U lists (positions in u_cols, or in l_rows with
    // the shared pattern) are 32-bit entries of the work space.
    const int64_t* lists = u == SpkUBlocks::kOwn ? f->u_col_start : f->l_row_start;
    if (u == SpkUBlocks::kOwn && lists[end] > lists[nsup]) return false;
    return lists[end] <= INT32_MAX;
}
