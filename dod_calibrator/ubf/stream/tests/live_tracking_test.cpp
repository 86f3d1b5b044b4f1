#include "dod_calibrator/ubf/stream/live_tracking.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace tarkel::ubf {
namespace {

TEST(LiveTrackingSetup, WindowAndSeeds) {
    UBFConfig cfg;
    cfg.live_noise = true;
    EXPECT_EQ(live_tracking_setup(cfg, 256, 48000)._live_win, 281);
    cfg.live_noise_win_s = 0.01;
    EXPECT_EQ(live_tracking_setup(cfg, 256, 48000)._live_win, 4);
    cfg.live_noise = false;
    EXPECT_FALSE(live_tracking_setup(cfg, 256, 48000)._live);
    cfg.live_agc = true;
    EXPECT_TRUE(live_tracking_setup(cfg, 256, 48000)._live) << "the live gain needs the trackers too";

    // Seeded from the calibration unless the floor is learnt live: the floor over the bias.
    UBFConfig seeded;
    seeded.live_kappa = true;
    LiveTracking tracking(live_tracking_setup(seeded, 512, 48000), std::vector<double>(3, 3e-6), std::nullopt,
                          std::nullopt, {}, false);
    tracking.reset(seeded);
    ASSERT_EQ(tracking.beam_seed().size(), 3u);
    EXPECT_NEAR(tracking.beam_seed()[0], 2e-6, 1e-21);
    seeded.live_noise = true;
    tracking.reset(seeded);
    EXPECT_TRUE(tracking.beam_seed().empty()) << "live_floor_seed \"live\": no seed";
}

// One capsule with unit weights hearing noise whose power steps up tenfold after two seconds.
struct StepScene {
    explicit StepScene(std::shared_ptr<UBFConfig> cfg) : cfg(std::move(cfg)) {
        CalFile cal = testing::plain_calibration(1, 512, 256);
        cal.w = NdArray<cd>::full(Shape{257, 1}, cd(1.0, 0.0));
        stream.emplace(testing::shared(std::move(cal)), this->cfg);
    }
    // The speech-band mean of the running floor after each hop of `seconds` of noise at `gain`.
    std::vector<double> run(double seconds, double gain, std::uint64_t seed) {
        const auto hops = static_cast<std::size_t>(seconds * 48000 / 256);
        const NdArray<double> x = testing::noise_block(hops * 256, 1, seed);
        std::vector<double> out(512), floors;
        const std::span<const std::size_t> band = stream->setup()._speech_band;
        for (std::size_t h = 0; h < hops; ++h) {
            std::vector<double> block(x.values().begin() + static_cast<std::ptrdiff_t>(h * 256),
                                      x.values().begin() + static_cast<std::ptrdiff_t>((h + 1) * 256));
            for (double& v : block) v *= gain;
            (void)stream->process(BlockView{block, 1}, out);
            double sum = 0.0;
            for (const std::size_t b : band) sum += stream->tracking().nb()[b];
            floors.push_back(sum / static_cast<double>(band.size()));
        }
        return floors;
    }
    std::shared_ptr<UBFConfig> cfg;
    std::optional<UBFStream> stream;
};

TEST(LiveTracking, ContinuousFloorFollowsAStepWhilePauseFloorWaitsForPauses) {
    auto continuous = std::make_shared<UBFConfig>();
    continuous->live_noise = true;
    continuous->live_noise_mode = "continuous";
    StepScene c(continuous);
    const double before = c.run(2.0, 0.1, 1).back();
    const std::vector<double> after = c.run(3.0, std::sqrt(10.0) * 0.1, 2);
    EXPECT_NEAR(after.back() / before, 10.0, 3.0) << "the tracked minimum rises with the noise";

    auto pause = std::make_shared<UBFConfig>();
    pause->live_noise = true;
    pause->live_floor_seed = "calibration";
    StepScene p(pause);
    const double settled = p.run(2.0, 0.1, 1).back();
    const std::vector<double> loud = p.run(1.0, std::sqrt(10.0) * 0.1, 2);
    // The louder noise is no pause until the tracker's window has let the quiet minima go.
    for (std::size_t h = 0; h < 100; ++h) ASSERT_EQ(loud[h], settled) << "hop " << h << " after the step";
}

TEST(LiveTracking, SeedingEndsAfterTheConfiguredPauses) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->live_noise = true;
    cfg->live_floor_pauses = 20;
    StepScene scene(cfg);
    (void)scene.run(0.05, 0.1, 3);
    EXPECT_GT(scene.stream->tracking().pauses(), 0);
    EXPECT_LT(scene.stream->tracking().pauses(), 20);
    (void)scene.run(2.0, 0.1, 4);
    EXPECT_EQ(scene.stream->tracking().pauses(), 20);
    scene.stream->reset();
    EXPECT_EQ(scene.stream->tracking().pauses(), 0);
}

