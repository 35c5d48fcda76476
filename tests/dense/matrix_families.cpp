/*
 * Builds symmetric test matrices of sixteen families, either as tridiagonal (d, e) pairs or as
 * full column-major n x n arrays, and gives sorted exact eigenvalues where a closed form exists.
 * Tridiagonal and prescribed-spectrum families become dense through two random Householder
 * similarities, which keep the eigenvalues. The other families are filled directly from a seeded
 * generator. Each builder multiplies by scale last, so scaled copies share one pattern.
 * known_eigenvalues rebuilds the diagonal family with the same seed to read its entries, and
 * returns an empty vector for families without known values.
 */
#include "tests/dense/matrix_families.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

// Each of the sixteen families appears exactly once.
const MatrixFamily kAllFamilies[16] = {
    MatrixFamily::random_indefinite,    MatrixFamily::random_psd,          MatrixFamily::rank_deficient_psd,
    MatrixFamily::covariance_like,      MatrixFamily::wilkinson,           MatrixFamily::clement,
    MatrixFamily::glued_wilkinson_1e14, MatrixFamily::glued_wilkinson_1e8, MatrixFamily::toeplitz_121,
    MatrixFamily::diagonal,             MatrixFamily::zero,                MatrixFamily::identity,
    MatrixFamily::rank_one_plus_diagonal, MatrixFamily::graded,           MatrixFamily::clustered_geometric,
    MatrixFamily::clustered_arithmetic,
};

const char* family_name(MatrixFamily f) {
    switch (f) {
        case MatrixFamily::random_indefinite: return "random_indefinite";
        case MatrixFamily::random_psd: return "random_psd";
        case MatrixFamily::rank_deficient_psd: return "rank_deficient_psd";
        case MatrixFamily::covariance_like: return "covariance_like";
        case MatrixFamily::wilkinson: return "wilkinson";
        case MatrixFamily::clement: return "clement";
        case MatrixFamily::glued_wilkinson_1e14: return "glued_wilkinson_1e14";
        case MatrixFamily::glued_wilkinson_1e8: return "glued_wilkinson_1e8";
        case MatrixFamily::toeplitz_121: return "toeplitz_121";
        case MatrixFamily::diagonal: return "diagonal";
        case MatrixFamily::zero: return "zero";
        case MatrixFamily::identity: return "identity";
        case MatrixFamily::rank_one_plus_diagonal: return "rank_one_plus_diagonal";
        case MatrixFamily::graded: return "graded";
        case MatrixFamily::clustered_geometric: return "clustered_geometric";
        case MatrixFamily::clustered_arithmetic: return "clustered_arithmetic";
    }
    // Reached only for a value outside the named enumerators, such as one cast from an integer.
    return "?";
}

// These five families are defined by (d, e). dense_family densifies them through from_tridiagonal.
bool is_tridiagonal_family(MatrixFamily f) {
    return f == MatrixFamily::wilkinson || f == MatrixFamily::clement || f == MatrixFamily::glued_wilkinson_1e14 ||
           f == MatrixFamily::glued_wilkinson_1e8 || f == MatrixFamily::toeplitz_121;
}

namespace {

using Rng = std::mt19937_64;

// A fresh distribution per call. The draws depend only on the engine's state, so a seed reproduces
// the sequence.
double uniform(Rng& rng) { return std::uniform_real_distribution<double>(-1.0, 1.0)(rng); }

// Column-major element (i, j), leading dimension n.
double& at(std::vector<double>& a, int n, int i, int j) { return a[static_cast<size_t>(j) * n + i]; }

// a := H a H with H = I - tau v v', tau = 2 / v'v, for a full symmetric a.
void reflect(std::vector<double>& a, int n, Rng& rng) {
    std::vector<double> v(n), w(n, 0.0);
    double vv = 0.0;
    for (double& x : v) {
        x = uniform(rng);
        vv += x * x;
    }
    // A zero v would make tau infinite, so the matrix is left as it was.
    if (vv == 0.0) return;
    double tau = 2.0 / vv;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) w[i] += at(a, n, i, j) * v[j];
    double vw = 0.0;
    for (int i = 0; i < n; ++i) vw += v[i] * w[i];
    // H a H = a - tau (v w' + w v') + tau^2 (v'w) v v'
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            at(a, n, i, j) += -tau * (v[i] * w[j] + w[i] * v[j]) + tau * tau * vw * v[i] * v[j];
}

std::vector<double> from_tridiagonal(const TridiagonalMatrix& t, int n) {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) at(a, n, i, i) = t.d[i];
    // e[i] goes to both (i+1, i) and (i, i+1).
    for (int i = 0; i + 1 < n; ++i) at(a, n, i + 1, i) = at(a, n, i, i + 1) = t.e[i];
    return a;
}

