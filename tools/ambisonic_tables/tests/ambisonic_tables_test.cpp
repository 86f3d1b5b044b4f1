/*
 * Checks the nominal calibration tables and the demo take as the build left them on disk, and the
 * tool that writes them. The table tests read the matrices back, then send plane waves made with
 * the capsule model through ViewRenderer and expect the direction or gain that went in. The take
 * tests hold the WAV, its sidecars and the room's source directions against fixed figures. The
 * last test runs the tool again into a temporary folder and compares the result with the assets
 * under the build folder, which must therefore exist first.
 */
#include "ambisonics/calibration_table.h"
#include "ambisonics/field_analysis.h"
#include "ambisonics/source_style.h"
#include "ambisonics/view_renderer.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/transcript_sidecar.h"
#include "pellow_model.h"

#include <gtest/gtest.h>
#include <netcdf.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tarkel;
using tarkel::ambisonics::CalibrationRecord;
using tarkel::ambisonics::load_calibration;
using tarkel::ambisonics::ViewRenderer;

namespace {

const fs::path BIN{TARKEL_BIN_DIR};
const fs::path TABLE_2D = BIN / "assets/ambisonics/ambisonic_filter_matrix_2d.nc";
const fs::path TABLE_3D = BIN / "assets/ambisonics/ambisonic_filter_matrix.nc";
const fs::path TAKE = BIN / "assets/demo/pellow_demo.wav";

constexpr double DEG = std::numbers::pi / 180.0;

// Gives a marker text when the file or the attribute cannot be read, and an empty string when the
// attribute is absent. None of these holds the words the tests search for, so each such failure
// ends in a failed expectation.
std::string global_text(const fs::path& path, const char* name) {
    int file = 0;
    if (nc_open(path.c_str(), NC_NOWRITE, &file) != NC_NOERR) return "<unopened>";
    std::size_t length = 0;
    std::string text;
    if (nc_inq_attlen(file, NC_GLOBAL, name, &length) == NC_NOERR) {
        text.resize(length);
        if (nc_get_att_text(file, NC_GLOBAL, name, text.data()) != NC_NOERR) text = "<unread>";
    }
    nc_close(file);
    return text;
}

// frames × 4 capsules of `signal` as a plane wave from `from` under the nominal capsule model.
signal::AudioBuffer nominal_wave(const std::vector<double>& signal, tools::Direction from) {
    // The model has no delays between capsules, only real gains, so one set of gains serves every
    // frame of the wave.
    const auto gains = tools::capsule_gains(from);
    signal::AudioBuffer capsules = signal::AudioBuffer::matrix(signal.size(), 4);
    for (std::size_t n = 0; n < signal.size(); ++n)
        for (std::size_t k = 0; k < 4; ++k) capsules(n, k) = static_cast<float>(signal[n] * gains[k]);
    return capsules;
}

// Repeatable noise from a 32-bit congruential generator whose unsigned state wraps by design.
// Dropping the low 8 bits leaves 24, so the division by 2^24 gives [0, 1) and each sample falls in
// [-0.1, 0.1).
std::vector<double> noise(std::size_t n, unsigned seed) {
    std::vector<double> out(n);
    unsigned state = seed;
    for (double& v : out) {
        state = state * 1664525u + 1013904223u;
        v = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.2;
    }
    return out;
}

std::vector<double> tone(std::size_t n, double hz) {
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0);
    return out;
}

