#pragma once
// Takes of one to three talkers taking turns around the Pellow kit, as raw W, L, R, Z, for the
// tests of how its direction estimators follow talkers and let them go. The recipe of each take
// (talkers' directions, capsule gains, syllables, noise streams, label file) is
// fixtures/pellow_talkers.json, which fixtures/make_pellow_talkers.py made with numpy; the samples
// are made here by the same arithmetic, and `reference_mismatch` checks them against the samples
// numpy made. `folder` is this folder's fixtures/.
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace pellow_talkers {

inline constexpr int RATE = 48000;

struct Syllable {
    std::size_t start = 0, length = 0;
    double gain = 0.0;
};

struct Talker {
    std::uint64_t stream = 0;
    std::array<double, 4> gains{};  ///< W, L, R, Z
    std::vector<Syllable> syllables;
};

struct Take {
    std::string name;
    std::size_t frames = 0;
    std::vector<Talker> talkers;
    std::array<std::uint64_t, 4> background_streams{};
    std::string labels;  ///< the label file's text
    std::vector<std::size_t> probe_frames;
    std::vector<std::array<double, 4>> probe_wlrz;
    std::array<double, 4> rms_wlrz{};
    /// Each utterance's [start, end) in seconds, from the label file.
    [[nodiscard]] std::vector<std::array<double, 2>> utterances() const {
        std::vector<std::array<double, 2>> out;
        std::istringstream in(labels);
        for (std::array<double, 2> u{}; in >> u[0] >> u[1];) {
            out.push_back(u);
            in.ignore(1 << 20, '\n');
        }
        return out;
    }
};

struct Scene {
    std::vector<double> band_taps;
    double source_gain = 0.0;
    std::size_t ramp = 0;
    double background_rms = 0.0;
    std::vector<Take> takes;
};

inline Scene load_scene(const std::string& folder) {
    const auto doc = tarkel::foundation::parse_json(tarkel::foundation::read_file(folder + "/pellow_talkers.json"));
    Scene scene;
    for (const auto& tap : doc.get("band_taps")->as_array()) scene.band_taps.push_back(tap.as_real());
    scene.source_gain = doc.get("source_gain")->as_real();
    scene.ramp = static_cast<std::size_t>(doc.get("ramp")->as_int());
    scene.background_rms = doc.get("background_rms")->as_real();
    auto four = [](const auto& array) {
        std::array<double, 4> out{};
        for (std::size_t k = 0; k < 4; ++k) out[k] = array.as_array().at(k).as_real();
        return out;
    };
    for (const auto& item : doc.get("takes")->as_array()) {
        Take take;
        take.name = item.get("name")->as_text();
        take.frames = static_cast<std::size_t>(item.get("frames")->as_int());
        for (const auto& t : item.get("talkers")->as_array()) {
            Talker talker{static_cast<std::uint64_t>(t.get("stream")->as_int()), four(*t.get("gains_wlrz")), {}};
            for (const auto& s : t.get("syllables")->as_array()) {
                const auto& v = s.as_array();
                talker.syllables.push_back({static_cast<std::size_t>(v.at(0).as_int()),
                                            static_cast<std::size_t>(v.at(1).as_int()), v.at(2).as_real()});
            }
            take.talkers.push_back(std::move(talker));
        }
        const auto& streams = item.get("background_streams")->as_array();
        for (std::size_t c = 0; c < 4; ++c)
            take.background_streams[c] = static_cast<std::uint64_t>(streams.at(c).as_int());
        take.labels = item.get("labels")->as_text();
        const auto& reference = *item.get("reference");
        for (const auto& f : reference.get("probe_frames")->as_array())
            take.probe_frames.push_back(static_cast<std::size_t>(f.as_int()));
        for (const auto& p : reference.get("probe_wlrz")->as_array()) take.probe_wlrz.push_back(four(p));
        take.rms_wlrz = four(*reference.get("rms_wlrz"));
        scene.takes.push_back(std::move(take));
    }
    return scene;
}

/// Unit-RMS uniform noise, sample i of `stream` (the script's counter-based splitmix64).
inline double noise(std::uint64_t stream, std::uint64_t i) {
    std::uint64_t z = (stream << 32) + i + 1;
    z *= 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const double u = static_cast<double>(z >> 11) / 9007199254740992.0;
    return std::sqrt(3.0) * (2.0 * u - 1.0);
}

/// The take's interleaved frames W, L, R, Z, as 32-bit floats.
inline std::vector<float> capsules(const Scene& scene, const Take& take) {
    const std::size_t n = take.frames;
    std::vector<double> mix(n * 4, 0.0);
    std::vector<double> white(n), envelope(n);
    for (const Talker& talker : take.talkers) {
        for (std::size_t i = 0; i < n; ++i) white[i] = noise(talker.stream, i);
        std::fill(envelope.begin(), envelope.end(), 0.0);
        const double ramp = static_cast<double>(scene.ramp);
        for (const Syllable& s : talker.syllables)
            for (std::size_t j = 0; j < s.length; ++j) {
                auto edge = [&](std::size_t from_edge) {
                    const double k = std::min(static_cast<double>(from_edge), ramp);
                    return std::min(1.0, 0.5 * (1.0 - std::cos(std::numbers::pi * k / ramp)));
                };
                envelope[s.start + j] = s.gain * std::min(edge(j), edge(s.length - 1 - j));
            }
        for (std::size_t i = 0; i < n; ++i) {
            if (envelope[i] == 0.0) continue;
            double band = 0.0;
            for (std::size_t k = 0; k < scene.band_taps.size() && k <= i; ++k)
                band += scene.band_taps[k] * white[i - k];
            const double sample = band * scene.source_gain * envelope[i];
            for (std::size_t c = 0; c < 4; ++c) mix[i * 4 + c] += sample * talker.gains[c];
        }
    }
    std::vector<float> out(n * 4);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            out[i * 4 + c] =
                static_cast<float>(mix[i * 4 + c] + scene.background_rms * noise(take.background_streams[c], i));
    return out;
}

/// The capsule gains W, L, R, Z of a plane wave from `azimuth_deg` (counter-clockwise seen from
/// above, 0 ahead) on the horizon, from the capsules' own patterns rather than the program's
/// capsule model: W hears it whole, a cardioid aimed at b hears (1 + cos(azimuth - b)) / 2, and the
/// vertical figure of eight nothing.
inline std::array<double, 4> horizon_gains(double azimuth_deg) {
    const double a = azimuth_deg * std::numbers::pi / 180.0, aim = std::numbers::pi / 4.0;
    return {1.0, 0.5 * (1.0 + std::cos(a - aim)), 0.5 * (1.0 + std::cos(a + aim)), 0.0};
}

/// A take of talkers on the horizon taking turns, one utterance each from `azimuths_deg` in turn
/// (a direction named twice is the same talker again), for capsules() to make of a scene's
/// band-limited noise and background: the first starts at 0.5 s, each lasts 2.18 s (ten syllables
/// of 0.18 s, 0.04 s apart) and the next starts `pause_s` after it ends; 1 s of background follows
/// the last. Its label file names each utterance's talker and direction, in the array frame (+x
/// right, +y up, +z ahead). It carries no numpy reference: reference_mismatch() does not apply.
inline Take turns_take(const std::vector<double>& azimuths_deg, double pause_s) {
    constexpr std::size_t SYLLABLE = RATE * 18 / 100, GAP = RATE * 4 / 100, SYLLABLES = 10;
    Take take;
    take.name = "turns, " + tarkel::foundation::format_g(pause_s) + " s pauses";
    std::vector<double> talker_azimuths;
    std::size_t at = RATE / 2;
    for (std::size_t u = 0; u < azimuths_deg.size(); ++u) {
        const double azimuth = azimuths_deg[u];
        const auto known = std::find(talker_azimuths.begin(), talker_azimuths.end(), azimuth);
        const std::size_t talker = static_cast<std::size_t>(known - talker_azimuths.begin());
        if (known == talker_azimuths.end()) talker_azimuths.push_back(azimuth);
        // Every utterance its own noise, so that no two are alike.
        Talker speaking{900 + u, horizon_gains(azimuth), {}};
        const std::size_t first = at;
        for (std::size_t s = 0; s < SYLLABLES; ++s, at += SYLLABLE + GAP)
            speaking.syllables.push_back({at, SYLLABLE, 1.0});
        const std::size_t end = at - GAP;
        take.talkers.push_back(std::move(speaking));
        const double a = azimuth * std::numbers::pi / 180.0;
        take.labels += tarkel::foundation::format_fixed(static_cast<double>(first) / RATE, 6) + "\t" +
                       tarkel::foundation::format_fixed(static_cast<double>(end) / RATE, 6) + "\ttalker" +
                       std::to_string(talker + 1) + " (" + tarkel::foundation::format_fixed(-std::sin(a), 6) + ", " +
                       tarkel::foundation::format_fixed(0.0, 6) + ", " +
                       tarkel::foundation::format_fixed(std::cos(a), 6) + ")\n";
        at = end + static_cast<std::size_t>(pause_s * RATE);
    }
    take.frames = at - static_cast<std::size_t>(pause_s * RATE) + RATE;
    take.background_streams = {950, 951, 952, 953};
    return take;
}

/// "" when `samples` (capsules() of `take`) hold the samples and levels numpy made, else what
/// differs. Each probe within 1e-7, a few steps of a 32-bit float at these levels (the two sides
/// sum the filter in different orders and take cosines from different libraries); each RMS within
/// one part in a million.
inline std::string reference_mismatch(const Take& take, const std::vector<float>& samples) {
    std::ostringstream out;
    for (std::size_t p = 0; p < take.probe_frames.size(); ++p)
        for (std::size_t c = 0; c < 4; ++c) {
            const double got = samples[take.probe_frames[p] * 4 + c];
            if (std::fabs(got - take.probe_wlrz[p][c]) > 1e-7)
                out << "frame " << take.probe_frames[p] << " capsule " << c << ": " << got << " vs "
                    << take.probe_wlrz[p][c] << "\n";
        }
    for (std::size_t c = 0; c < 4; ++c) {
        double sum = 0.0;
        for (std::size_t i = 0; i < take.frames; ++i)
            sum += static_cast<double>(samples[i * 4 + c]) * samples[i * 4 + c];
        const double rms = std::sqrt(sum / static_cast<double>(take.frames));
        if (std::fabs(rms - take.rms_wlrz[c]) > 1e-6 * take.rms_wlrz[c])
            out << "capsule " << c << " RMS " << rms << " vs " << take.rms_wlrz[c] << "\n";
    }
    return out.str();
}

}  // namespace pellow_talkers
