// QR factorisation one column at a time (after LAPACK's DGEQR2), in the
// storage of dla_qr_factor: R on and above the diagonal, v_j below it,
// tau[0..min(m, n)-1].
#pragma once

// A zero tau skips the application to the columns on the right (it would
// change nothing for finite data). work: n - 1 doubles.
void dla_qr_unblocked(int m, int n, double* a, int lda, double* tau, double* work);
