#pragma once
#include "audio/audio_backend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The output or capture stream of a player or a monitor, whose every call into the audio library
// runs on the backend's owner (audio_owner.h): open(), close() and the destructor post and return
// at once. The holder's callback sits behind a gate that close(), the next open() and the
// destructor shut, so that the callback is never called again once they return, even while the
// stream's stop still hangs on the owner: a holder never waits for the library to let go of its
// stream, and it may go meanwhile.
//
//   OwnedOutput output_{backend};
//   output_.open(request, [this](float* out, std::size_t frames, unsigned) { return fill(out, frames); },
//                [](const std::optional<std::string>& failure) { if (failure) log(*failure); });
//   output_.close();                          // `fill` is not called after this
//
// A capture's request is made on the owner's worker, where it may ask the backend about the device
// (a device list asked there waits behind nothing):
//
//   OwnedInput capture_{backend};
//   capture_.open([](AudioBackend& b) { return request_for(b.devices()); },
//                 [this](const void* samples, std::size_t frames, unsigned) { take(samples, frames); }, report);
namespace tarkel::audio {

/// How the failure of an open is told: the library's message alone, or its kind first
/// ("AudioDeviceError: …", as foundation::describe_error writes it). A call given up on is told
/// its not-answering text either way.
enum class FailureText { message, described };

/// What the output and the capture stream share: the stream held on the owner, the gate of its
/// callback, the close and the state of the last open.
/// Thread: open, close and is_open on the holder's control thread; the outcomes on an owner
/// thread; the callback on the audio thread.
class OwnedStream {
public:
    OwnedStream(const OwnedStream&) = delete;
    OwnedStream& operator=(const OwnedStream&) = delete;

    /// Shuts the gate and posts the stop and close; `done` is told once they returned, or the
    /// not-answering text when they were given up on (they still run when the library returns).
    void close(CallOutcome done = {});
    /// Whether an open was posted since the last close() and has not been told a failure.
    [[nodiscard]] bool is_open() const noexcept;

protected:
    /// Held by the callback for its whole block and by shut() for a moment: once shut() returns no
    /// block of that callback runs, and none starts.
    struct Gate {
        std::mutex lock;
        bool open = true;
    };
    /// Opens (does not start) the stream on the owner's worker, its callback behind `gate`.
    using Opener = std::function<std::unique_ptr<AudioStream>(AudioBackend& backend, std::shared_ptr<Gate> gate)>;

    /// `backend` must outlive every call posted here; `not_answering` is told for a call of this
    /// stream given up on. Opens nothing.
    OwnedStream(AudioBackend& backend, std::string_view not_answering, FailureText failures);
    /// Shuts the gate and posts the stop and close of the stream.
    ~OwnedStream();

    /// Shuts the gate of the stream held so far (unless `only_if_ended` finds it running on) and
    /// posts its stop and close, then the open and start of the stream `open` makes. `done` (may be
    /// empty; it must not touch the holder, which may be gone) is told once: none once the stream
    /// runs (or runs on), else why not.
    void post_open(Opener open, CallOutcome done, bool only_if_ended);

private:
    struct Held;
    void shut();

    AudioBackend& backend_;
    std::string not_answering_;
    FailureText failures_;
    std::shared_ptr<Held> held_;
    std::shared_ptr<Gate> gate_;  // the gate of the callback last handed to an open
    std::uint64_t generation_ = 0;
};

/// A player's or a monitor's output stream.
class OwnedOutput : public OwnedStream {
public:
    /// Failures of this stream's calls given up on are told OUTPUT_NOT_ANSWERING.
    explicit OwnedOutput(AudioBackend& backend, FailureText failures = FailureText::message);

    /// An output's request made on the owner's worker, where it may ask the backend whether the
    /// device takes a rate; what it throws is the open's failure.
    using Request = std::function<OutputStreamRequest(AudioBackend& backend)>;

    /// Shuts the gate of the stream held so far and posts its stop and close, then the open and
    /// start of a stream of `request` filled by `callback` (OwnedStream::post_open).
    void open(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done = {});
    /// As open(), with the request made on the owner.
    void open(Request request, OutputCallback callback, CallOutcome done = {});
    /// As open(), when the stream held has been ended by the backend's reinitialise(); else `done`
    /// is told none and the stream runs on.
    void reopen_if_ended(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done = {});

private:
    void post(Request request, OutputCallback callback, CallOutcome done, bool only_if_ended);
};

/// A capture stream of a holder's own (the capture broker's is the program's shared one).
class OwnedInput : public OwnedStream {
public:
    /// The capture's request, made on the owner's worker; what it throws is the open's failure.
    using Request = std::function<InputStreamRequest(AudioBackend& backend)>;

    /// Failures of this stream's calls given up on are told DEVICE_NOT_ANSWERING.
    explicit OwnedInput(AudioBackend& backend, FailureText failures = FailureText::message);

    /// Shuts the gate of the stream held so far and posts its stop and close, then the open and
    /// start of a stream of the request `request` makes, each block handed to `callback`
    /// (OwnedStream::post_open).
    void open(Request request, InputCallback callback, CallOutcome done = {});
};

}  // namespace tarkel::audio
