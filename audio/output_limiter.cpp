#include "audio/output_limiter.h"

#include "foundation/console.h"
#include "foundation/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <stop_token>
#include <utility>

namespace tarkel::audio {

namespace {

/// A gain this close to 1 is 1 again: the last step (a thousandth of a decibel) is far below
/// anything audible, and from then on the blocks pass untouched, some nine release times after
/// a peak of twice the ceiling.
constexpr double UNITY_SNAP = 1e-4;

}  // namespace

OutputLimiter::OutputLimiter(std::size_t channels, double sample_rate, std::string output)
    : channels_(std::max<std::size_t>(channels, 1)),
      release_(std::exp(-1.0 / (RELEASE_S * (sample_rate > 0.0 ? sample_rate : 48000.0)))),
      output_(std::move(output)) {}

// ---- device callback thread: no locks, no allocation, no logging ----

void OutputLimiter::process(float* samples, std::size_t frames) noexcept {
    std::size_t first = 0;
    if (gain_ == 1.0) {
        // NaN compares false, so it stops the scan like a loud sample.
        const std::size_t n = frames * channels_;
        std::size_t i = 0;
        while (i < n && std::fabs(samples[i]) <= CEILING) ++i;
        if (i == n) return;
        first = i / channels_;
    }
    float loudest = 0.0f;
    for (std::size_t f = first; f < frames; ++f) {
        float* frame = samples + f * channels_;
        float peak = 0.0f;
        for (std::size_t c = 0; c < channels_; ++c) {
            const float level = std::fabs(frame[c]);
            if (!(level <= std::numeric_limits<float>::max())) {
                frame[c] = 0.0f;
                peak = std::numeric_limits<float>::infinity();
            } else {
                peak = std::max(peak, level);
            }
        }
        const double wanted = peak > CEILING ? CEILING / static_cast<double>(peak) : 1.0;
        if (wanted < gain_) {
            gain_ = wanted;
        } else if (gain_ < 1.0) {
            gain_ = std::min(wanted, 1.0 - (1.0 - gain_) * release_);
            if (wanted == 1.0 && 1.0 - gain_ < UNITY_SNAP) gain_ = 1.0;
        }
        if (gain_ != 1.0)
            for (std::size_t c = 0; c < channels_; ++c)
                frame[c] = static_cast<float>(std::clamp(static_cast<double>(frame[c]) * gain_,
                                                         -static_cast<double>(CEILING), static_cast<double>(CEILING)));
        if (peak > CEILING) loudest = std::max(loudest, peak);
    }
    if (loudest > 0.0f && !acted_) {
        acted_ = true;
        first_peak_.store(loudest, std::memory_order_relaxed);
        pending_.store(true, std::memory_order_release);
    }
}

// ---- any other thread ----

std::optional<std::string> OutputLimiter::take_first_action() {
    if (!pending_.exchange(false, std::memory_order_acquire)) return std::nullopt;
    const double peak_dbfs = 20.0 * std::log10(static_cast<double>(first_peak_.load(std::memory_order_relaxed)));
    return "[audio] output limiter engaged on " + output_ + ": a peak of " +
           foundation::format_fixed(peak_dbfs, 1, true) + " dBFS held at " + foundation::format_g(CEILING_DBFS) +
           " dBFS\n";
}

LimiterReporter::~LimiterReporter() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    report();
}

void LimiterReporter::watch(std::shared_ptr<OutputLimiter> limiter) {
    const std::lock_guard guard(lock_);
    watched_.push_back(std::move(limiter));
    if (thread_.joinable()) return;
    thread_ = foundation::start_thread("output-limiter", [this](std::stop_token stop) {
        std::mutex idle;
        std::condition_variable_any wake;
        std::unique_lock hold(idle);
        for (;;) {
            (void)wake.wait_for(hold, stop, std::chrono::milliseconds(REPORT_INTERVAL_MS), [] { return false; });
            if (stop.stop_requested()) return;
            report();
        }
    });
}

void LimiterReporter::report() {
    const std::lock_guard guard(lock_);
    std::erase_if(watched_, [](const std::shared_ptr<OutputLimiter>& limiter) {
        // Read before the line is taken: a stream closed meanwhile still gets its line below.
        const bool orphaned = limiter.use_count() == 1;
        if (const std::optional<std::string> line = limiter->take_first_action()) foundation::write_err(*line);
        return orphaned;
    });
}

}  // namespace tarkel::audio
