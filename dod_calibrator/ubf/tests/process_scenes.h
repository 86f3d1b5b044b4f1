#pragma once
#include "dod_calibrator/ubf/ndarray.h"
#include "dod_calibrator/ubf/process.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/spectrum.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/capsules.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/test_signals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Captures the pipeline tests run the enhancer on, at 48 kHz, and a way to run its stages up to a
// given one on a state of one's own.
namespace tarkel::ubf::testing {

inline constexpr std::int64_t PIPE_SR = 48000;

/// A talker (300-4000 Hz noise, 0.05 RMS) common to every column but those in `odd`, which carry
/// independent noise of the same band and level instead; a sensor floor of 1e-4 on each. Columns
/// in `gusty` get independent 20-150 Hz gusts of RMS 10 for 1 s every 2 s from 0.5 s on, some
/// 60 dB above the speech band per bin.
inline NdArray<double> capsule_scene(std::size_t count, double seconds, const std::set<std::size_t>& odd = {},
                                     const std::set<std::size_t>& gusty = {}) {
    const auto n = static_cast<std::size_t>(seconds * PIPE_SR);
    const std::vector<double> talker = band_limited(1, n, PIPE_SR, 300.0, 4000.0);
    std::vector<std::vector<double>> cols(count);
    for (std::size_t m = 0; m < count; ++m) {
        const std::vector<double> floor = white(100 + m, n);
        const std::vector<double> own = odd.contains(m) ? band_limited(200 + m, n, PIPE_SR, 300.0, 4000.0) : talker;
        cols[m].resize(n);
        for (std::size_t i = 0; i < n; ++i) cols[m][i] = 0.05 * own[i] + 1e-4 * floor[i];
        if (!gusty.contains(m)) continue;
        // The long band-pass: its stop band keeps the gusts' leak 18 dB below the talker.
        const std::vector<double> gust = band_limited(white(300 + m, n), PIPE_SR, 20.0, 150.0);
        double power = 0.0;
        for (const double v : gust) power += v * v;
        const double gain = 10.0 / std::sqrt(power / static_cast<double>(n));
        for (double start = 0.5; start + 1.0 <= seconds; start += 2.0)
            for (auto i = static_cast<std::size_t>(start * PIPE_SR);
                 i < static_cast<std::size_t>((start + 1.0) * PIPE_SR); ++i)
                cols[m][i] += gain * gust[i];
    }
    return columns(cols);
}

/// A syllabic talker (300-4000 Hz noise under a syllable envelope) until `talk_until` seconds, then
/// silence, on capsules of `kinds` ('o' omni, 'g' gradient with the talker in front), each with
/// independent 100-8000 Hz noise 40 dB below the talker's band level; column m scaled by gains[m].
inline NdArray<double> talk_scene(const std::string& kinds, double seconds, double talk_until,
                                  const std::vector<double>& gains = {}) {
    const auto n = static_cast<std::size_t>(seconds * PIPE_SR);
    std::vector<double> s = band_limited(1, n, PIPE_SR, 300.0, 4000.0);
    const std::vector<double> env = syllables(n, PIPE_SR);
    for (std::size_t i = 0; i < n; ++i) s[i] *= static_cast<double>(i) < talk_until * PIPE_SR ? env[i] : 0.0;
    NdArray<double> x = capture({Talker{s, 1.0}}, kinds, PIPE_SR);
    for (std::size_t m = 0; m < kinds.size(); ++m) {
        const std::vector<double> noise = band_limited(10 + m, n, PIPE_SR, 100.0, 8000.0);
        const double gain = m < gains.size() ? gains[m] : 1.0;
        for (std::size_t i = 0; i < n; ++i) x(i, m) = gain * (x(i, m) + 0.01 * noise[i]);
    }
    return x;
}

/// The talker and noise parts of a capture, apart, so that a gain can be measured on each.
struct Components {
    NdArray<double> talker, noise;
};

/// `seconds` at 48 kHz on M (at most 4) capsules: a 300-4000 Hz talker under a syllable envelope,
/// 2 s on and 1 s off, delayed by 0, 16, 34 and -22 samples; independent noise of the same band per
/// capsule at 0 dB SNR on capsule 0.
inline Components delayed_talker(std::size_t M, double seconds) {
    const auto n = static_cast<std::size_t>(seconds * PIPE_SR);
    const std::size_t pad = 64;
    const double sr = static_cast<double>(PIPE_SR);
    const std::vector<double> s = band_limited(3, n + 2 * pad, sr, 300.0, 4000.0);
    std::vector<double> env(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        const double burst = std::sin(std::numbers::pi * 4.0 * t);
        env[i] = std::fmod(t, 3.0) < 2.0 ? burst * burst : 0.0;
    }
    const int delays[] = {0, 16, 34, -22};
    Components c{NdArray<double>(Shape{n, M}), NdArray<double>(Shape{n, M})};
    double talk = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t m = 0; m < M; ++m) {
            const auto at = static_cast<std::ptrdiff_t>(i + pad) - delays[m];
            c.talker(i, m) = env[i] * s[static_cast<std::size_t>(at)];
        }
        talk += c.talker(i, 0) * c.talker(i, 0);
    }
    const double level = std::sqrt(talk / static_cast<double>(n));
    for (std::size_t m = 0; m < M; ++m) {
        const std::vector<double> noise = band_limited(40 + m, n, sr, 300.0, 4000.0);
        for (std::size_t i = 0; i < n; ++i) c.noise(i, m) = level * noise[i];
    }
    return c;
}

