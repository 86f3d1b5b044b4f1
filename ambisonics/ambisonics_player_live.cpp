// The player's live half: its own capture stream and the ring that joins it to the output.
#include "ambisonics/ambisonics_player.h"

#include "ambisonics/view_renderer.h"

#include <optional>
#include <string>
#include <vector>

namespace tarkel::ambisonics {

bool AmbisonicsPlayer::start_live(const InputChoice& choice, audio::CallOutcome done) {
    // Unchecked, a bad column would read past the captured frame on the audio thread.
    const int channels = choice.n_channels();
    std::optional<std::string> refused;
    if (channels < 1) refused = "InvalidArgument: a capture needs at least 1 channel, got " + std::to_string(channels);
    for (const int column : choice.capsule_columns())
        if (!refused && (column < 0 || column >= channels))
            refused = "InvalidArgument: capture column " + std::to_string(column) + " is outside the " +
                      std::to_string(channels) + " opened channels";
    if (refused) {
        noted(begin_attempt(), std::move(done))(refused);
        return false;
    }

    Joined joined(std::move(done));
    end_live(joined);
    close_output(joined);
    // Both gates are shut: no callback reads what changes here.
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!ring_) ring_ = std::make_unique<LiveRing>(4 * LIVE_MAX_BACKLOG, LIVE_MAX_BACKLOG, LIVE_PRIME);
        ring_->clear();
        live_cols_ = choice.capsule_columns();
        live_channels_ = channels;
        renderer_->set_use_z(renderer_->has_z_calibration());
        live_ = true;
        renderer_->reset();
    }
    const std::uint64_t attempt = begin_attempt();
    // The device list is read on the owner, where it waits behind nothing.
    capture_.open(
        [choice, channels](audio::AudioBackend& backend) {
            const std::vector<audio::DeviceInfo> devices = backend.devices();
            const auto index = static_cast<std::size_t>(choice.device());
            return audio::InputStreamRequest{.device = choice.device(),
                                             .channels = channels,
                                             .format = audio::SampleFormat::float32,
                                             .suggested_latency_s = choice.device() >= 0 && index < devices.size()
                                                                        ? devices[index].default_low_input_latency_s
                                                                        : 0.0,
                                             .sample_rate = static_cast<double>(SAMPLE_RATE),
                                             .frames_per_buffer = 0,
                                             .host_settings = std::nullopt};
        },
        [this](const void* samples, std::size_t frames, unsigned) {
            in_callback(static_cast<const float*>(samples), frames);
        },
        noted(attempt, joined.part()));
    if (capture_.is_open()) open_output(joined, attempt);
    joined.seal();
    if (capture_.is_open() && output_.is_open()) return true;
    Joined quiet({});
    end_live(quiet);
    quiet.seal();
    return false;
}

void AmbisonicsPlayer::stop_live(audio::CallOutcome done) {
    Joined joined(std::move(done));
    end_live(joined);
    joined.seal();
}

void AmbisonicsPlayer::end_live(Joined& joined) {
    // A capture whose open was told a failure holds no stream.
    if (capture_.is_open()) capture_.close(joined.part());
    if (live_.load(std::memory_order_relaxed)) {
        close_output(joined);
        live_ = false;
    }
}

// ---- the audio library's capture thread ----

void AmbisonicsPlayer::in_callback(const float* samples, std::size_t frames) noexcept {
    // Nothing may escape into the audio library: a block that cannot be queued is dropped, and the
    // output renders silence once the ring runs dry, as for a dead capture.
    try {
        ring_->push(samples, frames, static_cast<std::size_t>(live_channels_), live_cols_, lock_);
    } catch (...) {
    }
}

}  // namespace tarkel::ambisonics
