// The reference direction blocks of the shipped kit module through the real WebAssembly host, on
// the B-format recording fixtures/make_pellow_fixtures.py made with numpy: each segment fed in
// 480-sample hops to a fresh estimator, the readings judged over the stretch the JSON names.
#include "streaming/errors.h"
#include "streaming/pellow.h"
#include "streaming/pellow_doa_light.h"

#include "foundation/file_io.h"
#include "foundation/json_value.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::streaming {
namespace {

// 480 samples at 48 kHz are 10 ms, the step between two readings.
constexpr std::size_t HOP = 480;

// start_s and end_s count from the start of the recording, judge_from_s and judge_to_s from the
// start of the segment. Elevation is positive upward here, the opposite sign to the estimator's
// reading.
struct Segment {
    std::string kind;
    double start_s = 0, end_s = 0, judge_from_s = 0, judge_to_s = 0;
    double azimuth_deg = 0, elevation_up_deg = 0;
};

struct Recording {
    std::array<std::vector<float>, 4> channels;  // W, X, Y, Z
    std::vector<Segment> segments;
};

// Loaded on the first call and shared by the tests, hence const. If loading throws, the static
// stays unset and the next call tries again.
const Recording& recording() {
    static const Recording loaded = [] {
        const std::string stem = std::string(PELLOW_FIXTURES) + "/pellow_doa";
        Recording r;
        SF_INFO info{};
        SNDFILE* file = sf_open((stem + ".flac").c_str(), SFM_READ, &info);
        if (!file) throw std::runtime_error("no fixture " + stem + ".flac");
        std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 4);
        // sf_readf_float writes frames times the file's own channel count, so it may run only when
        // that count matches the four the buffer was sized for. A wrong layout counts as 0 frames
        // read and, for a file that has frames, ends in the same throw as a short read, once the
        // handle is closed.
        const sf_count_t got = info.channels == 4 && info.samplerate == REQUIRED_SR
                                   ? sf_readf_float(file, interleaved.data(), info.frames)
                                   : 0;
        sf_close(file);
        if (got != info.frames) throw std::runtime_error("fixture is not 4 channels at 48 kHz");
        // Splits the interleaved frames by channel: Y (c = 2) of frame 2 sits at 2 * 4 + 2 = 10.
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t f = 0; f < static_cast<std::size_t>(info.frames); ++f)
                r.channels[c].push_back(interleaved[f * 4 + c]);
        const auto doc = foundation::parse_json(foundation::read_file(stem + ".json"));
        for (const auto& item : doc.get("segments")->as_array()) {
            Segment s;
            s.kind = item.get("kind")->as_text();
            s.start_s = item.get("start_s")->as_real();
            s.end_s = item.get("end_s")->as_real();
            s.judge_from_s = item.get("judge_from_s")->as_real();
            s.judge_to_s = item.get("judge_to_s")->as_real();
            // Only the azimuth is tested, so a segment that gives one must give a numeric
            // elevation too. Without an azimuth both angles stay 0.
            if (item.get("azimuth_deg")->is_number()) {
                s.azimuth_deg = item.get("azimuth_deg")->as_real();
                s.elevation_up_deg = item.get("elevation_up_deg")->as_real();
            }
            r.segments.push_back(s);
        }
        return r;
    }();
    return loaded;
}

// Copies in the JSON's order. An unknown kind gives an empty list, on which the callers' at(0)
// throws.
std::vector<Segment> segments_of(std::string_view kind) {
    std::vector<Segment> out;
    for (const Segment& s : recording().segments)
        if (s.kind == kind) out.push_back(s);
    return out;
}

/// Each hop's reading with the time (s, from the segment's start) at the hop's end.
struct Timed {
    double t_s;
    PellowDoaReading reading;
};

// The estimator carries state from hop to hop, so the hops go in order and each segment needs a
// fresh one.
std::vector<Timed> run(PellowEstimator& estimator, const Segment& s) {
    const Recording& r = recording();
    // Rounded because a decimal time multiplied by the rate can land just below a whole number,
    // and truncating would then start one sample early.
    const auto first = static_cast<std::size_t>(std::lround(s.start_s * REQUIRED_SR));
    const auto last = static_cast<std::size_t>(std::lround(s.end_s * REQUIRED_SR));
    std::vector<Timed> out;
    // Feeds whole hops only: a segment of 1000 samples gives hops at 0 and 480, and the last 40
    // samples are dropped.
    for (std::size_t at = first; at + HOP <= last; at += HOP) {
        auto block = [&](std::size_t c) {
            return signal::AudioView::vector(std::span<const float>(r.channels[c].data() + at, HOP));
        };
        out.push_back({static_cast<double>(at + HOP - first) / REQUIRED_SR,
                       estimator.chunk(block(0), block(1), block(2), block(3))});
    }
    return out;
}

// Both ends of the stretch are included, and the times are hop ends, so the first hop counts as
// 0.01 s.
std::vector<Timed> judged(const std::vector<Timed>& readings, const Segment& s) {
    std::vector<Timed> out;
    for (const Timed& t : readings)
        if (t.t_s >= s.judge_from_s && t.t_s <= s.judge_to_s) out.push_back(t);
    return out;
}

// Takes the shorter way round the circle: 359 against 1 differs by 358, which gives 2. A reading
// of 360 against 0 gives 0. NaN passes through and fails the EXPECT_LE of the callers.
double azimuth_error(double got, double want) {
    const double d = std::fmod(std::fabs(got - want), 360.0);
    return std::min(d, 360.0 - d);
}

