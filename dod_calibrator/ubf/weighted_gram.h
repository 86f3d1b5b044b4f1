#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

// The weighted Gram matrix of a stack of complex rows, the inner product that dominates the
// dereverberation's estimation: for rows s_j of C columns and real weights w_j,
//     G[a][b] = Σ_j w_j · conj(s_j[a]) · s_j[b]    for a < A and every b,
// summed over j in order. The rows are held as split parts (real and imaginary planes), row-major
// with `stride` >= C doubles per row, the columns beyond C zero; an own kernel instead of a general
// complex product because the split planes let every multiply-add run in the vector lanes across
// b, and only the block b >= a is summed (the rest of the A x A block is its conjugate).
namespace tarkel::ubf {

struct SplitRows {
    std::size_t rows = 0, columns = 0, stride = 0;  ///< stride: columns rounded up to the lane block
    std::vector<double> re, im;                     ///< rows x stride each

    /// Makes the rows (rows x columns) all zero, keeping the storage when it is large enough.
    void reset(std::size_t rows, std::size_t columns);
    void set(std::size_t j, std::size_t c, cd value) {
        re[j * stride + c] = value.real();
        im[j * stride + c] = value.imag();
    }
};

/// Writes rows first .. last - 1 of a stack into `rows`, which holds those rows, all zero.
using StackRows = std::function<void(std::size_t first, std::size_t last, SplitRows& rows)>;

/// G (A x C, row-major, complex) of the `row_count` rows of C columns `fill` writes, a few at a time
/// (the stack is never held whole), under `weight` (one per row). Entries of the A x A block below
/// the diagonal are the conjugates of those above it, bit for bit. The same bits for the same input
/// on any thread; processors with AVX2 and FMA take a clone built for them, whose roundings differ
/// from the baseline's.
void weighted_gram(std::size_t row_count, std::size_t C, const StackRows& fill, std::span<const double> weight,
                   std::size_t A, cd* G);

}  // namespace tarkel::ubf
