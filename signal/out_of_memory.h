#pragma once
#include "foundation/error.h"  // OutOfMemory's base

#include <cstddef>
#include <string>

namespace tarkel::signal {

/// No memory for a sample buffer of the size asked: "not enough memory for N frames × C channels".
class OutOfMemory : public tarkel::Error {
public:
    using Error::Error;
};

/// The OutOfMemory of a buffer of `frames` x `channels` samples, in the words above.
[[nodiscard]] inline OutOfMemory out_of_memory(std::size_t frames, std::size_t channels) {
    return OutOfMemory("not enough memory for " + std::to_string(frames) + " frames \u00d7 " +
                       std::to_string(channels) + " channels");
}

}  // namespace tarkel::signal
