/*
 * Covers noise reduction from its settings to its gains, and the noise reference that feeds the
 * dynamic part. Setup turns time constants and decibel floors into per-hop numbers once, while the
 * amounts are taken from configuration and calibration metadata at every reset. The gain tests
 * drive NoiseReduction directly with chosen powers, so the expected gain has a closed form; other
 * cases compare against stored reference values. The noise reference is checked through a full
 * stream for a wave from the look direction and on its own with adaptive blocking.
 */
#include "dod_calibrator/ubf/stream/noise_reduction.h"

#include "dod_calibrator/ubf/gain_rules.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;

// Time constants must survive a change of framing, so the coefficients differ between the two
// cases while the floors do not. For _a_dyn_n, 512 / 48000 s over 0.08 s gives exp(-0.1333) =
// 0.875173, and 256 / 16000 s gives exp(-0.2) = 0.818731.
TEST(NoiseReductionSetup, CoefficientsAtTwoFramings) {
    struct Case {
        double sr;
        std::int64_t hop;
        double a_dyn_n, nr_spa, nr_sa;
    };
    const UBFConfig cfg;
    for (const Case& c :
         {Case{48000, 512, 0.875173, 0.994681, 0.989390}, Case{16000, 256, 0.818731, 0.992032, 0.984127}}) {
        const NoiseReductionSetup s = noise_reduction_setup(cfg, c.hop, c.sr);
        EXPECT_NEAR(s._a_dyn_n, c.a_dyn_n, 1e-6) << c.sr;
        EXPECT_NEAR(s._nr_spa, c.nr_spa, 1e-6) << c.sr;
        EXPECT_NEAR(s._nr_sa, c.nr_sa, 1e-6) << c.sr;
        // Decibel settings become amplitude ratios: -12 dB is 10^(-12/20) = 0.251189.
        EXPECT_NEAR(s._stat_floor, 0.251189, 1e-6);
        EXPECT_NEAR(s._dyn_floor, 0.1, 1e-15);
        EXPECT_NEAR(s._dyn_xi_min, 0.0316228, 1e-7);
        EXPECT_EQ(s._a_stat, 0.6) << "a per-frame weight, not a time constant";
        EXPECT_EQ(s._a_dyn_g, 0.5);
    }
}

// The two amounts treat a stored value differently. For the stationary part the larger of stored
// and configured wins, so 0.2 against 0.5 stays 0.5; for the dynamic part the stored value
// replaces the configured one, giving 0.2.
TEST(NoiseReductionSetup, AmountsFromTheConfigurationAndTheCalibration) {
    struct Case {
        const char* name;
        double calib_stat_nr, dyn_post;
        std::optional<foundation::Value> stored;  // under both keys; none leaves them out
        std::size_t M;
        double want_stat, want_dyn;
    };
    // With nothing stored, two channels get the full amount of 1, while four fall back to the
    // configuration, where -0.5 is raised to 0. A stored null counts as nothing stored, and text
    // holding a number is parsed, leading space included.
    const std::vector<Case> cases = {
        {"stored above", 0.5, 0.3, foundation::Value(0.8), 4, 0.8, 0.8},
        {"stored below", 0.5, 0.3, foundation::Value(0.2), 4, 0.5, 0.2},
        {"nothing stored, two channels", 0.5, 0.3, std::nullopt, 2, 1.0, 1.0},
        {"nothing stored, four channels", -0.5, 0.3, std::nullopt, 4, 0.0, 0.3},
        {"null stored, two channels", 0.5, 0.3, foundation::Value(), 2, 1.0, 1.0},
        {"number as text", 0.5, 0.3, foundation::Value(" 0.7"), 4, 0.7, 0.7},
    };
    for (const Case& c : cases) {
        UBFConfig cfg;
        cfg.calib_stat_nr = c.calib_stat_nr;
        cfg.dyn_post = c.dyn_post;
        cfg.stat_nr_from_cal = cfg.dyn_from_cal = true;
        foundation::Object meta;
        if (c.stored) {
            meta.set("stat_nr", *c.stored);
            meta.set("dyn_post", *c.stored);
        }
        const NoiseAmounts a = noise_amounts(cfg, meta, c.M);
        EXPECT_DOUBLE_EQ(a.stat_nr, c.want_stat) << c.name;
        EXPECT_DOUBLE_EQ(a.dyn_post, c.want_dyn) << c.name;
        // With the switches off neither the metadata nor the limiting applies: the configured -0.5
        // comes back unchanged.
        cfg.stat_nr_from_cal = cfg.dyn_from_cal = false;
        const NoiseAmounts off = noise_amounts(cfg, meta, c.M);
        EXPECT_EQ(off.stat_nr, c.calib_stat_nr) << c.name << ": switch off, the configured amount stands";
        EXPECT_EQ(off.dyn_post, c.dyn_post) << c.name;
    }
    // Text that is no number must raise an error naming the key, rather than fall back to the
    // configured amount.
    UBFConfig cfg;
    cfg.dyn_from_cal = true;
    foundation::Object meta;
    meta.set("dyn_post", foundation::Value("strong"));
    expect_error([&] { (void)noise_amounts(cfg, meta, 4); }, "calibration meta 'dyn_post' is not a number: 'strong'");
}

