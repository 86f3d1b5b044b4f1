#pragma once
// Raw W, L, R, Z plane waves of the Pellow kit for the tests of every Pellow direction path: the
// capsule gains fixtures/make_pellow_capsules.py computed with numpy (independent of the capsule
// model under test) applied to one source, the first 0.6 s of fixtures/pellow_doa.flac's W
// column: 0.15 s of its background, then 0.45 s of band-limited noise (300 Hz to 4 kHz). `folder`
// is this folder's fixtures/.
#include "audio/sound_file.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellow_capsule_waves {

inline constexpr int RATE = 48000;
/// Frames of one wave: the background lead, then the noise.
inline constexpr std::size_t WAVE_FRAMES = 28800;
/// Where a wave's direction is judged: its last 0.2 s, once the estimator has had 0.25 s of it.
inline constexpr std::size_t JUDGE_FROM = 19200;

struct Wave {
    double azimuth_deg = 0.0;
    double elevation_up_deg = 0.0;
    std::array<double, 4> gains{};  ///< W, L, R, Z
};

inline std::vector<Wave> load_waves(const std::string& folder) {
    const auto doc = tarkel::foundation::parse_json(tarkel::foundation::read_file(folder + "/pellow_capsules.json"));
    std::vector<Wave> waves;
    for (const auto& item : doc.get("waves")->as_array()) {
        Wave w{item.get("azimuth_deg")->as_real(), item.get("elevation_up_deg")->as_real(), {}};
        const auto& gains = item.get("gains_wlrz")->as_array();
        for (std::size_t k = 0; k < 4; ++k) w.gains[k] = gains.at(k).as_real();
        waves.push_back(w);
    }
    return waves;
}

/// The source of every wave, WAVE_FRAMES samples.
inline std::vector<float> source(const std::string& folder) {
    const tarkel::signal::AudioBuffer take = tarkel::audio::read_sound_file(folder + "/pellow_doa.flac");
    if (take.frames() < WAVE_FRAMES) throw std::runtime_error("pellow_doa.flac is too short");
    std::vector<float> w(WAVE_FRAMES);
    for (std::size_t f = 0; f < WAVE_FRAMES; ++f) w[f] = take(f, 0);
    return w;
}

/// The waves one after another as interleaved frames of `width` columns, capsule k of each in
/// column `columns[k]`, the others silent.
inline std::vector<float> recording(const std::vector<Wave>& waves, const std::vector<float>& src,
                                    std::size_t width = 4, std::array<std::size_t, 4> columns = {0, 1, 2, 3}) {
    std::vector<float> out(waves.size() * WAVE_FRAMES * width, 0.0f);
    for (std::size_t i = 0; i < waves.size(); ++i)
        for (std::size_t f = 0; f < WAVE_FRAMES; ++f)
            for (std::size_t k = 0; k < 4; ++k)
                out[(i * WAVE_FRAMES + f) * width + columns[k]] = static_cast<float>(waves[i].gains[k] * src[f]);
    return out;
}

/// One data row of a DoA values file: the hop's time, its azimuth and elevation (the array frame's:
/// right and up positive) and its energy.
struct ValuesRow {
    double t_s = 0.0, azimuth_deg = 0.0, elevation_deg = 0.0, energy = 0.0;
};

inline std::vector<ValuesRow> values_rows(const std::string& text) {
    std::vector<ValuesRow> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        double t = 0, x = 0, y = 0, z = 0, e = 0, az = 0, el = 0;
        int track = 0;
        if (std::sscanf(line.c_str(), "%lf\t%d\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", &t, &track, &x, &y, &z, &e, &az, &el) ==
            8)
            rows.push_back({t, az, el, e});
    }
    return rows;
}

/// The smaller angle between two azimuths, degrees.
inline double azimuth_error(double got, double want) {
    const double d = std::fmod(std::fabs(got - want), 360.0);
    return std::min(d, 360.0 - d);
}

}  // namespace pellow_capsule_waves
