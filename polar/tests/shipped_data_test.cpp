// The polar data the build ships (tools/polar_assets): simulated measurements of the Tarkel Quad,
// the two Tolkar modules, the Pellow capsules and the Sound Tracking cardioids, their index and the
// speech clip, read back as the program reads them.
#include "kits/kit_registry_adapters.h"
#include "polar/compute.h"
#include "polar/index.h"
#include "polar/measurement_file.h"
#include "polar/polar_pattern.h"
#include "polar/signals.h"
#include "polar/spectra.h"
#include "polar/tests/run_fixtures.h"

#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/npz.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

// Holds the numpy reference arrays; the measurements under test come from polar_dir().
const std::filesystem::path FIXTURES = POLAR_FIXTURES;
// Speed of sound in metres per second. With FS it turns a path difference in metres into samples:
// d / C * FS.
constexpr double C = 343.0;
constexpr double FS = 48000.0;

// What a shipped measurement must say about itself. The id is also its file name, and the group is
// both the "kit" attribute stored in the file and the category of the kit's interfaces in the
// registry.
struct Kit {
    std::int64_t id;
    std::string group;
    std::vector<std::string> channels;
    bool cardioid_first;  // the first capsule a cardioid facing the scene, else omni
};
// One table drives both the loading test and the index test. A newly shipped measurement needs a
// row here, because the index test expects any bound group without a row to be skipped.
const std::vector<Kit>& kits() {
    static const std::vector<Kit> k = {{1, "Tarkel Quad", {"M1", "M2", "M3", "M4"}, false},
                                       {2, "Modules Tarkel (Tolkar) \u00b7 VMQ2200", {"M1", "M2"}, false},
                                       {3, "Modules Tarkel (Tolkar) \u00b7 VMQ2210", {"M1", "M2"}, false},
                                       {4, "XYZ + Omni Tarkel (Pellow)", {"W", "L", "R", "Z"}, false},
                                       {5, "Sound Tracking (Wadrel)", {"M1", "M2", "M3", "M4"}, true}};
    return k;
}

Measurement shipped(std::int64_t id) { return load_measurement(polar_dir() / (std::to_string(id) + ".npz")); }

// How many samples channel `b`'s response at angle row `a` lags channel `a_ch`'s: the peak of their
// cross-correlation, refined by a parabola through it and its neighbours.
double lag(const Measurement& m, std::size_t a, std::size_t a_ch, std::size_t b) {
    // The responses are laid out as angle, channel, sample, so the last axis is time.
    const std::size_t n = m.ir.dim(2);
    // Reads zero outside the response, so the shifted sums need no bounds of their own. The index
    // is signed because t + k can be negative.
    const auto at = [&](std::size_t c, std::ptrdiff_t t) {
        return t < 0 || t >= static_cast<std::ptrdiff_t>(n)
                   ? 0.0
                   : static_cast<double>(m.ir(a, c, static_cast<std::size_t>(t)));
    };
    // A positive k reads channel `b` later than `a_ch`, so a positive lag means that `b` hears the
    // wave after `a_ch`.
    const auto xcorr = [&](std::ptrdiff_t k) {
        double s = 0.0;
        for (std::ptrdiff_t t = 0; t < static_cast<std::ptrdiff_t>(n); ++t) s += at(a_ch, t) * at(b, t + k);
        return s;
    };
    // The search covers 40 samples either way, well beyond the longest delay expected below, about
    // 21 samples. A shift replaces the best one only if its sum is strictly larger.
    std::ptrdiff_t best = 0;
    for (std::ptrdiff_t k = -40; k <= 40; ++k)
        if (xcorr(k) > xcorr(best)) best = k;
    const double y0 = xcorr(best - 1), y1 = xcorr(best), y2 = xcorr(best + 1);
    // The vertex of the parabola gives the fraction of a sample. Heights 3, 4 and 2 give 0.5 * (3
    // - 2) / (3 - 8 + 2) = -0.17, a move toward the higher neighbour. The three heights must form
    // a real peak, as equal ones would make the divisor zero.
    return static_cast<double>(best) + 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
}

