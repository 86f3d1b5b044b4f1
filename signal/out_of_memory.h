#pragma once
#include "foundation/error.h"  // OutOfMemory's base

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The refusal of samples the process has no memory for: sized from a file, they are checked before
// they are asked for, and as they grow, against what the process may take at that moment
// (foundation::free_memory_bytes), so that a recording larger than what is free is refused in one
// line instead of being committed until the system ends the program.
//
//     require_memory("f.flac", frames * channels * sizeof(float));   // before the buffer
//     require_memory("f.flac", bytes_so_far + step, bytes_so_far, Need::so_far);   // as it grows
namespace tarkel::signal {

/// No memory for a sample buffer of the size asked: "not enough memory for N frames × C channels",
/// or a file's samples in require_memory()'s words.
class OutOfMemory : public tarkel::Error {
public:
    using Error::Error;
};

/// The samples of a buffer of `frames` x `channels`, as a refusal names them: "N frames × C channels".
[[nodiscard]] std::string samples_name(std::size_t frames, std::size_t channels);

/// The OutOfMemory of a buffer of `frames` x `channels` samples: "not enough memory for N frames ×
/// C channels".
[[nodiscard]] inline OutOfMemory out_of_memory(std::size_t frames, std::size_t channels) {
    return OutOfMemory("not enough memory for " + samples_name(frames, channels));
}

/// How much of a need is known: all of it, or what it has come to so far (a file whose length only
/// reading tells).
enum class Need { whole, so_far };

/// The OutOfMemory of `needed` bytes of samples for `what` (a file's name, or samples_name()) where
/// the process holds `held` of them already and may take `free` more: "not enough memory for
/// f.flac: it needs 132.7 GB as samples, 18.0 GB is free", "it needs more than …" for a need known
/// `so_far`. What is free counts `held` in, as it was before the samples took it.
[[nodiscard]] OutOfMemory memory_shortage(std::string_view what, std::uint64_t needed, std::uint64_t held,
                                          std::uint64_t free, Need need);

/// Throws memory_shortage() unless the `needed` bytes, of which `held` are held already, fit into
/// what the process may take now (foundation::free_memory_bytes); nothing where the system does
/// not say. Any thread.
void require_memory(std::string_view what, std::uint64_t needed, std::uint64_t held = 0, Need need = Need::whole);

}  // namespace tarkel::signal
