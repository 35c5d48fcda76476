// Supernodal factors for the tests: every array in a std::vector, the two
// records pointing into them, and builders from a hand-written case, from
// LAPACK dgetrf (one supernode with interchanges) and from CHOLMOD (many
// supernodes, LL' turned into unit-lower times U block by block).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sparse/supernodal_factor.h"

namespace spktest {

struct FactorData {
    int n = 0, ns = 0, e = 0, nsup = 0;
    int tiled = 0, tile = 0, aux = 0;
    double marker = 1.0, replacement = -1.0, stored_l = 0.0, stored_u = 0.0;
    std::vector<int32_t> colperm, sinv, aux_cols, swaps, first, colsup, lrows, ucols;
    std::vector<int64_t> lrs, ucs, lvs, uvs;
    std::vector<double> lvals, uvals;
    std::vector<int32_t> lead_p{0}, lead_r, mat_p, mat_r, scratch;
    std::vector<double> lead_x, mat_x;
    SupernodalFactor f{};
    FactorCscRecord b{};

    // Fills the derived arrays (sizes, identity permutations) and points the
    // records at the vectors; call after every change of a vector's size.
    void bind() {
        if (colperm.empty())
            for (int i = 0; i < n; ++i) colperm.push_back(i);
        if (aux_cols.empty())
            for (int i = 0; i < n; ++i) aux_cols.push_back(100 + i);
        sinv.assign(ns + 1, -1);
        colsup.assign(ns + 1, 0);
        for (int s = 0; s < nsup; ++s)
            for (int j = first[s]; j < first[s + 1]; ++j) colsup[j] = s;
        if (swaps.empty())
            for (int s = 0; s < nsup; ++s)
                for (int j = 0; j < first[s + 1] - first[s]; ++j) swaps.push_back(j);
        if (mat_p.empty()) mat_p.assign(ns + 1, 0);
        int widest = 0;
        for (int s = 0; s < nsup; ++s) widest = std::max(widest, first[s + 1] - first[s]);
        scratch.assign(ns + widest + 1, -1);
        if (ucs.empty()) ucs.assign(nsup + 1, 0);
        if (uvs.empty()) uvs.assign(nsup + 1, 0);
        f = SupernodalFactor{};
        f.order = n;
        f.supernodal_order = ns;
        f.aux_value = aux;
        f.list_columns = e;
        f.supernode_count = nsup;
        f.tiled = tiled;
        f.tile_size = tile;
        f.stored_count_l = stored_l;
        f.stored_count_u = stored_u;
        f.pattern_marker = marker;
        f.replacement_pivot = replacement;
        b = FactorCscRecord{};
        point();
    }

    // Every array exactly as long as the bound record's fields promise (the
    // arrays that bind sizes with room to spare cut to ns, N, and ns + the
    // widest supernode for the scratch), each in a block of its own length,
    // so that an access past one is a heap overflow under
    // AddressSanitizer. Call after bind, before editing the records.
    void tighten() {
        int widest = 0;
        for (int s = 0; s < nsup; ++s) widest = std::max(widest, first[s + 1] - first[s]);
        sinv.resize(ns);
        colsup.resize(ns);
        uvs.resize(nsup);
        scratch.resize(ns + widest);
        for (auto* v : {&colperm, &sinv, &aux_cols, &swaps, &first, &colsup, &lrows, &ucols, &lead_p, &lead_r, &mat_p,
                        &mat_r, &scratch})
            v->shrink_to_fit();
        for (auto* v : {&lrs, &ucs, &lvs, &uvs}) v->shrink_to_fit();
        for (auto* v : {&lvals, &uvals, &lead_x, &mat_x}) v->shrink_to_fit();
        point();
    }

    // Points the records' arrays at the vectors.
    void point() {
        f.column_permutation = colperm.data();
        f.supernodal_inverse_permutation = sinv.data();
        f.aux_columns = aux_cols.data();
        f.pivot_swaps = swaps.data();
        f.supernode_first_column = first.data();
        f.column_supernode = colsup.data();
        f.l_row_start = lrs.data();
        f.u_col_start = ucs.data();
        f.l_rows = lrows.data();
        f.u_cols = ucols.data();
        f.l_value_start = lvs.data();
        f.u_value_start = uvs.data();
        f.l_values = lvals.data();
        f.u_values = uvals.data();
        b.lead_colptr = lead_p.data();
        b.lead_rows = lead_r.data();
        b.lead_values = lead_x.data();
        b.matrix_colptr = mat_p.data();
        b.matrix_rows = mat_r.data();
        b.matrix_values = mat_x.data();
        b.scratch = scratch.data();
    }
};

// The outputs of spk_factor_to_column_lists, sized generously.
struct Lists {
    std::vector<int32_t> start, count, index, lower_p, lower_r, perm, aux_cols;
    std::vector<double> value, lower_x;
    int32_t aux = -1, e = -1;

    explicit Lists(int n, int slots, int lower) {
        start.assign(n, -1);
        count.assign(n, -1);
        index.assign(slots, -7);
        value.assign(slots, -7.0);
        lower_p.assign(n + 1, -1);
        lower_r.assign(lower, -7);
        lower_x.assign(lower, -7.0);
        perm.assign(n, -1);
        aux_cols.assign(n, -1);
    }
    void run(FactorData& d) {
        spk_factor_to_column_lists(&d.f, &d.b, start.data(), count.data(), index.data(), value.data(), lower_p.data(),
                                   lower_r.data(), lower_x.data(), &aux, &e, perm.data(), aux_cols.data());
    }
};

// The hand-traced case: a leading column and two supernodes with an
// interchange (see the test for the expected results). With tiled = 2 the L
// block of supernode 0 (3 x 2) is stored in tiles of 2.
inline FactorData hand_factor(bool tiled) {
    FactorData d;
    d.n = 4;
    d.ns = 3;
    d.e = 0;
    d.nsup = 2;
    d.first = {0, 2, 3};
    d.lrs = {0, 3, 4};
    d.lrows = {0, 1, 2, 2};
    d.lvs = {0, 6, 7};
    d.lvals = tiled ? std::vector<double>{2.0, 0.5, 3.0, 5.0, 0.25, 0.125, 8.0}
                    : std::vector<double>{2.0, 0.5, 0.25, 3.0, 5.0, 0.125, 8.0};
    d.uvs = {0, 2};
    d.uvals = {6.0, 7.0};
    d.swaps = {1, 1, 0};
    d.lead_p = {0, 3};
    d.lead_r = {0, 2, 3};
    d.lead_x = {4.0, 2.0, 1.0};
    d.mat_p = {0, 1, 2, 3};
    d.mat_r = {0, 1, 2};
    d.mat_x = {1.0, 1.0, 1.0};
    if (tiled) {
        d.tiled = 1;
        d.tile = 2;
    }
    d.bind();
    return d;
}

}  // namespace spktest
