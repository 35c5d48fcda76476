// Composite effects and their Jacobian rows as sums of the four components.
#pragma once

#include <cstdint>

// Rows 4 to 8 of a Jacobian (cols wide, zero beforehand) from rows 0 to 3:
// TNIE = PIE + INTMED, PNDE = CDE + INTREF, INTERACTION = INTREF + INTMED,
// TNDE = CDE + INTERACTION, ELIMINATED = PIE + INTERACTION. With exponents
// (eff_compose_row_exponents), row i stands for itself times
// 2^exponents[i], and a row goes into a sum of a larger exponent divided by
// the difference; rows of equal exponents add as they are.
void eff_compose_jacobian_rows(double* j, int32_t cols, const int32_t* exponents);
// The exponents of rows 4 to 8 from those of rows 0 to 3: each composite
// takes the largest of its parts.
void eff_compose_row_exponents(int32_t* exponents);
