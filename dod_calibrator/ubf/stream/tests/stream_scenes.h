#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/tests/fixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Calibrations and inputs the stream tests drive their streams with.
namespace tarkel::ubf::testing {

inline constexpr const char* STREAM_FIXTURES = "dod_calibrator/ubf/stream/tests/fixtures";

/// The case of the stream's reference fixture that bears this name.
inline FixtureCase stream_reference(const std::string& name) {
    for (FixtureCase& c : read_fixture("stream_reference.txt", STREAM_FIXTURES))
        if (c.name == name) return std::move(c);
    throw std::runtime_error("stream_reference.txt has no case " + name);
}

/// A full calibration of M channels: seeded complex weights, a flat noise floor and no optional
/// item; `nfft`, `hop` and `sr` as given.
inline CalFile plain_calibration(std::size_t M, std::int64_t nfft, std::int64_t hop, std::int64_t sr = 48000,
                                 std::uint64_t seed = 7) {
    const auto F = static_cast<std::size_t>(nfft / 2 + 1);
    SplitMix64 gen(seed);
    CalFile cal;
    cal.nfft = nfft;
    cal.hop = hop;
    cal.sr = sr;
    NdArray<cd> w(Shape{F, M});
    for (cd& v : w.values()) v = cd(gen.signed_uniform(), gen.signed_uniform()) * (1.0 / static_cast<double>(M));
    cal.w = std::move(w);
    cal.nb = NdArray<double>::full(Shape{F}, 1e-4);
    return cal;
}

/// plain_calibration with every item the stream applies without a gain stage: EQ, a -6 dB static
/// gain and seeded stored dereverberation filters (taps 2, delay 3).
inline CalFile filtering_calibration(std::size_t M, std::int64_t nfft, std::int64_t hop) {
    CalFile cal = plain_calibration(M, nfft, hop);
    const auto F = static_cast<std::size_t>(nfft / 2 + 1);
    SplitMix64 gen(11);
    NdArray<double> eq(Shape{F});
    for (double& v : eq.values()) v = 0.5 + gen.uniform();
    cal.eq = std::move(eq);
    cal.gain_db = -6.0;
    cal.wpe_taps = 2;
    cal.wpe_delay = 3;
    NdArray<cd> g(Shape{F, 2 * M, M});
    for (cd& v : g.values()) v = cd(gen.signed_uniform(), gen.signed_uniform()) * 0.1;
    cal.g_wpe = std::move(g);
    return cal;
}

/// A stored list of numbers.
inline foundation::Value numbers(std::initializer_list<double> v) {
    foundation::Value::Array out;
    for (const double x : v) out.emplace_back(x);
    return foundation::Value(std::move(out));
}

/// Calibration notes holding a front signature: the omni at column 0 and gradient capsules at the
/// given columns, all facing the talker with sign +1.
inline foundation::Object signature_meta(std::initializer_list<double> grads,
                                         std::optional<foundation::Value> lobe = std::nullopt) {
    foundation::Object front;
    front.set("omni", foundation::Value(0));
    front.set("grads", numbers(grads));
    foundation::Value::Array sign(grads.size(), foundation::Value(1.0));
    front.set("sign", foundation::Value(std::move(sign)));
    if (lobe) front.set("lobe", std::move(*lobe));
    foundation::Object meta;
    meta.set("front", foundation::Value(std::move(front)));
    return meta;
}

/// filtering_calibration with a steering vector (so a noise reference), a null-beam scale, one
/// gate threshold and a front signature of the omni at column 0 and dipoles at columns 1 and 2.
inline CalFile reducing_calibration(std::size_t M, std::int64_t nfft, std::int64_t hop) {
    CalFile cal = filtering_calibration(M, nfft, hop);
    const auto F = static_cast<std::size_t>(nfft / 2 + 1);
    SplitMix64 gen(13);
    NdArray<cd> d(Shape{F, M});
    for (cd& v : d.values()) v = cd(1.0 + 0.3 * gen.signed_uniform(), 0.3 * gen.signed_uniform());
    cal.d = std::move(d);
    cal.kappa = NdArray<double>::full(Shape{F}, 0.8);
    cal.gate_thr = NdArray<double>::full(Shape{1}, 3.0);
    cal.meta = signature_meta({1, 2});
    return cal;
}

/// Live dereverberation (two taps, delay 2) with both trust rules, the clamp and the power floor,
/// live nulls and steering refreshed every 8 hops once a bin holds 0.05 s of observation, and every
/// gain of the noise reduction on: the stationary one (log-spectral amplitude, automatic
/// strength), the dynamic one with decision-directed SNR and hangover, the adaptive blocking, the
/// live noise floor, null-beam scale and gate thresholds, the pause front hold, the level anchor and
/// the live gain, the speech floor, the band gate, and the front mask with its automatic depth,
/// background value and front gate.
inline std::shared_ptr<UBFConfig> reducing_config() {
    auto cfg = std::make_shared<UBFConfig>();
    cfg->calib_stat_nr = 0.8;
    cfg->dyn_post = 1.0;
    cfg->nr_law = "lsa";
    cfg->nr_auto_snr_db = PairOfReals{5.0, 20.0};
    cfg->dd_alpha = 0.5;
    cfg->abm = true;
    cfg->live_noise = true;
    cfg->live_kappa = true;
    cfg->live_gate = true;
    cfg->pause_front_max = 0.3;
    cfg->live_agc = true;
    cfg->level_free = true;
    cfg->gate = true;
    cfg->gate_close_ms = 20.0;
    cfg->post_speech_floor_db = -20.0;
    cfg->post_speech_smooth = true;
    cfg->stream_front_mask = true;
    cfg->front_mask_auto = true;
    cfg->front_mask_snr_db = 3.0;
    cfg->front_gate_db = -20.0;
    cfg->live_wpe = true;
    cfg->dereverb_taps = 2;
    cfg->dereverb_delay = 2;
    cfg->live_wpe_auto = PairOfReals{-6.0, 0.0};
    cfg->live_wpe_trust_dr = PairOfReals{-3.0, 3.0};
    cfg->live_wpe_trust_max = true;
    cfg->live_wpe_clamp = true;
    cfg->live_wpe_lam_rel_db = -20.0;
    cfg->live_nulls = true;
    cfg->live_steer = true;
    cfg->live_nulls_every = 8;
    cfg->live_nulls_min_s = 0.05;
    cfg->live_steer_min_s = 0.05;
    cfg->live_steer_dominance = 0.3;
    cfg->live_steer_max_dev = 0.5;
    cfg->live_noise_win_s = 0.2;  // short enough for the trackers to settle within the tests' inputs
    return cfg;
}

/// n rows of M channels of seeded noise, row after row.
inline NdArray<double> noise_block(std::size_t n, std::size_t M, std::uint64_t seed) {
    SplitMix64 gen(seed);
    NdArray<double> x(Shape{n, M});
    for (double& v : x.values()) v = gen.signed_uniform();
    return x;
}

inline std::shared_ptr<const CalFile> shared(CalFile cal) { return std::make_shared<const CalFile>(std::move(cal)); }

}  // namespace tarkel::ubf::testing
