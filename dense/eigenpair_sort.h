// Ascending order of eigenpairs by selection, each eigenvector column moved
// at most once.
#pragma once

// For i = 0..n-2 the first strictly smallest of d(i..n-1) is exchanged into
// place together with its column of the n-row matrix z (leading dimension
// ldz). Not stable: of equal values the first found moves.
void dla_sort_eigenpairs(int n, double* d, double* z, int ldz);
