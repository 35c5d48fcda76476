// The value-block layouts of a supernodal factor: plain column-major, or
// tiled with a tile size t (panels of t columns, tiles of t rows, each tile
// column-major). Every factor routine reads and writes through this one
// accessor, chosen by the factor's tiled flag; a tile size below 1 reads as
// plain, so no division by it can happen.
#pragma once

#include <cstdint>

#include "platform/scalar_helpers.h"
#include "sparse/supernodal_factor.h"

struct FactorBlock {
    int64_t start;
    int64_t rows;
    int64_t cols;
    int64_t tile;  // 0: plain

    // Position of element (r, c) in the value array.
    int64_t at(int64_t r, int64_t c) const {
        if (tile == 0) return start + r + c * rows;
        const int64_t c0 = tile * (c / tile), r0 = tile * (r / tile);
        const int64_t pw = cols - c0 < tile ? cols - c0 : tile;
        const int64_t th = rows - r0 < tile ? rows - r0 : tile;
        return start + c0 * rows + r0 * pw + (r - r0) + (c - c0) * th;
    }
};

inline int64_t spk_factor_tile(const SupernodalFactor* f) {
    return f->tiled != 0 && f->tile_size >= 1 ? f->tile_size : 0;
}

// Width and L row count of supernode s (counts from the 64-bit starts are
// their low 32 bits).
inline int32_t spk_supernode_width(const SupernodalFactor* f, int s) {
    return f->supernode_first_column[s + 1] - f->supernode_first_column[s];
}
inline int32_t spk_supernode_rows(const SupernodalFactor* f, int s) {
    return static_cast<int32_t>(f->l_row_start[s + 1] - f->l_row_start[s]);
}

inline FactorBlock spk_l_block(const SupernodalFactor* f, int s) {
    return {f->l_value_start[s], spk_supernode_rows(f, s), spk_supernode_width(f, s), spk_factor_tile(f)};
}

// The U block of s: w_s rows by its column count.
inline FactorBlock spk_u_block(const SupernodalFactor* f, int s, int64_t columns) {
    return {f->u_value_start[s], spk_supernode_width(f, s), columns, spk_factor_tile(f)};
}

// The marker is the caller's double, compared by its bits (a signalling NaN
// there would trap in a comparison).
inline bool spk_shared_pattern(const SupernodalFactor* f) { return eng_equals(f->pattern_marker, 1.0); }

// Column count of the U block of s under the factor's pattern rule.
inline int64_t spk_u_columns(const SupernodalFactor* f, int s) {
    if (spk_shared_pattern(f)) return spk_supernode_rows(f, s) - spk_supernode_width(f, s);
    return static_cast<int32_t>(f->u_col_start[s + 1] - f->u_col_start[s]);
}

// Local index of column c of the U block of s.
inline int32_t spk_u_column(const SupernodalFactor* f, int s, int64_t c) {
    if (spk_shared_pattern(f)) return f->l_rows[f->l_row_start[s] + spk_supernode_width(f, s) + c];
    return f->u_cols[f->u_col_start[s] + c];
}
