#pragma once
#include "dod_calibrator/ubf/calfile.h"
#include "dod_calibrator/ubf/config.h"
#include "dod_calibrator/ubf/stream/stream.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/json_value.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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
/// gate threshold, a front signature of the omni at column 0 and dipoles at columns 1 and 2, and
/// the wind notes (omni capsule 0, calm levels low enough for noise to score as wind, per-capsule
/// calm levels and gains).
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
    foundation::Value::Array calm, gains;
    for (std::size_t m = 0; m < M; ++m) {
        calm.emplace_back(8.0 + static_cast<double>(m));
        gains.emplace_back(1.0 - 0.1 * static_cast<double>(m));
    }
    cal.meta.set("omni_ch", foundation::Value(std::int64_t{0}));
    cal.meta.set("wind_lf_ref", foundation::Value(10.0));
    cal.meta.set("wind_lf_ref_ch", foundation::Value(std::move(calm)));
    cal.meta.set("wind_gain_ch", foundation::Value(std::move(gains)));
    return cal;
}

/// Live dereverberation (two taps, delay 2) with both trust rules, the clamp and the power floor,
/// live nulls and steering refreshed every 8 hops once a bin holds 0.05 s of observation, and every
/// gain of the noise reduction on: the stationary one (log-spectral amplitude, automatic
/// strength), the dynamic one with decision-directed SNR and hangover, the adaptive blocking, the
/// live noise floor, null-beam scale and gate thresholds, the pause front hold, the level anchor and
/// the live gain, the speech floor, the band gate, and the front mask with its automatic depth,
/// background value and front gate; the noise guard, the low-frequency burst suppressor and the
/// wind fallback with its live calm levels and heavy-wind switch.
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
    cfg->noise_guard = true;
    cfg->lf_burst = true;
    cfg->wind_live_ref = true;
    cfg->wind_heavy_stream = true;
    cfg->wind_switch_lfmid_db = -6.0;  // white noise's low and mid bands lie level: heavy wind comes on
    cfg->wind_onset = 0.05;            // the fallback engages within the tests' short inputs
    cfg->wind_full = 0.3;
    return cfg;
}

/// A calibration every stage of the shipped levels finds its data in: reducing_calibration's
/// items with the static gain at 0 dB and the calibration talker's level.
inline CalFile product_calibration(std::size_t M) {
    CalFile cal = reducing_calibration(M, 1024, 512);
    cal.g_wpe.reset();
    cal.gain_db = 0.0;
    cal.meta.set("talker_level_db", foundation::Value(-30.0));
    return cal;
}

/// n rows of four capsules at 48 kHz: a talker (a few harmonics of 180 Hz reaching each capsule a
/// few samples apart) that speaks for 0.6 s and pauses for 0.4 s in turn, diffuse noise (seeded,
/// independent at each capsule) and, from 1.0 to 1.6 s, a wind burst: strong, independent and
/// mostly below 150 Hz.
inline NdArray<double> talker_scene(std::size_t n, std::uint64_t seed = 41) {
    constexpr std::size_t M = 4;
    SplitMix64 gen(seed);
    NdArray<double> x(Shape{n, M});
    std::vector<double> gust(M, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        const bool speaking = std::fmod(t, 1.0) < 0.6;
        const bool windy = t >= 1.0 && t < 1.6;
        for (std::size_t m = 0; m < M; ++m) {
            const double tm = t - 2.0e-5 * static_cast<double>(m);
            double v = 0.0;
            if (speaking)
                for (int h = 1; h <= 5; ++h) v += 0.1 / h * std::sin(2.0 * M_PI * 180.0 * h * tm + h);
            v += 0.01 * gen.signed_uniform();
            gust[m] = 0.995 * gust[m] + 0.05 * gen.signed_uniform();  // one pole near 40 Hz
            if (windy) v += gust[m];
            x(i, m) = v;
        }
    }
    return x;
}

/// n rows of M channels of seeded noise, row after row.
inline NdArray<double> noise_block(std::size_t n, std::size_t M, std::uint64_t seed) {
    SplitMix64 gen(seed);
    NdArray<double> x(Shape{n, M});
    for (double& v : x.values()) v = gen.signed_uniform();
    return x;
}

// Feeds x through the audio-path entry in blocks whose sizes `next` gives, then flushes; returns
// everything the stream gave back.
inline std::vector<double> run_split(UBFStream& stream, const NdArray<double>& x,
                                     const std::function<std::size_t()>& next) {
    const std::size_t M = stream.setup().M, rows = x.dim(0);
    std::vector<double> all, out;
    for (std::size_t row = 0; row < rows;) {
        const std::size_t n = std::min(next(), rows - row);
        out.resize(stream.max_output(n));
        const std::size_t got =
            stream.process(BlockView{std::span<const double>(x.values()).subspan(row * M, n * M), M}, out);
        all.insert(all.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
        row += n;
    }
    const std::vector<double> tail = stream.flush();
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

inline std::shared_ptr<const CalFile> shared(CalFile cal) { return std::make_shared<const CalFile>(std::move(cal)); }

}  // namespace tarkel::ubf::testing
