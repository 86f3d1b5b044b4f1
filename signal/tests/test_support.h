#pragma once
#include "signal/audio_buffer.h"

#include <vector>

// What tests of code that hands sample buffers around compare.
namespace tarkel::signal::testing {

/// The samples frame by frame, channel by channel, strided buffers included.
inline std::vector<float> values_of(const AudioBuffer& buffer) {
    std::vector<float> out;
    for (std::size_t f = 0; f < buffer.frames(); ++f)
        for (std::size_t c = 0; c < buffer.channels(); ++c) out.push_back(buffer(f, c));
    return out;
}

}  // namespace tarkel::signal::testing
