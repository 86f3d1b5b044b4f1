#pragma once
// The plane-wave recordings of the tarkel board that fixtures/make_doa_fixtures.py made (numpy and
// scipy, independent of the tracker's C): the four cardioids Y1..Y4 as frames x 4 at 48 kHz, and
// their segments with the true directions of the talkers in each. Shared by the tests of the
// tracker block and of the DoA engine; `folder` is this folder's fixtures/.
#include "foundation/file_io.h"
#include "foundation/json_value.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace doa_fixtures {

using Direction = std::array<double, 3>;

struct Segment {
    double start_s = 0, end_s = 0;
    std::vector<Direction> directions;  ///< unit vectors, +x right, +y up, +z ahead
};

struct Recording {
    std::vector<float> audio;  ///< frames x 4, the cardioids in wiring order
    std::size_t frames = 0;
    std::vector<Segment> segments;
};

inline Recording load(const std::string& folder, const std::string& name) {
    const std::string stem = folder + "/" + name;
    Recording r;
    SF_INFO info{};
    SNDFILE* file = sf_open((stem + ".flac").c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error("no fixture " + stem + ".flac");
    if (info.channels != 4 || info.samplerate != 48000) {
        sf_close(file);
        throw std::runtime_error("fixture " + name + " is not 4 channels at 48 kHz");
    }
    r.frames = static_cast<std::size_t>(info.frames);
    r.audio.resize(r.frames * 4);
    sf_readf_float(file, r.audio.data(), info.frames);
    sf_close(file);
    const auto doc = tarkel::foundation::parse_json(tarkel::foundation::read_file(stem + ".json"));
    for (const auto& item : doc.get("segments")->as_array()) {
        Segment s{item.get("start_s")->as_real(), item.get("end_s")->as_real(), {}};
        for (const auto& d : item.get("directions")->as_array())
            s.directions.push_back({d.as_array()[0].as_real(), d.as_array()[1].as_real(), d.as_array()[2].as_real()});
        r.segments.push_back(s);
    }
    return r;
}

/// The angle in degrees between a track's (x, y, z), of any length, and the unit direction u.
inline double angle_deg(float x, float y, float z, const Direction& u) {
    const double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    const double c = (x * u[0] + y * u[1] + z * u[2]) / n;
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

/// The smallest angle from the track to any of `truth`.
inline double nearest_deg(float x, float y, float z, const std::vector<Direction>& truth) {
    double best = 180.0;
    for (const Direction& u : truth) best = std::min(best, angle_deg(x, y, z, u));
    return best;
}

}  // namespace doa_fixtures
