/*
 * Checks the live gain, which moves toward a target level on active hops and scales the samples.
 * reset() takes the start gain and the stored speech-band level from configuration and metadata;
 * anchor() and apply() then take a hop's context with its noise floor and speech band. apply()
 * ramps the samples in place, updates the gain for the next hop and hands a record to an optional
 * sink. Hop supplies steady signals of known level, so the expected gains can be worked out by
 * hand.
 */
#include "dod_calibrator/ubf/stream/live_gain.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarkel::ubf {
namespace {

TEST(LiveGainSetup, StartGainFromTheCalibrationTalker) {
    struct Case {
        std::optional<double> talker;
        bool live;
        double want_db;
    };
    // The start gain is −26 dBFS minus the talker level, held within ±20 dB: −40 gives 14, −50
    // would give 24 and stops at 20, −3 would give −23 and stops at −20. With the live gain off or
    // no talker level, the constructor's 6 dB stands.
    const std::vector<Case> cases = {
        {-40.0, true, 14.0}, {-50.0, true, 20.0}, {-3.0, true, -20.0}, {-40.0, false, 6.0}, {std::nullopt, true, 6.0}};
    for (const Case& c : cases) {
        UBFConfig cfg;
        cfg.live_agc = c.live;
        foundation::Object meta;
        if (c.talker) meta.set("talker_level_db", foundation::Value(*c.talker));
        LiveGain gain(512, 48000, 6.0);
        gain.reset(cfg, meta);
        EXPECT_DOUBLE_EQ(gain.agc_db(), c.want_db) << c.talker.value_or(0) << " " << c.live;
        EXPECT_NEAR(gain.agc_prev(), std::pow(10.0, c.want_db / 20.0), 1e-15);
    }
    LiveGain gain(512, 48000, 6.0);
    gain.reset(UBFConfig{}, {});
    EXPECT_NEAR(gain.agc_prev(), 1.995262, 1e-6);

    foundation::Object bad;
    bad.set("talker_level_db", foundation::Value("loud"));
    testing::expect_error([&] { gain.reset(UBFConfig{}, bad); },
                          "calibration meta 'talker_level_db' is not a number: 'loud'");
}

TEST(LiveGainSetup, LevelAnchorOfTheLiveFloor) {
    foundation::Object meta;
    meta.set("speech_band_db", foundation::Value(-30.0));
    LiveGain gain(512, 48000, std::nullopt);
    gain.reset(UBFConfig{}, meta);
    const std::vector<double> cal(8, 1e-4);
    const std::vector<std::size_t> band{2, 3, 4};
    // The anchor is the rise of the live floor over the calibration floor in dB, held between 0
    // and 30. Half the floor would be −3 dB and gives 0, four times gives 6.02, and 1e4 would be
    // 40 dB and stops at 30.
    const std::vector<std::pair<double, double>> cases = {{1.0, 0.0}, {0.5, 0.0}, {4.0, 6.0206}, {1e4, 30.0}};
    for (const auto& [scale, want] : cases) {
        std::vector<double> nb(8, 1e-4 * scale);
        EXPECT_NEAR(gain.level_anchor(nb, cal, band), want, 1e-4) << scale;
    }
    // Empty metadata must also clear the level stored by the earlier reset; otherwise this floor,
    // 40 dB above the calibration, would give 30.
    gain.reset(UBFConfig{}, {});
    EXPECT_EQ(gain.level_anchor(std::vector<double>(8, 1.0), cal, band), 0.0) << "no stored speech-band level";
}

// A steady hop: beam power 20 dB over a unit floor, samples of the given level.
struct Hop {
    Hop(std::size_t n, double amplitude) : y(n, amplitude), Py(8, 100.0), Gtot(8, 1.0) {}
    // The context refers to this hop's vectors, so the hop must outlive it.
    HopContext context() { return {{}, {}, Py, {}, 0.0, 1.0, Gtot}; }
    std::vector<double> y, Py, Gtot;
};

TEST(LiveGain, RisesAtItsRateToTheTarget) {
    UBFConfig cfg;
    cfg.live_agc = true;
    LiveGain gain(512, 48000, std::nullopt);
    gain.reset(cfg, {});
    const std::vector<double> nb(8, 1.0);
    const std::vector<std::size_t> band{1, 2, 3};
    std::vector<double> agc;
    const AgcSink sink = [&agc](const AgcRecord& r) { agc.push_back(r.agc); };
    for (int k = 1; k <= 14; ++k) {
        // A new hop each time, because apply() scales the samples in place and a reused hop would
        // grow louder.
        Hop hop(512, 0.01);  // -40 dB: the target -26 dBFS wants 14 dB
        HopContext context = hop.context();
        gain.apply(hop.y, context, nb, band, cfg, 0.0, &sink);
        // A hop lasts 10.667 ms, so 1.28 dB per hop is 120 dB per second. Hop 10 reaches 12.8 dB;
        // hop 11 would reach 14.08 and stops at 14.
        EXPECT_NEAR(gain.agc_db(), std::min(14.0, 1.28 * k), 1e-9) << "hop " << k;
    }
    ASSERT_EQ(agc.size(), 14u);
    EXPECT_EQ(agc[0], 0.0) << "the record holds the gain before the update";
    EXPECT_NEAR(agc[1], 1.28, 1e-9);
}

TEST(LiveGain, StartThresholdHoldsTheFirstActiveHopBack) {
    // A hop 10 dB over the floor is active at the default 6 dB, not before a first active hop
    // with live_agc_start_db 12.
    const std::vector<double> nb(8, 1.0);
    const std::vector<std::size_t> band{1, 2};
    for (const auto& [start_db, moves] : std::vector<std::pair<double, bool>>{{6.0, true}, {12.0, false}}) {
        UBFConfig cfg;
        cfg.live_agc = true;
        cfg.live_agc_start_db = start_db;
        LiveGain gain(512, 48000, std::nullopt);
        gain.reset(cfg, {});
        Hop hop(512, 0.01);
        std::fill(hop.Py.begin(), hop.Py.end(), 10.0);
        HopContext context = hop.context();
        gain.apply(hop.y, context, nb, band, cfg, 0.0, nullptr);
        EXPECT_EQ(gain.agc_db() != 0.0, moves) << start_db;
    }
}

TEST(LiveGain, OnlyFrontalHopsMoveTheGainAndTheAnchor) {
    UBFConfig cfg;
    cfg.live_agc = true;
    foundation::Object meta;
    meta.set("speech_band_db", foundation::Value(-30.0));
    const std::vector<double> nb(8, 1.0);
    const std::vector<std::size_t> band{1, 2, 3};
    // A speech-band mean of the front indicator of exactly 0.5 is not frontal; above it is.
    for (const auto& [front, frontal] : std::vector<std::pair<double, bool>>{{0.5, false}, {0.51, true}}) {
        // A new stage for each share starts both values at 0, so a nonzero one shows that the hop
        // counted. anchor() moves lvl_off and apply() moves the gain, hence both calls.
        LiveGain gain(512, 48000, std::nullopt);
        gain.reset(cfg, meta);
        Hop hop(512, 0.01);
        const std::vector<double> fm(8, front);
        HopContext context = hop.context();
        context.front = fm;
        double seen = 0.0;
        const AgcSink sink = [&seen](const AgcRecord& r) { seen = r.front; };
        gain.anchor(context, nb, band);
        gain.apply(hop.y, context, nb, band, cfg, 0.0, &sink);
        EXPECT_EQ(gain.agc_db() != 0.0, frontal) << front;
        EXPECT_EQ(gain.lvl_off() != 0.0, frontal) << front;
        EXPECT_DOUBLE_EQ(seen, front) << "the record's front share";
    }
}

TEST(LiveGain, RampsFromThePreviousGainLeavingOutItsEnd) {
    UBFConfig cfg;
    cfg.live_agc = true;
    cfg.live_agc_free_s = 2.0;  // free to follow the wanted gain at once
    // Samples at 0 dB and a target of 20·log10(2) = 6.02 dBFS want a gain of 2, so the ramp over
    // four samples is 1 + i/4. The end value 2 is left for the first sample of the next hop, which
    // joins the ramps without a repeated step.
    cfg.agc_target_dbfs = 20.0 * std::log10(2.0);
    LiveGain gain(4, 48000, std::nullopt);
    gain.reset(cfg, {});
    const std::vector<double> nb(8, 1.0);
    const std::vector<std::size_t> band{1, 2};
    Hop hop(4, 1.0);
    HopContext context = hop.context();
    gain.apply(hop.y, context, nb, band, cfg, 0.0, nullptr);
    const std::vector<double> want{1.0, 1.25, 1.5, 1.75};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(hop.y[i], want[i], 1e-12) << i;
    EXPECT_NEAR(gain.agc_prev(), 2.0, 1e-12);

    // Within the free seconds the gain follows what is wanted both ways: up by 6 dB in one 4-sample
    // hop above (the rise limit would allow 0.01 dB), and down again for a louder hop.
    Hop louder(4, 4.0);
    HopContext loud = louder.context();
    gain.apply(louder.y, loud, nb, band, cfg, 0.0, nullptr);
    EXPECT_LT(gain.agc_db(), 20.0 * std::log10(2.0));
}

TEST(LiveGain, StreamRunsItAndPassesTheRecordTime) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->live_agc = true;
    UBFStream stream(testing::shared(testing::plain_calibration(1, 512, 256)), cfg);
    std::vector<double> times;
    stream.agc_trace = [&times](const AgcRecord& r) { times.push_back(r.t); };
    (void)stream.process(testing::noise_block(1000, 1, 1));
    // 1000 samples hold three full hops of 256, 768 in all; the other 232 complete no hop and give
    // no record.
    ASSERT_EQ(times.size(), 3u);
    for (const double t : times) EXPECT_DOUBLE_EQ(t, 1000.0 / 48000.0) << "the end of the block being processed";
}

}  // namespace
}  // namespace tarkel::ubf
