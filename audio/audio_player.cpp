#include "audio/audio_player.h"

#include "foundation/console.h"
#include "signal/resampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace tarkel::audio {

namespace {

// A rate in Hz as the integer the player works with; a rate the resampler would refuse is refused
// with the resampler's own error before anything changes.
int checked_rate(double sample_rate) {
    if (!(sample_rate >= 1.0) || sample_rate > static_cast<double>(INT_MAX)) {
        const signal::StreamResampler probe(sample_rate, AudioPlayer::OUTPUT_SR);  // throws "bad rates: ..."
        throw InternalError("a sample rate below 1 Hz was accepted by the resampler");
    }
    return static_cast<int>(sample_rate);
}

// Mono as a plain vector, stereo as two columns; further columns dropped, one column is mono.
// Contiguous in every case.
signal::AudioBuffer normalized(signal::AudioBuffer audio, std::size_t& channels) {
    if (!audio.is_contiguous())
        audio = audio.copy();  // one channel of a wider recording: the callback reads whole frames
    if (audio.is_vector()) {
        channels = 1;
        return audio;
    }
    if (audio.channels() == 2) {
        channels = 2;
        return audio;
    }
    channels = 1;
    if (audio.channels() == 1) return std::move(audio).as_vector();
    if (audio.channels() == 0)
        return signal::AudioBuffer::vector(audio.frames());  // no columns: silence of the same length
    channels = 2;
    signal::AudioBuffer stereo = signal::AudioBuffer::matrix(audio.frames(), 2);
    for (std::size_t f = 0; f < audio.frames(); ++f) {
        stereo(f, 0) = audio(f, 0);
        stereo(f, 1) = audio(f, 1);
    }
    return stereo;
}

}  // namespace

// ---- control thread ----

AudioPlayer::AudioPlayer(AudioBackend& backend) : output_(backend) {}

AudioPlayer::~AudioPlayer() { close_stream(); }

std::optional<int> AudioPlayer::device() const {
    std::lock_guard guard(lock_);
    return device_;
}

int AudioPlayer::stream_rate() const { return opened_sr_->load(); }

void AudioPlayer::load_mono(signal::AudioBuffer audio, double sample_rate, double scale) {
    set_source(std::move(audio), sample_rate, scale, false);
}

void AudioPlayer::replace_source(signal::AudioBuffer audio, double sample_rate, double scale) {
    set_source(std::move(audio), sample_rate, scale, true);
}

void AudioPlayer::set_source(signal::AudioBuffer audio, double sample_rate, double scale, bool keep_position) {
    std::size_t channels = 1;
    signal::AudioBuffer source = normalized(std::move(audio), channels);
    const int rate = checked_rate(sample_rate);
    const int wanted_sr = std::max(rate, OUTPUT_SR);
    // Made whether or not the device will take a higher rate, which only the owner learns, so that
    // the callback can fall back to the common rate without building anything.
    std::unique_ptr<signal::StreamResampler> rs;
    if (rate != OUTPUT_SR) rs = std::make_unique<signal::StreamResampler>(rate, OUTPUT_SR);

    // The old buffer and resampler are freed here, after the lock, not on the audio thread.
    std::optional<signal::AudioBuffer> old_audio;
    bool needs_reopen = false;
    {
        std::lock_guard guard(lock_);
        needs_reopen = !output_.is_open() || wanted_sr_ != wanted_sr;
        std::int64_t position = 0;
        if (keep_position && audio_) {
            position =
                std::min<std::int64_t>(position_ * rate / sample_rate_, static_cast<std::int64_t>(source.frames()));
        }
        old_audio = std::exchange(audio_, std::move(source));
        source_channels_ = channels;
        scale_ = scale;
        sample_rate_ = rate;
        wanted_sr_ = wanted_sr;
        std::swap(rs_, rs);
        reset_rs_locked();
        position_ = position;
    }
    if (needs_reopen) reopen_stream();
}

void AudioPlayer::set_device(std::optional<int> device_idx) {
    {
        std::lock_guard guard(lock_);
        device_ = device_idx;
    }
    reopen_stream();
}

void AudioPlayer::reopen_stream() {
    int wanted_sr = OUTPUT_SR;
    std::optional<int> device;
    {
        std::lock_guard guard(lock_);
        wanted_sr = wanted_sr_;
        device = device_;
    }
    // Runs on the owner, which may outlive the player: it holds the rate cell, never the player.
    auto request = [device, wanted_sr, opened_sr = opened_sr_](AudioBackend& backend) {
        int sr = OUTPUT_SR;
        if (wanted_sr > OUTPUT_SR) {
            try {
                if (backend.output_format_supported(device, 2, wanted_sr)) sr = wanted_sr;
            } catch (const std::exception&) {
                // A device that cannot even be asked plays at the common rate.
            }
        }
        opened_sr->store(sr);
        OutputStreamRequest made;
        made.device = device;
        made.channels = 2;
        made.sample_rate = sr;
        made.frames_per_buffer =
            std::max<std::size_t>(256, static_cast<std::size_t>(std::nearbyint(BLOCK_SECONDS * sr)));
        made.latency = LatencyHint::high;
        return made;
    };
    output_.open(
        std::move(request), [this](float* out, std::size_t frames, unsigned) { return callback(out, frames); },
        [](const std::optional<std::string>& failure) {
            if (failure) foundation::write_out("[AudioPlayer] Failed to open stream: " + *failure + "\n");
        });
}

void AudioPlayer::close_stream() { output_.close(); }

void AudioPlayer::close() { close_stream(); }