TEST(NoiseReductionSetup, ResetTakesUpAChangedAmount) {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->calib_stat_nr = 0.5;
    UBFStream stream(testing::shared(testing::plain_calibration(2, 512, 256)), cfg);
    EXPECT_EQ(stream.noise_reduction().stat_nr(), 0.5);
    // Changing the shared configuration does not touch a running stream. Only reset picks up the
    // new amount, and the floor needs a new stream.
    cfg->calib_stat_nr = 0.9;
    cfg->calib_nr_floor_db = -30.0;
    EXPECT_EQ(stream.noise_reduction().stat_nr(), 0.5) << "read at reset";
    stream.reset();
    EXPECT_EQ(stream.noise_reduction().stat_nr(), 0.9);
    EXPECT_NEAR(stream.noise_reduction().setup()._stat_floor, 0.251189, 1e-6) << "the floor is fixed at construction";
}

// A frame with its own spectra and a noise reduction of F bins, for driving the gains directly.
struct Frame {
    // Gtot starts at zero, so a test that reads a nonzero gain also shows that the run assigns it
    // instead of multiplying into it.
    explicit Frame(std::size_t F, std::size_t refs = 0) : Py(F), Zn(F * refs), Gtot(F), nb(F, 1.0), kappa(F, 1.0) {}
    // The context refers to the frame's own vectors, so gains written during a run appear in Gtot,
    // and the frame has to outlive the context.
    HopContext context(double h_bypass = 0.0) { return {{}, {}, Py, Zn, h_bypass, 1.0, Gtot}; }
    std::vector<double> Py;
    std::vector<cd> Zn;
    std::vector<double> Gtot, nb, kappa;
};

// A beam power equal to the noise floor leaves no excess for speech, so both laws end at the
// floor. The amount acts as an exponent: 0.251189^0.7 is about 0.38, that is -8.4 dB instead of
// -12 dB.
TEST(NoiseReductionGains, StationaryGainAtTheNoiseFloorIsTheFloorToTheAmount) {
    UBFConfig cfg;
    Frame frame(9);
    frame.Py = frame.nb;
    NoiseReduction nr(9, noise_reduction_setup(cfg, 512, 48000));
    nr.reset({0.7, 0.0}, 1.0);
    const std::vector<std::size_t> band{2, 3};
    for (const char* law : {"wiener", "lsa"}) {
        cfg.nr_law = law;
        HopContext hop = frame.context();
        nr.run(hop, frame.nb, std::nullopt, band, cfg);
        for (const double g : frame.Gtot) EXPECT_DOUBLE_EQ(g, std::pow(std::pow(10.0, -12.0 / 20.0), 0.7)) << law;
    }
}

// The dynamic gain may fall only by a factor of 11/12 per hop, however low the power drops; after
// five silent hops about 0.647 of the first gain is left.
TEST(NoiseReductionGains, FallingDynamicGainIsHeldByTheHangover) {
    UBFConfig cfg;
    // Smoothing over frequency and over past gains is switched off and the floor put at 1e-15, so
    // that nothing but the hangover shapes the decay.
    cfg.dyn_smooth_f = 1;
    cfg.dd_gain_smooth = 0.0;
    cfg.dyn_floor_db = -300.0;
    const std::size_t F = 4;
    Frame frame(F, 1);
    std::fill(frame.Zn.begin(), frame.Zn.end(), cd(1.0, 0.0));  // Ndyn = 1 in every bin
    NoiseReduction nr(F, noise_reduction_setup(cfg, 512, 48000));
    nr.reset({0.0, 1.0}, 1.0);
    const std::vector<std::size_t> band{1};
    std::fill(frame.Py.begin(), frame.Py.end(), 1e6);
    HopContext loud = frame.context();
    nr.run(loud, frame.nb, frame.kappa, band, cfg);
    const double first = frame.Gtot[0];
    // A power of 1e6 over a dynamic noise of 1 gives a gain of 1 - 1e-6.
    EXPECT_NEAR(first, 1.0 - 1e-6, 1e-12);
    std::fill(frame.Py.begin(), frame.Py.end(), 0.0);
    for (int k = 1; k <= 5; ++k) {
        HopContext quiet = frame.context();
        nr.run(quiet, frame.nb, frame.kappa, band, cfg);
        EXPECT_NEAR(frame.Gtot[2], first * std::pow(11.0 / 12.0, k), 1e-12) << "hop " << k;
    }

    // Heavy-wind bypass pulls the dynamic gain to exactly 1.
    HopContext bypassed = frame.context(1.0);
    nr.run(bypassed, frame.nb, frame.kappa, band, cfg);
    for (const double g : frame.Gtot) EXPECT_EQ(g, 1.0);
}

