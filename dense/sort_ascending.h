// In-place ascending sort of doubles without allocation or recursion.
#pragma once

// Sorts d(0..n-1) ascending: quicksort with three-way partitioning and an
// explicit stack, finished by budgeted insertion passes. An ascending input of
// eight or more values costs one pass and no exchange. A NaN compares as
// equal to every pivot (call it with NaNs only in the masked mode).
void dla_sort_ascending(int n, double* d);