TEST(ShippedPolarData, EveryMeasurementLoadsWithItsChannelsAnglesAndNoise) {
    for (const Kit& kit : kits()) {
        SCOPED_TRACE(kit.group);
        const Measurement m = shipped(kit.id);
        EXPECT_EQ(m.id, kit.id);
        EXPECT_EQ(m.channels, kit.channels);
        const std::size_t channels = kit.channels.size();
        // 72 angles are a full turn in steps of 5 degrees. This is an ASSERT because the fixed
        // index 71 below needs them.
        ASSERT_EQ(m.angles.size(), 72u);
        EXPECT_EQ(m.angles[0], 0.0);
        EXPECT_EQ(m.angles[71], 355.0);
        EXPECT_EQ(m.sample_rate, 48000);
        EXPECT_EQ(m.ir.dim(2), 1024u);
        // Both fields are optional and are dereferenced below, so the test has to stop here if
        // either is absent.
        ASSERT_TRUE(m.noise_psd && m.frequency_spacing);
        // The width of a frequency bin, 11.71875 Hz. Binary floating point holds it exactly, so
        // plain equality works.
        EXPECT_EQ(*m.frequency_spacing, 48000.0 / 4096.0);
        EXPECT_EQ(m.noise_psd->dim(0), channels);
        EXPECT_FLOAT_EQ((*m.noise_psd)(0, 100), 1e-10f);
        ASSERT_TRUE(m.attrs.find("simulated"));
        EXPECT_TRUE(m.attrs.find("simulated")->truthy());
        EXPECT_EQ(m.attrs.find("kit")->as_text(), kit.group);
        EXPECT_EQ(m.attrs.find("generator")->as_text(), "tools/polar_assets");
        // 0.05 full scale per pascal on axis: the first capsule's gain at low frequencies, times
        // (1 + cos az) / 2 for a cardioid.
        for (std::size_t a : {0u, 18u, 41u}) {
            // The sum of an impulse response is its gain at 0 Hz, which is how a level can be read
            // here without a transform.
            double dc = 0.0;
            for (std::size_t t = 0; t < 1024; ++t) dc += m.ir(a, 0, t);
            // Rows 0, 18 and 41 are 0, 90 and 205 degrees. For the cardioid they expect 0.05,
            // 0.025 and about 0.0023, for an omni 0.05 at each.
            const double az = 5.0 * static_cast<double>(a) * std::numbers::pi / 180.0;
            EXPECT_NEAR(dc, 0.05 * (kit.cardioid_first ? 0.5 + 0.5 * std::cos(az) : 1.0), 0.0005) << "angle row " << a;
        }
    }
}

// The expected lags come from plane-wave geometry: the distance between two capsules along the
// direction of travel, divided by the speed of sound and counted in samples.
TEST(ShippedPolarData, ArrivalTimesFollowTheCapsulePositions) {
    // Row 18 is 90 degrees (toward +x), row 0 straight ahead (+z).
    const Measurement quad = shipped(1);
    // M1 and M4 are 0.15 m apart along x, so the wave needs 0.15 / 343 * 48000, about 21 samples,
    // to pass from one to the other.
    EXPECT_NEAR(lag(quad, 18, 3, 0), 0.15 / C * FS, 0.1) << "M1 at -x hears a wave from +x last";
    EXPECT_NEAR(lag(quad, 18, 3, 1), 0.10 / C * FS, 0.1);
    // A wave from the front meets the whole line at once, so the lag vanishes.
    EXPECT_NEAR(lag(quad, 0, 3, 0), 0.0, 0.05);
    // Row 54 is 270 degrees. The two channels trade places in the call, which keeps the expected
    // lag positive.
    EXPECT_NEAR(lag(quad, 54, 0, 3), 0.15 / C * FS, 0.1) << "and first from -x";
    // Capsule distance in metres by measurement id. The delays are about 2.8 and 4.2 samples, so
    // the parabola in lag() is needed to meet the tolerance.
    const std::map<std::int64_t, double> spacing = {{2, 0.020}, {3, 0.030}};
    for (const auto& [id, d] : spacing) {
        const Measurement tolkar = shipped(id);
        // These pairs lie along the front axis, the reverse of the quad: the full delay shows at
        // row 0 and none at row 18.
        EXPECT_NEAR(lag(tolkar, 0, 0, 1), d / C * FS, 0.1) << id << ": endfire toward the front";
        EXPECT_NEAR(lag(tolkar, 18, 0, 1), 0.0, 0.05) << id;
        EXPECT_EQ(tolkar.attrs.find("spacing_m")->as_real(), d);
    }
}

