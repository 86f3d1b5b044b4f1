#include "audio/echo_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tarkel::audio::align;
using tarkel::audio::EchoCalibrationError;
using tarkel::audio::make_sweep;
using tarkel::audio::playback_signal;
using tarkel::audio::preroll_samples;
using tarkel::audio::samples_needed;
using tarkel::audio::sweep_samples;
using tarkel::audio::target_lead;
using tarkel::audio::trim_samples;

// ---- the signal side ----

TEST(EchoCalibrationCounts, FollowTheRateWithHalvesRoundedToEven) {
    struct Row {
        int sr;
        std::int64_t sweep, gap, preroll, needed, lead;
    };
    // At 11025 Hz the sweep (5512.5) and the samples needed (14332.5) are exact halves that go to
    // the even neighbour; the pre-roll rounds sweep and gap apart, the samples needed sum first.
    const Row rows[] = {
        {16000, 8000, 16000, 24000, 20800, 47},
        {32000, 16000, 32000, 48000, 41600, 93},
        {44100, 22050, 44100, 66150, 57330, 129},
        {48000, 24000, 48000, 72000, 62400, 140},
        {11025, 5512, 11025, 16537, 14332, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sr);
        EXPECT_EQ(sweep_samples(row.sr), row.sweep);
        EXPECT_EQ(preroll_samples(row.sr) - sweep_samples(row.sr), row.gap);
        EXPECT_EQ(preroll_samples(row.sr), row.preroll);
        EXPECT_EQ(samples_needed(row.sr), row.needed);
        EXPECT_EQ(target_lead(row.sr), row.lead);
        EXPECT_EQ(make_sweep(row.sr).size(), static_cast<std::size_t>(row.sweep));
    }
}

// The sweep written out from its definition: an exponential sine from 100 Hz to `f1_hz` over
// 0.5 s with raised-cosine fades of `fade` points, at amplitude 0.5.
std::vector<double> expected_sweep(int sr, double f1_hz, std::size_t fade) {
    const auto n = static_cast<std::size_t>(sweep_samples(sr));
    const double k = std::log(f1_hz / 100.0);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        x[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * 0.5 / k * (std::exp(t * k / 0.5) - 1.0));
    }
    for (std::size_t j = 0; j < fade; ++j) {
        const double w = fade == 1 ? 0.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(fade - 1));
        x[j] *= w;
        x[n - 1 - j] *= w;
    }
    return x;
}

TEST(EchoCalibrationSweep, RisesToItsTopFrequencyBetweenFades) {
    struct Row {
        int sr;
        double f1_hz;
        std::size_t fade;
    };
    const Row rows[] = {
        {16000, 7200.0, 160},
        {32000, 14400.0, 320},
        {44100, 16000.0, 441},
        {48000, 16000.0, 480},
        {11025, 4961.25, 110},
        {35555, 0.45 * 35555, 356},  // the last rate whose sweep stops below 16 kHz
        {35556, 16000.0, 356},
        {40, 18.0, 1},  // 0.01 x 40 rounds to 0: a one-point fade zeroes only the two ends
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sr);
        const std::vector<float> sweep = make_sweep(row.sr);
        const std::vector<double> expected = expected_sweep(row.sr, row.f1_hz, row.fade);
        ASSERT_EQ(sweep.size(), expected.size());
        EXPECT_EQ(sweep.front(), 0.0f);
        EXPECT_EQ(sweep.back(), 0.0f);
        double worst = 0.0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < sweep.size(); ++i) {
            EXPECT_LE(std::abs(sweep[i]), 0.5f);
            if (std::abs(sweep[i] - expected[i]) > worst) {
                worst = std::abs(sweep[i] - expected[i]);
                worst_at = i;
            }
        }
        // float32 storage of values below 0.5 in magnitude: half a step is 1.5e-8; the phase of a
        // long sweep carries a few more ulps of double rounding.
        EXPECT_LT(worst, 1e-7) << "at sample " << worst_at;
    }
}

