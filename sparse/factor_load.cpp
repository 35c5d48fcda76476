#include "sparse/factor_blocks.h"
#include "sparse/factor_record_check.h"
#include "sparse/supernodal_factor.h"

namespace {

// Where the U column list of a supernode lives: its own list (u_cols from
// u_col_start) or, with the shared pattern, the L row list behind the
// supernode's own columns.
struct UList {
    const int32_t* cols;
    int64_t begin;  // position of column 0 of the U block
    int64_t end;    // one past its last column
};

UList u_list(const SupernodalFactor* f, int h, bool shared) {
    if (shared) {
        const int64_t b = f->l_row_start[h] + spk_supernode_width(f, h);
        return {f->l_rows, b, f->l_row_start[h + 1]};
    }
    return {f->u_cols, f->u_col_start[h], f->u_col_start[h + 1]};
}

// Position of row r in the L row list of supernode s by the row map, or -1
// when the map's entry does not name r (a row outside the structure).
int64_t mapped_row(const SupernodalFactor* f, const int32_t* map, int s, int32_t r) {
    const int64_t q = map[r];
    const int32_t w = spk_supernode_width(f, s);
    if (q < 0 || q >= spk_supernode_rows(f, s)) return -1;
    const bool named = q < w ? r == f->supernode_first_column[s] + q : f->l_rows[f->l_row_start[s] + q] == r;
    return named ? q : -1;
}

int64_t load(FactorLoadTask* task, bool shared) {
    SupernodalFactor* f = task->factor;
    const FactorCscRecord* a = task->matrices;
    // The work space, the cursors, every block position and the matrix
    // columns read come from the record: one that cannot describe the
    // supernodes up to the end of the range is refused with the range. Later
    // supernodes are other tasks'.
    if (!spk_factor_sizes_usable(f)) return -1;
    const int ns = f->supernodal_order, nsup = f->supernode_count;
    const int s0 = task->first_supernode, s1 = task->end_supernode;
    if (s0 < 0 || s0 > s1 || s1 > nsup) return -1;
    const SpkUBlocks u = shared ? SpkUBlocks::kShared : SpkUBlocks::kOwn;
    if (!spk_factor_structure_usable(f, s1) || !spk_factor_blocks_usable(f, u, s1) ||
        !spk_factor_load_range_usable(f, a, u, s0, s1))
        return -1;
    int32_t* map = task->load_work;
    int32_t* cur = task->load_work + ns;
    const int32_t* first = f->supernode_first_column;
    for (int h = 0; h < s0; ++h) cur[h] = static_cast<int32_t>(u_list(f, h, shared).begin);
    int64_t skipped = 0;
    for (int s = s0; s < s1; ++s) {
        const FactorBlock l = spk_l_block(f, s);
        for (int64_t p = f->l_value_start[s]; p < f->l_value_start[s + 1]; ++p) f->l_values[p] = 0.0;
        const int32_t w = spk_supernode_width(f, s), rows = spk_supernode_rows(f, s);
        for (int j = 0; j < w; ++j) map[first[s] + j] = j;
        // A supernode without columns loads nothing, so its rows need no
        // map. A listed row outside the supernodal part has no place in the
        // map; no entry of the matrix can reach it (such rows are skipped
        // below).
        for (int i = 0; w > 0 && i < rows - w; ++i) {
            const int32_t r = f->l_rows[f->l_row_start[s] + w + i];
            if (r >= 0 && r < ns) map[r] = w + i;
        }
        // Panels in order and their columns in order: with the tiled layout
        // this is the order of the blocks in memory.
        for (int c = 0; c < w; ++c) {
            const int col = first[s] + c;
            for (int k = a->matrix_colptr[col]; k < a->matrix_colptr[col + 1]; ++k) {
                const int32_t r = a->matrix_rows[k];
                const double x = a->matrix_values[k];
                if (r < 0 || r >= ns) {
                    ++skipped;
                } else if (r >= first[s]) {
                    const int64_t q = mapped_row(f, map, s, r);
                    if (q < 0) {
                        ++skipped;
                    } else {
                        f->l_values[l.at(q, c)] = x;
                    }
                } else {
                    // The row belongs to an earlier supernode h, among its
                    // own columns: find this column in h's U list from its
                    // cursor, within the list.
                    const int h = f->column_supernode[r];
                    if (h < 0 || h >= s || r < first[h] || r >= first[h + 1]) {
                        ++skipped;
                        continue;
                    }
                    const UList list = u_list(f, h, shared);
                    int64_t pos = cur[h];
                    while (pos < list.end && list.cols[pos] != col) ++pos;
                    if (pos >= list.end) {
                        ++skipped;
                        continue;
                    }
                    cur[h] = static_cast<int32_t>(pos);
                    const FactorBlock u = spk_u_block(f, h, list.end - list.begin);
                    f->u_values[u.at(r - first[h], pos - list.begin)] = x;
                }
            }
        }
        cur[s] = static_cast<int32_t>(u_list(f, s, shared).begin);
    }
    return skipped;
}

}  // namespace

int64_t spk_factor_load(FactorLoadTask* task) { return load(task, false); }

int64_t spk_factor_load_symmetric_pattern(FactorLoadTask* task) { return load(task, true); }