// The prescribed spectra of the Q diag(lambda) Q' families.
std::vector<double> spectrum(MatrixFamily f, int n) {
    std::vector<double> lambda(n);
    for (int i = 0; i < n; ++i) {
        // x runs from 0 to 1 across the spectrum. covariance_like spans 1 to 1e-16,
        // clustered_geometric 1 to 1e-10, and the default branch (clustered_arithmetic) 1, 1 +
        // 1e-12, and so on. For n = 1, x = 0 avoids a division by zero and gives lambda = 1.
        double x = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        switch (f) {
            case MatrixFamily::covariance_like: lambda[i] = std::pow(10.0, -16.0 * x); break;
            case MatrixFamily::clustered_geometric: lambda[i] = std::pow(10.0, -10.0 * x); break;
            default: lambda[i] = 1.0 + i * 1e-12; break;
        }
    }
    return lambda;
}

bool is_spectral_family(MatrixFamily f) {
    return f == MatrixFamily::covariance_like || f == MatrixFamily::clustered_geometric || f == MatrixFamily::clustered_arithmetic;
}

}  // namespace

TridiagonalMatrix glued_wilkinson(int n, int block, double glue) {
    TridiagonalMatrix t{std::vector<double>(n), std::vector<double>(n > 0 ? n - 1 : 0)};
    // Within each block, with r = i mod block and m = (block - 1)/2, the diagonal is |m - r|. For
    // block 21, m = 10, giving 10, 9, ..., 0, ..., 10. Off-diagonals are 1 inside a block and glue
    // where r = block - 1. A block longer than n gives one block with no glue.
    int m = (block - 1) / 2;
    for (int i = 0; i < n; ++i) t.d[i] = std::abs(m - i % block);
    for (int i = 0; i + 1 < n; ++i) t.e[i] = (i % block == block - 1) ? glue : 1.0;
    return t;
}

TridiagonalMatrix tridiag_family(MatrixFamily f, int n, double scale, uint64_t seed) {
    Rng rng(seed);
    TridiagonalMatrix t{std::vector<double>(n), std::vector<double>(n > 0 ? n - 1 : 0)};
    switch (f) {
        // One block of odd length: n when n is odd, n + 1 when even. For n = 4, block 5 gives m =
        // 2 and d = 2, 1, 0, 1.
        case MatrixFamily::wilkinson: t = glued_wilkinson(n, n % 2 ? n : n + 1, 1.0); break;
        case MatrixFamily::glued_wilkinson_1e14: t = glued_wilkinson(n, 21, 1e-14); break;
        case MatrixFamily::glued_wilkinson_1e8: t = glued_wilkinson(n, 21, 1e-8); break;
        case MatrixFamily::clement:
            // e_i = sqrt((i+1)(n-1-i)). For n = 3 this is sqrt(2), sqrt(2), with eigenvalues -2,
            // 0, 2 as known_eigenvalues lists.
            for (int i = 0; i + 1 < n; ++i) t.e[i] = std::sqrt(static_cast<double>(i + 1) * (n - 1 - i));
            std::fill(t.d.begin(), t.d.end(), 0.0);
            break;
        case MatrixFamily::toeplitz_121:
            std::fill(t.d.begin(), t.d.end(), 2.0);
            std::fill(t.e.begin(), t.e.end(), -1.0);
            break;
        // Any other family asked for here gets uniform random d and e from the engine seeded with
        // seed.
        default:
            for (double& x : t.d) x = uniform(rng);
            for (double& x : t.e) x = uniform(rng);
            break;
    }
    for (double& x : t.d) x *= scale;
    for (double& x : t.e) x *= scale;
    return t;
}

