// A set of stored elementary reflectors read through two strides, so that one
// routine serves both storage orders: column-wise (the QR layout: along a
// reflector stride 1, from one reflector to the next ldv) and row-wise (the LQ
// layout: along a reflector ldv, from one to the next 1). Element p of
// reflector j is at v[p * inc + j * step]; its unit element is p = j.
#pragma once

#include <cstddef>

struct ReflectorView {
    double* v;
    ptrdiff_t inc;
    ptrdiff_t step;

    double& operator()(int p, int j) const { return v[p * inc + j * step]; }
    double* ptr(int p, int j) const { return v + p * inc + j * step; }
    // The stride along a reflector, as BLAS takes it.
    int blas_inc() const { return static_cast<int>(inc); }
};

// Readers never write through the view; the const_cast only lets one view
// type serve the routines that do.
inline ReflectorView columnwise_reflectors(const double* a, int lda) {
    return {const_cast<double*>(a), 1, lda};
}
inline ReflectorView rowwise_reflectors(const double* a, int lda) { return {const_cast<double*>(a), lda, 1}; }
