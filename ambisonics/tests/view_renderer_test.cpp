/*
 * Feeds synthetic plane waves through renderers built on the pass-through calibration and measures
 * what comes out: gains, ear differences, the sound field readout, and equality between two ways
 * of rendering the same input. Two further tests check the head rotation helpers on their own, by
 * hand-written values and by stored figures. A renderer carries filter state, its last head and
 * its last readout from one process call to the next, so the tests either build a fresh renderer
 * for each measurement, call reset, or compare two renderers given the same history. Signals come
 * from seeded or closed-form generators, which makes exact comparisons possible.
 */
#include "ambisonics/view_renderer.h"

#include "ambisonics/head.h"
#include "ambisonics/tests/allocation_counter.h"
#include "ambisonics/tests/pass_through.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "signal/invalid_argument.h"
#include "tarkel_test_paths.h"
#include "tools/ambisonic_tables/cal_table_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using testing::pass_through_renderer;
using testing::plane_wave;
constexpr double PI = std::numbers::pi;

// The sine starts at phase zero and assumes 48 kHz. Periods used here are whole numbers of
// samples: 1000 Hz has 48 and 1500 Hz has 32.
std::vector<double> tone(std::size_t n, double hz, double amplitude = 1.0) {
    std::vector<double> x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = amplitude * std::sin(2.0 * PI * hz * static_cast<double>(t) / 48000.0);
    return x;
}

// The seed fixes the sequence, so two calls with the same arguments give identical samples.
// `amplitude` is the standard deviation, not a peak; single samples can go well beyond it.
std::vector<double> noise(std::size_t n, unsigned seed, double amplitude = 0.3) {
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(0.0, amplitude);
    std::vector<double> x(n);
    for (double& v : x) v = normal(generator);
    return x;
}

/// The 1 kHz amplitude of `channel` over the last 960 frames (twenty whole periods).
double gain_at_1k(const signal::AudioBuffer& out, std::size_t channel) {
    // Correlates with a complex exponential at 1 kHz. Over whole periods a sine of amplitude A
    // gives a sum of magnitude A · 960 / 2, so the factor 2 / 960 at the end returns A whatever
    // the phase or delay.
    std::complex<double> sum = 0.0;
    // Needs at least 960 frames, since the unsigned subtraction would wrap below that. For the
    // 3072-frame tones the window starts at frame 2112, well after the 480-sample delay.
    const std::size_t from = out.frames() - 960;
    for (std::size_t t = from; t < out.frames(); ++t)
        sum += static_cast<double>(out(t, channel)) *
               std::exp(std::complex<double>(0.0, -2.0 * PI * 1000.0 * t / 48000.0));
    return 2.0 * std::abs(sum) / 960.0;
}

// Turns an exception into its text so that the expected message can be compared as a string. A
// call that does not throw gives "no failure", which then shows up in the mismatch; something not
// derived from std::exception passes through.
template <class F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Exact sample equality without tolerance, shape included. Use it where two renderings must run
// the same arithmetic, and max_difference where rounding may differ.
bool equal(const signal::AudioBuffer& a, const signal::AudioBuffer& b) {
    if (a.frames() != b.frames() || a.channels() != b.channels()) return false;
    for (std::size_t t = 0; t < a.frames(); ++t)
        for (std::size_t c = 0; c < a.channels(); ++c)
            if (a(t, c) != b(t, c)) return false;
    return true;
}

// Both buffers must have the same shape: the loops follow `a` and index `b` with the same
// positions.
double max_difference(const signal::AudioBuffer& a, const signal::AudioBuffer& b) {
    double most = 0.0;
    for (std::size_t t = 0; t < a.frames(); ++t)
        for (std::size_t c = 0; c < a.channels(); ++c)
            most = std::max(most, std::abs(double(a(t, c)) - double(b(t, c))));
    return most;
}

