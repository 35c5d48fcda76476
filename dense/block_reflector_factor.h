// The triangular factor T of a block reflector built from k stored elementary
// reflectors H(i) = I - tau_i v_i v_i', so that the block can be applied with
// matrix-matrix products.
#pragma once

#include "dense/reflector_view.h"

// All four combinations: direct 'F' forward (H(0)...H(k-1) = I - V T V', T
// upper), anything else backward (H(k-1)...H(0), T lower); storev 'C'
// column-wise, anything else row-wise. One reflector at a time, each product
// limited to the nonzero part of the reflectors seen so far.
void dla_block_reflector_t(char direct, char storev, int n, int k, const double* v, int ldv,
                           const double* tau, double* t, int ldt);

// Forward, column-wise, by recursive splitting (m >= k >= 1). Writes the upper
// triangle of T only.
void dla_block_reflector_t_recursive(int m, int k, const double* v, int ldv, const double* tau, double* t,
                                     int ldt);

// Base case of the recursion for 1 <= k <= 4, written out.
void dla_block_reflector_t_small(int m, int k, const double* v, int ldv, const double* tau, double* t,
                                 int ldt);

// Width of the left part when a block of k > 4 reflectors is split: half of k
// rounded to a multiple of four, ties upward (so 32, 48, 64, 96 split evenly).
inline int dla_recursive_split(int k) { return 4 * (static_cast<int>(0.25 * k + 1.0) / 2); }

// The same for reflectors in either storage order (see ReflectorView): the
// row-wise factor of the LQ family is the column-wise one read transposed.
void dla_reflector_t_small(int len, int k, ReflectorView v, const double* tau, double* t, int ldt);

// -tr * tr1 * (v_r' v_{r+1}) for two neighbouring reflectors of length len
// (the first one starting at element r): the inner product starts at the unit
// element of v_{r+1} and goes on with one DDOT.
double dla_neighbour_coupling(int len, int r, ReflectorView v, double tr, double tr1);

// One-pass inner products of the base cases (one accumulator each, elements
// ascending). Three reflectors: q[0] = v_0' v_2 and q[1] = v_1' v_2 with the
// unit element of v_2 at element 2. Four reflectors: e[0] = v_0' v_2,
// e[1] = v_1' v_2, e[2] = v_0' v_3, e[3] = v_1' v_3.
void dla_small_coupling_sums3(int len, ReflectorView v, double q[2]);
void dla_small_coupling_sums4(int len, ReflectorView v, double e[4]);

// Coupling block T12 = -T11 (V1' V2) T22 of a split into kl + kr reflectors,
// written in place to T(0..kl-1, kl..kl+kr-1). V is m x (kl + kr) with unit
// lower trapezoidal blocks; T11 and T22 must be in place already.
void dla_block_reflector_t_coupling(int m, int kl, int kr, const double* v, int ldv, double* t, int ldt);
