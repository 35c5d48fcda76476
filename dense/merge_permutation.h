// Permutation that merges two sorted runs of one array (after LAPACK's DLAMRG,
// 0-based).
#pragma once

// a(0..count1-1) is ascending when dtrd1 > 0 and descending otherwise;
// a(count1..count1+count2-1) likewise by dtrd2. index(k) receives the position
// of the k-th smallest value; of equal values the first run's comes first, and
// a comparison with a NaN takes the second run's element. count1 < 0 writes
// nothing.
void dla_sorted_merge_permutation(int count1, int count2, const double* a, int dtrd1, int dtrd2, int* index);
