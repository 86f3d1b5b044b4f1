/*
 * Applies the kit's capsule conversion to one interleaved frame or to planar rows, going through
 * local copies so that input and output can share storage.
 */
#include "streaming/pellow_capsules.h"

#include "vmblock/tarkels/pellow_capsules.h"

namespace tarkel::streaming {

void capsules_to_bformat(std::span<float, 4> frame) noexcept {
    // Copied out because the conversion writes to frame while its inputs are still needed.
    const float capsules[PELLOW_CAPSULES] = {frame[0], frame[1], frame[2], frame[3]};
    pellow_bformat_from_capsules(capsules, frame.data());
}

void capsules_to_bformat(const std::array<float*, 4>& rows, std::size_t frames) noexcept {
    for (std::size_t f = 0; f < frames; ++f) {
        const float capsules[PELLOW_CAPSULES] = {rows[0][f], rows[1][f], rows[2][f], rows[3][f]};
        float bformat[PELLOW_CAPSULES];
        pellow_bformat_from_capsules(capsules, bformat);
        for (std::size_t k = 0; k < 4; ++k) rows[k][f] = bformat[k];
    }
}

}  // namespace tarkel::streaming
