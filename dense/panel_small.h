// Base case of the recursive QR and LQ panels: one to four reflectors
// generated and applied one after another, with the triangular factor T of
// the block written out by hand. The QR panel works on columns, the LQ panel
// on rows; the arithmetic is the same, read through a ReflectorView.
#pragma once

#include "dense/reflector_view.h"

// Factors the first count vectors of a (each of length len, count <= 4,
// count <= len): reflector j is generated from elements j..len-1 of vector j,
// tau_j lands in T(j, j), and the later vectors are updated. T(0, 1) and
// T(2, 3) are always formed where a later update needs them; couple_pair
// asks for T(0, 1) when count is 2, couple_more for the coupling block
// T(0..1, 2..count-1) when count is 3 or 4.
void dla_panel_small(int len, int count, bool couple_pair, bool couple_more, ReflectorView a, double* t,
                     int ldt);
