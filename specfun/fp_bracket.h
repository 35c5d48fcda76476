// The one place where BLAS is called from the vector kernels: inside the
// floating-point bracket (sf_bracket_enter/leave, specfun.h), so BLAS runs
// with every exception masked and what it flagged is raised afterwards as
// the condition the caller's trap recovery would have seen.
#pragma once

#include <cstdint>

// z += a*y over n elements by BLAS daxpy inside the bracket.
void sf_daxpy_bracketed(int32_t n, double a, const double* y, double* z);
