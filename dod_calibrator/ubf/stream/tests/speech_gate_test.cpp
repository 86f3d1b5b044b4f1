/*
 * Checks the speech gate hop by hop with signals simple enough to work out each gain by hand.
 * speech_gate_setup turns the configuration into bin ranges, smoothing coefficients and hop
 * counts; SpeechGate is built from that, reset, and then run once per hop, changing the gains in
 * Gtot. The gate carries hang, peak, glide and attack history between hops, so the order of hop
 * calls within a test is part of what is tested, and independent cases build their own scene.
 */
#include "dod_calibrator/ubf/stream/speech_gate.h"

#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

TEST(SpeechGateSetup, BandsAndCoefficients) {
    UBFConfig cfg;
    using Bands = std::vector<std::pair<std::size_t, std::size_t>>;
    // Ranges are half-open. Bins are 46.875 Hz apart, so 300 Hz falls at 6.4 and 4000 Hz at 85.3:
    // the first bin is 7 and the last 85.
    EXPECT_EQ(speech_gate_setup(cfg, 1024, 512, 48000, true)._gate_masks, (Bands{{7, 86}}));
    cfg.gate_bands = 4;
    // Edges are spaced by equal ratios: (4000 / 300)^(1/4) is about 1.911, giving 573, 1095 and
    // 2093 Hz, whose next higher bins are 13, 24 and 45.
    EXPECT_EQ(speech_gate_setup(cfg, 1024, 512, 48000, true)._gate_masks,
              (Bands{{7, 13}, {13, 24}, {24, 45}, {45, 86}}));
    cfg.gate_bands = 1;
    EXPECT_EQ(speech_gate_setup(cfg, 1024, 512, 16000, true)._gate_masks.back().second, 256u)
        << "bin 256 lies on 4000 Hz, outside the band";

    const SpeechGateSetup s = speech_gate_setup(cfg, 1024, 512, 48000, true);
    // A hop lasts 10.667 ms, and the coefficients are exp(-hop / time constant): 0.807887
    // corresponds to 50 ms, 0.344154 to 10 ms and, further down, 0.586646 to 20 ms.
    EXPECT_NEAR(s._a_up, 0.807887, 1e-6);
    EXPECT_NEAR(s._a_dn, 0.807887, 1e-6);
    EXPECT_EQ(s._gate_hang, 32);
    EXPECT_EQ(s._gate_att, 1);
    EXPECT_NEAR(s._gate_floor, 0.0316228, 1e-7);
    EXPECT_NEAR(s._gg_up, 0.344154, 1e-6);
    EXPECT_EQ(s._gg_dn, 0.0);
    cfg.gate_close_ms = 20.0;
    EXPECT_NEAR(speech_gate_setup(cfg, 1024, 512, 48000, true)._gg_dn, 0.586646, 1e-6);

    // Sixteen bands make the first one 300 to 352.7 Hz, while bins 187.5 Hz apart fall on 187.5
    // and 375 Hz, so it would be empty.
    cfg.gate_bands = 16;
    expect_error([&] { (void)speech_gate_setup(cfg, 256, 128, 48000, true); },
                 "gate band 0 (300.0–352.7 Hz) holds no bin at nfft 256 / 48000 Hz");
    EXPECT_NO_THROW((void)speech_gate_setup(cfg, 256, 128, 48000, false)) << "no thresholds, no gate";
}

// One band (bins 1 to 3 at nfft 16 and 16 kHz), no smoothing of the band levels, a threshold of
// 0 dB: a hop with beam power 100 over a unit reference votes, one with 1 does not.
struct GateScene {
    explicit GateScene(UBFConfig c) : cfg(std::move(c)), gate(speech_gate_setup(cfg, 16, 8, 16000, true)) {
        gate.reset(cfg, {}, 4);
    }
    // Runs one hop and returns the gain of bin 0. That bin lies outside the band, so the result
    // also shows that the gate acts beyond the bins it listens to.
    double hop(double py, double nr_s = 1.0) {
        std::vector<double> Py(9, py), Gtot(9, 1.0), nb(9, 1.0);
        std::vector<cd> Zn(9 * 3, cd(1.0, 0.0));
        HopContext h{{}, {}, Py, Zn, 0.0, nr_s, Gtot, front};
        const std::vector<std::size_t> band{1, 2, 3};
        const std::vector<double> thr{0.0};
        gate.run(h, nb, band, std::span<const double>(thr), cfg);
        return Gtot[0];
    }
    // Must stay declared before gate: members are initialised in declaration order, and gate's
    // setup reads cfg.
    UBFConfig cfg;
    SpeechGate gate;
    std::vector<double> front;  ///< the front indicator the hops see; none while empty
};

UBFConfig gate_config() {
    UBFConfig cfg;
    cfg.gate = true;
    // Zero time constants let the band level follow each hop at once, so a vote depends on the
    // current hop alone.
    cfg.gate_attack_tc_ms = cfg.gate_release_tc_ms = 0.0;
    cfg.gate_attack_ms = 0.0;  // one hop: no attack averaging
    cfg.gate_hang_ms = 1.5;    // three hops of 0.5 ms
    return cfg;
}

TEST(SpeechGate, HardGateHoldsForTheHangThenCloses) {
    GateScene scene(gate_config());
    const double closed = std::pow(10.0, -30.0 / 20.0);
    EXPECT_DOUBLE_EQ(scene.hop(1.0), closed);
    // The hang of three counts the voting hop itself: that hop and two quiet ones stay open, and
    // the third quiet hop closes.
    const std::vector<double> want{1.0, 1.0, 1.0, closed, closed};
    EXPECT_EQ(scene.hop(100.0), want[0]);
    for (std::size_t k = 1; k < want.size(); ++k) EXPECT_DOUBLE_EQ(scene.hop(1.0), want[k]) << "hop " << k;
    EXPECT_EQ(scene.hop(1.0, 0.0), 1.0) << "strength 0 raises the floor to 1";

    UBFConfig more = gate_config();
    more.gate_votes = 2;
    GateScene strict(more);
    EXPECT_DOUBLE_EQ(strict.hop(100.0), closed) << "one band cannot give two votes";
}

