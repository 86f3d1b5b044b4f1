/*
 * Renders a four-capsule take, or live capture, to a stereo stream that one control thread steers.
 * Operations post stream opens and closes to the backend and gather their outcomes in a Joined,
 * which tells the caller once; failures of a start attempt also land in Failures for error(). The
 * output thread pulls blocks through out_callback(), which picks the live ring, the take or
 * silence, renders it, then applies gain and clipping. Take, position and renderer resets change
 * under lock_, while head, front offset and gain cross without it.
 */
#include "ambisonics/ambisonics_player.h"

#include "ambisonics/field_analysis.h"
#include "ambisonics/view_renderer.h"
#include "foundation/error.h"
#include "signal/invalid_argument.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarkel::ambisonics {

namespace {

// Floats per row in the take and in padded_, so frame p starts at float p * CAPSULES.
constexpr std::size_t CAPSULES = 4;

}  // namespace

// Shared by the Joined and the outcomes part() hands out, so it outlives the operation when a
// stream call is told late.
struct AmbisonicsPlayer::Joined::State {
    std::mutex lock;  // guards both
    int pending = 1;  // the parts not told yet, and the seal
    audio::CallOutcome done;
};

AmbisonicsPlayer::Joined::Joined(audio::CallOutcome done) : state_(std::make_shared<State>()) {
    state_->done = std::move(done);
}

// Counts the part before its outcome exists, so a call told at once is already counted. The seal's
// own count keeps pending above 0 until everything is posted: with two parts, pending climbs 1, 2,
// 3 and returns to 0 only after both parts and seal().
audio::CallOutcome AmbisonicsPlayer::Joined::part() {
    {
        const std::lock_guard guard(state_->lock);
        ++state_->pending;
    }
    return [state = state_](const std::optional<std::string>& failure) { finish(*state, failure); };
}

void AmbisonicsPlayer::Joined::seal() { finish(*state_, std::nullopt); }

// The first failure, or the last success, takes `done` out of the state; later calls find it empty
// and return, so it is told once.
void AmbisonicsPlayer::Joined::finish(State& state, const std::optional<std::string>& failure) {
    audio::CallOutcome tell;
    {
        const std::lock_guard guard(state.lock);
        if (!state.done) return;
        if (failure || --state.pending == 0) tell = std::exchange(state.done, nullptr);
    }
    // Called with the lock released, so other parts can finish while a slow `done` runs.
    if (tell) tell(failure);
}

// What error() reads. Attempts are numbered, so that the failure of an attempt given up for a later
// one, told late, is not taken for the later one's.
struct AmbisonicsPlayer::Failures {
    mutable std::mutex lock;  // guards both
    std::uint64_t attempt = 0;
    std::optional<std::string> first;  // the current attempt's first failure
};

// ---- control thread ----

AmbisonicsPlayer::AmbisonicsPlayer(std::shared_ptr<audio::AudioBackend> backend, std::shared_ptr<ViewRenderer> renderer)
    : backend_(backend ? std::move(backend) : throw InternalError("an AmbisonicsPlayer needs an audio backend")),
      renderer_(renderer ? std::move(renderer) : std::make_shared<ViewRenderer>()),
      head_(Mat3{}.values),
      failures_(std::make_shared<Failures>()),
      padded_(MAX_BLOCK * CAPSULES, 0.0f),
      stereo_(MAX_BLOCK * 2, 0.0f),
      output_(*backend_, audio::FailureText::described),
      capture_(*backend_, audio::FailureText::described) {}

AmbisonicsPlayer::~AmbisonicsPlayer() { close(); }

std::optional<std::string> AmbisonicsPlayer::error() const {
    const std::lock_guard guard(failures_->lock);
    return failures_->first;
}

// Clearing and numbering share one lock hold, so a late failure is either wiped here or turned
// away by its old number in noted().
std::uint64_t AmbisonicsPlayer::begin_attempt() {
    const std::lock_guard guard(failures_->lock);
    failures_->first.reset();
    return ++failures_->attempt;
}

// The returned outcome holds failures_ rather than the player, so it can run after the player is
// gone. Once attempt 4 has begun, a failure of attempt 3 is not stored but still goes on to
// `done`.
audio::CallOutcome AmbisonicsPlayer::noted(std::uint64_t attempt, audio::CallOutcome done) {
    return [failures = failures_, attempt, done = std::move(done)](const std::optional<std::string>& failure) {
        if (failure) {
            const std::lock_guard guard(failures->lock);
            if (failures->attempt == attempt && !failures->first) failures->first = failure;
        }
        if (done) done(failure);
    };
}

