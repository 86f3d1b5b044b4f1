#include "polar/compute.h"

#include "polar/angles.h"
#include "polar/compute_run.h"
#include "polar/spectra.h"
#include "polar/tests/run_fixtures.h"

#include "foundation/npz.h"
#include "foundation/tests/test_support.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using signal::AudioBuffer;
using signal::AudioView;
using signal::NdArray;
using signal::Shape;
using namespace polar::testing;

const std::filesystem::path FIXTURES = POLAR_FIXTURES;

AudioBuffer constant(std::size_t frames, float value) {
    return AudioBuffer::matrix(std::vector<float>(frames, value), 1);
}

double db20(double x) { return 20.0 * std::log10(x); }

// Equal shapes and equal bits, NaN included.
bool same_bits(const NdArray<double>& a, const NdArray<double>& b) {
    return a.shape() == b.shape() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool same_bits(const std::optional<NdArray<double>>& a, const std::optional<NdArray<double>>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// 10 log10 of the mean power of a row of levels: the level of the band as a whole (a mean of the
// levels themselves would be biased low by the spread of an estimated spectrum).
double power_mean_db(std::span<const double> db) {
    double sum = 0.0;
    for (double v : db) sum += std::pow(10.0, v / 10.0);
    return 10.0 * std::log10(sum / static_cast<double>(db.size()));
}

// The A-weighted SNR at 94 dB SPL of input noise of constant density `density` (Pa²/Hz) over the
// noise bins, integrated by the trapezoid from the first to the last centre.
double expected_snr(double density, std::span<const double> freqs) {
    const std::vector<double> a = a_weighting(freqs);
    double integral = 0.0;
    for (std::size_t k = 0; k + 1 < freqs.size(); ++k)
        integral += (freqs[k + 1] - freqs[k]) * (a[k] * a[k] + a[k + 1] * a[k + 1]) / 2.0;
    return SNR_SPL_DB - 10.0 * std::log10(density * integral / (PA_REF * PA_REF));
}

// The row of `a` ([..., F]) at every leading index, as spans.
std::span<const double> row(const NdArray<double>& a, std::size_t r) { return a.row(r); }

struct FirstOrderRun {
    PolarResult result;
    double s;
};

FirstOrderRun first_order_run(std::int64_t fs, double s, std::vector<float> weights,
                              const std::string& stimulus = "sweep",
                              const std::optional<std::filesystem::path>& clip = std::nullopt) {
    const Measurement meas = first_order(fs, angles_every(45.0), s);
    ComputeOptions options{CountingDrive::mixing(std::move(weights)).drive, clip};
    return {compute(wxy_request(static_cast<int>(fs), stimulus), meas, options), s};
}

// 0.5 W + 0.5 X: a cardioid of gain s toward 0 degrees, silent at 180.
void expect_cardioid(const PolarResult& r, double s) {
    ASSERT_EQ(r.angles.size(), 9u);
    for (std::size_t a = 0; a < r.angles.size(); ++a) {
        const double theta = r.angles[a] * std::numbers::pi / 180.0;
        if (std::abs(std::abs(r.angles[a]) - 180.0) < 1e-9) continue;  // the null
        const double want = db20((1.0 + std::cos(theta)) / 2.0);
        SCOPED_TRACE("angle " + std::to_string(r.angles[a]));
        for (double v : row(r.spectra_db, a)) ASSERT_NEAR(v, want, 1e-3);
        for (double v : row(r.polar_db, a)) ASSERT_NEAR(v, want, 1e-3);
    }
    ASSERT_TRUE(r.sensitivity_db);
    for (double v : r.sensitivity_db->values()) ASSERT_NEAR(v, db20(s), 0.05);
}

TEST(PolarRunResult, FirstOrderCapsulesAtSixteenKilohertz) {
    const FirstOrderRun cardioid = first_order_run(16000, 0.25, {0.5f, 0.5f});
    const PolarResult& r = cardioid.result;
    expect_cardioid(r, 0.25);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Silent output (a null) at 180 deg"}));
    EXPECT_EQ(r.null_angles, (std::vector<double>{180.0}));
    EXPECT_EQ(r.polar_freqs, (std::vector<std::int64_t>{200, 1000, 2000, 4000}));
    EXPECT_EQ(r.output_names, (std::vector<std::string>{""}));
    // Noise: 0.5 W + 0.5 X of two independent capsule noises of density S has density S / 2.
    ASSERT_TRUE(r.noise_db && r.noise_freqs && r.snr_a_db && r.input_noise_db);
    EXPECT_NEAR(power_mean_db(r.noise_db->values()), 10.0 * std::log10(0.5e-10), 0.3);
    const double snr = expected_snr(0.5e-10 / (0.25 * 0.25), r.noise_freqs->values());
    EXPECT_NEAR((*r.snr_a_db)[0], snr, 0.25);

    // W alone: the same sensitivity over noise of twice the density.
    const FirstOrderRun omni = first_order_run(16000, 0.25, {1.0f});
    ASSERT_TRUE(omni.result.snr_a_db);
    EXPECT_NEAR((*r.snr_a_db)[0] - (*omni.result.snr_a_db)[0], 10.0 * std::log10(2.0), 0.1);

    // A capsule gain that clips at 0 dB: the input is lowered and the sensitivity stays the capsule's.
    const FirstOrderRun loud = first_order_run(16000, 0.8, {0.5f, 0.5f});
    EXPECT_EQ(loud.result.input_gain_db, -6.0);
    EXPECT_EQ(loud.result.warnings, (std::vector<std::string>{"Silent output (a null) at 180 deg",
                                                              "Input lowered by -6 dB so the output peaks under 0.5"}));
    expect_cardioid(loud.result, 0.8);
}

TEST(PolarRunResult, FirstOrderCapsulesAtFortyEightKilohertz) {
    const FirstOrderRun cardioid = first_order_run(48000, 0.25, {0.5f, 0.5f});
    const PolarResult& r = cardioid.result;
    expect_cardioid(r, 0.25);
    EXPECT_EQ(r.polar_freqs, (std::vector<std::int64_t>{200, 1000, 2000, 4000, 8000, 12000}));
    ASSERT_TRUE(r.noise_db && r.snr_a_db);
    // The noise bins reach 20 kHz: the last centre is the middle of the last geometric bin below it.
    EXPECT_NEAR(r.noise_freqs->values().back(), (20000.0 / std::pow(200.0, 1.0 / 499.0) + 20000.0) / 2.0, 1e-6);
    EXPECT_NEAR(power_mean_db(r.noise_db->values()), 10.0 * std::log10(0.5e-10), 0.3);
    const double snr = expected_snr(0.5e-10 / (0.25 * 0.25), r.noise_freqs->values());
    EXPECT_NEAR(snr, 50.03, 0.05) << "the ideal figure itself";
    EXPECT_NEAR((*r.snr_a_db)[0], snr, 0.25);
}

TEST(PolarRunResult, FirstOrderCapsulesUnderSpeech) {
    const tarkel::testing::TempDir temp;
    const auto clip = temp / "speech.flac";
    write_speech(clip, 16000, 1.0);
    const FirstOrderRun cardioid = first_order_run(16000, 0.25, {0.5f, 0.5f}, "speech", clip);
    const PolarResult& r = cardioid.result;
    EXPECT_EQ(r.polar_freqs, (std::vector<std::int64_t>{200, 500, 1000, 2000, 4000}));
    // At the front the output is the W capsule's column itself: exactly 0 dB over it.
    for (double v : r.front_db.values()) EXPECT_EQ(v, 0.0);
    ASSERT_TRUE(r.sensitivity_db);
    for (double v : r.sensitivity_db->values()) EXPECT_NEAR(v, db20(0.25), 1e-9);
    for (std::size_t a = 0; a < r.angles.size(); ++a) {
        if (std::abs(std::abs(r.angles[a]) - 180.0) < 1e-9) continue;
        const double want = db20((1.0 + std::cos(r.angles[a] * std::numbers::pi / 180.0)) / 2.0);
        for (double v : row(r.spectra_db, a)) ASSERT_NEAR(v, want, 1e-3) << "angle " << r.angles[a];
        for (double v : row(r.polar_db, a)) ASSERT_NEAR(v, want, 1e-3) << "angle " << r.angles[a];
    }
    EXPECT_FALSE(r.ir) << "impulse responses only under the sweep";
}

// ---- an ideal delay-and-sum array ----

const foundation::NpzReader& patterns() {
    static const foundation::NpzReader npz(FIXTURES / "pattern_reference.npz", foundation::MAX_MEMBER_BYTES);
    return npz;
}

// Compares output `o` of the run with the numpy pattern `name` wherever numpy's level lies above
// `floor_db`, returning the largest difference (dB) over the kept spectra bins and the polar curves.
double largest_difference(const PolarResult& r, std::size_t o, const std::string& name, double floor_db) {
    const std::vector<double> angles = patterns().read("angles").to_f64();
    const std::vector<std::int64_t> bins = patterns().read("spectra_bins").to_i64();
    const std::vector<double> spectra = patterns().read(name + "_spectra").to_f64();
    const std::vector<double> polar = patterns().read(name + "_polar").to_f64();
    const CircleOrder circle = circle_order(angles);
    const std::size_t n_out = r.spectra_db.dim(1);
    const std::size_t f = r.spectra_db.dim(2);
    const std::size_t p = r.polar_db.dim(2);
    double worst = 0.0;
    for (std::size_t row_index = 0; row_index < circle.order.size(); ++row_index) {
        const std::size_t a = circle.order[row_index];
        for (std::size_t j = 0; j < bins.size(); ++j) {
            const double want = spectra[a * bins.size() + j];
            const double got = r.spectra_db[(row_index * n_out + o) * f + static_cast<std::size_t>(bins[j])];
            if (want > floor_db) worst = std::max(worst, std::abs(got - want));
        }
        for (std::size_t j = 0; j < p; ++j) {
            const double want = polar[a * p + j];
            const double got = r.polar_db[(row_index * n_out + o) * p + j];
            if (want > floor_db) worst = std::max(worst, std::abs(got - want));
        }
    }
    return worst;
}

TEST(PolarRunResult, DelayAndSumMatchesTheArrayFactor) {
    const Measurement meas = quad_plane_waves(16000);
    const PolarRequest base = request_for({"M1", "M2", "M3", "M4"}, {0, 1, 2, 3}, 16000);
    const std::vector<double> centres = patterns().read("spectra_freqs").to_f64();
    const std::vector<std::int64_t> polar_freqs = patterns().read("polar_freqs").to_i64();

    const PolarResult ideal = compute(base, meas, ComputeOptions{ideal_average});
    ASSERT_EQ(ideal.spectra_freqs.size(), centres.size());
    for (std::size_t k = 0; k < centres.size(); ++k) ASSERT_NEAR(ideal.spectra_freqs[k], centres[k], 1e-9 * centres[k]);
    EXPECT_EQ(ideal.polar_freqs, polar_freqs);
    // The synthetic responses are windowed sincs and the run windows what it deconvolves; both
    // leave the pattern within 0.15 dB of the array factor where it is above -20 dB (0.13 measured).
    EXPECT_LT(largest_difference(ideal, 0, "das", -20.0), 0.15);

    PolarRequest das = base;
    das.iface = shipped_quad("Delay and Sum");
    das.config = {{"Steer Azimuth", 0.0}};
    const PolarResult kit = compute(das, meas);
    EXPECT_EQ(kit.output_names, (std::vector<std::string>{"Beam"}));
    EXPECT_LT(largest_difference(kit, 0, "das", -20.0), 0.15);

    // The shipped beams steer by fractional-delay filters of their own, which cost accuracy at the
    // top of the band.
    PolarRequest beams = base;
    beams.iface = shipped_quad("All Beams");
    const PolarResult four = compute(beams, meas);
    ASSERT_EQ(four.output_names, (std::vector<std::string>{"Left 60", "Left 20", "Right 20", "Right 60"}));
    const char* names[] = {"left_60", "left_20", "right_20", "right_60"};
    for (std::size_t o = 0; o < 4; ++o) EXPECT_LT(largest_difference(four, o, names[o], -10.0), 0.5) << names[o];
}

TEST(PolarRunResult, AnIdealAverageUnderSpeechHasAFlatFrontResponse) {
    const tarkel::testing::TempDir temp;
    const auto clip = temp / "speech.flac";
    write_speech(clip, 16000, 1.0);
    Measurement meas = quad_plane_waves(16000);
    const PolarRequest req = request_for({"M1", "M2", "M3", "M4"}, {0, 1, 2, 3}, 16000, "speech");
    const PolarResult r = compute(req, meas, ComputeOptions{ideal_average, clip});
    for (double v : r.front_db.values()) EXPECT_EQ(v, 0.0);
}

// ---- the result record ----

TEST(PolarRunResult, TheRecordHoldsWhatTheFiguresDraw) {
    // Four angles whose outputs are W scaled by 1, 2, 3 and 4.
    const Measurement meas = first_order(16000, angles_every(90.0), 0.05);
    const CountingDrive levels([](AudioView in, int call) {
        const int angle = call < 4 ? 0 : (call - 4) % 4;  // calibration runs, then the angles, then the noise
        return weighted_sum(in, {static_cast<float>(angle + 1)});
    });
    PolarRequest req = wxy_request(16000);
    req.config = {{"Gain", 2.0}};
    const PolarResult r = compute(req, meas, ComputeOptions{levels.drive});
    EXPECT_EQ(r.key, req.key());
    EXPECT_EQ(r.stimulus, "sweep");
    EXPECT_EQ(r.title, req.title);
    EXPECT_EQ(r.measurement_id, 5);
    EXPECT_EQ(r.out_sr, 16000);
    EXPECT_EQ(r.angles, NdArray<double>::vector({-180.0, -90.0, 0.0, 90.0, 180.0}));
    // Closed in circle order: the rows of the measured angles 180, 270, 0, 90 and 180 again.
    const std::size_t f = r.spectra_db.dim(2);
    const std::vector<double> level = {db20(3.0 / 4.0), db20(4.0 / 4.0), db20(1.0 / 4.0), db20(2.0 / 4.0),
                                       db20(3.0 / 4.0)};
    for (std::size_t row_index = 0; row_index < 5; ++row_index)
        EXPECT_NEAR(r.spectra_db[row_index * f + f / 2], level[row_index], 1e-6) << "row " << row_index;
    ASSERT_TRUE(r.ir);
    ASSERT_EQ(r.ir->dim(0), 4u) << "the responses stay in measurement order";
    const auto ir_peak = [&](std::size_t a) {
        double p = 0.0;
        for (std::size_t t = 0; t < r.ir->dim(2); ++t) p = std::max(p, std::abs((*r.ir)(a, 0, t)));
        return p;
    };
    EXPECT_NEAR(ir_peak(1) / ir_peak(0), 2.0, 1e-6);
    EXPECT_NEAR(ir_peak(3) / ir_peak(0), 4.0, 1e-6);
    EXPECT_EQ(r.sensitivity_db, r.front_db) << "under the sweep the front response is the sensitivity";
    ASSERT_TRUE(r.noise_freqs && r.snr_freqs && r.input_noise_db);
    EXPECT_EQ(*r.snr_freqs, *r.noise_freqs);
    EXPECT_EQ(r.input_noise_db->shape(), (Shape{1, r.noise_freqs->size()}));
    EXPECT_EQ(r.snr_a_db->shape(), (Shape{1}));

    // Twice the same request on the same measurement: the same bits, noise included.
    *levels.calls = 0;
    const PolarResult again = compute(req, meas, ComputeOptions{levels.drive});
    EXPECT_TRUE(same_bits(again.spectra_db, r.spectra_db) && same_bits(again.polar_db, r.polar_db) &&
                same_bits(again.front_db, r.front_db) && same_bits(again.noise_db, r.noise_db) &&
                same_bits(again.snr_a_db, r.snr_a_db) && same_bits(again.input_noise_db, r.input_noise_db) &&
                same_bits(again.ir, r.ir));

    // Without a noise spectrum: no noise and no SNR, the sensitivity still there.
    Measurement quiet = meas;
    quiet.noise_psd.reset();
    *levels.calls = 0;
    const PolarResult no_noise = compute(req, quiet, ComputeOptions{levels.drive});
    EXPECT_FALSE(no_noise.noise_freqs || no_noise.noise_db || no_noise.snr_freqs || no_noise.input_noise_db ||
                 no_noise.snr_a_db);
    EXPECT_TRUE(no_noise.sensitivity_db);
    EXPECT_EQ(no_noise.warnings, (std::vector<std::string>{"The measurement carries no noise spectrum"}));
    quiet = meas;
    quiet.frequency_spacing = 0.0;
    *levels.calls = 0;
    EXPECT_FALSE(compute(req, quiet, ComputeOptions{levels.drive}).noise_db) << "a spacing of 0 is no spectrum";
}

TEST(PolarRunResult, WarningsInTheirOrder) {
    const tarkel::testing::TempDir temp;
    const auto clip = temp / "speech.flac";
    write_speech(clip, 16000, 1.0);
    Measurement meas = first_order(16000, angles_every(90.0), 0.5, std::nullopt);
    // No input fed by a microphone: the kit hears silence, so every angle is a null. The drive
    // clips at 0 dB all the same.
    PolarRequest req = request_for({std::nullopt, std::nullopt}, {0, 1}, 16000, "speech");
    req.iface = kits::testing::fake("Kit", "Mode");
    req.entry.reference_params = {{"AGC", "Off"}};
    const CountingDrive drive([](AudioView in, int call) { return constant(in.frames(), call < 4 ? 1.0f : 0.0f); });
    const PolarResult r = compute(req, meas, ComputeOptions{drive.drive, clip});
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"Differs from vmtools' reference run: AGC = ? (reference Off)",
                                                    "no capsule input to reference the front response against",
                                                    "Silent output (a null) at 0, 90, 180, 270 deg",
                                                    "Input lowered by -6 dB so the output peaks under 0.5",
                                                    "The measurement carries no noise spectrum"}));
    EXPECT_EQ(r.front_freqs, NdArray<double>::vector({100.0}));
    EXPECT_EQ(r.front_db, NdArray<double>(Shape{1, 1}, {-200.0}));
    EXPECT_FALSE(r.sensitivity_db || r.snr_a_db);
    // Silent at every angle: 0 dB relative to the loudest angle everywhere, a full circle.
    for (double v : r.spectra_db.values()) EXPECT_EQ(v, 0.0);
}

