#pragma once
#include <array>
#include <cstddef>
#include <span>

// The Pellow kit's raw capsules W, L, R, Z (what its recordings and its capture columns hold)
// turned into the B-format W, X (front), Y (left), Z (up) that the direction estimators take, by
// the kit's nominal capsule model: the one the kit module's B-Format mode and the ambisonic
// tables use (vmblock/tarkels/pellow_capsules.h). Every Pellow direction path converts here, once,
// right before its estimator:
//
//     std::array<float*, 4> rows{w, l, r, z};
//     capsules_to_bformat(rows, frames);   // the rows now hold W, X, Y, Z
//
// No locks, no allocation: the capture callback may call it. Qt-free.
namespace tarkel::streaming {

/// One interleaved frame W, L, R, Z, in place.
void capsules_to_bformat(std::span<float, 4> frame) noexcept;
/// Four planar rows of `frames` samples each, W, L, R, Z, in place.
void capsules_to_bformat(const std::array<float*, 4>& rows, std::size_t frames) noexcept;

}  // namespace tarkel::streaming