TEST(Head, YawAndTurnAboutUp) {
    // A default Mat3 is the head that has not turned, and a yaw of zero has to equal it exactly.
    EXPECT_EQ(yaw_matrix(0.0), Mat3{});
    const Mat3 left = yaw_matrix(PI / 2);
    // The rows are the head's front, left and up directions in room axes. After a quarter turn to
    // the left the front points to room left (0, 1, 0) and the left ear's side points backwards
    // (-1, 0, 0). The cosine of PI / 2 in doubles is about 6e-17, hence a tolerance and not
    // equality.
    const double want[] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(left.values[i], want[i], 1e-16) << i;
    // Turns about the same axis add up. The pair 3.0 and 3.0 sums to 6.0, past half a circle,
    // where a matrix still has to agree without any wrapping of the angle.
    for (const auto& [y, a] : {std::pair{0.3, 0.0}, {-1.2, 2.5}, {3.0, 3.0}, {0.0, -0.25}}) {
        const Mat3 turned = turn_about_up(yaw_matrix(y), a);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(turned.values[i], yaw_matrix(y + a).values[i], 1e-15) << y << " " << a;
    }
    // A head tilted up 20° keeps every row's up component and its front's elevation.
    const double tilt = 0.35;
    const Mat3 tilted{{std::cos(tilt), 0, std::sin(tilt), 0, 1, 0, -std::sin(tilt), 0, std::cos(tilt)}};
    const Mat3 turned = turn_about_up(tilted, 1.1);
    for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(turned(r, 2), tilted(r, 2), 1e-16) << r;
    // The tilted front had azimuth 0, so its azimuth after the turn is the turn itself.
    EXPECT_NEAR(std::atan2(turned(0, 1), turned(0, 0)), 1.1, 1e-15);
}

TEST(ViewRenderer, RefusesBadModesCapsulesAndMissingTables) {
    // Names are matched with case: "Stereo" is refused here although "stereo" is accepted in the
    // next test.
    for (const char* mode : {"Surround", "Stereo", ""})
        EXPECT_EQ(
            failure([&] { (void)ViewRenderer(std::nullopt, 48000, mode, std::nullopt, testing::empty_folders()); }),
            "unknown rendering mode '" + std::string(mode) + "'");
    // The mode is checked before anything loads; with a good mode the missing table is the error.
    EXPECT_EQ(failure([&] { (void)ViewRenderer(std::nullopt, 48000, "beam", std::nullopt, testing::empty_folders()); }),
              "Pellow B-format calibration missing (assets/ambisonics/ambisonic_filter_matrix_2d.nc)");

    auto renderer = pass_through_renderer();
    // The fifty samples serve twice: as 10 frames of 5 columns, and below as a plain vector, where
    // the message reports the sample count because there are no columns.
    const std::vector<float> five(10 * 5, 0.1f);
    const std::vector<float> two(10 * 2, 0.1f);
    EXPECT_EQ(failure([&] { (void)renderer->process(signal::AudioView::matrix(five.data(), 10, 5), 0.0); }),
              "capsules must have 3 or 4 columns, got 5");
    EXPECT_EQ(failure([&] { (void)renderer->process(signal::AudioView::matrix(two.data(), 10, 2), 0.0); }),
              "capsules must have 3 or 4 columns, got 2");
    EXPECT_EQ(failure([&] { (void)renderer->process(signal::AudioView::vector(five), 0.0); }),
              "capsules must have 3 or 4 columns, got a plain vector of 50 samples");
    // Nothing changed: a silent renderer still renders silence.
    const signal::AudioBuffer quiet = signal::AudioBuffer::matrix(2048, 4);
    // Four columns are accepted by a renderer that has no 3-D bank; the check is on the shape of
    // the input and not on the loaded tables.
    const signal::AudioBuffer out = renderer->process(quiet.view(), 0.0);
    for (std::size_t t = 0; t < out.frames(); ++t) ASSERT_EQ(out(t, 0), 0.0f);
}