// The steady-state amplitude of output channel `ear` at 1 kHz, over the last 960 frames (a whole
// number of periods).
double gain_at_1k(const signal::AudioBuffer& out, std::size_t ear) {
    // Correlates the output with a cosine and a sine, so the result does not depend on the phase
    // the renderer adds. 960 frames at 48 kHz hold 20 periods of 1 kHz; a sine of amplitude A sums
    // to a magnitude of 480 A, and 2 * 480 A / 960 gives A back. The output must have at least 960
    // frames, or the start index wraps.
    double re = 0.0, im = 0.0;
    for (std::size_t n = out.frames() - 960; n < out.frames(); ++n) {
        const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0;
        re += double(out(n, ear)) * std::cos(phase);
        im -= double(out(n, ear)) * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / 960.0;
}

// Radians in, degrees in [-180, 180) out, for angles from -540° up. It is applied to differences
// of azimuths, so that an estimate of 180° for a wave from -180° counts as no error: 360 + 540 =
// 900, modulo 360 is 180, less 180 is 0.
double wrap_deg(double rad) {
    double d = std::fmod(rad / DEG + 540.0, 360.0) - 180.0;
    return d;
}

struct Take {
    SF_INFO info{};
    std::vector<float> samples;
};

// A file that does not open gives a Take with no samples and a zeroed info, which the caller's
// check of the channel count catches.
Take read_take(const fs::path& path) {
    Take take;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &take.info);
    if (!file) return take;
    // The buffer is sized in single samples, while sf_readf_float below counts in frames of all
    // channels.
    take.samples.resize(static_cast<std::size_t>(take.info.frames * take.info.channels));
    sf_readf_float(file, take.samples.data(), take.info.frames);
    sf_close(file);
    return take;
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

// Reads both tables through the program's own loader and checks shape, values and titles. The 481
// bins are those of a real transform of nfft 960: 960 / 2 + 1.
TEST(NominalTables, LoadAsShippedTablesWithTheirTitles) {
    const CalibrationRecord horizontal = load_calibration(TABLE_2D, false);
    const CalibrationRecord full = load_calibration(TABLE_3D, true);
    EXPECT_EQ(horizontal.matrix.shape(), (signal::Shape{3, 3, 481}));
    EXPECT_EQ(full.matrix.shape(), (signal::Shape{4, 4, 481}));
    EXPECT_EQ(full.nfft, 960);
    // Bins 321 to 480 must repeat bin 320 exactly, for every pair of output and capsule.
    for (const CalibrationRecord* record : {&horizontal, &full}) {
        const std::size_t rows = record->matrix.dim(0);
        for (std::size_t o = 0; o < rows; ++o)
            for (std::size_t i = 0; i < rows; ++i)
                for (std::size_t k = 321; k < 481; ++k) ASSERT_EQ(record->matrix(o, i, k), record->matrix(o, i, 320));
    }
    // Rows W, X, Y (, Z) against capsules W, L, R (, Z).
    const double h = std::numbers::sqrt2 / 2;
    // A wave from the front shows why these rows invert the model: W is 1 and both cardioids give
    // 0.5 + 0.5 * 0.7071 = 0.8536, so row Y gives 0.7071 * (0.8536 + 0.8536 - 1) = 0.5, half of W,
    // and row X gives 0.
    const double expected[4][4] = {{1, 0, 0, 0}, {0, -h, h, 0}, {-h, h, h, 0}, {0, 0, 0, 0.5}};
    for (std::size_t o = 0; o < 4; ++o)
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(full.matrix(o, i, 100).real(), expected[o][i], 1e-15) << o << " " << i;
            EXPECT_EQ(full.matrix(o, i, 100).imag(), 0.0);
            // The 2-D table must equal the W, X, Y corner of the 3-D one bit for bit, so that
            // adding Z changes nothing on the horizon.
            if (o < 3 && i < 3) {
                EXPECT_EQ(horizontal.matrix(o, i, 7), full.matrix(o, i, 7));
            }
        }
    EXPECT_NE(global_text(TABLE_2D, "title").find("Nominal Pellow"), std::string::npos);
    EXPECT_NE(global_text(TABLE_3D, "title").find("3-D"), std::string::npos);
    EXPECT_NE(global_text(TABLE_3D, "comment").find("not measured"), std::string::npos);
}

