#pragma once
#include "audio/audio_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The output stream of a player or a monitor, whose every call into the audio library runs on the
// backend's owner (audio_owner.h): open(), close() and the destructor post and return at once. The
// holder's callback sits behind a gate that close(), the next open() and the destructor shut, so
// that the callback is never called again once they return, even while the stream's stop still
// hangs on the owner: a holder never waits for the library to let go of its stream, and it may go
// meanwhile.
//
//   OwnedOutput output_{backend};
//   output_.open(request, [this](float* out, std::size_t frames, unsigned) { return fill(out, frames); },
//                [](const std::optional<std::string>& failure) { if (failure) log(*failure); });
//   output_.close();                          // `fill` is not called after this
namespace tarkel::audio {

/// Thread: open, reopen_if_ended, close and is_open on the holder's control thread; the outcomes
/// on an owner thread; the callback on the audio thread.
class OwnedOutput {
public:
    /// `backend` must outlive every call posted here. Opens nothing.
    explicit OwnedOutput(AudioBackend& backend);
    /// Shuts the gate and posts the stop and close of the stream.
    ~OwnedOutput();
    OwnedOutput(const OwnedOutput&) = delete;
    OwnedOutput& operator=(const OwnedOutput&) = delete;

    /// Shuts the gate of the stream held so far and posts its stop and close, then the open and start
    /// of a stream of `request` filled by `callback`. `done` (may be empty; it must not touch the
    /// holder, which may be gone) is told once: none once the stream runs, else why not (the
    /// library's error, or OUTPUT_NOT_ANSWERING).
    void open(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done = {});
    /// As open(), when the stream held has been ended by the backend's reinitialise(); else `done`
    /// is told none and the stream runs on.
    void reopen_if_ended(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done = {});
    /// Shuts the gate and posts the stop and close; `done` is told once they returned, or
    /// OUTPUT_NOT_ANSWERING when they were given up on (they still run when the library returns).
    void close(CallOutcome done = {});
    /// Whether an open was posted since the last close() and has not been told a failure.
    [[nodiscard]] bool is_open() const noexcept;

private:
    struct Gate;
    struct Held;
    void post_open(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done, bool only_if_ended);
    void shut();

    AudioBackend& backend_;
    std::shared_ptr<Held> held_;
    std::shared_ptr<Gate> gate_;  // the gate of the callback last handed to an open
    std::uint64_t generation_ = 0;
};

}  // namespace tarkel::audio
