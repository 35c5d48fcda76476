// Reproducible uniform numbers on (-1, 1) from a 48-bit multiplicative
// congruential generator (after LAPACK's DLARNV with distribution 2 and its
// generator DLARUV), independent of the library's random streams.
#pragma once

// dla_random_uniform_vector(n, iseed, x), declared in qxvela/dense_shared.h
// (the sparse kernels draw their random columns from it): x(0..n-1) from the
// seed iseed[0..3], the base-4096 digits of the 48-bit state, most
// significant first (each in 0..4095, the last odd for the full period; not
// checked). Advances the seed in place. n <= 0 changes nothing.
#include "qxvela/dense_shared.h"