// Sends noise from 36 directions, 12 azimuths at three elevations, through a renderer that uses Z,
// and the 12 on the horizon through one that does not. Each must report the azimuth it was given
// within half a degree.
TEST(NominalTables, TheRendererReadsTheModelsPlaneWavesBack) {
    const CalibrationRecord horizontal = load_calibration(TABLE_2D, false);
    const CalibrationRecord full = load_calibration(TABLE_3D, true);
    ViewRenderer with_z(horizontal, 48000, ambisonics::RENDER_BEAM, full);
    with_z.set_use_z(true);
    // No full table is passed here, and the folder given for shipped assets is one that holds
    // none, so this renderer has to work from the three horizontal capsules.
    ViewRenderer flat(horizontal, 48000, ambisonics::RENDER_BEAM, std::nullopt,
                      foundation::ShippedFolders{std::nullopt, BIN / "no-such-folder"});
    const std::vector<double> signal = noise(8192, 5);
    for (int az = -180; az < 180; az += 30)
        for (int el : {-30, 0, 30}) {
            SCOPED_TRACE("az " + std::to_string(az) + " el " + std::to_string(el));
            const auto capsules = nominal_wave(signal, {az * DEG, el * DEG});
            // Each direction starts from a reset, so the statistics read below belong to this wave
            // and not to the ones before it.
            with_z.reset();
            (void)with_z.process(capsules.view(), 0.0);
            EXPECT_NEAR(wrap_deg(with_z.stats().azimuth() - az * DEG), 0.0, 0.5);
            EXPECT_NEAR(with_z.stats().elevation() / DEG, el, 0.5);
            // Without Z there is nothing to read an elevation from, so the flat renderer is tried
            // on the horizon only.
            if (el != 0) continue;
            flat.reset();
            (void)flat.process(capsules.view(), 0.0);
            EXPECT_NEAR(wrap_deg(flat.stats().azimuth() - az * DEG), 0.0, 0.5);
        }
}

TEST(NominalTables, BeamAndStereoGainsMatchTheIndependentComputation) {
    // The level head's rows of the renderer's numpy fixture: the nominal tables must give the
    // B-format the fixture's plane waves stand for.
    const foundation::Value fixtures = foundation::parse_json(
        foundation::read_file(TARKEL_SOURCE_DIR "/ambisonics/tests/fixtures/renderer_fixtures.json"));
    // The row is picked by its position in the fixture; the two assertions below make sure it is
    // still the level head.
    const foundation::Value& level = fixtures.get("heads")->as_array().at(0);
    ASSERT_EQ(level.get("pan_deg")->as_int(), 0);
    ASSERT_EQ(level.get("tilt_deg")->as_int(), 0);
    const CalibrationRecord horizontal = load_calibration(TABLE_2D, false);
    const CalibrationRecord full = load_calibration(TABLE_3D, true);
    ViewRenderer beam(horizontal, 48000, ambisonics::RENDER_BEAM, full);
    ViewRenderer stereo(horizontal, 48000, ambisonics::RENDER_STEREO, full);
    // 4096 frames leave 3136 for the filters to settle before the 960 that gain_at_1k measures.
    const std::vector<double> signal = tone(4096, 1000.0);
    for (const foundation::Value& wave : level.get("waves")->as_array()) {
        const double az = wave.get("az")->as_real();
        const double el = wave.get("el")->as_real();
        SCOPED_TRACE("az " + std::to_string(az) + " el " + std::to_string(el));
        // The fixture's angles are already in radians, so no DEG factor is applied.
        const auto capsules = nominal_wave(signal, {az, el});
        beam.reset();
        stereo.reset();
        const auto b = beam.process(capsules.view(), 0.0);
        const auto s = stereo.process(capsules.view(), 0.0);
        EXPECT_NEAR(gain_at_1k(b, 0), wave.get("beam")->as_real(), 1e-3);
        EXPECT_NEAR(gain_at_1k(s, 0), wave.get("stereo")->as_array()[0].as_real(), 1e-3);
        EXPECT_NEAR(gain_at_1k(s, 1), wave.get("stereo")->as_array()[1].as_real(), 1e-3);
    }
}

