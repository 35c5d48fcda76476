// The matrix families every dense test draws from: symmetric matrices with
// known or well-understood spectra, in dense and in tridiagonal form.
#pragma once

#include <cstdint>
#include <vector>

enum class MatrixFamily {
    random_indefinite,     // entries uniform on (-1, 1)
    random_psd,            // B B' with B n x n
    rank_deficient_psd,    // B B' with B n x n/2
    covariance_like,       // Q diag(lambda) Q', lambda from 1 down to 1e-16
    wilkinson,             // W+: d = |m - i|, e = 1 (near-equal pairs)
    clement,               // d = 0, e(i) = sqrt((i+1)(n-1-i)): lambda = +-(n-1), +-(n-3), ...
    glued_wilkinson_1e14,  // W+21 blocks glued by 1e-14
    glued_wilkinson_1e8,   // W+21 blocks glued by 1e-8
    toeplitz_121,          // d = 2, e = -1: lambda_k = 2 - 2 cos(k pi / (n+1))
    diagonal,              // random diagonal
    zero,
    identity,
    rank_one_plus_diagonal,
    graded,                // entries scaled by 10^(-(i+j)/2): diagonal about 10^(-i)
    clustered_geometric,   // Q diag(lambda) Q', lambda = 10^(-10 i/(n-1))
    clustered_arithmetic,  // Q diag(lambda) Q', lambda = 1 + i * 1e-12
};

const char* family_name(MatrixFamily f);
extern const MatrixFamily kAllFamilies[16];

// Families given by their tridiagonal form. For the others tridiag_family
// returns a random tridiagonal matrix.
bool is_tridiagonal_family(MatrixFamily f);

struct TridiagonalMatrix {
    std::vector<double> d, e;
};

// The family's matrix of order n as a full symmetric column-major array
// (leading dimension n, both triangles), multiplied by scale. TridiagonalMatrix
// families are turned dense by two random reflections Q'TQ, which keep their
// spectrum. seed selects the random parts.
std::vector<double> dense_family(MatrixFamily f, int n, double scale = 1.0, uint64_t seed = 1);

// W+ blocks of odd order block (d = |m - i|, e = 1 inside a block) glued by
// glue, repeated to order n; the tridiagonal families glued_wilkinson_1e14
// and glued_wilkinson_1e8 are glued_wilkinson(n, 21, 1e-14 or 1e-8).
TridiagonalMatrix glued_wilkinson(int n, int block, double glue);

// TridiagonalMatrix form (d, e) of the tridiagonal families, or a random one.
TridiagonalMatrix tridiag_family(MatrixFamily f, int n, double scale = 1.0, uint64_t seed = 1);

// Known eigenvalues, ascending, where the family has a closed form
// (toeplitz_121, clement, zero, identity, the Q diag(lambda) Q' families,
// diagonal); empty otherwise. For the Q diag(lambda) Q' families these are
// the lambda before rounding of the product.
std::vector<double> known_eigenvalues(MatrixFamily f, int n, double scale = 1.0, uint64_t seed = 1);

// The tridiagonal matrix as a full symmetric n x n array (leading dimension n).
std::vector<double> tridiag_dense(const TridiagonalMatrix& t);
// Largest absolute entry of d and e.
double tridiag_max_abs(const TridiagonalMatrix& t);

// Largest absolute entry of the lower triangle of an n x n array.
double max_abs_lower(const std::vector<double>& a, int n, int lda);
