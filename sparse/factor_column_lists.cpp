#include "platform/scalar_helpers.h"
#include "sparse/factor_blocks.h"
#include "sparse/factor_drop.h"
#include "sparse/factor_record_check.h"
#include "sparse/supernodal_factor.h"

namespace {

struct Output {
    int32_t* list_index;
    double* list_value;
    int32_t* lower_rows;
    double* lower_values;
    int32_t pos = 0;  // next list slot
    int32_t z = 0;    // entries of the lower part so far

    void slot(int32_t q, int32_t index, double value) {
        list_index[q] = index;
        list_value[q] = value;
    }
    void lower(int32_t row, double value) {
        lower_rows[z] = row;
        lower_values[z] = value;
        ++z;
    }
};

// The reciprocal of a pivot, one of the caller's values: a NaN is made quiet
// first, so that a signalling NaN gives the NaN a quiet one gives instead of
// a trap in the library's floating-point mode.
double reciprocal(double pivot) { return 1.0 / eng_quiet_nan(pivot); }

// Leading columns 0..e-1: the whole column into its list, pivot first.
void whole_leading_columns(const FactorCscRecord* b, int e, int32_t* list_start, int32_t* list_count,
                           int32_t* lower_colptr, Output& out) {
    for (int j = 0; j < e; ++j) {
        lower_colptr[j] = 0;
        list_start[j] = out.pos;
        const int32_t count = b->lead_colptr[j + 1] - b->lead_colptr[j];
        list_count[j] = count;
        int32_t q = out.pos + 1;
        for (int k = b->lead_colptr[j]; k < b->lead_colptr[j + 1]; ++k) {
            const int r = b->lead_rows[k];
            if (r == j) {
                out.slot(out.pos, j, reciprocal(b->lead_values[k]));
            } else {
                out.slot(q++, r, b->lead_values[k]);
            }
        }
        // Every column holds its diagonal, so the entries fit the count; a
        // doubled diagonal leaves counted slots behind them, which get
        // (j, 0.0) so that no counted slot is handed out unwritten.
        while (q < out.pos + count) out.slot(q++, j, 0.0);
        out.pos += count + 5;
    }
}

// Leading columns e..d-1: the pivot into the list, the rest (divided by the
// pivot) into the lower part with rows in the final order.
void pivot_only_leading_columns(const SupernodalFactor* f, const FactorCscRecord* b, int e, int d,
                                int32_t* list_start, int32_t* list_count, int32_t* lower_colptr, Output& out) {
    for (int j = e; j < d; ++j) {
        list_start[j] = out.pos;
        lower_colptr[j] = out.z;
        list_count[j] = 1;
        const int32_t first = out.z;
        for (int k = b->lead_colptr[j]; k < b->lead_colptr[j + 1]; ++k) {
            const int r = b->lead_rows[k];
            if (r == j) {
                out.slot(out.pos, j, reciprocal(b->lead_values[k]));
            } else {
                // Made quiet, as the column is scaled by its pivot below.
                out.lower(r < d ? r : d + f->supernodal_inverse_permutation[r - d], eng_quiet_nan(b->lead_values[k]));
            }
        }
        // Scaled by the reciprocal pivot in a plain loop, the product DSCAL
        // names: a column holds a handful of entries, and some OpenBLAS
        // kernels compare the factor with zero by an instruction that traps
        // on any NaN in the library's floating-point mode, where the
        // products themselves would proceed.
        const double reciprocal_pivot = out.list_value[out.pos];
        for (int32_t i = first; i < out.z; ++i) out.lower_values[i] *= reciprocal_pivot;
        out.pos += 6;
    }
}

void supernode_lists(const SupernodalFactor* f, const FactorCscRecord* b, int s, int d, int32_t* list_start,
                     int32_t* list_count, int32_t* lower_colptr, Output& out) {
    const int32_t w = spk_supernode_width(f, s);
    if (w <= 0) return;
    const int32_t rows = spk_supernode_rows(f, s);
    const int32_t g = d + f->supernode_first_column[s];
    const FactorBlock l = spk_l_block(f, s);
    const int64_t ucols = spk_u_columns(f, s);
    const FactorBlock u = spk_u_block(f, s, ucols);
    int32_t* cnt = b->scratch + f->supernodal_order;
    const int32_t* lrows = f->l_rows + f->l_row_start[s];
    for (int k = 0; k < w; ++k) {
        cnt[k] = 1;
        lower_colptr[g + k] = out.z;
        for (int p = 0; p < k; ++p)
            if (spk_factor_kept(f->l_values[l.at(p, k)])) ++cnt[p];
        for (int p = k + 1; p < rows; ++p) {
            const double x = f->l_values[l.at(p, k)];
            if (!spk_factor_kept(x)) continue;
            out.lower(d + (p < w ? lrows[p] : f->supernodal_inverse_permutation[lrows[p]]), x);
        }
    }
    for (int64_t c = 0; c < ucols; ++c)
        for (int r = 0; r < w; ++r)
            if (spk_factor_kept(f->u_values[u.at(r, c)])) ++cnt[r];
    for (int k = 0; k < w; ++k) {
        list_start[g + k] = out.pos;
        list_count[g + k] = cnt[k];
        cnt[k] = out.pos;
        out.pos += list_count[g + k] + 5;
    }
    // The pivot is always written as its reciprocal, however small: the
    // count made room for it, and a dropped pivot would shift the row's
    // entries into its slot and leave the last counted slot unwritten.
    for (int j = 0; j < w; ++j)
        for (int r = 0; r <= j; ++r) {
            const double x = f->l_values[l.at(r, j)];
            if (r == j) {
                out.slot(cnt[r]++, g + j, reciprocal(x));
            } else if (spk_factor_kept(x)) {
                out.slot(cnt[r]++, g + j, x);
            }
        }
    for (int64_t c = 0; c < ucols; ++c) {
        const int32_t col = d + spk_u_column(f, s, c);
        for (int r = 0; r < w; ++r) {
            const double x = f->u_values[u.at(r, c)];
            if (spk_factor_kept(x)) out.slot(cnt[r]++, col, x);
        }
    }
}

// Each interchange names a position inside its own supernode, so that the
// exchange stays within the supernode's share of the scratch.
bool swaps_within_supernodes(const SupernodalFactor* f) {
    for (int s = 0; s < f->supernode_count; ++s) {
        const int32_t f0 = f->supernode_first_column[s], w = spk_supernode_width(f, s);
        for (int j = 0; j < w; ++j) {
            const int32_t t = f->pivot_swaps[f0 + j];
            if (t < 0 || t >= w) return false;
        }
    }
    return true;
}

}  // namespace

