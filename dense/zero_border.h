// Scans for the zero border of a matrix, so that reflector applications skip
// trailing columns or rows that hold only zeros. A zero is a value equal to
// 0.0: -0.0 is zero, a NaN is not.
#pragma once

// One past the last column of the m x n matrix c that holds a nonzero in rows
// 0..m-1, scanning from the right; n at once when c(m-1, n-1) is nonzero, 0
// when n is 0 or every column is zero.
int dla_last_nonzero_column(int m, int n, const double* c, int ldc);

// One past the last row of c that holds a nonzero in columns 0..n-1; m at once
// when c(m-1, 0) or c(m-1, n-1) is nonzero, 0 when m is 0 or all are zero.
// Each column is scanned upwards from row m-1, and the scan ends once a
// column's last nonzero is in row m-1.
int dla_last_nonzero_row(int m, int n, const double* c, int ldc);
