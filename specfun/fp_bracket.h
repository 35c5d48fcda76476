// The one place where the library changes the floating-point mode: BLAS runs
// with every exception masked, and what it flagged is raised afterwards as
// the condition the caller's trap recovery would have seen.
#pragma once

#include <cstdint>

// z += a*y over n elements by BLAS daxpy in the quiet mode. Afterwards raises
// the first of overflow, divide-by-zero and invalid operation that BLAS
// flagged (continuable), then restores the caller's exception masks, keeping
// BLAS's flags. A handler that resumes elsewhere skips the restore; the
// resumption sets the mode.
void sf_daxpy_bracketed(int32_t n, double a, const double* y, double* z);
