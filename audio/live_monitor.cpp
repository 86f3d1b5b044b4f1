/*
 * Turns chunks from a producer thread into a steady 48 kHz stereo output by way of a ring of 96000
 * frames. feed() brings a chunk to two channels, converts its rate under one lock and copies it
 * into the ring under another; callback() drains the ring, applies the gain and remembers the last
 * frame it put out. That frame links the two sides: the callback repeats it when the ring runs
 * dry, and feed() builds its cushion from it. The two locks are taken one after the other, never
 * nested.
 */
#include "audio/live_monitor.h"

#include "foundation/console.h"
#include "signal/resampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace tarkel::audio {

// ---- control thread ----

LiveMonitor::LiveMonitor(AudioBackend& backend, MonotonicClock clock)
    : clock_(std::move(clock)), output_(backend), buf_(RING_FRAMES * 2, 0.0f) {}

LiveMonitor::~LiveMonitor() { close(); }

void LiveMonitor::set_device(std::optional<int> device_idx) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = device_idx != device_;
        device_ = device_idx;
    }
    // A stream the backend ended in a rescan is reopened on the same device too.
    if (active_.load()) reopen_stream(!changed);
}

void LiveMonitor::set_volume(double gain) {
    std::lock_guard guard(lock_);
    // max(0, gain) with 0 first: NaN compares false and so becomes 0 as well.
    gain_ = gain > 0.0 ? gain : 0.0;
}

double LiveMonitor::volume() const {
    std::lock_guard guard(lock_);
    return gain_;
}

void LiveMonitor::set_feed_rate(double sample_rate) {
    // Written as a negation so that NaN lands here too; the upper bound keeps the cast to int
    // below defined.
    if (!(sample_rate >= 1.0) || sample_rate > static_cast<double>(INT_MAX)) {
        const signal::StreamResampler probe(sample_rate, SAMPLE_RATE);  // throws "bad rates: ..."
        throw InternalError("a feed rate below 1 Hz was accepted by the resampler");
    }
    const int rate = static_cast<int>(sample_rate);
    std::unique_ptr<signal::StreamResampler> fresh;
    {
        std::lock_guard guard(converter_lock_);
        if (rate == feed_sr_) return;
    }
    // Built outside the lock so feed() is not held up; at 48000 Hz it stays null and feed() skips
    // conversion.
    if (rate != SAMPLE_RATE) fresh = std::make_unique<signal::StreamResampler>(rate, SAMPLE_RATE);
    std::lock_guard guard(converter_lock_);
    feed_sr_ = rate;
    // The old converter ends up in fresh, which is destroyed after the guard, so freeing it does
    // not hold the lock either.
    std::swap(feed_rs_, fresh);
}

bool LiveMonitor::is_active() const noexcept { return active_.load(); }

void LiveMonitor::set_active(bool active) {
    if (active == active_.load()) return;
    active_.store(active);
    if (active) {
        // Also removes a chunk from a feed() that passed its active check before the last
        // deactivation and pushed after that clear.
        clear();
        fade_t0_.store(clock_());
        reopen_stream();
    } else {
        close_stream();
        clear();
    }
}

void LiveMonitor::clear() {
    {
        std::lock_guard guard(lock_);
        head_ = 0;
        fill_ = 0;
        last_sample_.reset();
    }
    std::lock_guard guard(converter_lock_);
    if (feed_rs_) feed_rs_->reset();
}

void LiveMonitor::close() {
    active_.store(false);
    close_stream();
}

std::size_t LiveMonitor::fill() const {
    std::lock_guard guard(lock_);
    return fill_;
}

std::size_t LiveMonitor::head() const {
    std::lock_guard guard(lock_);
    return head_;
}

void LiveMonitor::reopen_stream(bool only_if_ended) {
    OutputStreamRequest request;
    {
        std::lock_guard guard(lock_);
        request.device = device_;
    }
    request.channels = 2;
    request.sample_rate = SAMPLE_RATE;
    request.frames_per_buffer = BLOCK_FRAMES;
    request.latency = LatencyHint::low;
    OutputCallback fill = [this](float* out, std::size_t frames, unsigned) { return callback(out, frames); };
    const auto report = [](const std::optional<std::string>& failure) {
        if (failure) foundation::write_err("[LiveMonitor] Failed to open stream: " + *failure + "\n");
    };
    if (only_if_ended)
        output_.reopen_if_ended(request, std::move(fill), report);
    else
        output_.open(request, std::move(fill), report);
}

void LiveMonitor::close_stream() { output_.close(); }

// ---- producer thread ----