void AudioPlayer::reset_rs_locked() {
    if (rs_) rs_->reset();
    rs_fifo_.clear();
    rs_flushed_ = false;
}

void AudioPlayer::seek(double time_seconds) {
    std::lock_guard guard(lock_);
    if (!audio_) return;
    const double frames = static_cast<double>(audio_->frames());
    const double wanted = std::trunc(time_seconds * sample_rate_);
    // NaN seeks to the start; the clamp happens in floating point so no conversion overflows.
    position_ = std::isnan(wanted) ? 0 : static_cast<std::int64_t>(std::clamp(wanted, 0.0, frames));
    reset_rs_locked();
}

void AudioPlayer::play() {
    std::lock_guard guard(lock_);
    if (!audio_) return;
    if (position_ >= static_cast<std::int64_t>(audio_->frames())) {
        position_ = 0;
        reset_rs_locked();
    }
    playing_ = true;
}

void AudioPlayer::pause() {
    std::lock_guard guard(lock_);
    playing_ = false;
}

bool AudioPlayer::toggle() {
    std::lock_guard guard(lock_);
    if (!audio_) return false;
    playing_ = !playing_;
    if (playing_ && position_ >= static_cast<std::int64_t>(audio_->frames())) {
        position_ = 0;
        reset_rs_locked();
    }
    return playing_;
}

bool AudioPlayer::is_playing() const {
    std::lock_guard guard(lock_);
    return playing_;
}

double AudioPlayer::position_seconds() const {
    std::lock_guard guard(lock_);
    if (!audio_) return 0.0;
    return static_cast<double>(position_) / static_cast<double>(sample_rate_);
}

bool AudioPlayer::has_source() const {
    std::lock_guard guard(lock_);
    return audio_.has_value();
}

// ---- audio thread: holds lock_ for the whole block ----

std::size_t AudioPlayer::rs_take_locked(std::size_t frames) {
    const std::size_t channels = source_channels_;
    const auto total = static_cast<std::int64_t>(audio_->frames());
    auto queued = [&] { return rs_fifo_.size() / channels; };
    auto append = [&](const signal::AudioBuffer& more) {
        rs_fifo_.insert(rs_fifo_.end(), more.samples().begin(), more.samples().end());
    };
    while (queued() < frames) {
        const std::int64_t n_avail = total - position_;
        if (n_avail <= 0) {
            if (rs_flushed_) break;
            rs_flushed_ = true;
            append(rs_->flush());
            continue;
        }
        const auto need_out = static_cast<std::int64_t>(frames - queued());
        const std::int64_t in_rate = rs_->in_rate();
        const std::int64_t out_rate = rs_->out_rate();
        const std::int64_t need_in = (need_out * in_rate + out_rate - 1) / out_rate + 32;
        const std::int64_t take = std::min(need_in, n_avail);
        const auto first = static_cast<std::size_t>(position_);
        signal::AudioView slice = audio_->view().slice(first, static_cast<std::size_t>(take));
        position_ += take;
        if (scale_ != 1.0) {
            const float* from = audio_->data() + first * channels;
            rs_scaled_.resize(static_cast<std::size_t>(take) * channels);
            for (float& sample : rs_scaled_) sample = static_cast<float>(static_cast<double>(*from++) * scale_);
            slice = audio_->is_vector()
                        ? signal::AudioView::vector(rs_scaled_)
                        : signal::AudioView::matrix(rs_scaled_.data(), static_cast<std::size_t>(take), channels);
        }
        append(rs_->process(slice));
    }
    return std::min(frames, queued());
}

CallbackResult AudioPlayer::callback(float* out, std::size_t frames) noexcept {
    std::lock_guard guard(lock_);
    std::fill(out, out + frames * 2, 0.0f);
    if (!playing_ || !audio_) return CallbackResult::proceed;
    const std::size_t channels = source_channels_;
    const double scale = scale_;
    auto write = [&](const float* source, std::size_t n, double gain) {
        for (std::size_t f = 0; f < n; ++f) {
            out[2 * f] = static_cast<float>(static_cast<double>(source[f * channels]) * gain);
            out[2 * f + 1] = static_cast<float>(static_cast<double>(source[f * channels + (channels - 1)]) * gain);
        }
    };
    // The stream runs at the source's rate where the device took it, else at the common one.
    const bool resampling = rs_ && opened_sr_->load() != sample_rate_;
    if (resampling != resampling_) {
        resampling_ = resampling;
        reset_rs_locked();
    }
    try {
        if (resampling) {
            const std::size_t n = rs_take_locked(frames);
            write(rs_fifo_.data(), n, 1.0);  // scaled before the resampler
            rs_fifo_.erase(rs_fifo_.begin(), rs_fifo_.begin() + static_cast<std::ptrdiff_t>(n * channels));
            if (n < frames) playing_ = false;
        } else {
            const std::int64_t n_avail = static_cast<std::int64_t>(audio_->frames()) - position_;
            if (n_avail <= 0) {
                playing_ = false;
            } else {
                const std::size_t n = std::min<std::size_t>(frames, static_cast<std::size_t>(n_avail));
                write(audio_->data() + static_cast<std::size_t>(position_) * channels, n, scale);
                position_ += static_cast<std::int64_t>(n);
                if (n < frames) playing_ = false;
            }
        }
    } catch (...) {
        // Out of memory in the resampler: this block stays silent and playback stops cleanly.
        std::fill(out, out + frames * 2, 0.0f);
        playing_ = false;
    }
    return CallbackResult::proceed;
}

}  // namespace tarkel::audio
