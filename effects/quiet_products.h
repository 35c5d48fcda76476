// Delta-method products whose results may lie beyond the doubles while the
// values they belong to do not (a Weibull model's covariance follows one
// over its weights' factor: 1e-300 puts its entries near 1e300, and an
// effect's variance past the largest double). They are formed with every
// exception masked, so that such a variance comes out as an infinity (or the
// NaN of infinities of both signs) and costs its own standard error alone,
// not the setting's other numbers. The caller judges each result by its
// bits. The calls are out of line, and the products read and write their
// operands through memory between them, so that no product moves outside.
#pragma once

#include <cstdint>

// Masks every exception and clears the flags; returns the caller's MXCSR.
uint32_t eff_quiet_enter();
// The caller's MXCSR again, with the flags the products raised but those of
// the trapping exceptions, whose results carry them as infinities or NaNs.
void eff_quiet_leave(uint32_t caller);
