#include "audio/owned_output.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tarkel::audio {

// Held by the callback for its whole block and by shut() for a moment: once shut() returns no
// block of that callback runs, and none starts.
struct OwnedOutput::Gate {
    std::mutex lock;
    bool open = true;
};

// The stream itself, touched by the owner's calls alone (they run one at a time), and the
// generation of the last open posted whose failure has not been told (0: none).
struct OwnedOutput::Held {
    std::unique_ptr<AudioStream> stream;
    std::atomic<std::uint64_t> live{0};
};

// ---- control thread ----

OwnedOutput::OwnedOutput(AudioBackend& backend) : backend_(backend), held_(std::make_shared<Held>()) {}

OwnedOutput::~OwnedOutput() { close(); }

void OwnedOutput::open(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done) {
    post_open(request, std::move(callback), std::move(done), false);
}

void OwnedOutput::reopen_if_ended(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done) {
    post_open(request, std::move(callback), std::move(done), true);
}

void OwnedOutput::close(CallOutcome done) {
    shut();
    held_->live.store(0);
    backend_.owner().post(
        [held = held_](AudioOwner::Call&) -> std::optional<std::string> {
            stop_and_close(held->stream);
            return std::nullopt;
        },
        std::move(done), true, OUTPUT_NOT_ANSWERING);
}

bool OwnedOutput::is_open() const noexcept { return held_->live.load() != 0; }

void OwnedOutput::shut() {
    if (!gate_) return;
    const std::lock_guard guard(gate_->lock);
    gate_->open = false;
}

void OwnedOutput::post_open(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done,
                            bool only_if_ended) {
    // A stream that runs on keeps the gate it has, which then guards the new callback as well.
    if (!only_if_ended || !gate_ || !held_->live.load()) {
        shut();
        gate_ = std::make_shared<Gate>();
    }
    const std::size_t channels = static_cast<std::size_t>(std::max(request.channels, 1));
    OutputCallback gated = [gate = gate_, callback = std::move(callback), channels](float* out, std::size_t frames,
                                                                                    unsigned status) {
        const std::lock_guard guard(gate->lock);
        if (!gate->open) {
            std::fill(out, out + frames * channels, 0.0f);
            return CallbackResult::complete;
        }
        return callback(out, frames, status);
    };
    const std::uint64_t generation = ++generation_;
    held_->live.store(generation);
    AudioOwner& owner = backend_.owner();
    owner.post(
        [&backend = backend_, &owner, held = held_, request, gated = std::move(gated),
         only_if_ended](AudioOwner::Call& call) -> std::optional<std::string> {
            if (only_if_ended && held->stream && !held->stream->ended()) return std::nullopt;
            stop_and_close(held->stream);
            std::unique_ptr<AudioStream> stream = start_or_close(backend.open_output(request, gated));
            if (!owner.claim(call)) {
                stop_and_close(stream);  // its holder was told the device stopped answering
                return std::nullopt;
            }
            held->stream = std::move(stream);
            return std::nullopt;
        },
        [held = held_, generation, done = std::move(done)](const std::optional<std::string>& failure) {
            if (failure) {
                std::uint64_t expected = generation;
                held->live.compare_exchange_strong(expected, 0);
            }
            if (done) done(failure);
        },
        false, OUTPUT_NOT_ANSWERING);
}

}  // namespace tarkel::audio
