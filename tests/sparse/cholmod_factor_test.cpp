// Factors with many supernodes from CHOLMOD (natural ordering, fundamental
// supernodes): LL' turned into unit-lower times U block by block, checked
// against LAPACK dpotrf's dense L; and the loaders placing a symmetric matrix
// into CHOLMOD's symbolic structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"
#include "tests/sparse/factor_test_util.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
}

#include "cholmod.h"

using spktest::FactorData;
using spktest::Lists;

namespace {

// The 5-point Laplacian of a k x k grid plus 0.5 I, in natural order.
struct Grid {
    int n;
    std::map<std::pair<int, int>, double> a;  // (row, col), both triangles

    explicit Grid(int k) : n(k * k) {
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x) {
                const int i = y * k + x;
                a[{i, i}] = 4.5;
                if (x + 1 < k) a[{i, i + 1}] = a[{i + 1, i}] = -1.0;
                if (y + 1 < k) a[{i, i + k}] = a[{i + k, i}] = -1.0;
            }
    }
    double at(int r, int c) const {
        auto it = a.find({r, c});
        return it == a.end() ? 0.0 : it->second;
    }
};

// Dense diagonal blocks of width columns coupled only through the last tail
// variables (an arrow), in natural order: each block but the last is one
// supernode of width columns and width + tail rows, so its U block is
// width x tail; the last block joins the tail's supernode.
Grid blocks_with_tail(int blocks, int width, int tail) {
    Grid g(0);
    g.n = blocks * width + tail;
    const int t0 = blocks * width;
    for (int b = 0; b <= blocks; ++b) {
        const int lo = b * width, hi = b < blocks ? lo + width : g.n;
        for (int i = lo; i < hi; ++i)
            for (int j = lo; j < hi; ++j) g.a[{i, j}] = i == j ? 2.0 * (width + tail) : -1.0;
        if (b == blocks) break;
        for (int i = lo; i < hi; ++i)
            for (int t = t0; t < g.n; ++t) g.a[{i, t}] = g.a[{t, i}] = -0.5;
    }
    return g;
}

struct Cholmod {
    cholmod_common c{};
    cholmod_sparse* A = nullptr;
    cholmod_factor* L = nullptr;

    Cholmod(const Grid& g, bool numeric) {
        cholmod_start(&c);
        c.supernodal = CHOLMOD_SUPERNODAL;
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_NATURAL;
        c.postorder = 0;
        for (int i = 0; i < 3; ++i) {
            c.nrelax[i] = 0;
            c.zrelax[i] = 0.0;
        }
        int lower = 0;
        for (const auto& [rc, v] : g.a) lower += rc.first >= rc.second ? 1 : 0;
        A = cholmod_allocate_sparse(g.n, g.n, lower, 1, 1, -1, CHOLMOD_REAL, &c);
        int* p = static_cast<int*>(A->p);
        int* i = static_cast<int*>(A->i);
        double* x = static_cast<double*>(A->x);
        int k = 0;
        for (int j = 0; j < g.n; ++j) {
            p[j] = k;
            for (int r = j; r < g.n; ++r)
                if (g.a.count({r, j})) {
                    i[k] = r;
                    x[k++] = g.at(r, j);
                }
        }
        p[g.n] = k;
        L = cholmod_analyze(A, &c);
        if (numeric) cholmod_factorize(A, L, &c);
    }
    ~Cholmod() {
        cholmod_free_factor(&L, &c);
        cholmod_free_sparse(&A, &c);
        cholmod_finish(&c);
    }
};

// The factor's structure from CHOLMOD's supernodes (shared U pattern, U
// blocks w x (R - w) behind each other), values not yet set.
FactorData structure_of(const Cholmod& ch) {
    const cholmod_factor* L = ch.L;
    const int* super = static_cast<const int*>(L->super);
    const int* pi = static_cast<const int*>(L->pi);
    const int* px = static_cast<const int*>(L->px);
    const int* s = static_cast<const int*>(L->s);
    FactorData d;
    d.n = d.ns = static_cast<int>(L->n);
    d.nsup = static_cast<int>(L->nsuper);
    d.first.assign(super, super + d.nsup + 1);
    d.lrs.assign(pi, pi + d.nsup + 1);
    d.lvs.assign(px, px + d.nsup + 1);
    d.lrows.assign(s, s + pi[d.nsup]);
    d.lvals.assign(px[d.nsup], 0.0);
    int64_t u = 0;
    for (int k = 0; k < d.nsup; ++k) {
        d.uvs.push_back(u);
        const int w = super[k + 1] - super[k], r = pi[k + 1] - pi[k];
        u += static_cast<int64_t>(w) * (r - w);
    }
    d.uvs.push_back(u);
    d.uvals.assign(u, 0.0);
    return d;
}

}  // namespace