TEST(PellowReferenceBlocks, StandardFindsThePlaneWavesDirectionWithin2Degrees) {
    // The count keeps the loop from passing with nothing checked if the fixture lacks these
    // segments.
    ASSERT_EQ(segments_of("plane").size(), 4u);
    for (const Segment& s : segments_of("plane")) {
        SCOPED_TRACE(std::to_string(s.azimuth_deg) + "/" + std::to_string(s.elevation_up_deg));
        PellowDoaStream standard(true);
        PellowDoaStream planar(false);
        const std::vector<Timed> standard_readings = judged(run(standard, s), s);
        const std::vector<Timed> planar_readings = judged(run(planar, s), s);
        // The planar run has the same hop times, so this check also covers its list.
        ASSERT_FALSE(standard_readings.empty());
        for (const Timed& t : standard_readings) {
            EXPECT_LE(azimuth_error(t.reading.azimuth_deg, s.azimuth_deg), 2.0) << t.t_s;
            // Positive downward: a source above the kit reads negative.
            EXPECT_NEAR(t.reading.elevation_deg, -s.elevation_up_deg, 2.0) << t.t_s;
            EXPECT_GT(t.reading.intensity, 0.5) << t.t_s;
            EXPECT_LE(t.reading.intensity, 1.0);
        }
        for (const Timed& t : planar_readings) {
            EXPECT_LE(azimuth_error(t.reading.azimuth_deg, s.azimuth_deg), 2.0) << t.t_s;
            EXPECT_EQ(t.reading.elevation_deg, 0.0);
        }
    }
}

TEST(PellowReferenceBlocks, ReadLowIntensityForIndependentNoiseAndSilence) {
    for (const char* kind : {"noise", "zeros"}) {
        SCOPED_TRACE(kind);
        const Segment s = segments_of(kind).at(0);
        PellowDoaStream standard(true);
        const double bound = std::string(kind) == "noise" ? 0.2 : 0.1;
        for (const Timed& t : judged(run(standard, s), s)) {
            EXPECT_LT(t.reading.intensity, bound) << t.t_s;
            // A NaN intensity already fails the comparison above, so only the angles need their
            // own test.
            EXPECT_FALSE(std::isnan(t.reading.azimuth_deg) || std::isnan(t.reading.elevation_deg));
        }
    }
    // Silence from the start: the reading before any audio.
    const Segment zeros = segments_of("zeros").at(0);
    PellowDoaStream standard(true);
    // Goes over the whole segment instead of the judged stretch, because the very first hop must
    // read exact zeros too.
    for (const Timed& t : run(standard, zeros)) EXPECT_EQ(t.reading, (PellowDoaReading{0.0, 0.0, 0.0}));
}

TEST(PellowReferenceBlocks, LightVoiceActivityOpensOnSpeechAndShutsInSilence) {
    const Segment s = segments_of("speech").at(0);
    PellowDoaLightStream light;
    PellowDoaStream standard(true);
    const std::vector<Timed> readings = run(light, s);
    // Both estimators get the same segment, so index i means the same hop in both lists.
    const std::vector<Timed> standard_readings = run(standard, s);
    const double talk_from = s.judge_from_s, talk_to = s.judge_to_s;
    int judged_hops = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const Timed& t = readings[i];
        // Here the judged stretch marks when the talker starts and stops. The first 0.5 s of talk
        // and the first second after it are left out while the reading rises and fades. With talk
        // from 1 to 3 s, hops would be judged before 1 s, from 1.5 to 3 s and from 4 s on.
        if (t.t_s < talk_from) {
            EXPECT_LE(t.reading.intensity, 0.6) << "lead-in " << t.t_s;  // background alone
        } else if (t.t_s >= talk_from + 0.5 && t.t_s <= talk_to) {
            ++judged_hops;
            EXPECT_GT(t.reading.intensity, 0.8) << t.t_s;
            EXPECT_EQ(t.reading.elevation_deg, 0.0);
            // The Light azimuth is smoothed with 0.3 s from the block's first reading (0 before any
            // audio): judged once it has had 1.25 s of the talker.
            if (t.t_s >= talk_from + 1.25) {
                // After 1.25 s an average with a 0.3 s time constant keeps exp(-1.25 / 0.3), about
                // 1.6 %, of the old direction. That pulls the azimuth by 0.9 degrees at the most,
                // inside the limit of 2.
                EXPECT_LE(azimuth_error(t.reading.azimuth_deg, s.azimuth_deg), 2.0) << t.t_s;
            }
            EXPECT_LE(azimuth_error(standard_readings[i].reading.azimuth_deg, s.azimuth_deg), 2.0) << t.t_s;
            EXPECT_NEAR(standard_readings[i].reading.elevation_deg, -s.elevation_up_deg, 2.0) << t.t_s;
        } else if (t.t_s >= talk_to + 1.0) {
            EXPECT_LE(t.reading.intensity, 0.6) << "after " << t.t_s;
            // The direction is held through the silence.
            EXPECT_LE(azimuth_error(t.reading.azimuth_deg, s.azimuth_deg), 2.0) << t.t_s;
        }
    }
    // More than 20 hops means over 0.2 s of speech was judged; without this a short or misplaced
    // stretch would pass unchecked.
    EXPECT_GT(judged_hops, 20);
}

}  // namespace
}  // namespace tarkel::streaming