std::vector<double> dense_family(MatrixFamily f, int n, double scale, uint64_t seed) {
    // Mixes the family into the seed, so families sharing a seed draw differently.
    Rng rng(seed * 7919 + static_cast<uint64_t>(f));
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    if (is_tridiagonal_family(f)) {
        // Built at scale 1 because scale is applied once, at the end, to the dense result.
        a = from_tridiagonal(tridiag_family(f, n, 1.0, seed), n);
        // Each reflection is an orthogonal similarity, so the eigenvalues are kept while the
        // matrix fills in.
        reflect(a, n, rng);
        reflect(a, n, rng);
    } else if (is_spectral_family(f)) {
        std::vector<double> lambda = spectrum(f, n);
        for (int i = 0; i < n; ++i) at(a, n, i, i) = lambda[i];
        reflect(a, n, rng);
        reflect(a, n, rng);
    } else {
        switch (f) {
            case MatrixFamily::random_indefinite:
                for (int j = 0; j < n; ++j)
                    for (int i = j; i < n; ++i) at(a, n, i, j) = at(a, n, j, i) = uniform(rng);
                break;
            case MatrixFamily::random_psd:
            case MatrixFamily::rank_deficient_psd: {
                // random_psd is B B' with B n x n. rank_deficient_psd uses k = n/2 columns, so its
                // rank is at most n/2 (n = 5 gives k = 2).
                int k = f == MatrixFamily::random_psd ? n : n / 2;
                std::vector<double> b(static_cast<size_t>(n) * k);
                for (double& x : b) x = uniform(rng);
                for (int j = 0; j < n; ++j)
                    for (int i = j; i < n; ++i) {
                        double s = 0.0;
                        // b is n x k column-major, so this is sum_p B(i, p) B(j, p).
                        for (int p = 0; p < k; ++p) s += b[static_cast<size_t>(p) * n + i] * b[static_cast<size_t>(p) * n + j];
                        at(a, n, i, j) = at(a, n, j, i) = s;
                    }
                break;
            }
            case MatrixFamily::diagonal:
                for (int i = 0; i < n; ++i) at(a, n, i, i) = uniform(rng);
                break;
            case MatrixFamily::identity:
                for (int i = 0; i < n; ++i) at(a, n, i, i) = 1.0;
                break;
            case MatrixFamily::rank_one_plus_diagonal: {
                std::vector<double> u(n);
                for (double& x : u) x = uniform(rng);
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) at(a, n, i, j) = u[i] * u[j] + (i == j ? 1.0 + 0.5 * i / n : 0.0);
                break;
            }
            case MatrixFamily::graded:
                // Entry (i, j) carries 10^(-(i+j)/2), so row and column i scale by 10^(-i/2). The
                // diagonal is 10^(-i), e.g. (2, 2) = 0.01. Off-diagonals are at most 0.25 times
                // their factor.
                for (int j = 0; j < n; ++j)
                    for (int i = j; i < n; ++i)
                        at(a, n, i, j) = at(a, n, j, i) =
                            (i == j ? 1.0 : 0.25 * uniform(rng)) * std::pow(10.0, -0.5 * (i + j));
                break;
            default: break;  // zero
        }
    }
    for (double& x : a) x *= scale;
    return a;
}

std::vector<double> known_eigenvalues(MatrixFamily f, int n, double scale, uint64_t seed) {
    std::vector<double> lambda;
    switch (f) {
        case MatrixFamily::toeplitz_121:
            // For n = 1 this gives 2 - 2 cos(pi/2) = 2.
            for (int k = 1; k <= n; ++k) lambda.push_back(2.0 - 2.0 * std::cos(k * std::numbers::pi / (n + 1)));
            break;
        case MatrixFamily::clement:
            for (int k = 0; k < n; ++k) lambda.push_back(-(n - 1) + 2.0 * k);
            break;
        case MatrixFamily::zero: lambda.assign(n, 0.0); break;
        case MatrixFamily::identity: lambda.assign(n, 1.0); break;
        case MatrixFamily::diagonal: {
            // The eigenvalues are the diagonal entries, so the matrix is rebuilt with the same
            // seed at scale 1. scale is applied below like the others.
            std::vector<double> a = dense_family(f, n, 1.0, seed);
            for (int i = 0; i < n; ++i) lambda.push_back(a[static_cast<size_t>(i) * n + i]);
            break;
        }
        default:
            if (is_spectral_family(f)) lambda = spectrum(f, n);
            break;
    }
    for (double& x : lambda) x *= scale;
    // Ascending. Families with no known values return an empty vector.
    std::sort(lambda.begin(), lambda.end());
    return lambda;
}

// Largest |entry| in the lower triangle with the diagonal, columns lda apart. 0 for n = 0.
double max_abs_lower(const std::vector<double>& a, int n, int lda) {
    double m = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) m = std::max(m, std::fabs(a[static_cast<size_t>(j) * lda + i]));
    return m;
}

// The order is taken from the length of d.
std::vector<double> tridiag_dense(const TridiagonalMatrix& t) { return from_tridiagonal(t, static_cast<int>(t.d.size())); }

// Largest |d_i| or |e_i|. 0 for an empty matrix.
double tridiag_max_abs(const TridiagonalMatrix& t) {
    double m = 0.0;
    for (double x : t.d) m = std::max(m, std::fabs(x));
    for (double x : t.e) m = std::max(m, std::fabs(x));
    return m;
}