// The walk goes over the bundled interfaces and not over the index, so a mode that has no index
// entry fails as well.
TEST(ShippedPolarData, TheIndexListsEveryModeOfTheSimulatedKitsAndSkipsTheOthers) {
    const std::shared_ptr<const foundation::Value> index = load_index(std::nullopt);
    ASSERT_TRUE(index);
    std::map<std::string, std::int64_t> ids;
    for (const Kit& kit : kits()) ids[kit.group] = kit.id;
    // The kits the bundled configuration binds (the templates' kits come from calibrations).
    std::set<std::string> bound;
    const foundation::Value config = foundation::parse_json(foundation::read_file(TARKEL_KIT_CONFIG));
    for (const foundation::Value& algorithm : config.get("algorithms")->as_array())
        bound.insert(algorithm.get("tarkel")->as_text());
    // The counters show that both branches below were reached. Without them an empty registry, or
    // a configuration that binds no known group, would pass without checking anything.
    std::size_t listed = 0;
    std::size_t skipped = 0;
    for (const kits::KitInterfacePtr& iface : kits::load_bundled_kit_interfaces(false)) {
        const std::string group(iface->category());
        const std::string mode(iface->name());
        if (!bound.contains(group)) continue;
        SCOPED_TRACE(group + " / " + mode);
        const std::optional<PolarEntry> entry = entry_for(index.get(), group, mode);
        ASSERT_TRUE(entry);
        // A group listed in kits() must run from its own measurement. Any other bound group must
        // be refused with a reason.
        if (const auto id = ids.find(group); id != ids.end()) {
            ++listed;
            EXPECT_TRUE(entry->runs());
            EXPECT_EQ(entry->measurement_id, id->second);
            EXPECT_EQ(entry->file, polar_dir() / (std::to_string(id->second) + ".npz"));
            EXPECT_EQ(entry->binary_input_order.size(), iface->wav_channels().size());
            EXPECT_FALSE(entry->skipped_reason);
            EXPECT_TRUE(entry->reference_params.empty()) << "no reference run, no reference warning";
        } else {
            ++skipped;
            EXPECT_FALSE(entry->runs());
            EXPECT_EQ(entry->skipped_reason, "no simulated measurement for this kit");
        }
    }
    EXPECT_GE(listed, 10u) << "every Tarkel Quad, Tolkar, Pellow and Sound Tracking mode";
    EXPECT_GE(skipped, 2u) << "the earbuds and the echo canceller";
}

TEST(ShippedPolarData, TheQuadsDelayAndSumMatchesTheArrayFactor) {
    const Measurement meas = shipped(1);
    const foundation::NpzReader npz(FIXTURES / "pattern_reference.npz", foundation::MAX_MEMBER_BYTES);
    PolarRequest req = testing::request_for({"M1", "M2", "M3", "M4"}, {0, 1, 2, 3}, 16000);
    req.iface = testing::shipped_quad("Delay and Sum");
    req.config = {{"Steer Azimuth", 0.0}};
    const PolarResult r = compute(req, meas);
    // Compared first, because column j below means the same frequency in both tables only if the
    // two lists agree.
    EXPECT_EQ(r.polar_freqs, npz.read("polar_freqs").to_i64());
    // The polar curves against numpy's array factor of the same line, where it is above -20 dB.
    const std::vector<double> angles = npz.read("angles").to_f64();
    const std::vector<double> want = npz.read("das_polar").to_f64();
    // Both tables are flat with p columns to an angle. The index row * p + j fits polar_db because
    // there is a single output, which leaves the middle axis with length 1.
    const std::size_t p = r.polar_db.dim(2);
    double worst = 0.0;
    for (std::size_t row = 0; row + 1 < r.angles.size(); ++row) {
        // Brings an angle into 0 to 360 before the lookup: -90 becomes 270 and 90 stays 90.
        const double deg = std::fmod(r.angles[row] + 360.0, 360.0);
        const auto a = static_cast<std::size_t>(std::find(angles.begin(), angles.end(), deg) - angles.begin());
        // find returns the end when the angle is absent, and a would then index past the
        // reference, so the test stops.
        ASSERT_LT(a, angles.size()) << deg;
        // Levels near a null are left out, since there a tiny change of amplitude is a change of
        // many dB.
        for (std::size_t j = 0; j < p; ++j)
            if (want[a * p + j] > -20.0) worst = std::max(worst, std::abs(r.polar_db[row * p + j] - want[a * p + j]));
    }
    EXPECT_LT(worst, 0.15);
    ASSERT_TRUE(r.snr_a_db) << "the simulated self-noise gives an SNR";
}