TEST(ViewRenderer, ThreeDTableMissingOrMalformed) {
    std::string printed;
    std::unique_ptr<ViewRenderer> horizontal;
    {
        // Capturing is confined to this block, and the text is copied out before the capture ends,
        // so the assertions below print to the real console.
        const tarkel::testing::ConsoleCapture console;
        horizontal = std::make_unique<ViewRenderer>(testing::pass_through_table(), 48000, "stereo", std::nullopt,
                                                    testing::empty_folders());
        printed = console.out();
    }
    EXPECT_EQ(printed,
              "[ambisonics] 3D calibration unavailable, horizontal only: CalibrationMissing: Pellow B-format "
              "calibration missing (assets/ambisonics/ambisonic_filter_matrix.nc)\n");
    EXPECT_FALSE(horizontal->has_z_calibration());
    EXPECT_FALSE(horizontal->use_z());
    EXPECT_EQ(horizontal->mode(), RenderMode::stereo);
    // Before any audio the readout equals the one for silence, with the level at its floor of -120
    // dB.
    EXPECT_EQ(horizontal->stats(), FieldStats(0.0, 0.0, -120.0, 0.0));

    const tarkel::testing::TempDir tables_dir;
    const std::filesystem::path& root = tables_dir.path();
    std::filesystem::create_directories(root / "assets/ambisonics");
    tables::write_cal_table(root / CAL4_ASSET);  // 3 × 3 where the 3-D table belongs
    const foundation::ShippedFolders folders{std::nullopt, root};
    // A 3-D table that is absent only costs the height, as above. One that is present with the
    // wrong shape must throw, so that a damaged installation does not pass for a horizontal one.
    // The wording is left open.
    EXPECT_NE(failure([&] { (void)ViewRenderer(testing::pass_through_table(), 48000, "beam", std::nullopt, folders); }),
              "no failure");

    const auto full = pass_through_renderer(true);
    EXPECT_TRUE(full->has_z_calibration());
    // Height is used from the start when the bank is there; no call to set_use_z is needed.
    EXPECT_TRUE(full->use_z());
}

// The path is built from the source directory macro, so the tests do not depend on the working
// directory. The file is parsed again on each call.
foundation::Value renderer_fixtures() {
    return foundation::parse_json(
        foundation::read_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/renderer_fixtures.json"));
}

// Reads nine numbers row by row, the order in which Mat3 stores them.
Mat3 matrix_of(const foundation::Value& nine) {
    Mat3 m;
    for (std::size_t i = 0; i < 9; ++i) m.values[i] = nine.as_array().at(i).as_real();
    return m;
}

TEST(Head, AgreesWithScipysRotations) {
    const foundation::Value fixtures = renderer_fixtures();
    for (const foundation::Value& turn : fixtures.get("turns")->as_array()) {
        const double yaw = turn.get("yaw")->as_real();
        const double angle = turn.get("angle")->as_real();
        const Mat3 want_yaw = matrix_of(*turn.get("yaw_matrix"));
        const Mat3 want_turned = matrix_of(*turn.get("turned"));
        const Mat3 got_yaw = yaw_matrix(yaw);
        const Mat3 got_turned = turn_about_up(got_yaw, angle);
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_NEAR(got_yaw.values[i], want_yaw.values[i], 1e-12) << yaw;
            EXPECT_NEAR(got_turned.values[i], want_turned.values[i], 1e-12) << yaw << " " << angle;
        }
    }
    // Each entry is a pair: the angle given to _wrap, then the result expected from it.
    for (const foundation::Value& pair : fixtures.get("wraps")->as_array())
        EXPECT_NEAR(_wrap(pair.as_array()[0].as_real()), pair.as_array()[1].as_real(), 1e-15)
            << pair.as_array()[0].as_real();
}

