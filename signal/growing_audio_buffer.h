#pragma once
#include "signal/audio_buffer.h"  // AudioBuffer handed out

#include <cstddef>
#include <memory>
#include <string>

// Samples whose count only reading them can tell (a recording whose header calls its length
// unknown, or claims one that nothing vouches for), read into address space reserved once for the
// most they could be and backed by memory only as rows are asked for. The rows never move, so every
// handle given out on them stays valid while more are added, and the reservation itself costs no
// memory: nothing is sized by what a header claims. Each step that backs more rows is weighed
// against what the process may take at that moment (require_memory), so the room stops growing
// where memory runs short, with the rows already read kept.
//
//     GrowingAudioBuffer room(most_frames, channels, "take.flac");
//     AudioBuffer rows = room.rows(read + n);   // rows [0, read + n); the new ones are zeros
//     ... read into rows.data() + read * channels ...
namespace tarkel::signal {

/// One thread grows it; the handles it gives out go to any thread, as any AudioBuffer's.
class GrowingAudioBuffer {
public:
    /// Address space for up to `max_frames` frames x `channels` of the samples of `what` (a file's
    /// name; none: "N frames × C channels"), as refusals name them. Throws OutOfMemory when the
    /// system has no room for it.
    GrowingAudioBuffer(std::size_t max_frames, std::size_t channels, std::string what = {});

    /// Rows [0, frames) as frames x channels, backed by memory (rows never written are zeros).
    /// Throws OutOfMemory past max_frames(), when the rows to back do not fit into what the
    /// process may take now ("not enough memory for <what>: it needs more than …", require_memory)
    /// or when the system gives no more memory; the rows handed out before stay as they were.
    [[nodiscard]] AudioBuffer rows(std::size_t frames);
    [[nodiscard]] std::size_t max_frames() const noexcept { return max_frames_; }

private:
    std::shared_ptr<float> first_;  // the reservation, given back whole with its last handle
    std::size_t max_frames_ = 0;
    std::size_t channels_ = 1;
    std::size_t reserved_bytes_ = 0;
    std::size_t backed_bytes_ = 0;  // from the start, whole pages
    std::string what_;
};

}  // namespace tarkel::signal
