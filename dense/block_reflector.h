// Application of a block reflector H = I - V T V' built from k forward,
// column-wise reflectors (the layout the QR routines leave below the diagonal)
// and its upper triangular factor T.
#pragma once

// side 'L': c := H c (trans 'T': H' c); any other side: c := c H (trans 'T':
// c H'). Only 'T' selects the transpose. The zero border of c and the zero
// tail rows of V are trimmed before any product.
// work: k * n doubles from the left, m * k from the right.
void dla_block_reflector_apply(char side, char trans, int m, int n, int k, const double* v, int ldv,
                               const double* t, int ldt, double* c, int ldc, double* work);