TEST(ViewRenderer, BeamAndStereoGainsMatchTheIndependentComputation) {
    // Steady-state 1 kHz gains of plane waves every 15° at three elevations for a table of heads
    // (pan, tilt and roll as scipy rotations), through the pass-through bank as numpy designs it.
    const foundation::Value fixtures = renderer_fixtures();
    // The tolerance is stored with the figures, so new figures can bring their own.
    const double tolerance = fixtures.get("tolerance")->as_real();
    const std::vector<double> signal = tone(3072, 1000.0);
    // One renderer per mode serves the whole table of heads and waves, which is why both are reset
    // before each wave.
    auto beam = pass_through_renderer(true, RENDER_BEAM);
    auto stereo = pass_through_renderer(true, RENDER_STEREO);
    for (const foundation::Value& entry : fixtures.get("heads")->as_array()) {
        const Mat3 head = matrix_of(*entry.get("head"));
        for (const foundation::Value& wave : entry.get("waves")->as_array()) {
            const double az = wave.get("az")->as_real();
            const double el = wave.get("el")->as_real();
            SCOPED_TRACE("pan " + std::to_string(entry.get("pan_deg")->as_int()) + " tilt " +
                         std::to_string(entry.get("tilt_deg")->as_int()) + " roll " +
                         std::to_string(entry.get("roll_deg")->as_int()) + " az " + std::to_string(az) + " el " +
                         std::to_string(el));
            const signal::AudioBuffer capsules = plane_wave(signal, az, el);
            // Without the reset the filters would still hold the previous wave, and the last head
            // would still be the previous entry's.
            beam->reset();
            stereo->reset();
            const signal::AudioBuffer b = beam->process(capsules.view(), head);
            const signal::AudioBuffer s = stereo->process(capsules.view(), head);
            // The beam is one signal sent to both ears, so both channels are held to the same
            // figure. Stereo has a separate figure for each side.
            EXPECT_NEAR(gain_at_1k(b, 0), wave.get("beam")->as_real(), tolerance);
            EXPECT_NEAR(gain_at_1k(b, 1), wave.get("beam")->as_real(), tolerance);
            EXPECT_NEAR(gain_at_1k(s, 0), wave.get("stereo")->as_array()[0].as_real(), tolerance);
            EXPECT_NEAR(gain_at_1k(s, 1), wave.get("stereo")->as_array()[1].as_real(), tolerance);
        }
    }
    // The rows the design names, on the level head and on a head turned 90° to the left.
    const auto& level = fixtures.get("heads")->as_array()[0].get("waves")->as_array();
    // These lines check the stored figures themselves. The beam follows (1 + cos θ) / 2: 1 ahead,
    // 0.5 at the side and 0 behind. Stereo is the same pattern aimed 45° to either side: a wave
    // ahead gives (1 + cos 45°) / 2 = 0.8536 on the left, and one from behind (1 + cos 135°) / 2 =
    // 0.1464.
    EXPECT_NEAR(level[0].get("beam")->as_real(), 1.0, 1e-4);
    EXPECT_NEAR(level[0].get("stereo")->as_array()[0].as_real(), 0.8536, 1e-4);
    EXPECT_NEAR(level[12].get("beam")->as_real(), 0.0, 1e-3);
    EXPECT_NEAR(level[12].get("stereo")->as_array()[0].as_real(), 0.1464, 1e-4);
    // With a wave every 15°, index 6 lies at 90°, the left. It is 135° away from the right
    // channel's aim at -45°, hence 0.1464 there.
    EXPECT_NEAR(level[6].get("beam")->as_real(), 0.5, 1e-4);
    EXPECT_NEAR(level[6].get("stereo")->as_array()[1].as_real(), 0.1464, 1e-4);
    const auto& turned = fixtures.get("heads")->as_array()[1].get("waves")->as_array();
    // The second head faces 90° to the left, so the wave at index 6 is now straight ahead and gets
    // the full gain.
    EXPECT_NEAR(turned[6].get("beam")->as_real(), 1.0, 1e-4);
}

TEST(ViewRenderer, BinauralPutsTheNearEarFirstAndLouder) {
    const std::vector<double> signal = noise(48000, 7);
    auto render = [&](double az) {
        return pass_through_renderer(false, RENDER_BINAURAL)->process(plane_wave(signal, az).view(), 0.0);
    };
    // The lag (samples) by which the right ear follows the left, from their cross-correlation.
    auto lag = [](const signal::AudioBuffer& out) {
        int best = 0;
        // Starts far below any possible sum, so that the first shift is taken even when its
        // correlation is negative.
        double most = -1e300;
        // 60 samples are 1.25 ms at 48 kHz, more than the sound's travel time from one ear to the
        // other.
        for (int d = -60; d <= 60; ++d) {
            double sum = 0.0;
            // Starting at 4096 skips the onset and keeps t + d from going below zero at d = -60;
            // stopping 100 frames early keeps it inside the buffer at d = 60. A positive result
            // means that the right ear hears the sound later.
            for (std::size_t t = 4096; t + 100 < out.frames(); ++t) sum += double(out(t, 0)) * double(out(t + d, 1));
            if (sum > most) most = sum, best = d;
        }
        return best;
    };
    // Level difference (dB, left over right) in the 4 kHz bin of 1024-frame transforms.
    auto ild_4k = [](const signal::AudioBuffer& out) {
        double power[2] = {0.0, 0.0};
        // Only whole pieces count: one second of output gives 42 of them after the first 4096
        // frames, and the remainder is dropped.
        for (std::size_t from = 4096; from + 1024 <= out.frames(); from += 1024)
            for (std::size_t ear = 0; ear < 2; ++ear) {
                std::complex<double> sum = 0.0;
                for (std::size_t t = 0; t < 1024; ++t)
                    sum += double(out(from + t, ear)) *
                           std::exp(std::complex<double>(0.0, -2.0 * PI * 4000.0 * t / 48000.0));
                // Powers are added, not the complex sums, whose phases vary from piece to piece
                // and would partly cancel.
                power[ear] += std::norm(sum);
            }
        return 10.0 * std::log10(power[0] / power[1]);
    };
    const signal::AudioBuffer left = render(PI / 2);
    const signal::AudioBuffer right = render(-PI / 2);
    const signal::AudioBuffer ahead = render(0.0);
    EXPECT_GT(lag(left), 0);
    // Mirrored directions have to give exactly mirrored lags, which holds only while both ears are
    // treated alike.
    EXPECT_EQ(lag(right), -lag(left));
    // 3 dB is about twice the power at the near ear.
    EXPECT_GT(ild_4k(left), 3.0);
    EXPECT_LT(ild_4k(right), -3.0);
    double asymmetry = 0.0;
    for (std::size_t t = 0; t < ahead.frames(); ++t)
        asymmetry = std::max(asymmetry, std::abs(double(ahead(t, 0)) - ahead(t, 1)));
    // A wave from straight ahead reaches both ears alike; the bound leaves room for rounding only.
    EXPECT_LT(asymmetry, 1e-6);
}

