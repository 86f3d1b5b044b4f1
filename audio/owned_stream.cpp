/*
 * Moves every open and close of a held stream onto the backend's owner, so the control thread
 * posts work and returns at once. Three pieces of state link the two sides: a gate shared with the
 * audio callback, the stream slot only posted calls touch, and the generation in `live` that
 * answers is_open(). A close shuts the gate first, then posts the teardown. An open swaps in a
 * fresh gate, or keeps the current one for a conditional reopen, and posts stop, open, start and
 * store as one call. The output and input classes add only the request and the gated callback to
 * that shared path.
 */
#include "audio/owned_stream.h"

#include "foundation/stack_trace.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace tarkel::audio {

// The stream itself, touched by the owner's calls alone (they run one at a time), and the
// generation of the last open posted whose failure has not been told (0: none).
struct OwnedStream::Held {
    std::unique_ptr<AudioStream> stream;
    // Atomic because the control thread sets and reads it while an outcome on an owner thread may
    // clear it.
    std::atomic<std::uint64_t> live{0};
};

// ---- control thread ----

OwnedStream::OwnedStream(AudioBackend& backend, std::string_view not_answering, FailureText failures)
    : backend_(backend), not_answering_(not_answering), failures_(failures), held_(std::make_shared<Held>()) {}

OwnedStream::~OwnedStream() { close(); }

void OwnedStream::close(CallOutcome done) {
    shut();
    // is_open() turns false here, before the owner has run anything. A failure of an earlier open
    // that arrives later no longer matches and changes nothing.
    held_->live.store(0);
    // The call holds its own reference to `held_`, so the stream slot outlives this object when
    // the destructor posts the close.
    backend_.owner().post(
        [held = held_](AudioOwner::Call&) -> std::optional<std::string> {
            stop_and_close(held->stream);
            return std::nullopt;
        },
        std::move(done), true, not_answering_);
}

bool OwnedStream::is_open() const noexcept { return held_->live.load() != 0; }

void OwnedStream::shut() {
    // Before the first open there is no gate, so closing or destroying an unused stream has
    // nothing to shut.
    if (!gate_) return;
    // Waits for a block in progress, at most one callback's length. The callback runs with this
    // same non-recursive mutex held, so it must not itself call close() or open().
    const std::lock_guard guard(gate_->lock);
    gate_->open = false;
}

void OwnedStream::post_open(Opener open, CallOutcome done, bool only_if_ended) {
    // A stream that runs on keeps the gate it has, which then guards the new callback as well.
    if (!only_if_ended || !gate_ || !held_->live.load()) {
        shut();
        gate_ = std::make_shared<Gate>();
    }
    // Numbers the opens so that a late failure clears only its own: if open 1 fails after open 2
    // was posted, `live` holds 2, the exchange expecting 1 does nothing, and is_open() stays true.
    const std::uint64_t generation = ++generation_;
    held_->live.store(generation);
    backend_.owner().post(
        [&backend = backend_, held = held_, open = std::move(open), gate = gate_, only_if_ended,
         failures = failures_](AudioOwner::Call& call) -> std::optional<std::string> {
            // Decided here because only the owner's calls may look at the stream. With no stream
            // held, for instance after a failed open, the call goes on and opens one.
            if (only_if_ended && held->stream && !held->stream->ended()) return std::nullopt;
            // The old stream is let go before the new one opens, so the two never hold the device
            // at the same time.
            stop_and_close(held->stream);
            std::unique_ptr<AudioStream> stream;
            try {
                stream = start_or_close(open(backend, gate));
            } catch (const std::exception& failure) {
                // Rethrowing leaves the exception to the owner; the other mode turns it into text
                // with the error's kind in front and returns that as the failure.
                if (failures == FailureText::message) throw;
                return foundation::describe_error(failure);
            }
            if (!AudioOwner::claim(call)) {
                stop_and_close(stream);  // its holder was told the device stopped answering
                return std::nullopt;
            }
            held->stream = std::move(stream);
            return std::nullopt;
        },
        [held = held_, generation, done = std::move(done)](const std::optional<std::string>& failure) {
            if (failure) {
                // A mutable copy is needed because a failed exchange writes the value it found
                // into `expected`.
                std::uint64_t expected = generation;
                held->live.compare_exchange_strong(expected, 0);
            }
            if (done) done(failure);
        },
        false, not_answering_);
}

OwnedOutput::OwnedOutput(AudioBackend& backend, FailureText failures)
    : OwnedStream(backend, OUTPUT_NOT_ANSWERING, failures) {}

void OwnedOutput::open(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done) {
    // Wraps the finished request in a function that ignores the backend, so both kinds of open
    // share one path.
    post([request](AudioBackend&) { return request; }, std::move(callback), std::move(done), false);
}

void OwnedOutput::open(Request request, OutputCallback callback, CallOutcome done) {
    post(std::move(request), std::move(callback), std::move(done), false);
}

void OwnedOutput::reopen_if_ended(const OutputStreamRequest& request, OutputCallback callback, CallOutcome done) {
    post([request](AudioBackend&) { return request; }, std::move(callback), std::move(done), true);
}

void OwnedOutput::post(Request request, OutputCallback callback, CallOutcome done, bool only_if_ended) {
    post_open(
        [request = std::move(request), callback = std::move(callback)](AudioBackend& backend,
                                                                       std::shared_ptr<Gate> gate) {
            // Runs inside the posted call's try block, so an exception from the request is told
            // like a failed open.
            const OutputStreamRequest made = request(backend);
            // A count of 0 or below becomes 1, which also keeps a negative number from turning
            // into a huge size in the silence fill below.
            const std::size_t channels = static_cast<std::size_t>(std::max(made.channels, 1));
            return backend.open_output(
                made, [gate = std::move(gate), callback, channels](float* out, std::size_t frames, unsigned status) {
                    const std::lock_guard guard(gate->lock);
                    if (!gate->open) {
                        // The buffer is interleaved, so 512 frames of 2 channels need 1024 zeros;
                        // without the fill the device would play whatever the buffer held.
                        std::fill(out, out + frames * channels, 0.0f);
                        return CallbackResult::complete;
                    }
                    return callback(out, frames, status);
                });
        },
        std::move(done), only_if_ended);
}

OwnedInput::OwnedInput(AudioBackend& backend, FailureText failures)
    : OwnedStream(backend, DEVICE_NOT_ANSWERING, failures) {}

void OwnedInput::open(Request request, InputCallback callback, CallOutcome done) {
    post_open(
        [request = std::move(request), callback = std::move(callback)](AudioBackend& backend,
                                                                       std::shared_ptr<Gate> gate) {
            return backend.open_input(request(backend), [gate = std::move(gate), callback](
                                                            const void* samples, std::size_t frames, unsigned status) {
                const std::lock_guard guard(gate->lock);
                // A block that arrives after the gate shut is dropped. There is no buffer to fill
                // and no result to return, so the capture runs on until the owner stops it.
                if (gate->open) callback(samples, frames, status);
            });
        },
        std::move(done), false);
}

}  // namespace tarkel::audio
