#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/product/presets.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace tarkel::ubf {
namespace {

constexpr std::int64_t RATE = 48000;
constexpr std::size_t CAPSULES = 4;

// A talker (harmonics under a syllable envelope, a pause in every four seconds) reaching each
// capsule with its own delay and gain, under independent noise.
NdArray<double> talker_take(double seconds) {
    const auto n = static_cast<std::size_t>(seconds * RATE);
    NdArray<double> x(Shape{n, CAPSULES});
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.003);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        double s = 0.0;
        for (int k = 1; k <= 8; ++k) s += std::sin(2.0 * std::numbers::pi * 170.0 * k * t) / k;
        const double envelope = std::fmod(t, 4.0) < 3.0 ? std::pow(std::sin(std::numbers::pi * 4.0 * t), 2.0) : 0.0;
        for (std::size_t m = 0; m < CAPSULES; ++m) {
            const double delayed = i >= 3 * m ? 1.0 : 0.0;
            x(i, m) = (1.0 - 0.05 * static_cast<double>(m)) * delayed * 0.05 * envelope * s + noise(gen);
        }
    }
    return x;
}

// How far the full preset's run grows the resident set, as the command line runs it without spans.
// Dereverberation is left out: its batches grow with the take up to a budget of their own (512 MB)
// that a short take does not reach, and would hide the frame-long arrays this measures.
std::uint64_t full_preset_growth(const NdArray<double>& x) {
    PresetRecord record = preset("full");
    lay_over(record, {{"calib_blind", true}, {"ref_eq", false}, {"dereverb", false}});
    const UBFConfig cfg = make_config(record);
    const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] {
        ProcessOptions options;
        options.return_summary = true;
        (void)process(x, RATE, cfg, options);
    });
    EXPECT_TRUE(growth);
    return growth.value_or(0);
}

// What the run holds per second of recording: the spectrum in single precision (two float32
// captures), the beam, its noise, the presence and the running gain, with a stage's few frame-long
// temporaries, about 5.2 float32 captures here. Holding the high-passed capture, |X|² of every
// channel and copies of the result arrays beside these, as the run once did, grew it by 11. Both
// lengths are long enough for the sanitizer's quarantine of freed blocks to be full in each, so its
// share cancels out of the difference.
TEST(EnhancerMemory, TheFullPresetGrowsByFewerThanEightFloat32CapturesPerSecondOfRecording) {
    const NdArray<double> shorter = talker_take(30.0), longer = talker_take(60.0);
    const double grown =
        static_cast<double>(full_preset_growth(longer)) - static_cast<double>(full_preset_growth(shorter));
    const double float32_capture = static_cast<double>((longer.size() - shorter.size()) * sizeof(float));
    EXPECT_LT(grown, 8.0 * float32_capture) << grown / float32_capture << " float32 captures";
}

}  // namespace
}  // namespace tarkel::ubf