// The clip is read twice: by libsndfile directly for the stored format, then through load_speech
// and speech_frames for the contents. 576000 frames at 48000 Hz are the twelve seconds.
TEST(ShippedPolarData, TheSpeechClipIsTwelveSecondsOfMonoWithPauses) {
    const std::filesystem::path clip = polar_dir() / std::string(SPEECH_NAME);
    // libsndfile wants the format field to be zero when it opens a file for reading, so the struct
    // is cleared.
    SF_INFO info{};
    SNDFILE* file = sf_open(clip.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 576000);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    sf_close(file);

    const SpeechClip speech = load_speech(clip);
    double peak = 0.0;
    for (const double v : speech.samples) peak = std::max(peak, std::abs(v));
    // A peak of -3 dB is an amplitude of about 0.71 of full scale.
    EXPECT_NEAR(20.0 * std::log10(peak), -3.0, 0.1);
    const std::vector<bool> active = speech_frames(speech.samples);
    const auto on = std::count(active.begin(), active.end(), true);
    // Both bounds matter: a detector that marks no frame fails the first, and one that marks every
    // frame fails the second.
    EXPECT_GT(on, 0);
    EXPECT_LT(on, static_cast<std::ptrdiff_t>(active.size())) << "the pauses are quiet frames";
}

// The shipped measurement at every 90 degrees only: a speech run at each of 72 angles is long.
Measurement every_90_degrees(const Measurement& m) {
    // The copy carries over what does not depend on the angle, such as the noise and the
    // attributes. The responses and the angles are then replaced together, so that row k of one
    // still belongs to row k of the other.
    Measurement out = m;
    const std::size_t channels = m.ir.dim(1), n = m.ir.dim(2);
    std::vector<double> angles;
    out.ir = signal::NdArray<float>(signal::Shape{4, channels, n});
    for (std::size_t k = 0; k < 4; ++k) {
        // Rows 0, 18, 36 and 54 of the 5-degree grid are 0, 90, 180 and 270 degrees.
        angles.push_back(m.angles[18 * k]);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t t = 0; t < n; ++t) out.ir(k, c, t) = m.ir(18 * k, c, t);
    }
    out.angles = signal::NdArray<double>::vector(angles);
    return out;
}

TEST(ShippedPolarData, ASpeechRunOnTheShippedClipCompletes) {
    PolarRequest req = testing::request_for({"M1", "M2", "M3", "M4"}, {0, 1, 2, 3}, 16000, "speech");
    req.iface = testing::shipped_quad("Delay and Sum");
    req.config = {{"Steer Azimuth", 0.0}};
    const PolarResult r = compute(req, every_90_degrees(shipped(1)));
    EXPECT_EQ(r.stimulus, "speech");
    ASSERT_FALSE(r.polar_freqs.empty());
    // Straight ahead the beam passes the speech whole: the front angle holds the loudest level.
    const std::size_t p = r.polar_db.dim(2);
    std::size_t front = 0;
    for (std::size_t row = 0; row < r.angles.size(); ++row)
        if (r.angles[row] == 0.0) front = row;
    EXPECT_NEAR(r.polar_db[front * p], 0.0, 0.5);
}

// Throws when nothing matches, so a renamed mode fails with its name in the message and compute is
// not handed an empty interface.
kits::KitInterfacePtr shipped_mode(const std::string& group, const std::string& mode) {
    for (const kits::KitInterfacePtr& iface : kits::load_bundled_kit_interfaces(false))
        if (iface->category() == group && iface->name() == mode) return iface;
    throw std::runtime_error("no shipped mode " + group + " / " + mode);
}

