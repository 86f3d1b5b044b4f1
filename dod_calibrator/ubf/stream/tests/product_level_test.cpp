#include "dod_calibrator/ubf/product/streaming_levels.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::shared;

std::shared_ptr<UBFConfig> normal_level() { return std::make_shared<UBFConfig>(product_config("Normal")); }

TEST(UBFStreamAtNormal, EveryLevelBuildsAStream) {
    const auto cal = shared(testing::product_calibration(4));
    for (const auto& [name, entries] : NOISE_LEVELS().items()) {
        UBFStream stream(cal, std::make_shared<UBFConfig>(product_config(name)));
        EXPECT_EQ(stream.process(testing::talker_scene(4800)).size(), 9u * 512u - 512u)
            << name;  // nine hops, less the latency
    }
}

// A talker with pauses, diffuse noise and a wind burst through every stage the level switches on.
TEST(UBFStreamAtNormal, SplitInvariantAndResetLikeFresh) {
    const auto cal = shared(testing::product_calibration(4));
    const auto cfg = normal_level();
    const NdArray<double> x = testing::talker_scene(120000);  // 2.5 s
    UBFStream whole(cal, cfg);
    const std::vector<double> y = testing::run_split(whole, x, [] { return std::size_t{120000}; });
    ASSERT_EQ(y.size(), 120000u);
    testing::SplitMix64 gen(3);
    for (const auto& next : std::vector<std::function<std::size_t()>>{
             [] { return std::size_t{512}; }, [] { return std::size_t{4800}; },
             [&gen] { return static_cast<std::size_t>(gen.uniform() * 3000.0); }}) {
        UBFStream stream(cal, cfg);
        testing::expect_same_bits(testing::run_split(stream, x, next), y, "split");
    }

    // Through the wind burst the fallback engages; the stream then resets to a fresh one's output.
    UBFStream used(cal, cfg);
    const NdArray<double> burst = testing::talker_scene(76800);  // to 1.6 s
    (void)used.process(burst);
    EXPECT_GT(used.wind().wind_acc(), cfg->wind_onset);
    ASSERT_TRUE(used.lf_burst());
    used.reset();
    EXPECT_EQ(used.wind().wind_acc(), 0.0);
    testing::expect_same_bits(testing::run_split(used, x, [] { return std::size_t{4800}; }), y, "after reset");
}

// The live nulls count the hops they learn from; a hop whose wind score lies above the onset is
// not one of them.
TEST(UBFStreamAtNormal, LiveNullsHoldWhileWindIsScored) {
    const auto cfg = normal_level();
    UBFStream stream(shared(testing::product_calibration(4)), cfg);
    ASSERT_NE(stream.live_nulls(), nullptr);
    const NdArray<double> x = testing::talker_scene(120000);
    int held = 0, ran = 0;
    std::vector<double> out(1024);
    for (std::size_t row = 0; row + 512 <= 120000; row += 512) {
        const std::int64_t before = stream.live_nulls()->hops();
        (void)stream.process(BlockView{std::span<const double>(x.values()).subspan(row * 4, 512 * 4), 4}, out);
        const std::int64_t learnt = stream.live_nulls()->hops() - before;
        ASSERT_EQ(learnt, stream.wind().wind_acc() > cfg->wind_onset ? 0 : 1) << row;
        (learnt == 0 ? held : ran) += 1;
    }
    EXPECT_GT(held, 0);
    EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace tarkel::ubf
