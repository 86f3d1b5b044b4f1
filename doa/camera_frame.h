#pragma once
#include <cstddef>
#include <cstdint>

// Camera frames as the DoA code passes them around without the vision library: a size, and a
// view of 8-bit blue, green, red pixels that someone else owns.
namespace tarkel::doa {

/// Width and height of camera frames, in pixels.
struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// One camera frame: rows of 8-bit blue, green, red pixels, `stride` bytes apart. A view: whoever
/// hands it over owns the pixels, for the duration of the call unless said otherwise.
struct BgrFrame {
    FrameSize size;
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
};

}  // namespace tarkel::doa
