/*
 * Sparse matrix-vector products over compressed storage with 32- or 64-bit pointers. The scatter
 * forms add v[k] * x[j] into y one column at a time. By mean column length they take either one
 * column per pass or interleaved pairs. The dot forms build each output from zero with column_dot.
 * spk_csc_aat_matvec chains the transposed product into the stack buffer t and the scatter into y,
 * block by block.
 */
#include "sparse/matvec.h"

#include "sparse/spk_internal.h"

namespace {

template <class Ptr>
void scatter_column(Ptr from, Ptr to, const int* ix, const double* v, double xj, double* y) {
    for (Ptr k = from; k < to; ++k) y[ix[k]] = v[k] * xj + y[ix[k]];
}

// The scatter order of both pointer widths; average is the mean column
// length as each width defines it.
template <class Ptr>
void scatter(int m, int n, const Ptr* p, const int* ix, const double* v, double beta, const double* x, double* y,
             double average) {
    if (m < 0) return;  // no rows for the entries to land in
    // y is cleared before the column count is checked, so with n = 0 and beta = 0.0 the result is
    // still y = 0.
    if (spk_discards(beta) && m > 0) spk_clear(y, static_cast<size_t>(m));
    if (n <= 0) return;
    if (average > 8.0) {
        for (int j = 0; j < n; ++j) scatter_column(p[j], p[j + 1], ix, v, x[j], y);
        return;
    }
    int j = 0;
    for (; j + 1 < n; j += 2) {
        // Reading p[j + 2] stays within p[0 .. n], because the loop runs only while j + 1 < n.
        const Ptr s0 = p[j], s1 = p[j + 1], e1 = p[j + 2];
        const Ptr len0 = s1 - s0, len1 = e1 - s1;
        const Ptr common = len0 < len1 ? len0 : len1;
        const double x0 = x[j], x1 = x[j + 1];
        for (Ptr g = 0; g < common; ++g) {
            y[ix[s0 + g]] = v[s0 + g] * x0 + y[ix[s0 + g]];
            y[ix[s1 + g]] = v[s1 + g] * x1 + y[ix[s1 + g]];
        }
        // Only the longer column has entries left after the common part. When both lengths are
        // equal, the else branch scatters an empty range.
        if (len1 > len0) {
            scatter_column(s1 + common, e1, ix, v, x1, y);
        } else {
            scatter_column(s0 + common, s1, ix, v, x0, y);
        }
    }
    if (j < n) scatter_column(p[j], p[j + 1], ix, v, x[j], y);
}

template <class Ptr>
double column_dot(Ptr from, Ptr to, const int* ix, const double* v, const double* x) {
    double d = 0.0;
    for (Ptr k = from; k < to; ++k) d += v[k] * x[ix[k]];
    return d;
}

}  // namespace

void spk_csr64_matvec(int n, const uint64_t* p, const int* ix, const double* v, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] = column_dot(p[i], p[i + 1], ix, v, x);
}

void spk_csc64_matvec(int m, int n, const uint64_t* p, const int* ix, const double* v, double beta, const double* x,
                      double* y) {
    const double average = n > 0 ? static_cast<double>(p[n] - p[0]) / n : 0.0;
    scatter(m, n, p, ix, v, beta, x, y, average);
}

void spk_csc_matvec(int m, int n, const uint32_t* p, const int* ix, const double* v, double beta, const double* x,
                    double* y) {
    const double average = n > 0 ? static_cast<double>(static_cast<int32_t>(p[n] - p[0])) / n : 0.0;
    scatter(m, n, p, ix, v, beta, x, y, average);
}

void spk_csc_matvec_transposed(int n, const uint32_t* p, const int* ix, const double* v, double beta, const double* x,
                               double* y) {
    const bool discard = spk_discards(beta);
    for (int j = 0; j < n; ++j) {
        const double d = column_dot(p[j], p[j + 1], ix, v, x);
        y[j] = discard ? d : d + y[j];
    }
}

void spk_csc_aat_matvec(int n, int m, const uint32_t* p, const int* ix, const double* v, const double* x, double* y) {
    // S S' x is zero for a matrix without columns: y is cleared rather than
    // left holding whatever it held.
    if (m < 0) return;
    if (n < 1) {
        if (m > 0) spk_clear(y, static_cast<size_t>(m));
        return;
    }
    const double per_column = static_cast<double>(static_cast<int32_t>(p[n])) / n;
    // Either width fits the 2048-entry t buffer.
    const int width = per_column < 200.0 ? 2048 : 464;
    double t[2048];
    for (int s = 0; s < n; s += width) {
        const int b = n - s < width ? n - s : width;
        spk_csc_matvec_transposed(b, p + s, ix, v, 0.0, x, t);
        // The first block overwrites y and later blocks add to it. For example, n = 5000 with
        // width 2048 gives blocks of 2048, 2048 and 904 columns.
        spk_csc_matvec(m, b, p + s, ix, v, s == 0 ? 0.0 : 1.0, t, y);
    }
}