TEST(FactorLists, ManySupernodesFromCholmod) {
    const Grid g(6);
    Cholmod ch(g, true);
    ASSERT_EQ(ch.c.status, CHOLMOD_OK);
    ASSERT_TRUE(ch.L->is_super);
    FactorData d = structure_of(ch);
    ASSERT_GT(d.nsup, 5);
    const double* lx = static_cast<const double*>(ch.L->x);
    for (int s = 0; s < d.nsup; ++s) {
        const int w = d.first[s + 1] - d.first[s], r = static_cast<int>(d.lrs[s + 1] - d.lrs[s]);
        const int64_t b = d.lvs[s];
        auto Lc = [&](int p, int c) { return lx[b + p + static_cast<int64_t>(c) * r]; };
        for (int c = 0; c < w; ++c)
            for (int p = 0; p < r; ++p)
                d.lvals[b + p + static_cast<int64_t>(c) * r] = p > c ? Lc(p, c) / Lc(c, c) : (p <= c ? Lc(p, p) * Lc(c, p) : 0.0);
        for (int c = 0; c < r - w; ++c)
            for (int row = 0; row < w; ++row) d.uvals[d.uvs[s] + row + static_cast<int64_t>(c) * w] = Lc(row, row) * Lc(w + c, row);
    }
    d.bind();

    // Dense Cholesky of the same matrix as the independent reference.
    const int n = g.n;
    std::vector<double> dense(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) dense[i + static_cast<size_t>(j) * n] = g.at(i, j);
    int info = 0;
    dpotrf_("L", &n, dense.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    auto Ld = [&](int i, int j) { return dense[i + static_cast<size_t>(j) * n]; };
    std::vector<std::vector<bool>> in_structure(n, std::vector<bool>(n, false));
    for (int s = 0; s < d.nsup; ++s)
        for (int c = d.first[s]; c < d.first[s + 1]; ++c)
            for (int64_t p = d.lrs[s] + (c - d.first[s]); p < d.lrs[s + 1]; ++p) in_structure[d.lrows[p]][c] = true;

    Lists out(n, 4000, 4000);
    out.run(d);
    int z = 0;
    for (int k = 0; k < n; ++k) {
        const int pos = out.start[k];
        EXPECT_EQ(out.index[pos], k);
        EXPECT_NEAR(out.value[pos], 1.0 / (Ld(k, k) * Ld(k, k)), 1e-13);
        int q = pos + 1;
        for (int j = k + 1; j < n; ++j) {
            if (!in_structure[j][k]) continue;
            const double u = Ld(k, k) * Ld(j, k);
            if (std::fabs(u) <= 1e-14) continue;
            EXPECT_EQ(out.index[q], j);
            EXPECT_NEAR(out.value[q], u, 1e-13);
            ++q;
        }
        EXPECT_EQ(out.count[k], q - pos) << k;
        EXPECT_EQ(out.lower_p[k], z);
        for (int i = k + 1; i < n; ++i) {
            if (!in_structure[i][k] || std::fabs(Ld(i, k) / Ld(k, k)) <= 1e-14) continue;
            EXPECT_EQ(out.lower_r[z], i);
            EXPECT_NEAR(out.lower_x[z], Ld(i, k) / Ld(k, k), 1e-13);
            ++z;
        }
    }
    EXPECT_EQ(out.lower_p[n], z);

    double t1 = 0, t2 = 0;
    spk_factor_nonzero_counts(&d.f, &d.b, d.mat_p[n], &t1, &t2);
    int slots = 0;
    for (int k = 0; k < n; ++k) slots += out.count[k];
    EXPECT_EQ(t1, static_cast<double>(out.lower_p[n]));
    EXPECT_EQ(t2, static_cast<double>(slots));

    int32_t count = 0;
    double sum = 0.0;
    ASSERT_EQ(spk_factor_log_determinant(&d.f, &d.b, &count, nullptr, &sum), LA_OK);
    double ref = 0.0;
    for (int k = 0; k < n; ++k) ref += std::log(Ld(k, k));
    EXPECT_EQ(count, n);
    EXPECT_NEAR(sum, 2.0 * ref, 1e-13 * std::fabs(2.0 * ref));
}

namespace {

// The full symmetric matrix as the loaders' local compressed columns, rows
// ascending, plus optional extra entries.
void set_matrix(FactorData& d, const Grid& g, const std::vector<std::pair<int, int>>& extra = {}) {
    d.mat_p.assign(1, 0);
    d.mat_r.clear();
    d.mat_x.clear();
    for (int j = 0; j < g.n; ++j) {
        for (int r = 0; r < g.n; ++r)
            if (g.a.count({r, j})) {
                d.mat_r.push_back(r);
                d.mat_x.push_back(g.at(r, j) + 0.001 * r + 0.0001 * j);  // distinct values
            }
        for (const auto& [r, c] : extra)
            if (c == j) {
                d.mat_r.push_back(r);
                d.mat_x.push_back(99.0);
            }
        d.mat_p.push_back(static_cast<int32_t>(d.mat_r.size()));
    }
}

double value_of(const FactorData& d, int r, int c) {
    for (int k = d.mat_p[c]; k < d.mat_p[c + 1]; ++k)
        if (d.mat_r[k] == r) return d.mat_x[k];
    return std::numeric_limits<double>::quiet_NaN();
}

// Where element (r, c) of a block of rows x cols starting at b lies: plain
// column-major for t = 0, else in tiles of t (panels of t columns, tiles of
// t rows within a panel, each tile column-major).
int64_t element_at(int64_t b, int rows, int cols, int t, int r, int c) {
    if (t == 0) return b + r + static_cast<int64_t>(c) * rows;
    const int c0 = t * (c / t), r0 = t * (r / t);
    const int pw = std::min(t, cols - c0), th = std::min(t, rows - r0);
    return b + static_cast<int64_t>(c0) * rows + static_cast<int64_t>(r0) * pw + (r - r0) +
           static_cast<int64_t>(c - c0) * th;
}

// Every L position holds A's value or 0; every U position A's value or the
// sentinel (U blocks are not cleared by the loaders); positions by the
// factor's layout.
void expect_loaded(const FactorData& d) {
    const int t = d.tiled ? d.tile : 0;
    for (int s = 0; s < d.nsup; ++s) {
        const int w = d.first[s + 1] - d.first[s], r = static_cast<int>(d.lrs[s + 1] - d.lrs[s]);
        for (int c = 0; c < w; ++c)
            for (int q = 0; q < r; ++q) {
                const int row = q < w ? d.first[s] + q : d.lrows[d.lrs[s] + q];
                const double a = value_of(d, row, d.first[s] + c);
                const double got = d.lvals[element_at(d.lvs[s], r, w, t, q, c)];
                EXPECT_EQ(got, std::isnan(a) ? 0.0 : a) << "L of " << s << " (" << q << "," << c << ")";
            }
        for (int c = 0; c < r - w; ++c)
            for (int row = 0; row < w; ++row) {
                const int col = d.lrows[d.lrs[s] + w + c];
                const double a = value_of(d, d.first[s] + row, col);
                const double got = d.uvals[element_at(d.uvs[s], w, r - w, t, row, c)];
                if (std::isnan(a)) {
                    EXPECT_TRUE(std::isnan(got)) << "U of " << s;
                } else {
                    EXPECT_EQ(got, a) << "U of " << s << " (" << row << "," << c << ")";
                }
            }
    }
}

int64_t load_range(FactorData& d, int s0, int s1, bool shared) {
    std::vector<int32_t> work(d.ns + d.nsup, -5);
    FactorLoadTask task{s0, s1, &d.f, &d.b, work.data()};
    return shared ? spk_factor_load_symmetric_pattern(&task) : spk_factor_load(&task);
}

// The same structure with its own U column lists (copies of the L rows
// behind each supernode's columns) and a marker other than 1.0.
void own_u_lists(FactorData& d) {
    d.ucs.assign(1, 0);
    d.ucols.clear();
    for (int s = 0; s < d.nsup; ++s) {
        const int w = d.first[s + 1] - d.first[s];
        for (int64_t p = d.lrs[s] + w; p < d.lrs[s + 1]; ++p) d.ucols.push_back(d.lrows[p]);
        d.ucs.push_back(static_cast<int64_t>(d.ucols.size()));
    }
    d.marker = 2.0;
}

}  // namespace

// Plain blocks and tiles of 2 and 3, which cut the supernodes into full and
// partial tiles: the grid's (one column each, then a dense 6 x 6 block) and
// the arrow's (5 columns and 9 rows, U blocks of 5 x 4, then the last block
// and the tail as one dense 9 x 9).
TEST(FactorLoad, PlacesASymmetricMatrixIntoTheStructure) {
    for (const Grid& g : {Grid(5), blocks_with_tail(3, 5, 4)}) {
        SCOPED_TRACE(::testing::Message() << "order " << g.n);
        Cholmod ch(g, false);
        if (g.n == 19) {
            const FactorData d = structure_of(ch);
            ASSERT_EQ(d.first, (std::vector<int32_t>{0, 5, 10, 19}));
            ASSERT_EQ(d.lrs, (std::vector<int64_t>{0, 9, 18, 27}));
        }
        for (int tile : {0, 2, 3}) {
            for (bool shared : {true, false})
                for (int split : {-1, 0, 3}) {
                    SCOPED_TRACE(::testing::Message()
                                 << (shared ? "shared" : "own") << " split " << split << " tile " << tile);
                    FactorData d = structure_of(ch);
                    if (!shared) own_u_lists(d);
                    d.tiled = tile != 0;
                    d.tile = tile;
                    set_matrix(d, g);
                    std::fill(d.lvals.begin(), d.lvals.end(), std::numeric_limits<double>::quiet_NaN());
                    std::fill(d.uvals.begin(), d.uvals.end(), std::numeric_limits<double>::quiet_NaN());
                    d.bind();
                    if (split < 0) {
                        EXPECT_EQ(load_range(d, 0, d.nsup, shared), 0);
                    } else {
                        // Two ranges, the later one first.
                        const int k = std::min(split + 2, d.nsup);
                        EXPECT_EQ(load_range(d, k, d.nsup, shared), 0);
                        EXPECT_EQ(load_range(d, 0, k, shared), 0);
                    }
                    expect_loaded(d);
                }
        }
    }
}

// An entry outside the structure is skipped and counted instead of landing
// in some other position; an empty range only sets cursors; a range outside
// the supernodes is refused.
TEST(FactorLoad, OutOfStructureEntriesAreSkipped) {
    const Grid g(5);
    Cholmod ch(g, false);
    for (int tile : {0, 2, 3}) {
        for (bool shared : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (shared ? "shared" : "own") << " tile " << tile);
            FactorData d = structure_of(ch);
            if (!shared) own_u_lists(d);
            d.tiled = tile != 0;
            d.tile = tile;
            // (24, 0) lies below column 0's structure; (0, 24) is then missing
            // from the U list of supernode 0.
            set_matrix(d, g, {{24, 0}, {0, 24}});
            std::fill(d.lvals.begin(), d.lvals.end(), std::numeric_limits<double>::quiet_NaN());
            std::fill(d.uvals.begin(), d.uvals.end(), std::numeric_limits<double>::quiet_NaN());
            d.bind();
            EXPECT_EQ(load_range(d, 0, d.nsup, shared), 2);
            for (double v : d.lvals) EXPECT_NE(v, 99.0);
            for (double v : d.uvals) EXPECT_NE(v, 99.0);
            const std::vector<double> before = d.lvals;
            EXPECT_EQ(load_range(d, 2, 2, shared), 0);
            EXPECT_EQ(load_range(d, 3, 2, shared), -1);
            EXPECT_EQ(load_range(d, 0, d.nsup + 1, shared), -1);
            for (size_t p = 0; p < before.size(); ++p) EXPECT_TRUE(std::isnan(before[p]) ? std::isnan(d.lvals[p]) : before[p] == d.lvals[p]);
        }
    }
}
