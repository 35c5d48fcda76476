#include "dense/tridiag_eigenvalues.h"

#include <cmath>

#include "dense/la_constants.h"
#include "dense/reflectors.h"
#include "dense/sort_ascending.h"
#include "dense/tridiag_split.h"

namespace {

enum class Scale { none, down, up };

// One unreduced block l..m (l < m) in progress.
struct Block {
    int lsv, lendsv;
    double anorm;
    Scale kind;
};

// Largest absolute column sum of the block l..m.
double block_norm(int l, int m, const double* d, const double* e) {
    double anorm = std::fabs(d[l]) + std::fabs(e[l]);
    for (int i = l + 1; i < m; ++i) {
        double col = std::fabs(d[i]) + std::fabs(e[i]) + std::fabs(e[i - 1]);
        if (col > anorm) anorm = col;
    }
    double last = std::fabs(e[m - 1]) + std::fabs(d[m]);
    return last > anorm ? last : anorm;
}

// Scales the block into range and replaces its off-diagonals by their squares.
Block prepare_block(int l, int m, double* d, double* e) {
    Block b{l, m, block_norm(l, m, d, e), Scale::none};
    double f = 1.0;
    if (b.anorm > LA_BLOCK_CEILING) {
        b.kind = Scale::down;
        f = LA_BLOCK_CEILING / b.anorm;
    } else if (b.anorm < LA_EPS) {
        b.kind = Scale::up;
        f = LA_EPS / b.anorm;
    }
    if (b.kind == Scale::none) {
        for (int i = l; i < m; ++i) e[i] = e[i] * e[i];
        return b;
    }
    for (int i = l; i <= m; ++i) d[i] = f * d[i];
    for (int i = l; i < m; ++i) {
        double t = f * e[i];
        e[i] = t * t;
    }
    return b;
}

void unscale_block(const Block& b, double* d) {
    if (b.kind == Scale::none) return;
    double u = b.kind == Scale::down ? b.anorm / LA_BLOCK_CEILING : b.anorm / LA_EPS;
    for (int i = b.lsv; i <= b.lendsv; ++i) d[i] = u * d[i];
}

// Wilkinson-type shift from the leading 2 x 2 of the working end: p is the
// end's diagonal, next its neighbour's, esq the squared coupling.
double shift(double p, double next, double esq) {
    double rte = std::sqrt(esq);
    double g = (next - p) / (rte + rte);
    double r = dla_safe_hypot(g, 1.0);
    return g >= 0.0 ? p - rte / (g + r) : p - rte / (g - r);
}

// State of one root-free sweep, carried from rotation to rotation.
struct Sweep {
    double c = 1.0, s = 0.0, gamma, p;
};

// One rotation of the sweep, shared by QL and QR: bb is the squared coupling,
// dold the diagonal entry it reads, dnew the one it replaces, eprev the coupling
// written behind (null on the first rotation). The grouping of
// c*((dold + oldgam) - sigma) - oldgam is deliberate: it decides the last bits.
inline void sweep_step(Sweep& w, double sigma, double bb, double dold, double* dnew, double* eprev) {
    double r = w.p + bb;
    if (eprev != nullptr) *eprev = w.s * r;
    double oldc = w.c;
    w.c = w.p / r;
    w.s = bb / r;
    double oldgam = w.gamma;
    double t = dold + oldgam;
    w.gamma = w.c * (t - sigma) - oldgam;
    *dnew = t - w.gamma;
    w.p = w.c != 0.0 ? w.gamma * w.gamma / w.c : oldc * bb;
}

// QL on the block from its top; returns false when the budget ran out.
bool ql(int l, int lend, double* d, double* e, int& jtot, int nmaxit) {
    while (l < lend) {
        int mm = l;
        while (mm < lend && !(std::fabs(d[mm] * d[mm + 1]) * LA_HALF_EPS_SQ >= e[mm])) ++mm;
        if (mm < lend) e[mm] = 0.0;
        if (mm == l) {
            ++l;
            continue;
        }
        if (mm == l + 1) {
            dla_sym2x2_eigenvalues(d[l], std::sqrt(e[l]), d[l + 1], &d[l], &d[l + 1]);
            e[l] = 0.0;
            l += 2;
            continue;
        }
        if (jtot >= nmaxit) return false;
        ++jtot;
        double sigma = shift(d[l], d[l + 1], e[l]);
        Sweep w;
        w.gamma = d[mm] - sigma;
        w.p = w.gamma * w.gamma;
        for (int i = mm - 1; i >= l; --i) sweep_step(w, sigma, e[i], d[i], &d[i + 1], i == mm - 1 ? nullptr : &e[i + 1]);
        e[l] = w.s * w.p;
        d[l] = sigma + w.gamma;
    }
    return true;
}

// QR on the block from its bottom (the mirror image of ql).
bool qr(int l, int lend, double* d, double* e, int& jtot, int nmaxit) {
    while (l > lend) {
        int mm = l;
        while (mm > lend && !(std::fabs(d[mm] * d[mm - 1]) * LA_HALF_EPS_SQ >= e[mm - 1])) --mm;
        if (mm > lend) e[mm - 1] = 0.0;
        if (mm == l) {
            --l;
            continue;
        }
        if (mm == l - 1) {
            dla_sym2x2_eigenvalues(d[l], std::sqrt(e[l - 1]), d[l - 1], &d[l], &d[l - 1]);
            e[l - 1] = 0.0;
            l -= 2;
            continue;
        }
        if (jtot >= nmaxit) return false;
        ++jtot;
        double sigma = shift(d[l], d[l - 1], e[l - 1]);
        Sweep w;
        w.gamma = d[mm] - sigma;
        w.p = w.gamma * w.gamma;
        for (int i = mm; i < l; ++i) sweep_step(w, sigma, e[i], d[i + 1], &d[i], i == mm ? nullptr : &e[i - 1]);
        e[l - 1] = w.s * w.p;
        d[l] = sigma + w.gamma;
    }
    return true;
}

int count_nonzero(int n, const double* e) {
    int count = 0;
    for (int i = 0; i + 1 < n; ++i)
        if (e[i] != 0.0) ++count;  // a NaN counts as nonzero; != is a quiet compare
    return count;
}

}  // namespace

int dla_tridiag_eigenvalues(int n, double* d, double* e) {
    return n <= 0 ? 0 : dla_tridiag_eigenvalues_budget(n, d, e, 30 * n);
}

int dla_tridiag_eigenvalues_budget(int n, double* d, double* e, int nmaxit) {
    if (n <= 0) return 0;
    int jtot = 0;
    int l1 = 0;
    while (l1 < n) {
        // Split off the next unreduced block l..m.
        const int m = dla_tridiag_block_end(l1, n, d, e);
        const int l = l1;
        l1 = m + 1;
        if (m == l) continue;

        Block b = prepare_block(l, m, d, e);
        // Work from the end with the smaller magnitude towards the larger.
        bool done = std::fabs(d[l]) > std::fabs(d[m]) ? qr(m, l, d, e, jtot, nmaxit)
                                                       : ql(l, m, d, e, jtot, nmaxit);
        unscale_block(b, d);
        if (!done || jtot >= nmaxit) {
            // A count of 0 means every block converged on the last allowed
            // iteration: d is complete and is still sorted.
            int count = count_nonzero(n, e);
            if (count != 0) return count;
        }
    }
    dla_sort_ascending(n, d);
    return 0;
}