TEST(ViewRenderer, ReadsTheSoundFieldOut) {
    const std::size_t n = 4096;
    auto last_stats = [&](ViewRenderer& renderer, const signal::AudioBuffer& capsules) {
        (void)renderer.process(capsules.view(), 0.0);
        return renderer.stats();
    };
    // The angles cover the front, the left, nearly straight behind and the right, so a swapped
    // sign or a lost quadrant would show.
    for (const double az : {0.0, 0.6, 2.9, -1.3}) {
        auto renderer = pass_through_renderer();
        const FieldStats s = last_stats(*renderer, plane_wave(noise(n, 3), az));
        EXPECT_NEAR(s.azimuth(), az, 1e-3) << az;
        EXPECT_NEAR(s.directivity(), 1.0, 1e-3) << az;
        // A plane wave sits right at the upper limit, where rounding could push the ratio just
        // over 1.
        EXPECT_LE(s.directivity(), 1.0) << az;
        EXPECT_EQ(s.elevation(), 0.0);
    }
    // Elevation needs the 3-D bank; the horizontal one reads 0. (A tone above the up dipole's
    // 250–500 Hz fade, which would otherwise lower the reading.)
    const FieldStats raised = last_stats(*pass_through_renderer(true), plane_wave(tone(n, 1500.0), 1.0, 0.4));
    EXPECT_NEAR(raised.elevation(), 0.4, 1e-3);
    EXPECT_NEAR(raised.azimuth(), 1.0, 1e-3);
    EXPECT_NEAR(raised.directivity(), 1.0, 1e-3);
    auto flat = pass_through_renderer(true);
    // With the bank loaded but switched off the elevation is exactly 0, the same as with no bank.
    flat->set_use_z(false);
    EXPECT_EQ(last_stats(*flat, plane_wave(tone(n, 1500.0), 1.0, 0.4)).elevation(), 0.0);
    // A full-scale sine at 1500 Hz (32 whole periods a piece) reads −3.01 dB.
    EXPECT_NEAR(last_stats(*pass_through_renderer(), plane_wave(tone(n, 1500.0), 0.3)).level_db(), -3.0103, 1e-3);
    // Silence, and a W alone.
    auto renderer = pass_through_renderer();
    EXPECT_EQ(last_stats(*renderer, signal::AudioBuffer::matrix(n, 4)), FieldStats(0.0, 0.0, -120.0, 0.0));
    signal::AudioBuffer omni = plane_wave(noise(n, 5), 0.0);
    // With the three dipole columns cleared there is no direction left, and both direction figures
    // must be exactly 0 instead of noise or NaN.
    for (std::size_t t = 0; t < n; ++t) omni(t, 1) = omni(t, 2) = omni(t, 3) = 0.0f;
    const FieldStats w_only = last_stats(*renderer, omni);
    EXPECT_EQ(w_only.directivity(), 0.0);
    EXPECT_EQ(w_only.azimuth(), 0.0);
    // The noise has a deviation of 0.3, which is about -10.5 dB, so the level is still read from
    // W.
    EXPECT_GT(w_only.level_db(), -20.0);
    // A short piece is read over its own frames: a 300-frame plane wave still reads its direction.
    (void)renderer->process(plane_wave(noise(n, 6), 1.2).view(), 0.0);
    // The preceding long piece fills the filters with the same direction, so the 300 frames are
    // measured in steady state and not during the delay.
    const FieldStats short_piece = last_stats(*renderer, plane_wave(noise(300, 8), 1.2));
    EXPECT_NEAR(short_piece.azimuth(), 1.2, 1e-3);
    // reset keeps the readout.
    renderer->reset();
    // reset clears the sound held in the filters, but a display reading the stats keeps its last
    // values.
    EXPECT_EQ(renderer->stats(), short_piece);

    auto band_of = [](int rate) {
        const std::vector<bool> band = pass_through_renderer(false, RENDER_BEAM, rate)->band();
        // The span starts at {size, 0}, so the first set bin supplies the lower end; as k rises,
        // the last set bin supplies the upper one.
        std::pair<std::size_t, std::size_t> span{band.size(), 0};
        std::size_t count = 0;
        for (std::size_t k = 0; k < band.size(); ++k)
            if (band[k]) span = {std::min(span.first, k), k}, ++count;
        // Count and span agree only when the band has no holes. An empty band fails here too.
        EXPECT_EQ(count, span.second - span.first + 1);
        return span;
    };
    // On bins of a 1024-frame piece, 7 to 85 are 328 to 3984 Hz at 48 kHz, and 20 to 256 are 312.5
    // to 4000 Hz at 16 kHz. The band therefore stays put in hertz while its bin numbers move with
    // the rate.
    EXPECT_EQ(band_of(48000), (std::pair<std::size_t, std::size_t>{7, 85}));
    EXPECT_EQ(band_of(16000), (std::pair<std::size_t, std::size_t>{20, 256}));
}