TEST(SpeechGate, SoftGateHoldsItsPeakForTheHang) {
    UBFConfig cfg = gate_config();
    cfg.gate_soft_db = 1.0;
    // -400 dB is a gain of 1e-20, low enough not to hide the logistic's own small values.
    cfg.gate_floor_db = -400.0;
    GateScene scene(cfg);
    const double open = 1.0 / (1.0 + std::exp(-16.0)), quiet = 1.0 / (1.0 + std::exp(4.0));
    EXPECT_DOUBLE_EQ(scene.hop(100.0), open);  // 20 dB over the threshold, 16 dB over the margin
    // Unlike the hard gate, the peak is held for three hops after the loud one, not counting it.
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(scene.hop(1.0), open) << "held, hop " << k;
    EXPECT_DOUBLE_EQ(scene.hop(1.0), quiet) << "then the hop's own value";
}

TEST(SpeechGate, OnsetBoostScalesWithTheFrontShare) {
    UBFConfig cfg = gate_config();
    cfg.gate_soft_db = 1.0;
    cfg.gate_floor_db = -400.0;
    cfg.gate_margin_db = 40.0;     // the band ratio alone keeps the gate shut
    cfg.gate_onset_snr_db = 10.0;  // 20 dB over the floor: the boost's logistic is high
    const double boost = 1.0 / (1.0 + std::exp(-10.0 / 3.0));
    // The boost is a logistic of (20 - 10) / 3, about 0.966. A front share of 0.4 removes it,
    // leaving the band ratio's logistic of 20 - 40, about 2e-9; 0.55 gives half of it and 0.9 all.
    const std::vector<std::pair<std::optional<double>, double>> cases = {
        {std::nullopt, boost}, {0.4, 1.0 / (1.0 + std::exp(20.0))}, {0.55, 0.5 * boost}, {0.9, boost}};
    for (const auto& [front, want] : cases) {
        // A new scene for each case, since the peak hold would carry the first case's high gain
        // into the next.
        GateScene scene(cfg);
        if (front) scene.front.assign(9, *front);
        EXPECT_NEAR(scene.hop(100.0), want, 1e-12) << front.value_or(-1.0);
    }
}

TEST(SpeechGate, GlideClosesAtOnceAndOpensSlowly) {
    UBFConfig cfg = gate_config();
    // Setting the close time, even to 0, turns the glide on; with it left unset, as in the hard
    // gate test, the gate opens in a single hop.
    cfg.gate_close_ms = 0.0;
    GateScene scene(cfg);
    EXPECT_NEAR(scene.hop(1.0), std::pow(10.0, -30.0 / 20.0), 1e-15);
    const double up = std::exp(-0.5 / 10.0);  // gate_open_ms 10 at hops of 0.5 ms
    // The glide runs in dB: from -30 towards 0, one hop leaves 0.951 of the distance, about -28.5
    // dB or a gain of 0.037.
    EXPECT_NEAR(scene.hop(100.0), std::pow(10.0, up * -30.0 / 20.0), 1e-12);
}

TEST(SpeechGate, AttackAverageOpensOverItsHops) {
    UBFConfig cfg = gate_config();
    cfg.gate_attack_ms = 1.5;  // three hops
    cfg.gate_floor_db = -400.0;
    GateScene scene(cfg);
    // The average starts from closed hops, so one open hop out of three gives 1/3.
    for (const double want : {1.0 / 3.0, 2.0 / 3.0, 1.0}) EXPECT_NEAR(scene.hop(100.0), want, 1e-15);
}

TEST(SpeechGate, SpeechFloorLiftsOnlyAboveFourTimesTheFloor) {
    UBFConfig cfg;
    cfg.post_speech_floor_db = -6.0;
    SpeechGate gate(speech_gate_setup(cfg, 16, 8, 16000, false));
    gate.reset(cfg, {}, 4);
    const std::vector<std::size_t> band{1, 2, 3};
    const std::vector<double> nb(9, 1.0);
    // The comparison is strict: over a floor of 1, a power of 4.0 keeps the gain at 0.1, while 4.5
    // lifts it to -6 dB, about 0.501. No thresholds are passed, so this works without the gate.
    for (const auto& [py, want] : std::vector<std::pair<double, double>>{{4.0, 0.1}, {4.5, std::pow(10.0, -0.3)}}) {
        std::vector<double> Py(9, py), Gtot(9, 0.1);
        HopContext h{{}, {}, Py, {}, 0.0, 1.0, Gtot};
        gate.run(h, nb, band, std::nullopt, cfg);
        EXPECT_DOUBLE_EQ(Gtot[0], want) << py;
    }
    // The calibration's note replaces the configured floor, null included.
    cfg.speech_floor_from_cal = true;
    foundation::Object meta;
    meta.set("speech_floor_db", foundation::Value());
    // The note is read at reset, so the same gate object takes up the change without a new setup.
    gate.reset(cfg, meta, 4);
    EXPECT_FALSE(gate.speech_floor_db());
}

TEST(SpeechGate, ZeroSoftWidthIsRefused) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->gate_soft_db = 0.0;
    // The refusal comes from constructing the stream, before any block is processed.
    expect_error([&] { UBFStream stream(testing::shared(testing::plain_calibration(2, 512, 256)), cfg); },
                 "gate_soft_db must not be 0");
}

}  // namespace
}  // namespace tarkel::ubf
