#include "streaming/pellow_doa_light.h"

#include "foundation/tests/test_support.h"
#include "streaming/errors.h"
#include "streaming/tests/scripted_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::streaming {
namespace {

using signal::AudioView;
using tarkel::testing::message_of;
using testing::ScriptedModule;
using testing::view;

// One block of n samples with the block's readout set to (azimuth, 0, vad) first.
PellowDoaReading feed(PellowDoaLightStream& light, ScriptedModule& module, std::size_t n, float azimuth, float vad) {
    module.set_readout(azimuth, 0.0f, vad);
    const std::vector<float> block(n, 0.1f);
    return light.chunk(view(block), view(block), view(block));
}

TEST(PellowDoaLightStream, CreatesStagesReadsAndClosesInOrder) {
    ScriptedModule module;
    {
        PellowDoaLightStream light(false, module.opener());
        EXPECT_EQ(module.log(), "light_struct_size\nmalloc 100 -> #1\nlight_create #1\nmalloc 12 -> #2\n");
        module.clear_log();
        const std::vector<float> w(480, 1.0f), x(480, 2.0f), y(480, 3.0f), z(7, 9.0f);
        module.set_readout(45.0f, 0.0f, 1.0f);
        const PellowDoaReading r = light.chunk(view(w), view(x), view(y), view(z));
        EXPECT_NEAR(r.azimuth_deg, 45.0, 1e-12);
        EXPECT_EQ(r.intensity, 1.0);
        EXPECT_EQ(module.log(),
                  "malloc 1920 -> #3\nmalloc 1920 -> #4\nmalloc 1920 -> #5\n"
                  "light_batch #1 #3 #4 #5 480 10 first 1 2 3 last 1 2 3\n"
                  "light_get_doa #1 #2 #2+4 #2+8\n");
        module.clear_log();
        const std::vector<float> none;
        (void)light.chunk(view(none), view(none), view(none));
        EXPECT_EQ(module.log(), "light_batch #1 #3 #4 #5 0 10\nlight_get_doa #1 #2 #2+4 #2+8\n");
        module.clear_log();
    }
    // Leaving the scope closes: no destroy, the record first.
    EXPECT_EQ(module.log(), "free #1\nfree #3\nfree #4\nfree #5\nfree #2\n");
}

TEST(PellowDoaLightStream, RefusesElevationBadBlocksAClosedStreamAndARefusedCreate) {
    ScriptedModule module;
    EXPECT_EQ(
        message_of<AlgoInputError>([&] { PellowDoaLightStream light(true, module.opener()); }),
        "PellowDoaLightStream is a planar (2D) estimator and has no elevation output; use PellowDoaStream for 3D.");
    EXPECT_EQ(module.opened(), 0);

    PellowDoaLightStream light(false, module.opener());
    EXPECT_NEAR(feed(light, module, 480, 100.0f, 1.0f).azimuth_deg, 100.0, 1e-9);
    module.clear_log();
    const std::vector<float> block(480, 0.1f), short_block(479, 0.1f);
    EXPECT_EQ(message_of<AlgoInputError>([&] { (void)light.chunk(view(block), view(block), view(short_block)); }),
              "Pellow DOA 2D: W, X, Y must be the same length.");
    EXPECT_EQ(message_of<AlgoInputError>(
                  [&] { (void)light.chunk(view(block), AudioView::matrix(block.data(), 240, 2), view(block)); }),
              "Pellow DOA 2D: X must be 1-D; got 2-D.");
    EXPECT_EQ(module.log(), "");
    // The next good block continues from the last good one: an empty block keeps both.
    const PellowDoaReading kept = feed(light, module, 0, 300.0f, 0.0f);
    EXPECT_NEAR(kept.azimuth_deg, 100.0, 1e-9);
    EXPECT_EQ(kept.intensity, 1.0);

    light.close();
    light.close();
    EXPECT_EQ(message_of<PellowDoaError>([&] { (void)feed(light, module, 4, 0.0f, 0.0f); }),
              "PellowDoaLightStream is closed");

    ScriptedModule refusing;
    refusing.set_create_status(0, 7);
    EXPECT_EQ(message_of<PellowDoaError>([&] { PellowDoaLightStream l(false, refusing.opener()); }),
              "vmblock_tarkels_doa_light_create failed (7)");
    EXPECT_EQ(refusing.log(), "light_struct_size\nmalloc 100 -> #1\nlight_create #1\nfree #1\n");
}

TEST(PellowDoaLightStream, GatesTheVoiceActivityIntoTheIntensity) {
    struct Row {
        float vad;
        double gated;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Row& row : {Row{0.55f, 0.0}, Row{0.8f, 1.0}, Row{1.7f, 1.0}, Row{-0.3f, 0.0}, Row{nan, 0.0},
                           Row{0.7f, 0.4999999105930327}}) {
        SCOPED_TRACE(row.vad);
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        const PellowDoaReading r = feed(light, module, 128, 0.0f, row.vad);
        EXPECT_DOUBLE_EQ(r.intensity, row.gated);
        EXPECT_DOUBLE_EQ(light.presence(r), row.gated);
    }
}

// Released with exp(-N / 16800) over N samples of a shut gate, however they are cut into blocks.
TEST(PellowDoaLightStream, ReleasesByElapsedSamplesWhateverTheBlockSplit) {
    for (const std::vector<std::size_t>& split : std::vector<std::vector<std::size_t>>{
             {16800}, {480, 16320}, {128, 0, 8000, 8672}, std::vector<std::size_t>(35, 480)}) {
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        EXPECT_EQ(feed(light, module, 480, 10.0f, 0.9f).intensity, 1.0);
        PellowDoaReading r;
        for (std::size_t n : split) r = feed(light, module, n, 10.0f, 0.1f);
        EXPECT_NEAR(r.intensity, std::exp(-1.0), 1e-12);
        // The release is the reading's alone: the presence a score counts ends with the gate.
        EXPECT_EQ(light.presence(r), 0.0);
    }
    // One 128-sample block of release, the coefficient the design quotes.
    ScriptedModule module;
    PellowDoaLightStream light(false, module.opener());
    (void)feed(light, module, 128, 0.0f, 1.0f);
    EXPECT_NEAR(feed(light, module, 128, 0.0f, 0.0f).intensity, 1.0 - 0.007590096, 1e-9);
    // A gated value at least the envelope sets it at once.
    EXPECT_EQ(feed(light, module, 128, 0.0f, 0.8f).intensity, 1.0);
}

// The block's unit vector is averaged and the reading is the average's direction; the reduction
// into [0, 360).
TEST(PellowDoaLightStream, SmoothsTheAzimuthAsAUnitVector) {
    struct First {
        float azimuth;
        double want;
    };
    for (const First& first : {First{-90.0f, 270.0}, First{30.0f, 29.999999999999996}, First{720.0f, 360.0},
                               First{0.0f, 0.0}, First{359.5f, 359.5}}) {
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        const double got = feed(light, module, 480, first.azimuth, 0.0f).azimuth_deg;
        EXPECT_EQ(got, first.want) << first.azimuth;
        EXPECT_FALSE(std::signbit(got));
    }

    // A steady target approached with a time constant of 14400 samples, however the blocks fall:
    // after 14400 samples from 0 towards 90 the average is (1/e, 1 - 1/e).
    for (const std::vector<std::size_t>& split :
         std::vector<std::vector<std::size_t>>{{14400}, {7200, 7200}, {480, 0, 1000, 12920}}) {
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        (void)feed(light, module, 480, 0.0f, 0.0f);
        double got = 0.0;
        for (std::size_t n : split) got = feed(light, module, n, 90.0f, 0.0f).azimuth_deg;
        EXPECT_NEAR(got, std::atan2(1.0 - std::exp(-1.0), std::exp(-1.0)) * 180.0 / M_PI, 1e-9);
    }

    // A jump by 180 degrees: the shrinking vector keeps the old side until the new one outweighs it.
    const std::size_t half = static_cast<std::size_t>(14400.0 * std::log(2.0));  // b just below 0.5
    {
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        (void)feed(light, module, 480, 0.0f, 0.0f);
        EXPECT_NEAR(feed(light, module, half, 180.0f, 0.0f).azimuth_deg, 0.0, 1e-6);
    }
    {
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        (void)feed(light, module, 480, 0.0f, 0.0f);
        EXPECT_NEAR(feed(light, module, half + 1, 180.0f, 0.0f).azimuth_deg, 180.0, 1e-6);
    }
    // A vector that is no number reads the block's own azimuth, and the average starts again from
    // the next block, as at the first one.
    ScriptedModule module;
    PellowDoaLightStream light(false, module.opener());
    EXPECT_TRUE(std::isnan(feed(light, module, 480, std::numeric_limits<float>::quiet_NaN(), 0.0f).azimuth_deg));
    EXPECT_NEAR(feed(light, module, 480, 45.0f, 0.0f).azimuth_deg, 45.0, 1e-12);
    const double b = 1.0 - std::exp(-480.0 / 14400.0);
    const double x = (1.0 - b) * std::cos(M_PI / 4), y = (1.0 - b) * std::sin(M_PI / 4) + b;
    EXPECT_NEAR(feed(light, module, 480, 90.0f, 0.0f).azimuth_deg, std::atan2(y, x) * 180.0 / M_PI, 1e-9);
}

// A change of side is followed with the average's time constant, not at a capped turn per block.
// With e = exp(-t / 0.3 s) of the old direction left in the average: a half turn reads the far
// side once e < 1/2 (0.208 s), a degree short of it within 10 degrees once
// e sin 1 / (1 - e (1 + cos 1)) < tan 10 (0.222 s), a quarter turn once e / (1 - e) < tan 10
// (0.569 s); each then stays there. Blocks of 10 ms.
TEST(PellowDoaLightStream, FollowsAChangeOfSideWithTheAveragesTimeConstant) {
    struct Step {
        float to;
        double first_near_s;  // the end of the first 10 ms block within 10 degrees of `to`
    };
    for (const Step& step : {Step{180.0f, 0.21}, Step{179.0f, 0.23}, Step{90.0f, 0.57}, Step{270.0f, 0.57}}) {
        SCOPED_TRACE(step.to);
        ScriptedModule module;
        PellowDoaLightStream light(false, module.opener());
        (void)feed(light, module, 480, 0.0f, 0.0f);
        double first_near = 0.0;
        for (int k = 1; k <= 100; ++k) {
            const double error = std::fabs(feed(light, module, 480, step.to, 0.0f).azimuth_deg - step.to);
            if (first_near == 0.0 && error <= 10.0) first_near = k * 0.01;
            if (first_near != 0.0) {
                EXPECT_LE(error, 10.0) << k;
            }
        }
        EXPECT_NEAR(first_near, step.first_near_s, 1e-9);
    }
}

}  // namespace
}  // namespace tarkel::streaming