TEST(LiveTracking, NullBeamScaleStaysWithinItsBoundAroundTheCalibration) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->live_kappa = true;
    cfg->live_noise_mode = "continuous";
    CalFile cal = testing::reducing_calibration(2, 512, 256);
    cal.g_wpe.reset();
    cal.kappa = NdArray<double>::full(Shape{257}, 1e-6);  // far below what the scene measures
    UBFStream stream(testing::shared(std::move(cal)), cfg);
    // Three seconds: the calibration's seeds leave the trackers' 1.5-second window.
    (void)stream.process(testing::noise_block(3 * 48000, 2, 5));
    const double top = 1e-6 * std::pow(10.0, 1.2);
    const std::span<const double> kappa = *stream.tracking().kappa();
    std::size_t at_top = 0;
    for (const double k : kappa) {
        ASSERT_GE(k, 1e-6 / std::pow(10.0, 1.2) * (1 - 1e-12));
        ASSERT_LE(k, top * (1 + 1e-12));
        at_top += k == top;
    }
    EXPECT_GT(at_top, kappa.size() / 2) << "most bins measure far above the calibration and are held at the bound";
    stream.reset();
    for (const double k : kappa) ASSERT_EQ(k, 1e-6) << "reset restores the calibration";
}

// A stretch of speech-band power from behind makes a pause whatever its level: 48 kHz, hop 512,
// held 0.1 s, so from the 10th such hop. The floor is seeded from the calibration (1 per bin) and
// follows pause hops only, so a pause shows as a floor that moves towards the loud beam power.
TEST(LiveTracking, FrontHoldTurnsAStretchFromBehindIntoPauses) {
    UBFConfig cfg;
    cfg.live_noise = true;
    cfg.live_floor_seed = "calibration";
    cfg.pause_front_max = 0.5;
    const std::vector<std::size_t> band{1, 2, 3};
    struct Scene {
        Scene(const UBFConfig& cfg)
            : tracking(live_tracking_setup(cfg, 512, 48000), std::vector<double>(5, 1.0), std::nullopt, std::nullopt,
                       {}, false) {
            tracking.reset(cfg);
        }
        // One loud hop with the front indicator at `front` in every bin; whether it was a pause.
        bool hop(double front, const UBFConfig& cfg, std::span<const std::size_t> band) {
            std::vector<double> Py(5, 1000.0), Gtot(5, 1.0), fm(5, front);
            const double before = tracking.nb()[2];
            HopContext h{{}, {}, Py, {}, 0.0, 1.0, Gtot, fm};
            tracking.run(h, band, cfg);
            return tracking.nb()[2] != before;
        }
        LiveTracking tracking;
    };
    Scene behind(cfg);
    for (int h = 1; h <= 12; ++h) EXPECT_EQ(behind.hop(0.1, cfg, band), h >= 10) << "hop " << h;
    EXPECT_FALSE(behind.hop(0.5, cfg, band)) << "a share equal to pause_front_max ends the run";
    EXPECT_EQ(behind.tracking.front_run(), 0);
    EXPECT_FALSE(behind.hop(0.1, cfg, band));

    cfg.pause_front_hold_s = 0.0;
    Scene at_once(cfg);
    EXPECT_TRUE(at_once.hop(0.9, cfg, band)) << "a hold of 0 makes every hop a pause";
    cfg.pause_front_max.reset();
    Scene off(cfg);
    for (int h = 0; h < 12; ++h) ASSERT_FALSE(off.hop(0.1, cfg, band));
}

// The gate thresholds from the tracked minima, held within live_gate_bound_db of the calibration's
// and restored at reset; a threshold list that does not match the gate bands never moves.
TEST(LiveTracking, GateThresholdsTrackWithinTheirBound) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->live_gate = true;
    cfg->gate_bands = 2;
    for (const double cal_thr : {-30.0, 0.0, 30.0}) {
        CalFile cal = testing::reducing_calibration(2, 512, 256);
        cal.g_wpe.reset();
        cal.gate_thr = NdArray<double>::full(Shape{2}, cal_thr);
        UBFStream stream(testing::shared(std::move(cal)), cfg);
        (void)stream.process(testing::noise_block(3 * 48000, 2, 5));
        const std::span<const double> thr = *stream.tracking().gate_thr();
        for (const double t : thr) {
            EXPECT_GE(t, cal_thr - 6.0);
            EXPECT_LE(t, cal_thr + 6.0);
        }
        if (cal_thr != 0.0) {
            EXPECT_EQ(thr[0], cal_thr + (cal_thr < 0 ? 6.0 : -6.0)) << "held at the bound";
        }
        stream.reset();
        for (const double t : thr) EXPECT_EQ(t, cal_thr) << "reset restores the calibration";
    }
    CalFile cal = testing::reducing_calibration(2, 512, 256);
    cal.g_wpe.reset();
    cal.gate_thr = NdArray<double>::full(Shape{3}, 1.0);
    UBFStream mismatched(testing::shared(std::move(cal)), cfg);
    (void)mismatched.process(testing::noise_block(48000, 2, 5));
    const std::span<const double> kept = *mismatched.tracking().gate_thr();
    for (const double t : kept) EXPECT_EQ(t, 1.0);
}

}  // namespace
}  // namespace tarkel::ubf
