/*
 * Checks the limiter on raw interleaved stereo passed straight through OutputLimiter, and on what
 * players render through a FakeBackend with limiting on. Input within the ceiling has to come back
 * bit for bit; louder or non-finite input has to come back finite, at most -1 dBFS and still
 * audible. The player tests also read the console, where report_limiting() makes the backend write
 * its line. There a player is started before the backend's last stream is looked up, and it is
 * gone before its backend.
 */
#include "audio/output_limiter.h"

#include "audio/audio_player.h"
#include "audio/live_monitor.h"
#include "audio/reference_player.h"
#include "audio/sound_file.h"
#include "audio/tests/fake_backend.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::audio {
namespace {

using testing::CapturedConsole;
using testing::FakeBackend;

constexpr double RATE = 48000.0;
const double CEILING = 0.8912509381337456;  // 10^(-1/20)

// Interleaved stereo, the right channel being the left negated, so both have the same magnitude in
// a frame. 997 has no factor in common with 48000, so the sampled phase does not repeat within a
// second and some samples land very close to `peak`.
std::vector<float> sine(std::size_t frames, double peak, double hz = 997.0) {
    std::vector<float> out(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / RATE));
        out[2 * f] = v;
        out[2 * f + 1] = -v;
    }
    return out;
}

// A NaN sample is skipped: it compares as neither larger nor smaller, so std::max keeps its first
// argument. A test whose input holds NaN therefore has to check std::isfinite separately.
float peak_of(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

/// Runs `samples` through one limiter in blocks of `block` frames.
std::vector<float> limited(std::vector<float> samples, std::size_t block = 480) {
    // A single limiter serves all blocks, so its gain carries over from one block to the next.
    // `samples` is a copy, leaving the caller's input intact for comparison.
    OutputLimiter limiter(2, RATE, "the default output");
    const std::size_t frames = samples.size() / 2;
    // The last block is cut to what is left: 9600 frames in blocks of 4096 give 4096, 4096 and
    // 1408. A `block` of 0 would never advance.
    for (std::size_t f = 0; f < frames; f += block)
        limiter.process(samples.data() + 2 * f, std::min(block, frames - f));
    return samples;
}

TEST(OutputLimiter, LeavesEverySampleWithinTheCeilingBitForBit) {
    std::vector<float> noise(20000);
    unsigned state = 7;
    for (float& v : noise) {
        // Unsigned arithmetic wraps, so the fixed start value yields the same noise on every run.
        // The top 24 bits fit a float exactly and divide to [0, 1), which is then moved to [-0.85,
        // 0.85).
        state = state * 1664525u + 1013904223u;
        v = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 1.7f;  // up to 0.85
    }
    std::vector<float> edges{OutputLimiter::CEILING,
                             -OutputLimiter::CEILING,
                             -0.0f,
                             0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             -1e-30f};
    const struct {
        const char* name;
        std::vector<float> samples;
    } rows[]{
        {"a sine just under -1 dBFS", sine(9600, 0.8912)},
        {"noise", noise},
        {"samples at the ceiling, zeros and denormals", edges},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<float> out = limited(row.samples);
        // Comparing bytes tells -0.0 from 0.0, which == would take as equal.
        ASSERT_EQ(std::memcmp(out.data(), row.samples.data(), out.size() * sizeof(float)), 0);
    }
}

TEST(OutputLimiter, HoldsEveryPeakAtMinusOneDbfs) {
    std::vector<float> square(9600);
    // The index counts interleaved samples, so 96 of them are 48 frames: both channels flip
    // together, giving 500 Hz at 48 kHz.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 96) % 2 == 0 ? 1.0f : -1.0f;
    std::vector<float> broken = sine(4800, 0.5);
    // Samples 1000 and 1001 are the left and right of frame 500, 3001 the right of frame 1500. The
    // 0.49 asked of this row shows that the surrounding 0.5 sine still gets through.
    broken[1000] = std::numeric_limits<float>::quiet_NaN();
    broken[1001] = std::numeric_limits<float>::infinity();
    broken[3001] = -std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<float> samples;
        float loudest;  // the loudest output the limiter should let through, at least
    } rows[]{
        {"a full-scale sine", sine(9600, 1.0), 0.88f},    {"a full-scale square", square, 0.88f},
        {"a sine at +40 dBFS", sine(9600, 100.0), 0.88f}, {"a sine near the largest float", sine(9600, 3e38), 0.88f},
        {"samples that are no numbers", broken, 0.49f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::size_t block : {std::size_t{1}, std::size_t{480}, std::size_t{4096}}) {
            SCOPED_TRACE(block);
            const std::vector<float> out = limited(row.samples, block);
            ASSERT_TRUE(std::ranges::all_of(out, [](float s) { return std::isfinite(s); }));
            EXPECT_LE(peak_of(out), CEILING);
            EXPECT_GE(peak_of(out), row.loudest) << "held, not muted";
        }
    }
}

// One gain for all channels: a loud left does not move the quiet right relative to it.
TEST(OutputLimiter, KeepsTheBalanceBetweenChannels) {
    std::vector<float> samples{2.0f, 0.5f, -4.0f, 1.0f};
    const std::vector<float> out = limited(samples, 1);
    // Limiting the channels separately would leave 0.5 alone and pull 2.0 down to about 0.891, a
    // ratio near 1.8 instead of 4.
    EXPECT_FLOAT_EQ(out[0] / out[1], 4.0f);
    EXPECT_FLOAT_EQ(out[2] / out[3], -4.0f);
}

