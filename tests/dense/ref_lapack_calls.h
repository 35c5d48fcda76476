// Reference LAPACK drivers called with their workspace queried first.
#pragma once

#include <vector>

// dsyevd(jobz, 'L') on a copy of the n x n matrix a (leading dimension n):
// eigenvalues into w, and the matrix as dsyevd leaves it (the eigenvectors for
// jobz "V") as the result.
std::vector<double> dsyevd_reference(const char* jobz, std::vector<double> a, int n, std::vector<double>& w);
