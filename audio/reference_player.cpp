/*
 * Turns a reference signal into 48000 Hz mono pieces and copies them, block by block, to both
 * channels of an output stream. Conversion happens during construction, which leaves spans into
 * the buffers the player holds; start() then opens the stream whose callback walks those spans
 * with a piece index and an offset. Playback ends when the callback runs out of samples or stop()
 * is called, and either way the same event is set to release waiting threads.
 */
#include "audio/reference_player.h"

#include "signal/resampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tarkel::audio {

void Event::set() {
    {
        std::lock_guard guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

bool Event::is_set() const {
    std::lock_guard guard(lock_);
    return set_;
}

bool Event::wait(double timeout_s) const {
    std::unique_lock guard(lock_);
    // The predicate is tested before sleeping and after each wake-up, so an event already set
    // returns at once and a spurious wake-up does not end the wait.
    return changed_.wait_for(guard, std::chrono::duration<double>(timeout_s), [this] { return set_; });
}

// ---- owner's thread ----

signal::AudioBuffer ReferencePlayer::speaker_signal(const signal::AudioBuffer& audio, double sample_rate) {
    // The resampler judges the rate, so a bad one fails here with its own message.
    const bool at_rate = std::isfinite(sample_rate) && std::trunc(sample_rate) == SR;
    const bool mono = audio.channels() == 1 && audio.is_contiguous();
    if (mono && at_rate) return audio;
    signal::AudioBuffer mixed;
    if (!mono) {
        mixed = signal::AudioBuffer::vector(audio.frames());
        const double channels = static_cast<double>(audio.channels());
        for (std::size_t f = 0; f < audio.frames(); ++f) {
            double sum = 0.0;
            for (std::size_t c = 0; c < audio.channels(); ++c) sum += audio(f, c);
            // Stereo 0.5 and -0.25 give 0.125. One channel needs no division, and zero channels
            // give silence instead of 0/0.
            mixed(f, 0) = static_cast<float>(audio.channels() <= 1 ? sum : sum / channels);
        }
        if (at_rate) return mixed;
    }
    return signal::resample_oneshot(signal::AudioView::vector(mono ? audio.samples() : mixed.samples()), sample_rate,
                                    SR);
}

std::vector<signal::AudioBuffer> ReferencePlayer::speaker_signal(const std::vector<signal::AudioBuffer>& pieces,
                                                                 double sample_rate) {
    // Just the whole part of the rate counts: 48000.9 passes as 48000, while NaN and infinity go
    // on to the resampler.
    const bool at_rate = std::isfinite(sample_rate) && std::trunc(sample_rate) == SR;
    if (at_rate) {
        std::vector<signal::AudioBuffer> played;
        for (const signal::AudioBuffer& piece : pieces) played.push_back(speaker_signal(piece, sample_rate));
        return played;
    }
    // One resampling through every piece, so the joins come out as in the whole.
    std::size_t frames = 0;
    for (const signal::AudioBuffer& piece : pieces) frames += piece.frames();
    signal::AudioBuffer played = signal::AudioBuffer::vector(signal::oneshot_frames(frames, sample_rate, SR));
    signal::OneshotResampler resampler(sample_rate, SR, frames, 1, played.samples());
    for (const signal::AudioBuffer& piece : pieces) resampler.process(piece.view());
    resampler.finish();
    return {played};
}

// The signal is already converted here, so SR is passed on and the second conversion hands the
// buffer back unchanged.
ReferencePlayer::ReferencePlayer(AudioBackend& backend, const signal::AudioBuffer& audio, double sample_rate,
                                 std::optional<int> device)
    : ReferencePlayer(backend, std::vector<signal::AudioBuffer>{speaker_signal(audio, sample_rate)}, SR, device) {}

ReferencePlayer::ReferencePlayer(AudioBackend& backend, const std::vector<signal::AudioBuffer>& pieces,
                                 double sample_rate, std::optional<int> device)
    : audio_(speaker_signal(pieces, sample_rate)), device_(device), output_(backend) {
    // These spans point into the buffers of audio_, which must stay unchanged while the stream can
    // run.
    for (const signal::AudioBuffer& piece : audio_)
        if (piece.frames() > 0) pieces_.push_back(piece.samples());
}

ReferencePlayer::~ReferencePlayer() { stop(); }

void ReferencePlayer::start(CallOutcome done) {
    OutputStreamRequest request;
    request.device = device_;
    request.channels = 2;
    request.sample_rate = SR;
    request.frames_per_buffer = BLOCK_FRAMES;
    request.latency = LatencyHint::low;
    output_.open(
        request, [this](float* out, std::size_t frames, unsigned) { return callback(out, frames); }, std::move(done));
}

void ReferencePlayer::stop() {
    output_.close();
    finished_.set();
}

// ---- audio thread: copies one block, nothing else ----

CallbackResult ReferencePlayer::callback(float* out, std::size_t frames) noexcept {
    std::size_t n = 0;
    while (n < frames && piece_ < pieces_.size()) {
        const std::span<const float> piece = pieces_[piece_];
        // Bounded by both the block and the piece: with 960 frames wanted and 500 left, 500 are
        // copied and the next pass takes up to 460 from the following piece.
        const std::size_t take = std::min(frames - n, piece.size() - pos_);
        for (std::size_t f = 0; f < take; ++f) {
            out[2 * (n + f)] = piece[pos_ + f];
            out[2 * (n + f) + 1] = piece[pos_ + f];
        }
        n += take;
        pos_ += take;
        if (pos_ == piece.size()) {
            ++piece_;
            pos_ = 0;
        }
    }
    std::fill(out + 2 * n, out + 2 * frames, 0.0f);
    // A signal of exactly 1920 samples fills two blocks that both proceed; the third call, all
    // silence, reports the end.
    if (n < frames) {
        finished_.set();
        return CallbackResult::complete;
    }
    return CallbackResult::proceed;
}

}  // namespace tarkel::audio
