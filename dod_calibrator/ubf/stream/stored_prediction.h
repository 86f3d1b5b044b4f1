#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstddef>
#include <span>

// The inner product of the stored dereverberation filters, one bin at a time: the stacked delayed
// spectra (K complex values) times the bin's K × M filter matrix, row-major, M complex values out.
namespace tarkel::ubf {

/// out[j] = Σ_k stack[k] · G[k·M + j], for j = 0..M-1.
void stored_prediction(std::span<const cd> stack, const cd* G, std::size_t M, cd* out) noexcept;

}  // namespace tarkel::ubf
