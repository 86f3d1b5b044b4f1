#include "dod_calibrator/ubf/product/streaming_levels.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::shared;

// The "Normal" level, less the live dereverberation and the live nulls and steering, which this
// stream does not run yet.
std::shared_ptr<UBFConfig> normal_level() {
    PresetRecord without;
    lay_over(without, {{"live_wpe", false}, {"live_nulls", false}, {"live_steer", false}});
    return std::make_shared<UBFConfig>(product_config("Normal", without));
}

std::vector<double> run_blocks(UBFStream& stream, const NdArray<double>& x, const std::function<std::size_t()>& next) {
    const std::size_t n = x.dim(0), M = x.dim(1);
    std::vector<double> y;
    for (std::size_t row = 0; row < n;) {
        const std::size_t rows = std::min(std::max<std::size_t>(next(), 1), n - row);
        const auto first = x.values().begin() + static_cast<std::ptrdiff_t>(row * M);
        const std::vector<double> part = stream.process(
            NdArray<double>(Shape{rows, M}, std::vector<double>(first, first + static_cast<std::ptrdiff_t>(rows * M))));
        y.insert(y.end(), part.begin(), part.end());
        row += rows;
    }
    const std::vector<double> tail = stream.flush();
    y.insert(y.end(), tail.begin(), tail.end());
    return y;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A talker with pauses, diffuse noise and a wind burst through every stage the level switches on.
TEST(UBFStreamAtNormal, SplitInvariantAndResetLikeFresh) {
    const auto cal = shared(testing::product_calibration(4));
    const auto cfg = normal_level();
    const NdArray<double> x = testing::talker_scene(120000);  // 2.5 s
    UBFStream whole(cal, cfg);
    const std::vector<double> y = run_blocks(whole, x, [] { return std::size_t{120000}; });
    ASSERT_EQ(y.size(), 120000u);
    testing::SplitMix64 gen(3);
    for (const auto& next : std::vector<std::function<std::size_t()>>{
             [] { return std::size_t{512}; }, [] { return std::size_t{4800}; },
             [&gen] { return static_cast<std::size_t>(gen.uniform() * 3000.0); }}) {
        UBFStream stream(cal, cfg);
        EXPECT_TRUE(same_bits(run_blocks(stream, x, next), y));
    }

    // Through the wind burst the fallback engages; the stream then resets to a fresh one's output.
    UBFStream used(cal, cfg);
    const NdArray<double> burst = testing::talker_scene(76800);  // to 1.6 s
    (void)used.process(burst);
    EXPECT_GT(used.wind().wind_acc(), cfg->wind_onset);
    ASSERT_TRUE(used.lf_burst());
    used.reset();
    EXPECT_EQ(used.wind().wind_acc(), 0.0);
    EXPECT_TRUE(same_bits(run_blocks(used, x, [] { return std::size_t{4800}; }), y));
}

}  // namespace
}  // namespace tarkel::ubf