// The case is picked by its position in the fixture file, so its name is checked first. The
// tolerance is relative, which keeps small gains as strictly tested as large ones.
TEST(NoiseReductionGains, LogSpectralAmplitudeGainAsScipyComputesIt) {
    const testing::FixtureCase ref = testing::read_fixture("stream_reference.txt", testing::STREAM_FIXTURES).at(2);
    ASSERT_EQ(ref.name, "lsa");
    const std::vector<double>&xi = ref["xi"], &gamma = ref["gamma"], &want = ref["g"];
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(lsa_gain(xi[i], gamma[i]), want[i], 1e-12 * want[i]) << xi[i] << ", " << gamma[i];
}

// Every capsule hears the same: a plane wave from the steered (broadside) direction, which the
// blocking matrix must take out of the noise reference. What is left is of the order of the 1e-12
// guard in the steering's normalisation (the reflector then maps a vector just short of unit length),
// so the bound is 1e-11 of the capsule spectrum.
TEST(NoiseReference, LookDirectionGivesNoReference) {
    CalFile cal = testing::plain_calibration(4, 512, 256);
    cal.d = NdArray<cd>::full(Shape{257, 4}, cd(1.0, 0.0));
    UBFStream stream(testing::shared(std::move(cal)));
    // Records are only collected once the trace exists, so it is created before processing.
    stream.trace.emplace();
    // One noise signal is copied to the four channels, which makes them equal in every bin and
    // thus parallel to the unit steering.
    const NdArray<double> mono = testing::noise_block(2000, 1, 3);
    NdArray<double> x(Shape{2000, 4});
    for (std::size_t t = 0; t < 2000; ++t)
        for (std::size_t m = 0; m < 4; ++m) x(t, m) = mono(t, 0);
    (void)stream.process(x);
    ASSERT_FALSE(stream.trace->empty());
    for (const TraceRecord& r : *stream.trace) {
        ASSERT_TRUE(r.Zn);
        ASSERT_EQ(r.Zn->size(), 257u * 3u);
        // The reference has one channel fewer than there are capsules, three per bin here. Pref is
        // a power, so its root gives the amplitude that the bound scales with.
        for (std::size_t b = 0; b < 257; ++b)
            for (std::size_t j = 0; j < 3; ++j)
                ASSERT_LT(std::abs((*r.Zn)[b * 3 + j]), 1e-11 * std::sqrt(r.Pref[b])) << "bin " << b;
    }
}

// The adaptive blocking learns the talker's leak only in frontal, loud bins (0 and 2 here) and
// takes it out with the smoothed least-squares estimate, as the fixture's numpy transcription does.
TEST(NoiseReference, AdaptiveBlockingAsNumpyComputesIt) {
    const testing::FixtureCase ref = testing::stream_reference("abm");
    const auto complex_of = [&ref](const char* key) {
        const std::vector<double>& v = ref.entries.at(key);
        std::vector<cd> out(v.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = cd(v[2 * i], v[2 * i + 1]);
        return out;
    };
    const std::vector<cd> Bc = complex_of("Bc"), X = complex_of("X"), Y = complex_of("Y"), want = complex_of("Zn");
    const std::vector<double> nb(3, ref.entries.at("nb")[0]), front = ref.entries.at("front");
    UBFConfig cfg;
    cfg.abm = true;
    // One object runs through both frames, because the leak estimate is smoothed over time and the
    // second frame depends on what the first one learnt.
    NoiseReference reference(3, 3, ref.entries.at("abm_a")[0]);
    reference.reset();
    for (std::size_t t = 0; t < 2; ++t) {
        // Each frame takes nine capsule values, three per bin, and three beam values; the
        // reference then holds two channels per bin, hence six.
        const std::span<const cd> x = std::span<const cd>(X).subspan(t * 9, 9),
                                  y = std::span<const cd>(Y).subspan(t * 3, 3);
        std::vector<double> Py(3), Gtot(3, 1.0);
        // The beam power is derived from the same beam spectrum the blocking learns from, so the
        // loudness decision and the estimate agree.
        for (std::size_t b = 0; b < 3; ++b) Py[b] = std::norm(y[b]);
        std::vector<cd> Zn(6);
        HopContext hop{x, y, Py, Zn, 0.0, 1.0, Gtot};
        reference.run(hop, Bc, nb, front, cfg);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(std::abs(Zn[i] - want[t * 6 + i]), 0.0, 1e-12) << t << " " << i;
    }
}

}  // namespace
}  // namespace tarkel::ubf