// After a peak the gain comes back to exactly 1, and from then on the output is the input again.
TEST(OutputLimiter, ReturnsToBitForBitOnceThePeakHasPassed) {
    std::vector<float> samples = sine(48000, 0.5);
    // 200 samples are the first 100 frames, raised to a peak near 2.0.
    for (std::size_t i = 0; i < 200; ++i) samples[i] *= 4.0f;
    const std::vector<float> out = limited(samples);
    // Sample 400 is the left of frame 200, about 2 ms after the loud part; the input there is
    // about 0.41, so a gain below 1 is visible.
    EXPECT_NE(out[400], samples[400]) << "the gain recovers over the release";
    const std::size_t after = 2 * 36000;  // 0.75 s: fifteen release times
    ASSERT_EQ(std::memcmp(out.data() + after, samples.data() + after, (samples.size() - after) * sizeof(float)), 0);
}

// The whole log line with its newline; compared against all captured text, it also proves that
// nothing else was printed.
std::string engaged(const std::string& peak) {
    return "[audio] output limiter engaged on the default output: a peak of " + peak + " dBFS held at -1 dBFS\n";
}

// Every path that ends in a device opens its stream through the backend, and every stream gets a
// limiter: full scale from each comes out at -1 dBFS, and the log says so once per stream.
TEST(OutputLimiter, CapsEveryPlayersOutputAndSaysSoOncePerStream) {
    signal::AudioBuffer full = signal::AudioBuffer::vector(48000);
    for (std::size_t i = 0; i < full.frames(); ++i) full.samples()[i] = (i / 48) % 2 == 0 ? 1.0f : -1.0f;

    struct Path {
        const char* name;
        // Starts the player on `backend` with `full`, returns a function that renders one block.
        std::function<std::function<void()>(FakeBackend& backend)> start;
    };
    std::shared_ptr<void> keep;
    const std::vector<Path> paths{
        {"the main playback",
         [&](FakeBackend& backend) {
             auto player = std::make_shared<AudioPlayer>(backend);
             player->load_mono(full, 48000);
             player->play();
             keep = player;
             return std::function<void()>([] {});
         }},
        {"the live monitor",
         [&](FakeBackend& backend) {
             auto monitor = std::make_shared<LiveMonitor>(backend);
             monitor->set_active(true);
             keep = monitor;
             // The closure holds a second reference to the monitor, so keep.reset() does not end
             // it; `before_block` does, being declared after `backend` and so destroyed first.
             return std::function<void()>([monitor, &full] { monitor->feed(full.view().slice(0, 480)); });
         }},
        {"the echo-calibration sweep",
         [&](FakeBackend& backend) {
             auto player = std::make_shared<ReferencePlayer>(backend, full, 48000, std::nullopt);
             player->start({});
             keep = player;
             return std::function<void()>([] {});
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        CapturedConsole err;
        {
            FakeBackend backend(OutputLimiting::on, CallThread::caller);
            const std::function<void()> before_block = path.start(backend);
            testing::FakeStreamRecord& stream = *backend.last();
            float peak = 0.0f;
            for (int b = 0; b < 20 && stream.running(); ++b) {
                before_block();
                peak = std::max(peak, peak_of(stream.render(480)));
            }
            EXPECT_LE(peak, CEILING);
            EXPECT_GE(peak, 0.88f);
            backend.report_limiting();
            EXPECT_EQ(err.text(), engaged("+0.0"));
            keep.reset();
        }
        EXPECT_EQ(err.text(), engaged("+0.0")) << "nothing more once the backend is gone";
    }
}

// The shipped demo recording on the main playback (its first two capsules, resampled to the
// stream's rate) stays below the ceiling: bit for bit what plays without a limiter.
TEST(OutputLimiter, TheDemoRecordingPlaysBitForBit) {
    int rate = 0;
    const signal::AudioBuffer demo = read_sound_file(TARKEL_TEST_BIN_DIR "/assets/demo/tarkel_quad_demo.wav", &rate);
    CapturedConsole err;
    FakeBackend limited(OutputLimiting::on, CallThread::caller);
    FakeBackend plain{CallThread::caller};
    AudioPlayer heard(limited);
    AudioPlayer unlimited(plain);
    for (AudioPlayer* player : {&heard, &unlimited}) {
        player->load_mono(demo, rate);
        player->play();
    }
    float peak = 0.0f;
    while (heard.is_playing()) {
        const std::size_t frames = limited.last()->output.frames_per_buffer;
        const std::vector<float> out = limited.last()->render(frames);
        ASSERT_EQ(out, plain.last()->render(frames));
        // Two silent streams would compare equal too, hence the peak is collected and checked
        // after the loop.
        peak = std::max(peak, peak_of(out));
    }
    EXPECT_GT(peak, 0.01f) << "the recording was heard";
    limited.report_limiting();
    EXPECT_EQ(err.text(), "");
}

TEST(OutputLimiter, SaysNothingWhileTheOutputStaysBelowTheCeiling) {
    CapturedConsole err;
    {
        FakeBackend backend(OutputLimiting::on, CallThread::caller);
        signal::AudioBuffer quiet = signal::AudioBuffer::vector(9600);
        // A ramp from 0 to 99 * 0.0089 = 0.8811, just under the ceiling of about 0.8913.
        for (std::size_t i = 0; i < quiet.frames(); ++i) quiet.samples()[i] = static_cast<float>(i % 100) * 0.0089f;
        AudioPlayer player(backend);
        player.load_mono(quiet, 48000);
        player.play();
        const std::vector<float> out = backend.last()->render(9600);
        for (std::size_t f = 0; f < quiet.frames(); ++f) ASSERT_EQ(out[2 * f], quiet.samples()[f]) << f;
        backend.report_limiting();
    }
    // Read after the backend is gone, so a line written during its destruction would show as well.
    EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace tarkel::audio