// The level of output `o` at angle `deg` and frequency `hz` of a result, in dB.
double level_at(const PolarResult& r, std::size_t o, double deg, std::int64_t hz) {
    // The levels are laid out as angle, output, frequency. With 4 outputs and 3 frequencies, angle
    // 1, output 2, frequency 0 is at (1 * 4 + 2) * 3 + 0 = 18.
    const std::size_t n_out = r.polar_db.dim(1), p = r.polar_db.dim(2);
    const auto k =
        static_cast<std::size_t>(std::find(r.polar_freqs.begin(), r.polar_freqs.end(), hz) - r.polar_freqs.begin());
    EXPECT_LT(k, p) << hz << " Hz is not a polar frequency";
    // Angles match modulo a full turn: -90 against 270 gives -360 + 720 = 360, whose remainder is
    // 0.
    for (std::size_t a = 0; a < r.angles.size(); ++a)
        if (std::abs(std::fmod(r.angles[a] - deg + 720.0, 360.0)) < 1e-9) return r.polar_db[(a * n_out + o) * p + k];
    // Records a failure yet lets the function return, which an ASSERT cannot do in a function that
    // returns a value. The 0.0 is a filler, not a level.
    ADD_FAILURE() << deg << " degrees is not a polar angle";
    return 0.0;
}

TEST(ShippedPolarData, TheSoundTrackingKitsSummedCardioidsAreACardioid) {
    PolarRequest req = testing::request_for({"M1", "M2", "M3", "M4"}, {0, 1, 2, 3}, 48000);
    req.iface = shipped_mode("Sound Tracking (Wadrel)", "Summed Cardioids");
    // Four angles suffice: a run over all 72 is long.
    const PolarResult r = compute(req, every_90_degrees(shipped(5)));
    // A cardioid is half its front level at 90 degrees; two pairs 48 mm apart across the wave add
    // |cos(pi f d / c)| more at 1 kHz (closed form, about -0.9 dB).
    const double pair = 20.0 * std::log10(std::cos(std::numbers::pi * 1000.0 * 0.048 / C));
    // Half the front level is -6.02 dB and the pair adds about -0.87 dB, so the expected value is
    // near -6.9 dB and lies inside the wider bound of 1 dB as well.
    const double want = 20.0 * std::log10(0.5) + pair;
    for (const double side : {90.0, 270.0}) {
        SCOPED_TRACE(side);
        // Taking the difference from the front cancels the absolute level, so the check covers the
        // shape of the pattern alone.
        const double relative = level_at(r, 0, side, 1000) - level_at(r, 0, 0.0, 1000);
        EXPECT_NEAR(relative, -6.0, 1.0) << "within 1 dB of -6 dB";
        EXPECT_NEAR(relative, want, 0.2);
    }
    EXPECT_LT(level_at(r, 0, 180.0, 1000) - level_at(r, 0, 0.0, 1000), -20.0) << "the cardioid's rear null";
}

TEST(ShippedPolarData, ThePellowBFormatShowsAnOmniAndTwoFiguresOfEight) {
    PolarRequest req = testing::request_for({"W", "L", "R", "Z"}, {0, 1, 2, 3}, 48000);
    req.iface = shipped_mode("XYZ + Omni Tarkel (Pellow)", "B-Format");
    const PolarResult r = compute(req, every_90_degrees(shipped(4)));
    // Asserted before level_at is asked for outputs 1 and 2, which must exist to be read.
    ASSERT_EQ(r.polar_db.dim(1), 4u);
    for (const double deg : {0.0, 90.0, 180.0, 270.0}) {
        SCOPED_TRACE(deg);
        EXPECT_NEAR(level_at(r, 0, deg, 1000), level_at(r, 0, 0.0, 1000), 0.1) << "W: the same everywhere";
    }
    // X = cos az and Y = -sin az of the nominal capsules: lobes at 0 and 180, and at 90 and 270.
    EXPECT_NEAR(level_at(r, 1, 180.0, 1000), level_at(r, 1, 0.0, 1000), 0.1);
    // The two lobes have opposite signs, which a level in dB does not show. The figure of eight is
    // recognised by equal lobes with a drop of more than 20 dB between them.
    EXPECT_LT(level_at(r, 1, 90.0, 1000) - level_at(r, 1, 0.0, 1000), -20.0);
    // Y is measured against its own lobe at 90 degrees, because the front is its null and no base
    // for a comparison.
    EXPECT_NEAR(level_at(r, 2, 270.0, 1000), level_at(r, 2, 90.0, 1000), 0.1);
    EXPECT_LT(level_at(r, 2, 0.0, 1000) - level_at(r, 2, 90.0, 1000), -20.0);
}

}  // namespace
}  // namespace tarkel::polar