TEST(ViewRenderer, OutputDoesNotDependOnHowTheInputIsCut) {
    // Sizes below, at and above 1024. The cuts fall at frames 1, 701, 1725 and 3225, none of them
    // a multiple of 1024, so work done in blocks has to carry partial ones over.
    const std::size_t splits[] = {1, 700, 1024, 1500, 1775};
    std::size_t total = 0;
    for (const std::size_t s : splits) total += s;
    const signal::AudioBuffer wave = plane_wave(noise(total, 9), 0.8, 0.2);
    // The head is the same for the whole and for the pieces, which leaves the cuts as the sole
    // difference.
    const Mat3 head = turn_about_up(Mat3{}, 0.4);
    for (const std::string_view mode : RENDER_MODES) {
        SCOPED_TRACE(mode);
        const signal::AudioBuffer whole = pass_through_renderer(true, mode)->process(wave.view(), head);
        auto pieces = pass_through_renderer(true, mode);
        signal::AudioBuffer cut = signal::AudioBuffer::matrix(total, 2);
        std::size_t at = 0;
        for (const std::size_t s : splits) {
            const signal::AudioBuffer part = pieces->process(wave.view().slice(at, s), head);
            for (std::size_t t = 0; t < s; ++t) cut(at + t, 0) = part(t, 0), cut(at + t, 1) = part(t, 1);
            at += s;
        }
        // Beam and stereo must match sample for sample; binaural is allowed a rounding difference
        // of up to 1e-6.
        if (mode == RENDER_BINAURAL)
            EXPECT_LT(max_difference(whole, cut), 1e-6);
        else
            EXPECT_TRUE(equal(whole, cut));
    }
}

