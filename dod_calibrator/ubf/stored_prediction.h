#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstddef>
#include <span>

// The inner product of the stored dereverberation filters, one bin at a time: the delayed spectra
// of the filter taps (M complex values each, read from wherever each frame is held) times the
// bin's (taps·M) × M filter matrix, row-major, M complex values out. The offline dereverberation's
// residuals and the streaming engine's stored filters both go through it, so the two agree.
namespace tarkel::ubf {

/// out[j] = Σ_k Σ_m taps[k][offset + m] · G[(k·M + m)·M + j], for j = 0..M-1.
void stored_prediction(std::span<const cd* const> taps, std::size_t offset, const cd* G, std::size_t M,
                       cd* out) noexcept;

}  // namespace tarkel::ubf