void AmbisonicsPlayer::load(const signal::AudioBuffer& capsules) {
    if (capsules.is_vector() || capsules.channels() != CAPSULES)
        throw signal::InvalidArgument("capsules must have 4 columns (W, L, R, Z), got " +
                                      std::to_string(capsules.is_vector() ? 1 : capsules.channels()));
    // The conversion and the Z test run before the lock, so a callback never waits for them.
    std::optional<signal::AudioBuffer> take(
        capsules.is_contiguous() ? capsules : signal::AudioBuffer::matrix(capsules.frames(), CAPSULES));
    if (!capsules.is_contiguous())
        for (std::size_t t = 0; t < capsules.frames(); ++t)
            for (std::size_t c = 0; c < CAPSULES; ++c) (*take)(t, c) = capsules(t, c);
    // Without a 3-D bank the take is not scanned for a live Z.
    const bool use_z = renderer_->has_z_calibration() && has_live_z(take->view());
    {
        // Take and position change in one hold: a block that met a new take of 48000 frames with
        // an old position of 90000 would compute -42000 frames left, which becomes a huge unsigned
        // count in out_callback().
        const std::lock_guard<std::mutex> hold(lock_);
        std::swap(src_, take);
        renderer_->set_use_z(use_z);
        pos_ = 0;
        finished_ = false;
        renderer_->reset();
    }
    // The previous take, if any, is released here, outside the lock.
}

void AmbisonicsPlayer::seek(std::int64_t sample) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!src_) return;
    // The take's length itself is allowed: the next block is then all silence and sets finished_,
    // and play() restarts from 0.
    pos_ = std::clamp<std::int64_t>(sample, 0, static_cast<std::int64_t>(src_->frames()));
    finished_ = false;
    renderer_->reset();
}

bool AmbisonicsPlayer::play(audio::CallOutcome done) {
    Joined joined(std::move(done));
    // Runs before the take is looked at, so live monitoring ends even when there is nothing to
    // play.
    end_live(joined);
    // Read without the lock, as only load() writes src_, on this same control thread.
    if (!src_) {
        joined.seal();
        return false;
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (pos_ >= static_cast<std::int64_t>(src_->frames())) {
            pos_ = 0;
            renderer_->reset();
        }
        finished_ = false;
    }
    open_output(joined, begin_attempt());
    joined.seal();
    return output_.is_open();
}

void AmbisonicsPlayer::pause(audio::CallOutcome done) {
    Joined joined(std::move(done));
    close_output(joined);
    joined.seal();
}

void AmbisonicsPlayer::close(audio::CallOutcome done) {
    Joined joined(std::move(done));
    // end_live() closes the output only when live, so plain playback needs the second close; after
    // a live one it finds no open stream and adds no part.
    end_live(joined);
    close_output(joined);
    joined.seal();
}

void AmbisonicsPlayer::set_yaw(double yaw) { head_.store(yaw_matrix(yaw).values); }

void AmbisonicsPlayer::set_orientation(const Mat3& head) { head_.store(head.values); }

void AmbisonicsPlayer::set_orientation(std::span<const double> head) {
    if (head.size() != 9)
        throw signal::InvalidArgument("a head orientation needs 9 numbers, got " + std::to_string(head.size()));
    Mat3 copy;
    std::copy(head.begin(), head.end(), copy.values.begin());
    head_.store(copy.values);
}

void AmbisonicsPlayer::set_front_offset(double azimuth) { front_.store(azimuth, std::memory_order_relaxed); }

void AmbisonicsPlayer::set_render_mode(std::string_view mode) { renderer_->set_mode(render_mode(mode)); }

// 0 dB stores 1, 20 dB stores 10 and -20 dB stores 0.1.
void AmbisonicsPlayer::set_gain_db(double db) { gain_.store(std::pow(10.0, db / 20.0), std::memory_order_relaxed); }

void AmbisonicsPlayer::set_output_device(std::optional<int> device, audio::CallOutcome done) {
    Joined joined(std::move(done));
    // Asked before the close, after which is_playing() is false.
    const bool was_playing = is_playing();
    close_output(joined);
    device_ = device;
    // A stopped player begins no attempt here, so error() keeps its text.
    if (was_playing) open_output(joined, begin_attempt());
    joined.seal();
}

