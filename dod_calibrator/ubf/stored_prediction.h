#pragma once
#include "dod_calibrator/ubf/ndarray.h"

#include <cstddef>
#include <span>

namespace tarkel::foundation {
class IndexWorkers;
}

// The inner product of the stored dereverberation filters, one bin at a time: the delayed spectra
// of the filter taps (M complex values each, read from wherever each frame is held) times the
// bin's (taps·M) × M filter matrix, row-major, M complex values out. The offline dereverberation's
// residuals and the streaming engine's stored filters both go through it, so the two agree.
namespace tarkel::ubf {

/// out[j] = Σ_k Σ_m taps[k][offset + m] · G[(k·M + m)·M + j], for j = 0..M-1.
void stored_prediction(std::span<const cd* const> taps, std::size_t offset, const cd* G, std::size_t M,
                       cd* out) noexcept;

/// The same product for taps.size() / L frames of one bin: frame h's L taps are taps[h·L ..
/// h·L + L), its M values go to out + h·stride. Bit for bit stored_prediction frame by frame; on
/// processors with AVX2 and FMA or with AVX-512 each filter row is read once for several frames.
void stored_predictions(std::span<const cd* const> taps, std::size_t L, std::size_t offset, const cd* G, std::size_t M,
                        cd* out, std::size_t stride) noexcept;

/// stored_predictions for each of F bins: bin f's taps at offset f·M of the frames, its filters at
/// G + f·(taps·M)·M, its values at out + f·M (frame h's at + h·stride). Shared out over `workers`
/// in runs of neighbouring bins when given, with the same bits as on the caller's thread alone.
void stored_predictions(std::span<const cd* const> taps, std::size_t L, std::size_t F, const cd* G, std::size_t M,
                        cd* out, std::size_t stride, foundation::IndexWorkers* workers);

}  // namespace tarkel::ubf