// Checks the shipped take from format to content: the WAV header, the label and transcript
// sidecars, a live Z in every section, and the front estimated from the sound itself.
TEST(PellowDemoTake, IsAFourColumnMinuteWithItsSectionsAndSources) {
    const Take take = read_take(TAKE);
    ASSERT_EQ(take.info.channels, 4);
    EXPECT_EQ(take.info.samplerate, 48000);
    // 60 s at 48000 frames per second.
    ASSERT_EQ(take.info.frames, 2880000);
    EXPECT_EQ(take.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    const auto sections = gui::read_label_sections(TAKE, 48000);
    ASSERT_TRUE(sections.has_value());
    std::vector<std::string> names;
    for (const auto& section : *sections) names.push_back(section.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "360 Distractor"), names.end());
    EXPECT_EQ(sections->size(), 3u);

    const auto spans = gui::_load_source_spans(TAKE, 48000);
    ASSERT_EQ(spans.size(), 6u);
    // Each transcript name must be one that source_style accepts.
    for (const auto& span : spans) EXPECT_NO_THROW((void)ambisonics::source_style(span.name())) << span.name();
    EXPECT_EQ(spans.front().name(), "hats");
    EXPECT_EQ(spans[1].name(), "front_left");
    EXPECT_EQ(spans[1].start(), 15 * 48000);
    // 22.5 s, the half second being 24000 samples.
    EXPECT_EQ(spans[1].end(), 22 * 48000 + 24000);

    const signal::AudioBuffer capsules = signal::AudioBuffer::matrix(take.samples, 4);
    for (const auto& section : *sections) {
        SCOPED_TRACE(section.name);
        // Section bounds count frames, the vector holds four interleaved samples per frame, hence
        // the factor 4. Each section is cut out and tested alone, so a silent Z in one cannot hide
        // behind the others.
        std::vector<float> part(take.samples.begin() + section.start_sample * 4,
                                take.samples.begin() + section.end_sample * 4);
        EXPECT_TRUE(ambisonics::has_live_z(signal::AudioBuffer::matrix(std::move(part), 4).view()));
    }
    const CalibrationRecord horizontal = load_calibration(TABLE_2D, false);
    const CalibrationRecord full = load_calibration(TABLE_3D, true);
    ViewRenderer renderer(horizontal, 48000, ambisonics::RENDER_BEAM, full);
    renderer.set_use_z(true);
    // The estimate has to land on azimuth 0, where the talker stands.
    const auto front = ambisonics::estimate_front(capsules.view(), &renderer);
    ASSERT_TRUE(front.has_value());
    EXPECT_NEAR(*front / DEG, 0.0, 2.0);
}

TEST(PellowDemoTake, SourcesStandWhereTheRoomPlanPutsThem) {
    const auto sources = tools::room_sources();
    ASSERT_EQ(sources.size(), 6u);
    // LISTENER is single precision: its x lies 4e-8 m off the talker's axis.
    EXPECT_NEAR(sources[0].from.azimuth / DEG, 0.0, 1e-4);
    EXPECT_NEAR(sources[0].from.elevation / DEG, 10.0, 1e-3);
    EXPECT_EQ(sources[1].name, "front_left");
    EXPECT_NEAR(sources[1].from.azimuth / DEG, 142.9, 0.1);
    EXPECT_NEAR(sources[2].from.azimuth / DEG, -142.9, 0.1);
    EXPECT_EQ(sources[5].name, "artificial_mouth");
    // Straight behind, 180° and -180° are the same direction and a tiny offset decides the sign,
    // so only the size is compared.
    EXPECT_NEAR(std::abs(sources[5].from.azimuth) / DEG, 180.0, 1e-4);
    EXPECT_NEAR(sources[5].from.elevation / DEG, -11.0, 1e-3);
}

// Runs the tool as a separate process and expects the same take and labels byte for byte.
TEST(AmbisonicTablesTool, TwoRunsGiveTheSameTakeAndTableValues) {
    const tarkel::testing::TempDir dir;
    const fs::path root = dir / "tables";
    // The paths are put in single quotes because the command goes through the shell, which would
    // split them at spaces.
    const std::string command =
        std::string("'") + TARKEL_AMBISONIC_TABLES_TOOL + "' '" + root.string() + "' '" + TARKEL_NATIVE_KITS + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(bytes_of(root / "assets/demo/pellow_demo.wav"), bytes_of(TAKE));
    EXPECT_EQ(bytes_of(root / "assets/demo/pellow_demo_labels.txt"),
              bytes_of(BIN / "assets/demo/pellow_demo_labels.txt"));
    // The tables are compared as loaded matrices, not as file bytes: equal values are what is
    // asked of them.
    for (const auto& [name, four] :
         {std::pair{"ambisonic_filter_matrix_2d.nc", false}, {"ambisonic_filter_matrix.nc", true}}) {
        const auto again = load_calibration(root / "assets/ambisonics" / name, four);
        const auto shipped = load_calibration(BIN / "assets/ambisonics" / name, four);
        EXPECT_TRUE(again.matrix == shipped.matrix) << name;
    }
    // No temporary sibling of the take may remain after a successful run.
    EXPECT_FALSE(fs::exists(root / "assets/demo/pellow_demo.wav.tmp"));
}
