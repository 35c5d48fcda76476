// Shared pieces of the sparse tests: a seeded random compressed-column
// generator, a validity check for every produced result, conversions to
// CXSparse and dense form, and a test pool that logs requests, can refuse the
// k-th one and counts live blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "qxvela/host_abi.h"

#include "cs.h"

namespace spktest {

struct Csc {
    int m = 0, n = 0;
    std::vector<int> p{0}, i;
    std::vector<double> x;
    int nnz() const { return p.back(); }
    // Dense column-major m x n copy; repeated entries add up.
    std::vector<double> dense() const {
        std::vector<double> d(static_cast<size_t>(m) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = p[j]; k < p[j + 1]; ++k) d[i[k] + static_cast<size_t>(j) * m] += x[k];
        return d;
    }
};

struct GenOptions {
    double density = 0.3;     // chance of an entry per (row, column)
    bool shuffle = true;      // rows in random order within a column
    double duplicates = 0.0;  // chance that an entry is stored twice
    double empty_cols = 0.0;  // chance that a column is empty
};

inline Csc random_csc(int m, int n, uint64_t seed, GenOptions o = {}) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0), val(-2.0, 2.0);
    Csc a;
    a.m = m;
    a.n = n;
    a.p.assign(1, 0);
    for (int j = 0; j < n; ++j) {
        std::vector<int> rows;
        if (u(rng) >= o.empty_cols)
            for (int r = 0; r < m; ++r) {
                if (u(rng) < o.density) rows.push_back(r);
                if (!rows.empty() && rows.back() == r && u(rng) < o.duplicates) rows.push_back(r);
            }
        if (o.shuffle) std::shuffle(rows.begin(), rows.end(), rng);
        for (int r : rows) {
            a.i.push_back(r);
            a.x.push_back(val(rng));
        }
        a.p.push_back(static_cast<int>(a.i.size()));
    }
    return a;
}

// Column pointers start at 0 and ascend, indices lie in 0..rows-1.
inline ::testing::AssertionResult valid_csc(int rows, int cols, const int* p, const int* i) {
    if (p[0] != 0) return ::testing::AssertionFailure() << "p[0] = " << p[0];
    for (int j = 0; j < cols; ++j)
        if (p[j + 1] < p[j]) return ::testing::AssertionFailure() << "p descends at column " << j;
    for (int k = 0; k < p[cols]; ++k)
        if (i[k] < 0 || i[k] >= rows) return ::testing::AssertionFailure() << "index " << i[k] << " at " << k;
    return ::testing::AssertionSuccess();
}

// A CXSparse view of the arrays (no copy; CXSparse only reads it here).
inline cs_di view(const Csc& a) {
    cs_di c{};
    c.nzmax = std::max(1, a.nnz());
    c.m = a.m;
    c.n = a.n;
    c.p = const_cast<int*>(a.p.data());
    c.i = const_cast<int*>(a.i.data());
    c.x = const_cast<double*>(a.x.data());
    c.nz = -1;
    return c;
}

inline Csc from_cs(const cs_di* c) {
    Csc a;
    a.m = c->m;
    a.n = c->n;
    a.p.assign(c->p, c->p + c->n + 1);
    a.i.assign(c->i, c->i + c->p[c->n]);
    if (c->x) a.x.assign(c->x, c->x + c->p[c->n]);
    return a;
}

// n numbers uniform on (-1, 1), fixed by the seed.
inline std::vector<double> random_vec(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// A pool over malloc that logs every request, can refuse the k-th one
// (counting from 1; 0 never refuses) and counts the blocks still out.
struct TestPool {
    QxPool abi{};
    std::vector<uint64_t> requests;
    int refuse_at = 0;
    int live = 0;
    int reallocs = 0;

    TestPool() {
        abi.qxPoolAlloc = [](QxPool* p, uint64_t bytes, uint32_t) -> void* {
            auto* self = reinterpret_cast<TestPool*>(p);
            self->requests.push_back(bytes);
            if (self->refuse_at == static_cast<int>(self->requests.size())) return nullptr;
            void* b = std::malloc(bytes == 0 ? 1 : bytes);
            if (b) {
                ++self->live;
                // Fresh blocks hold garbage, as a pool's may: nothing may
                // rely on zeros.
                std::memset(b, 0xA5, bytes);
            }
            return b;
        };
        abi.qxPoolFree = [](QxPool* p, void* block) -> int32_t {
            auto* self = reinterpret_cast<TestPool*>(p);
            if (block) {
                std::free(block);
                --self->live;
            }
            return 0;
        };
        abi.qxPoolRealloc = [](QxPool* p, void* block, uint64_t bytes, uint32_t) -> void* {
            auto* self = reinterpret_cast<TestPool*>(p);
            self->requests.push_back(bytes);
            ++self->reallocs;
            if (self->refuse_at == static_cast<int>(self->requests.size())) return nullptr;
            return std::realloc(block, bytes == 0 ? 1 : bytes);
        };
    }
    QxPool* pool() { return &abi; }
};
static_assert(offsetof(TestPool, abi) == 0);

}  // namespace spktest