TEST(PolarRunResult, ASilentFrontAtALoweredGain) {
    const Measurement meas = first_order(16000, angles_every(90.0), 0.5, std::nullopt);
    const CountingDrive drive([](AudioView in, int call) {
        if (call < 4) return constant(in.frames(), 1.0f);   // 0 dB clips
        if (call < 8) return constant(in.frames(), 0.25f);  // -6 dB passes
        if (call == 8) return constant(in.frames(), 0.0f);  // the front angle: silent
        return weighted_sum(in, {0.5f});
    });
    const PolarResult r = compute(wxy_request(16000), meas, ComputeOptions{drive.drive});
    EXPECT_EQ(r.input_gain_db, -6.0);
    for (double v : r.front_db.values()) EXPECT_EQ(v, -194.0);
}

TEST(PolarRunResult, TheOutputNoiseIsTheLastCancellationPoint) {
    const Measurement meas = first_order(16000, angles_every(90.0), 0.25);
    for (const bool noise : {true, false}) {
        SCOPED_TRACE(noise ? "with a noise spectrum" : "without");
        Measurement m = meas;
        if (!noise) m.noise_psd.reset();
        std::vector<std::pair<std::int64_t, std::int64_t>> reported;
        const foundation::JobControl control(std::stop_token(),
                                             [&](std::string_view text, std::int64_t d, std::int64_t t) {
                                                 if (text == "Output noise") reported.emplace_back(d, t);
                                             });
        (void)compute(wxy_request(16000), m, ComputeOptions{CountingDrive::mixing({0.5f, 0.5f}).drive}, control);
        EXPECT_EQ(reported, (std::vector<std::pair<std::int64_t, std::int64_t>>{{28, 29}}));
    }
    // A cancel asked for during the last angle stops the run at the output noise; one asked for
    // during the noise run is too late to.
    const auto asking_at = [](int at, std::stop_source& stop) {
        return CountingDrive([&stop, at](AudioView in, int call) {
            if (call == at) stop.request_stop();
            return weighted_sum(in, {0.5f, 0.5f});
        });
    };
    std::stop_source during_last_angle;
    EXPECT_THROW((void)compute(wxy_request(16000), meas, ComputeOptions{asking_at(4 + 3, during_last_angle).drive},
                               foundation::JobControl(during_last_angle.get_token())),
                 PolarCancelled);
    std::stop_source during_noise;
    EXPECT_NO_THROW((void)compute(wxy_request(16000), meas, ComputeOptions{asking_at(4 + 4, during_noise).drive},
                                  foundation::JobControl(during_noise.get_token())));
}

TEST(PolarRunResult, PolarCurvesReadTheBinsOffAtTheirFrequencies) {
    const std::vector<double> centres = {150.0, 250.0, 4000.0};
    const NdArray<double> db(Shape{2, 1, 3}, {0.0, -10.0, -20.0, -1.0, -3.0, -5.0});
    const std::vector<std::int64_t> freqs = {150, 200, 4000, 149, 4001};
    const NdArray<double> at = _interp_freqs(centres, db, freqs);
    ASSERT_EQ(at.shape(), (Shape{2, 1, 5}));
    EXPECT_EQ(at(0, 0, 0), 0.0) << "the first centre lies inside";
    EXPECT_EQ(at(0, 0, 1), -5.0);
    EXPECT_EQ(at(1, 0, 2), -5.0) << "the last centre lies inside";
    EXPECT_TRUE(std::isnan(at(0, 0, 3)) && std::isnan(at(1, 0, 3)) && std::isnan(at(0, 0, 4)) &&
                std::isnan(at(1, 0, 4)));
}

}  // namespace
}  // namespace tarkel::polar