void AmbisonicsPlayer::open_output(Joined& joined, std::uint64_t attempt) {
    // The stream held before is closed by a call of its own, which runs even when the library does
    // not answer, as the open then does not.
    close_output(joined);
    const audio::OutputStreamRequest request{.device = device_,
                                             .channels = 2,
                                             .sample_rate = static_cast<double>(SAMPLE_RATE),
                                             .frames_per_buffer = static_cast<std::size_t>(HOP),
                                             .latency = audio::LatencyHint::high};
    // noted() wraps the part, so error() is set before the operation's `done` hears of the
    // failure.
    output_.open(
        request, [this](float* out, std::size_t frames, unsigned) { return out_callback(out, frames); },
        noted(attempt, joined.part()));
}

void AmbisonicsPlayer::close_output(Joined& joined) {
    // is_playing() is false from here on, before the stream is stopped; an output whose open was
    // told a failure holds no stream.
    if (output_.is_open()) output_.close(joined.part());
}

// ---- the audio library's output thread ----

audio::CallbackResult AmbisonicsPlayer::out_callback(float* out, std::size_t frames) {
    // The seam has no abort: a block that cannot be rendered ends the stream with complete, and
    // nothing escapes into the audio library.
    if (frames > MAX_BLOCK) return audio::CallbackResult::complete;
    try {
        const std::span<float> stereo(stereo_.data(), frames * 2);
        {
            // Held through process_into(), because the control thread resets the renderer and
            // replaces the take under the same lock.
            const std::lock_guard<std::mutex> hold(lock_);
            signal::AudioView block;
            // Live wins over a loaded take, whose position then stands still. ring_ exists by now,
            // as start_live() makes it before raising live_.
            if (live_.load(std::memory_order_relaxed)) {
                ring_->take(frames, padded_);
                block = signal::AudioView::matrix(padded_.data(), frames, CAPSULES);
            } else if (src_) {
                const auto n = static_cast<std::int64_t>(src_->frames());
                const std::int64_t pos = pos_.load(std::memory_order_relaxed);
                // With 10000 frames, position 9216 and a block of 1024, take is 784, the other 240
                // rows become zeros and the position stops at 10000. Later blocks then have take 0
                // and are all zeros.
                const auto take =
                    static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), n - pos));
                // A whole block is rendered from the take's own samples, without a copy.
                if (take == frames) {
                    block = src_->view().slice(static_cast<std::size_t>(pos), frames);
                } else {
                    const float* rows = take > 0 ? src_->data() + static_cast<std::size_t>(pos) * CAPSULES : nullptr;
                    std::copy(rows, rows + take * CAPSULES, padded_.begin());
                    std::fill(padded_.begin() + static_cast<std::ptrdiff_t>(take * CAPSULES),
                              padded_.begin() + static_cast<std::ptrdiff_t>(frames * CAPSULES), 0.0f);
                    block = signal::AudioView::matrix(padded_.data(), frames, CAPSULES);
                    // Set by the first block that needs padding: a take of exactly 2048 frames
                    // finishes on the third block of 1024, not the second.
                    finished_ = true;
                }
                pos_ = pos + static_cast<std::int64_t>(take);
            } else {
                std::fill(padded_.begin(), padded_.begin() + static_cast<std::ptrdiff_t>(frames * CAPSULES), 0.0f);
                block = signal::AudioView::matrix(padded_.data(), frames, CAPSULES);
            }
            Mat3 head;
            head.values = head_.load();
            renderer_->process_into(block, turn_about_up(head, front_.load(std::memory_order_relaxed)), stereo);
        }
        const double gain = gain_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < stereo.size(); ++i) {
            // std::clamp lets NaN through, since comparisons with NaN are false, while an infinite
            // product becomes ±1.
            const double clipped = std::clamp(static_cast<double>(stereo[i]) * gain, -1.0, 1.0);
            // A NaN gain or input must not reach the sound card.
            out[i] = std::isfinite(clipped) ? static_cast<float>(clipped) : 0.0f;
        }
        return audio::CallbackResult::proceed;
    } catch (...) {
        return audio::CallbackResult::complete;
    }
}

}  // namespace tarkel::ambisonics
