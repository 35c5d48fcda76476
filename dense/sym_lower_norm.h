// Largest absolute entry of the lower triangle of a symmetric matrix, the
// scaling measure of the eigen drivers.
#pragma once

// Largest |a(i, j)| over i >= j of the n x n matrix a, or -1 when an entry is
// NaN or infinite (tested quietly, so a NaN does not trap). 0 for n <= 0.
double dla_sym_lower_max_abs(int n, const double* a, int lda);

// Scales the lower triangle of a by sigma = LA_EPS / anrm when 0 < anrm <
// LA_EPS, or by ceiling / anrm when anrm > ceiling (anrm its largest entry),
// column by column; returns sigma, or 0 when no scaling was needed.
double dla_sym_lower_scale_into_range(int n, double* a, int lda, double anrm, double ceiling);
