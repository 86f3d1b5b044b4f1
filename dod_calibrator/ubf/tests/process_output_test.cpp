#include "dod_calibrator/ubf/process.h"

#include "dod_calibrator/ubf/calib.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/hand_state.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::capsule_scene;
using testing::eq_only_record;
using testing::expect_error;
using testing::HandState;
using testing::PIPE_SR;
using testing::same;
using testing::talk_scene;

constexpr double SRD = static_cast<double>(PIPE_SR);

double peak(const NdArray<double>& y) {
    double pk = 0.0;
    for (const double v : y.values()) pk = std::max(pk, std::abs(v));
    return pk;
}

NdArray<double> scaled(const NdArray<double>& x, double k) {
    NdArray<double> out = x;
    for (double& v : out.values()) v *= k;
    return out;
}

double largest_difference(const NdArray<double>& a, const NdArray<double>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// One second of a talker on one omni capsule.
const NdArray<double>& mono_take() {
    static const NdArray<double> x = talk_scene("o", 1.0, 0.7);
    return x;
}

// Three capsules of unequal level with a white sensor floor (3e-4 RMS) under the talker, so that
// every bin holds some power as a real capture's does.
NdArray<double> with_floor(NdArray<double> x) {
    for (std::size_t m = 0; m < x.dim(1); ++m) {
        const std::vector<double> floor = testing::white(500 + m, x.dim(0));
        for (std::size_t i = 0; i < x.dim(0); ++i) x(i, m) += 3e-4 * floor[i];
    }
    return x;
}

// ---- levels

TEST(ProcessOutput, PeakLevels) {
    const double target = std::pow(10.0, -3.0 / 20.0), ceiling = std::pow(10.0, -1.0 / 20.0);
    UBFConfig open;
    open.normalize_output = false;
    open.limiter_dbfs = 100.0;
    // The normalisation divides by the peak plus 1e-12, which is all that separates the result from
    // the target.
    const auto guard = [&](const NdArray<double>& x, const UBFConfig& cfg) {
        const double raw = peak(process(x, PIPE_SR, cfg).y);
        return target * 1e-12 / raw * 1.01 + 1e-16;
    };
    for (const double k : {1.0, 1e-3, 30.0}) {
        const NdArray<double> x = scaled(mono_take(), k);
        const NdArray<double> y = process(x, PIPE_SR).y;
        EXPECT_EQ(y.size(), mono_take().dim(0));
        EXPECT_NEAR(peak(y), target, guard(x, open)) << k;
    }
    const NdArray<double> silent(Shape{4800, 1});
    const NdArray<double> zeros = process(silent, PIPE_SR).y;
    for (const double v : zeros.values()) ASSERT_EQ(v, 0.0);

    // AGC with normalisation: the normalisation decides the level.
    UBFConfig agc;
    agc.agc = true;
    UBFConfig agc_open = open;
    agc_open.agc = true;
    EXPECT_NEAR(peak(process(mono_take(), PIPE_SR, agc).y), target, guard(mono_take(), agc_open));

    // Neither: a loud output is limited to -1 dBFS, a quiet one is left as it is.
    UBFConfig neither;
    neither.normalize_output = false;
    const NdArray<double> loud = scaled(mono_take(), 40.0), quiet = scaled(mono_take(), 0.01);
    ASSERT_GT(peak(process(loud, PIPE_SR, open).y), ceiling);
    EXPECT_NEAR(peak(process(loud, PIPE_SR, neither).y), ceiling, 1e-12);
    EXPECT_TRUE(same(process(quiet, PIPE_SR, neither).y, process(quiet, PIPE_SR, open).y));
}

// Asked for single precision, the run gives the double output rounded sample by sample, whatever
// levels it: the normalisation, the AGC with either, the limiter, or nothing; in memory or in a
// scratch file, and from the run on a calm capsule.
TEST(ProcessOutput, SinglePrecisionOutputIsTheDoubleOutputRounded) {
    UBFConfig agc;
    agc.agc = true;
    UBFConfig agc_static_limited = agc;
    agc_static_limited.agc_static = true;
    agc_static_limited.normalize_output = false;
    UBFConfig limited;
    limited.normalize_output = false;
    const NdArray<double> loud = scaled(mono_take(), 40.0), quiet = scaled(mono_take(), 0.01);
    const NdArray<double> windy = capsule_scene(4, 3.0, {}, {0, 1, 3});
    struct Case {
        const char* what;
        const NdArray<double>* x;
        UBFConfig cfg;
        std::size_t scratch_from;
    };
    const Case cases[] = {
        {"normalised", &mono_take(), UBFConfig{}, SIZE_MAX},
        {"agc, normalised", &mono_take(), agc, SIZE_MAX},
        {"static agc, limited", &loud, agc_static_limited, SIZE_MAX},
        {"limited", &loud, limited, SIZE_MAX},
        {"left as it is", &quiet, limited, SIZE_MAX},
        {"in a scratch file", &mono_take(), agc, 4096},
        {"the run on a calm capsule", &windy, UBFConfig{}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessOptions options;
        options.scratch.from_bytes = c.scratch_from;
        const NdArray<double> wide = process(*c.x, PIPE_SR, c.cfg, options).y;
        options.single_precision_output = true;
        const ProcessResult single = process(*c.x, PIPE_SR, c.cfg, options);
        EXPECT_TRUE(single.y.empty());
        ASSERT_EQ(single.y_single.size(), wide.size());
        for (std::size_t j = 0; j < wide.size(); ++j)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(single.y_single[j]),
                      std::bit_cast<std::uint32_t>(static_cast<float>(wide[j])))
                << "sample " << j;
    }
}

TEST(ProcessOutput, StaticGainIsMeasuredOnceAndThenApplied) {
    UBFConfig cfg;
    cfg.agc = true;
    cfg.normalize_output = false;
    cfg.limiter_dbfs = 100.0;
    const ProcessOptions measure{.return_cal = true};
    const ProcessResult a = process(mono_take(), PIPE_SR, cfg, measure);
    ASSERT_TRUE(a.cal->gain_db);
    UBFConfig smoothed = cfg;
    smoothed.agc_static = false;
    EXPECT_FALSE(process(mono_take(), PIPE_SR, smoothed, measure).cal->gain_db);
    UBFConfig off = cfg;
    off.agc = false;
    EXPECT_FALSE(process(mono_take(), PIPE_SR, off, measure).cal->gain_db);

    // A record's gain is applied as it is, not measured again, and not stored again.
    CalFile record = eq_only_record(513);
    record.eq.reset();
    record.channels = {0};
    record.gain_db = 6.0;
    const ProcessResult b = process(mono_take(), PIPE_SR, cfg, {.cal = record, .return_cal = true});
    const NdArray<double> plain = process(mono_take(), PIPE_SR, off).y;
    for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(b.y[i], plain[i] * std::pow(10.0, 0.3), 1e-12) << i;
    EXPECT_FALSE(b.cal->gain_db);

    record.gain_db = std::nan("");
    expect_error([&] { (void)process(mono_take(), PIPE_SR, cfg, {.cal = record}); },
                 "stored gain_db must be a finite number");
    record.gain_db.reset();
    record.eq = NdArray<double>::full(Shape{257}, 1.0);
    expect_error([&] { (void)process(mono_take(), PIPE_SR, cfg, {.cal = record}); },
                 "stored eq has 257 values, expected 513");
}

// ---- equalisers

TEST(ProcessOutput, BandEdgesAndMatchingEqOnTheRunningGain) {
    // nfft 192: bins 250 Hz apart.
    HandState h(97, 20, 2);
    ProcessState& s = h.s;
    s.in.cfg.lowpass_hz = 4000.0;
    s.in.cfg.agc = false;
    s.output.agc_gain_out = 2.0;  // an earlier run's: the gain is measured again or is none
    shape_output(s.in, s.front, s.reference, s.beam, s.gains, s.output);
    EXPECT_EQ(s.gains.Gtot(15, 3), 1.0);
    EXPECT_NEAR(s.gains.Gtot(16, 3), 0.5, 1e-15);
    EXPECT_EQ(s.gains.Gtot(17, 3), 0.0);
    EXPECT_EQ(s.output.y.size(), s.front.n);
    EXPECT_FALSE(s.output.eq_out);
    EXPECT_FALSE(s.output.agc_gain_out);

    // The matching EQ needs the fixed mode and a beam that was not streamed.
    const std::shared_ptr<Calibration> plain = testing::calibration_of(s);
    FrameIndices front, noise;
    for (std::int64_t t = 0; t < 10; ++t) front.push_back(t);
    for (std::int64_t t = 10; t < 20; ++t) noise.push_back(t);
    const auto fixed =
        std::make_shared<FixedCalibration>(plain->d, plain->Phi_nn, plain->noise_psd, 0, 10, 10, plain->coherent, noise,
                                           std::nullopt, 0, std::vector<std::size_t>{1}, 1.0, front);
    for (const bool streamed : {false, true}) {
        HandState m(97, 20, 2);
        for (std::size_t f = 0; f < 97; ++f)
            for (std::size_t t = 0; t < 20; ++t) m.s.beam.Y(f, t) *= 1.0 + 0.5 * std::sin(0.2 * static_cast<double>(f));
        m.s.gains.fixed = fixed;
        m.s.beam.stream_done = streamed;
        const NdArray<double> h_eq = matching_eq(m.s.front.X.channel(0), m.s.beam.Y, *fixed, SRD, 192, 6.0);
        shape_output(m.s.in, m.s.front, m.s.reference, m.s.beam, m.s.gains, m.s.output);
        for (std::size_t f = 0; f < 97; ++f) EXPECT_EQ(m.s.gains.Gtot(f, 4), streamed ? 1.0 : h_eq(f)) << f;
    }
}

TEST(ProcessOutput, RecordHoldsTheSpeechPathEqOnly) {
    // The talker on capsule 0 as the reference stimulus, spans around the talk.
    const NdArray<double> x = talk_scene("oo", 2.0, 1.6);
    const NdArray<double> ref_sig = x.channel(0);
    Spans spans;
    spans.set("prefix", {0.0, 1.6});
    UBFConfig cfg;
    cfg.lowpass_hz = 6000.0;
    const ProcessResult without = process(x, PIPE_SR, cfg, {.spans = spans, .ref_sig = ref_sig, .return_cal = true});
    EXPECT_FALSE(without.cal->eq);
    cfg.ref_eq = true;
    const ProcessResult with = process(x, PIPE_SR, cfg, {.spans = spans, .ref_sig = ref_sig, .return_cal = true});
    ASSERT_TRUE(with.cal->eq);
    const std::size_t cap = static_cast<std::size_t>(with.cal->channels.at(static_cast<std::size_t>(with.cal->ref)));
    // The conditioned capture: the front end's high-pass over every column at once.
    const NdArray<double> conditioned = sosfilt(butter2_highpass(40.0, SRD), x);
    const NdArray<double> want =
        speech_path_eq(ref_sig, conditioned.channel(cap), SRD, 1024, 512, Span{0.0, 1.6}, 6.0, 18.0);
    EXPECT_TRUE(same(*with.cal->eq, want));
}

// ---- the record

TEST(ProcessOutput, RecordOfTheKeptChannels) {
    HandState h(9, 6, 3);
    ProcessState& s = h.s;
    s.in.options.channels = std::vector<std::int64_t>{7, 5, 4, 2, 0};
    s.in.options.return_cal = true;
    s.in.options.return_debug = false;
    s.reference.dropped = {1, 3};
    s.beam.ref = 2;
    s.in.cfg.dereverb_taps = 2;
    // Filters of the five capsules, each entry naming its row and column.
    NdArray<cd> g(Shape{9, 10, 5});
    for (std::size_t f = 0; f < 9; ++f)
        for (std::size_t r = 0; r < 10; ++r)
            for (std::size_t c = 0; c < 5; ++c) g(f, r, c) = cd(static_cast<double>(r), static_cast<double>(c));
    s.front.g_wpe_out = g;
    s.gains.gate_thr_out = std::vector<double>{1.5, -2.0};
    s.output.agc_gain_out = 3.0;
    s.gains.kappa_out = NdArray<double>::full(Shape{9}, 2.0);
    s.beam.wind_meta.set("omni_ch", foundation::Value(std::int64_t{1}));
    const ProcessResult r = results(s);
    ASSERT_TRUE(r.cal);
    EXPECT_EQ(r.cal->channels, (std::vector<std::int64_t>{7, 4, 0}));
    EXPECT_EQ(r.cal->ref, 2);
    ASSERT_EQ(r.cal->g_wpe->shape(), (Shape{9, 6, 3}));
    const std::vector<std::size_t> rows{0, 2, 4, 5, 7, 9}, cols{0, 2, 4};
    for (std::size_t k = 0; k < 6; ++k)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ((*r.cal->g_wpe)(4, k, c), cd(rows[k], cols[c])) << k << c;
    EXPECT_EQ(r.cal->gate_thr->size(), 2u);
    EXPECT_EQ(r.cal->gain_db, 3.0);
    EXPECT_TRUE(same(*r.cal->kappa, *s.gains.kappa_out));
    EXPECT_EQ(r.cal->meta, s.beam.wind_meta);
    EXPECT_FALSE(r.small_debug);
    s.in.options.return_debug = true;
    s.gains.gate_thr_out = std::vector<double>{};
    const ProcessResult both = results(s);
    EXPECT_TRUE(both.small_debug);
    EXPECT_FALSE(both.debug);
    EXPECT_FALSE(both.cal->gate_thr);
    EXPECT_EQ(DEBUG_KEYS.size(), 15u);
}

// ---- invariants

TEST(ProcessOutput, EveryStageOffIsTheTransformRoundTrip) {
    UBFConfig cfg;
    cfg.hp_hz = 0.0;
    cfg.post = false;
    cfg.wind_fallback = false;
    cfg.normalize_output = false;
    cfg.limiter_dbfs = 100.0;
    const NdArray<double> y = process(mono_take(), PIPE_SR, cfg).y;
    const NdArray<cd> X = stft(mono_take(), 1024, 512).cast<cf>().cast<cd>();
    const NdArray<double> want = istft(X, 1024, 512, mono_take().dim(0));
    EXPECT_LT(largest_difference(y, want), 1e-12);
}

TEST(ProcessOutput, LevelAndChannelOrderDoNotChangeTheOutput) {
    const NdArray<double> x = with_floor(talk_scene("ooo", 2.0, 1.4, {1.0, 0.8, 0.6}));
    const NdArray<double> y = process(x, PIPE_SR).y;
    for (const double k : {0.125, 8.0}) EXPECT_LT(largest_difference(process(scaled(x, k), PIPE_SR).y, y), 1e-6) << k;
    const NdArray<double> permuted = x.select_channels({2, 0, 1});
    EXPECT_LT(largest_difference(process(permuted, PIPE_SR).y, y), 1e-6);
}

TEST(ProcessOutput, MeasureThenApply) {
    const NdArray<double> x = talk_scene("ooo", 2.0, 1.4, {1.0, 0.8, 0.6});
    UBFConfig cfg;
    cfg.mode = "offline";
    const ProcessResult a = process(x, PIPE_SR, cfg, {.return_cal = true});
    ASSERT_TRUE(a.cal->w);
    const ProcessResult b = process(x, PIPE_SR, cfg, {.return_debug = true, .cal = a.cal});
    EXPECT_LT(largest_difference(a.y, b.y), 1e-9);
    const NdArray<cd>& w = *b.debug->w;
    for (std::size_t f = 0; f < a.cal->w->dim(0); ++f)
        for (std::size_t m = 0; m < a.cal->w->dim(1); ++m) ASSERT_EQ(w(f, 0, m), (*a.cal->w)(f, m));
}

// ---- quality

// The whole chain at its defaults (online MVDR, post-filter against minimum statistics of the beam)
// on four spaced capsules, measured through the record's weights and running gain on the talker and
// the noise apart. A numpy model of the same stages, run on this take's spectrum, measured 7.03 dB
// of SNR gain over the reference capsule and the talker 8.06 dB down; the post-filter's noise
// reference sits 3.8 dB above the beam's true noise, as a 1.5 s minimum search inside 2 s of talk
// gives.
TEST(ProcessOutput, QualityOnADelayedTalker) {
    const testing::Components parts = testing::delayed_talker(4, 12.0);
    NdArray<double> x = parts.talker;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += parts.noise[i];
    const ProcessResult r = process(x, PIPE_SR, std::nullopt, ProcessOptions{.return_debug = true});
    const DebugRecord& d = *r.debug;
    ASSERT_TRUE(d.w && d.Gtot);
    EXPECT_TRUE(d.dropped.empty());
    const testing::Powers talk = testing::powers(parts.talker, *d.w, d.ref, d.Gtot);
    const testing::Powers noise = testing::powers(parts.noise, *d.w, d.ref, d.Gtot);
    const double gain_db = 10.0 * std::log10((talk.beam / noise.beam) / (talk.ref / noise.ref));
    const double level_db = 10.0 * std::log10(talk.beam / talk.ref);
    EXPECT_GT(gain_db, 6.8);
    EXPECT_GT(level_db, -8.3);
}

}  // namespace
}  // namespace tarkel::ubf