void spk_factor_to_column_lists(SupernodalFactor* f, const FactorCscRecord* b, int32_t* list_start,
                                int32_t* list_count, int32_t* list_index, double* list_value, int32_t* lower_colptr,
                                int32_t* lower_rows, double* lower_values, int32_t* aux_value_out,
                                int32_t* list_columns_out, int32_t* permutation_out, int32_t* aux_columns_out) {
    // Every output position comes from the record's sizes, supernodes,
    // interchanges and leading columns, every row followed from its row
    // indices, and the caller sized the outputs from the totals, which count
    // one diagonal in each leading column and, with own U column lists, the
    // stored counts for the supernodes' entries (with the shared pattern
    // their structure, which holds every entry kept): a record that cannot
    // describe a factor gets nothing.
    const SpkUBlocks u = spk_shared_pattern(f) ? SpkUBlocks::kShared : SpkUBlocks::kOwn;
    if (!spk_factor_record_usable(f, u) || !spk_factor_list_columns_usable(f) || !swaps_within_supernodes(f) ||
        !spk_factor_lead_pointers_usable(f, b) || !spk_factor_lead_rows_usable(f, b) ||
        !spk_factor_local_indices_usable(f, u) || (u == SpkUBlocks::kOwn && !spk_factor_stored_counts_usable(f)))
        return;
    const int n = f->order, ns = f->supernodal_order, d = n - ns, e = f->list_columns;
    *aux_value_out = f->aux_value;
    *list_columns_out = e;
    Output out{list_index, list_value, lower_rows, lower_values};

    int32_t* perm = b->scratch;
    for (int i = 0; i < ns; ++i) perm[i] = i;
    for (int s = 0; s < f->supernode_count; ++s) {
        const int f0 = f->supernode_first_column[s];
        for (int j = 0; j < spk_supernode_width(f, s); ++j) {
            const int t = f->pivot_swaps[f0 + j];
            if (t != j) {
                const int32_t tmp = perm[f0 + j];
                perm[f0 + j] = perm[f0 + t];
                perm[f0 + t] = tmp;
            }
        }
    }
    for (int i = 0; i < ns; ++i) f->supernodal_inverse_permutation[perm[i]] = i;

    whole_leading_columns(b, e, list_start, list_count, lower_colptr, out);
    pivot_only_leading_columns(f, b, e, d, list_start, list_count, lower_colptr, out);
    for (int s = 0; s < f->supernode_count; ++s) supernode_lists(f, b, s, d, list_start, list_count, lower_colptr, out);
    lower_colptr[n] = out.z;

    for (int i = 0; i < d; ++i) permutation_out[i] = f->column_permutation[i];
    for (int j = 0; j < ns; ++j) permutation_out[d + j] = f->column_permutation[d + perm[j]];
    for (int i = 0; i < n; ++i) aux_columns_out[i] = f->aux_columns[i];
}
