// The player's live half: its own capture stream and the ring that joins it to the output.
#include "ambisonics/ambisonics_player.h"

#include "ambisonics/view_renderer.h"
#include "foundation/stack_trace.h"

#include <string>

namespace tarkel::ambisonics {

bool AmbisonicsPlayer::start_live(const InputChoice& choice) {
    // Unchecked, a bad column would read past the captured frame on the audio thread.
    const int channels = choice.n_channels();
    if (channels < 1) {
        error_ = "InvalidArgument: a capture needs at least 1 channel, got " + std::to_string(channels);
        return false;
    }
    for (const int column : choice.capsule_columns())
        if (column < 0 || column >= channels) {
            error_ = "InvalidArgument: capture column " + std::to_string(column) + " is outside the " +
                     std::to_string(channels) + " opened channels";
            return false;
        }

    stop_live();
    close_output();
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
    try {
        const std::vector<audio::DeviceInfo> devices = backend_->devices();
        const auto index = static_cast<std::size_t>(choice.device());
        const audio::InputStreamRequest request{.device = choice.device(),
                                                .channels = channels,
                                                .format = audio::SampleFormat::float32,
                                                .suggested_latency_s = choice.device() >= 0 && index < devices.size()
                                                                           ? devices[index].default_low_input_latency_s
                                                                           : 0.0,
                                                .sample_rate = static_cast<double>(SAMPLE_RATE),
                                                .frames_per_buffer = 0,
                                                .host_settings = std::nullopt};
        in_ = audio::start_or_close(
            backend_->open_input(request, [this](const void* samples, std::size_t frames, unsigned) {
                in_callback(static_cast<const float*>(samples), frames);
            }));
    } catch (const std::exception& failure) {
        error_ = foundation::describe_error(failure);
        in_.reset();
        live_ = false;
        return false;
    }
    if (open_output()) return true;
    stop_live();
    return false;
}

void AmbisonicsPlayer::stop_live() {
    audio::stop_and_close(in_);
    if (live_.load(std::memory_order_relaxed)) {
        close_output();
        live_ = false;
    }
}

void AmbisonicsPlayer::in_callback(const float* samples, std::size_t frames) noexcept {
    // Nothing may escape into the audio library: a block that cannot be queued is dropped, and the
    // output renders silence once the ring runs dry, as for a dead capture.
    try {
        ring_->push(samples, frames, static_cast<std::size_t>(live_channels_), live_cols_, lock_);
    } catch (...) {
    }
}

}  // namespace tarkel::ambisonics