/// Powers of a component through a run's weights (fixed or per frame) and, when given, its real
/// gain (F, T'), over the frames both cover; and of the reference capsule over the same frames.
struct Powers {
    double beam = 0.0, ref = 0.0;
};
inline Powers powers(const NdArray<double>& component, const NdArray<cd>& w_all, std::size_t ref,
                     const std::optional<NdArray<double>>& gain = std::nullopt) {
    const NdArray<cd> X = stft(component, 1024, 512);
    const std::size_t F = X.dim(0), M = X.dim(2);
    const std::size_t T = gain ? std::min(X.dim(1), gain->dim(1)) : X.dim(1);
    Powers p;
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t t = 0; t < T; ++t) {
            const std::size_t tw = w_all.dim(1) == 1 ? 0 : t;
            cd y = 0.0;
            for (std::size_t m = 0; m < M; ++m) y += std::conj(w_all(f, tw, m)) * X(f, t, m);
            const double g = gain ? (*gain)(f, t) : 1.0;
            p.beam += g * g * std::norm(y);
            p.ref += std::norm(X(f, t, ref));
        }
    return p;
}

/// Element-by-element equality of two spectra (shape included).
inline bool same(SpectrumView a, SpectrumView b) {
    if (a.shape() != b.shape()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

/// Bit-for-bit equality of two real arrays (shape included; NaN equals NaN).
inline bool same(const NdArray<double>& a, const NdArray<double>& b) {
    if (a.shape() != b.shape()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

/// 4 s on three omni capsules: talk for 2.5 s, then 1.5 s of noise only (built once).
inline const NdArray<double>& omni_scene() {
    static const NdArray<double> x = talk_scene("ooo", 4.0, 2.5);
    return x;
}

/// The spans of omni_scene: the talk as the prefix, the rest as noise.
inline Spans omni_scene_spans() {
    Spans spans;
    spans.set("prefix", {0.0, 2.5});
    spans.set("noise", {2.5, 4.0});
    return spans;
}

/// The stages of process up to the choice of the reference and its presence, on `s`.
inline void run_to_presence(ProcessState& s) {
    front_end(s.in, s.front);
    provisional_reference(s.in, s.front, s.reference);
    vet_channels(s.in, s.front, s.reference);
    wind_evidence_pre(s.in, s.front, s.reference);
    choose_reference(s.in, s.front, s.reference);
    wind_override(s.in, s.front, s.reference);
    final_presence(s.in, s.front, s.reference);
}

/// The stages of process up to and including the spatial model, on `s`.
inline void run_to_spatial(ProcessState& s) {
    run_to_presence(s);
    spatial_model(s.in, s.front, s.reference, s.beam);
}

}  // namespace tarkel::ubf::testing