TEST(ViewRenderer, StateCarriesAcrossCallsAsDescribed) {
    const signal::AudioBuffer wave = plane_wave(noise(5000, 10), 2.0);
    // Three columns equal four with Z = 0.
    std::vector<float> three;
    // The fourth column is never written and stays at zero, the same silence the other tests take
    // from a new matrix.
    signal::AudioBuffer four = signal::AudioBuffer::matrix(wave.frames(), 4);
    for (std::size_t t = 0; t < wave.frames(); ++t)
        for (std::size_t c = 0; c < 3; ++c) three.push_back(wave(t, c)), four(t, c) = wave(t, c);
    EXPECT_TRUE(equal(pass_through_renderer(true, RENDER_BINAURAL)
                          ->process(signal::AudioView::matrix(three.data(), wave.frames(), 3), 0.5),
                      pass_through_renderer(true, RENDER_BINAURAL)->process(four.view(), 0.5)));
    // use_z without a 3-D bank renders as without it.
    auto asked = pass_through_renderer();
    // The wish is accepted without an error and has no effect on the sound.
    asked->set_use_z(true);
    EXPECT_TRUE(equal(asked->process(wave.view(), 0.0), pass_through_renderer()->process(wave.view(), 0.0)));

    // A one-frame call ends exactly on its head; a zero-frame call keeps the running one.
    auto swept = pass_through_renderer();
    auto turned = pass_through_renderer();
    (void)swept->process(wave.view().slice(0, 4000), 0.0);
    (void)turned->process(wave.view().slice(0, 4000), PI / 2);
    // The two renderers come from different heads, 0 and a quarter turn, yet agree on this frame.
    // A head change has to be complete on a call's last frame, which here is also its first.
    const signal::AudioBuffer one = swept->process(wave.view().slice(4000, 1), PI / 2);
    EXPECT_EQ(one(0, 0), turned->process(wave.view().slice(4000, 1), PI / 2)(0, 0));
    auto steady = pass_through_renderer();
    auto paused = pass_through_renderer();
    (void)steady->process(wave.view().slice(0, 4000), 0.0);
    (void)paused->process(wave.view().slice(0, 4000), 0.0);
    // The empty call passes a half turn on purpose. Had it been stored as the running head, the
    // next 1000 frames would start from there and differ from the steady renderer.
    EXPECT_EQ(paused->process(wave.view().slice(4000, 0), PI).frames(), 0u);
    EXPECT_TRUE(equal(paused->process(wave.view().slice(4000, 1000), 0.0),
                      steady->process(wave.view().slice(4000, 1000), 0.0)));

    // Beam, then binaural from the next piece on, equals binaural throughout.
    auto switched = pass_through_renderer(false, RENDER_BEAM);
    auto binaural = pass_through_renderer(false, RENDER_BINAURAL);
    (void)switched->process(wave.view().slice(0, 3000), 0.3);
    (void)binaural->process(wave.view().slice(0, 3000), 0.3);
    // Exact equality after the switch means that whatever binaural rendering carries between calls
    // is also kept up while the beam is heard. Updating it only in its own mode would make the
    // switch audible.
    switched->set_mode(RenderMode::binaural);
    EXPECT_TRUE(equal(switched->process(wave.view().slice(3000, 2000), 0.3),
                      binaural->process(wave.view().slice(3000, 2000), 0.3)));

    // After reset, silence renders as exact zeros.
    switched->reset();
    // Exact zeros show that nothing of the earlier noise is left in the filters, in the mode that
    // was active last.
    const signal::AudioBuffer quiet = switched->process(signal::AudioBuffer::matrix(3000, 4).view(), 0.3);
    for (std::size_t t = 0; t < quiet.frames(); ++t) ASSERT_TRUE(quiet(t, 0) == 0.0f && quiet(t, 1) == 0.0f) << t;
}

TEST(ViewRenderer, RenderingIntoACallersBlockAllocatesNothing) {
    const signal::AudioBuffer wave = plane_wave(noise(1024, 11), 1.0);
    // The caller's block is interleaved stereo: 1024 frames times 2.
    std::vector<float> out(2048);
    for (const std::string_view mode : RENDER_MODES) {
        auto renderer = pass_through_renderer(true, mode);
        renderer->process_into(wave.view(), Mat3{}, out);  // any lazy first-use work
        // Read after the construction and the first call, so that their allocations do not count.
        const std::size_t before = testing::allocations();
        // The head moves a little on each call, up to 0.999 rad, so rendering with a changing head
        // is covered as well. yaw_matrix and stats fall under the same count.
        for (int i = 0; i < 1000; ++i) renderer->process_into(wave.view(), yaw_matrix(0.001 * i), out);
        (void)renderer->stats();
        EXPECT_EQ(testing::allocations(), before) << mode;
    }
}

}  // namespace
}  // namespace tarkel::ambisonics
