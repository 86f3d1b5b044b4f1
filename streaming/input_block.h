#pragma once
#include "signal/audio_buffer.h"  // AudioView taken by value

#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

// The check every estimator applies to each channel block before staging it: one dimension of
// 32-bit floats, borrowed when the block already is that, otherwise converted by value.
//
//     Float32Block w = as_float32_1d(view, "Pellow DOA", "W");   // throws AlgoInputError for 2-D
//     stage(w.samples());
namespace tarkel::streaming {

/// One channel's samples as contiguous 32-bit floats: the caller's own (borrowed, valid while
/// they live) or a converted copy held here.
class Float32Block {
public:
    [[nodiscard]] static Float32Block borrowed(std::span<const float> samples) {
        Float32Block block;
        block.view_ = samples;
        return block;
    }
    [[nodiscard]] static Float32Block copied(std::vector<float> samples) {
        Float32Block block;
        block.owned_ = std::move(samples);
        block.owns_ = true;
        return block;
    }
    [[nodiscard]] std::span<const float> samples() const noexcept {
        return owns_ ? std::span<const float>(owned_) : view_;
    }
    [[nodiscard]] bool is_copy() const noexcept { return owns_; }

private:
    Float32Block() = default;
    std::span<const float> view_;
    std::vector<float> owned_;
    bool owns_ = false;
};

/// A plain vector view borrowed as it is. A frames × channels view (one column included) is
/// refused: AlgoInputError "<algo>: <name> must be 1-D; got 2-D."; nothing is squeezed.
[[nodiscard]] Float32Block as_float32_1d(signal::AudioView block, std::string_view algo, std::string_view name);

/// A block of another numeric type, converted sample by sample (integers keep their value,
/// nothing is scaled or clipped); a float block is borrowed.
template <class T>
requires std::is_arithmetic_v<T>
[[nodiscard]] Float32Block as_float32_1d(std::span<const T> block, std::string_view /*algo*/,
                                         std::string_view /*name*/) {
    if constexpr (std::is_same_v<T, float>) {
        return Float32Block::borrowed(block);
    } else {
        std::vector<float> samples(block.size());
        for (std::size_t i = 0; i < block.size(); ++i) samples[i] = static_cast<float>(block[i]);
        return Float32Block::copied(std::move(samples));
    }
}

/// A single number: a block of one sample.
template <class T>
requires std::is_arithmetic_v<T>
[[nodiscard]] Float32Block as_float32_1d(T value, std::string_view /*algo*/, std::string_view /*name*/) {
    return Float32Block::copied({static_cast<float>(value)});
}

}  // namespace tarkel::streaming
