// Composite effects and their Jacobian rows as sums of the four components.
#pragma once

#include <cstdint>

// Rows 4 to 8 of a Jacobian (cols wide, zero beforehand) from rows 0 to 3:
// TNIE = PIE + INTMED, PNDE = CDE + INTREF, INTERACTION = INTREF + INTMED,
// TNDE = CDE + INTERACTION, ELIMINATED = PIE + INTERACTION.
void eff_compose_jacobian_rows(double* j, int32_t cols);