void LiveMonitor::feed(signal::AudioView samples) {
    if (!active_.load() || samples.frames() == 0 || samples.channels() == 0) return;
    signal::AudioBuffer block = signal::AudioBuffer::matrix(samples.frames(), 2);
    const std::size_t right = samples.channels() >= 2 ? 1 : 0;
    for (std::size_t f = 0; f < samples.frames(); ++f) {
        block(f, 0) = samples(f, 0);
        block(f, 1) = samples(f, right);
    }
    {
        std::lock_guard guard(converter_lock_);
        if (feed_rs_) {
            block = feed_rs_->process(block);
            // The converter may yield nothing yet; returning here avoids queuing a cushion with no
            // audio behind it.
            if (block.frames() == 0) return;
        }
    }

    std::lock_guard guard(lock_);
    if (fill_ == 0) {
        // Continue the held output level without a step once the callback applies the gain again.
        std::array<float, 2> cushion{0.0f, 0.0f};
        // The held frame was stored after the gain, while the ring holds samples before it: 0.25
        // held at gain 0.5 is queued as 0.5 and plays as 0.25 again. A gain of 0 cannot be divided
        // out, so the cushion is then silence.
        if (last_sample_ && gain_ > 0.0)
            cushion = {static_cast<float>((*last_sample_)[0] / gain_), static_cast<float>((*last_sample_)[1] / gain_)};
        push_locked(cushion.data(), CUSHION_FRAMES, true);
    }
    push_locked(block.data(), block.frames(), false);
}

// The caller holds lock_. With repeat_one_frame, frames points at a single stereo frame that is
// written n times.
void LiveMonitor::push_locked(const float* frames, std::size_t n, bool repeat_one_frame) {
    if (n >= RING_FRAMES) {
        // Only the newest ring's worth is kept: of 100000 frames the first 4000 are skipped. A
        // repeated frame has nothing behind it to skip to.
        if (!repeat_one_frame) frames += (n - RING_FRAMES) * 2;
        n = RING_FRAMES;
    }
    std::size_t write = (head_ + fill_) % RING_FRAMES;
    for (std::size_t done = 0; done < n;) {
        // Stops at the end of the buffer; the next pass continues from index 0, so two passes are
        // enough.
        const std::size_t span = std::min(n - done, RING_FRAMES - write);
        float* into = buf_.data() + write * 2;
        if (repeat_one_frame) {
            for (std::size_t f = 0; f < span; ++f) {
                into[2 * f] = frames[0];
                into[2 * f + 1] = frames[1];
            }
        } else {
            std::copy(frames + done * 2, frames + (done + span) * 2, into);
        }
        done += span;
        write = 0;
    }
    const std::size_t new_fill = fill_ + n;
    if (new_fill > RING_FRAMES) {
        // The write has already run over the oldest frames, so head_ moves past them: 95000 held
        // plus 3000 new advances it by 2000.
        head_ = (head_ + (new_fill - RING_FRAMES)) % RING_FRAMES;
        fill_ = RING_FRAMES;
    } else {
        fill_ = new_fill;
    }
}

// ---- audio thread: one lock for the block, no allocation ----

CallbackResult LiveMonitor::callback(float* out, std::size_t frames) noexcept {
    std::lock_guard guard(lock_);
    const std::size_t n = std::min(frames, fill_);
    if (n > 0) {
        // From head_ 95800, a block of 480 takes 200 frames up to the end and 280 from the start.
        const std::size_t first = std::min(n, RING_FRAMES - head_);
        std::copy(buf_.data() + head_ * 2, buf_.data() + (head_ + first) * 2, out);
        std::copy(buf_.data(), buf_.data() + (n - first) * 2, out + first * 2);
        head_ = (head_ + n) % RING_FRAMES;
        fill_ -= n;

        const double elapsed = clock_() - fade_t0_.load();
        double envelope = 1.0;
        if (elapsed < MUTE_SECONDS)
            envelope = 0.0;
        else if (elapsed < MUTE_SECONDS + FADE_SECONDS)
            envelope = (elapsed - MUTE_SECONDS) / FADE_SECONDS;
        const double gain = gain_ * envelope;
        if (gain != 1.0) {
            const auto g = static_cast<float>(gain);
            for (std::size_t i = 0; i < n * 2; ++i) out[i] *= g;
        }
        // Taken after the gain, so a gap holds the level last heard.
        last_sample_ = std::array<float, 2>{out[(n - 1) * 2], out[(n - 1) * 2 + 1]};
    }
    if (n < frames) {
        const std::array<float, 2> held = last_sample_.value_or(std::array<float, 2>{0.0f, 0.0f});
        for (std::size_t f = n; f < frames; ++f) {
            out[2 * f] = held[0];
            out[2 * f + 1] = held[1];
        }
    }
    return CallbackResult::proceed;
}

}  // namespace tarkel::audio