TEST(EchoCalibrationPlayback, IsSweepGapThenTheReferenceAsFloat) {
    const int sr = 16000;
    const std::vector<float> sweep = make_sweep(sr);
    const auto preroll = static_cast<std::size_t>(preroll_samples(sr));

    const std::vector<float> empty = playback_signal(std::span<const float>(), sr);
    ASSERT_EQ(empty.size(), preroll);
    EXPECT_TRUE(std::equal(sweep.begin(), sweep.end(), empty.begin()));
    EXPECT_TRUE(std::all_of(empty.begin() + static_cast<std::ptrdiff_t>(sweep.size()), empty.end(),
                            [](float s) { return s == 0.0f; }));

    // Values a float cannot hold exactly come out as their nearest float.
    const std::vector<double> reference = {0.1, -1.0 / 3.0, 1e-40, 2.5, 0.0};
    const std::vector<float> played = playback_signal(reference, sr);
    ASSERT_EQ(played.size(), preroll + reference.size());
    EXPECT_TRUE(std::equal(sweep.begin(), sweep.end(), played.begin()));
    for (std::size_t i = 0; i < reference.size(); ++i)
        EXPECT_EQ(played[preroll + i], static_cast<float>(reference[i])) << "reference sample " << i;
}

TEST(EchoCalibrationTrim, DropsThePrerollAndTheLatencyBeyondTheLead) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> latency;
        std::int64_t trim;
    };
    const Row rows[] = {
        {"not measured", std::nullopt, 72000},
        {"below the 140-sample lead", 100, 72000},
        {"at the lead", 140, 72000},
        {"one past the lead", 141, 72001},
        {"negative", -500, 72000},
        {"typical", 5000, 76860},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trim_samples(row.latency, 48000), row.trim);
    }
}

TEST(EchoCalibrationAlign, DelaysThePlayedSignalWholeByTheLatencyBeyondTheLead) {
    const std::vector<float> played = playback_signal(std::vector<float>{0.25f, -0.5f, 1.0f}, 48000);
    const std::vector<float> delayed = align(played, 5000, 48000);
    ASSERT_EQ(delayed.size(), played.size() + 4860);
    EXPECT_TRUE(std::all_of(delayed.begin(), delayed.begin() + 4860, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::equal(played.begin(), played.end(), delayed.begin() + 4860));

    EXPECT_EQ(align(played, 100, 48000), played);
    EXPECT_EQ(align(played, -7, 48000), played);
}

TEST(EchoCalibrationAlign, TrimmingTheAlignedSignalGivesTheReferenceBack) {
    std::mt19937 gen(65);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    struct Row {
        int sr;
        std::size_t length;
        std::int64_t latency;
    };
    const Row rows[] = {
        {16000, 0, 0},      {16000, 1, 46},    {16000, 1000, 47},  {16000, 1000, 48},
        {16000, 333, 3000}, {44100, 777, -20}, {44100, 50, 12345}, {48000, 4096, 38399},
        {11025, 17, 31},    {11025, 17, 33},   {8000, 500, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sr) + " Hz, " + std::to_string(row.length) + " samples, latency " +
                     std::to_string(row.latency));
        std::vector<double> reference(row.length);
        for (double& s : reference)
            s = dist(gen);
        const std::vector<float> out = align(playback_signal(reference, row.sr), row.latency, row.sr);
        const auto dropped = static_cast<std::size_t>(trim_samples(row.latency, row.sr));
        ASSERT_EQ(out.size() - dropped, reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(out[dropped + i], static_cast<float>(reference[i])) << "sample " << i;
    }
}

TEST(EchoCalibration, RefusesARateThatIsNotPositive) {
    for (const int sr : {0, -48000}) {
        SCOPED_TRACE(sr);
        EXPECT_THROW((void)make_sweep(sr), EchoCalibrationError);
        EXPECT_THROW((void)samples_needed(sr), EchoCalibrationError);
        EXPECT_THROW((void)trim_samples(std::nullopt, sr), EchoCalibrationError);
        EXPECT_THROW((void)playback_signal(std::vector<float>{1.0f}, sr), EchoCalibrationError);
        EXPECT_THROW((void)align(std::vector<float>{1.0f}, 10, sr), EchoCalibrationError);
    }
    try {
        (void)make_sweep(0);
        ADD_FAILURE() << "a rate of 0 Hz was accepted";
    } catch (const EchoCalibrationError& e) {
        EXPECT_STREQ(e.what(), "echo calibration needs a positive sample rate, got 0 Hz");
    }
}

}  // namespace
