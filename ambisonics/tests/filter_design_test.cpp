/*
 * Checks the construction of filter banks in the frequency domain, from the taper and fade that
 * shape them up to the finished calibration and binaural banks. Spectra have 1025 bins of a
 * 2048-sample transform, and many checks go back to the time domain to see where a response ends.
 * Small hand-made tables isolate one rule at a time, closed forms cover the head model, and a
 * fixture file supplies independently computed values for the whole chain. Expected refusals are
 * compared by their exact message.
 */
#include "ambisonics/filter_design.h"

#include "ambisonics/calibration_table.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "signal/invalid_argument.h"
#include "signal/real_fft.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using cd = std::complex<double>;
constexpr double PI = std::numbers::pi;
// 2048 / 2 + 1, the non-negative frequencies of a real transform with both 0 Hz and the Nyquist
// bin. This has to agree with the 2048 in grid() and response().
constexpr std::size_t BINS = 1025;

std::vector<double> grid(int rate) {
    std::vector<double> f;
    // At 48 kHz a bin is 23.4375 Hz wide and bin 1024 is 24000 Hz; at 44.1 kHz it is about 21.53
    // Hz.
    for (std::size_t k = 0; k < BINS; ++k) f.push_back(static_cast<double>(k) * rate / 2048.0);
    return f;
}

/// The 2048 samples of one spectrum of a bank.
std::vector<double> response(const FilterBank& bank, std::size_t row) { return signal::irfft(bank.row(row), 2048); }

// Includes sample `from` itself and returns 0 when `from` is at or past the end.
double max_abs_from(const std::vector<double>& x, std::size_t from) {
    double most = 0.0;
    for (std::size_t t = from; t < x.size(); ++t) most = std::max(most, std::abs(x[t]));
    return most;
}

/// A table whose every bin holds `gains` [out][in] (3 × 3 or 4 × 4), nfft 960.
CalibrationRecord flat_table(const std::vector<std::vector<cd>>& gains) {
    CalibrationRecord record;
    const std::size_t n = gains.size();
    // 481 is 960 / 2 + 1, so the bin count and the nfft set below belong together. `gains` must be
    // square, because its row count also bounds the columns.
    record.matrix = FilterBank(signal::Shape{n, n, 481});
    for (std::size_t o = 0; o < n; ++o)
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < 481; ++k) record.matrix(o, i, k) = gains[o][i];
    // Ordered b0, b1, b2, a0, a1, a2, so this prefilter is 1 / 1 and leaves the matrix as it is.
    record.prefilter = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    record.nfft = 960;
    record.sample_rate = 48000;
    return record;
}

template <class F>
std::string failure(F&& call) {
    // Other exception types are not caught and fail the calling test. A call that throws nothing
    // yields a text that matches none of the expected messages.
    try {
        call();
    } catch (const signal::InvalidArgument& error) {
        return error.what();
    }
    return "no failure";
}

TEST(Taper, FadesTheLastKeptSamplesAlongARaisedCosine) {
    signal::NdArray<double> ones = signal::NdArray<double>::full(signal::Shape{2, 3, 2048}, 1.0);
    struct Row {
        std::size_t fade;
        std::vector<std::pair<std::size_t, double>> weights;
    };
    // The weights follow 0.5 × (1 + cos(πj / (fade − 1))) for the j-th faded sample. With a fade
    // of 64, j = 1 gives 0.5 × (1 + cos(π / 63)) = 0.999378. The fade therefore starts at exactly
    // 1 and reaches 0 on the last kept sample.
    for (const Row& row : {Row{64, {{1, 0.999378}, {31, 0.512465}, {32, 0.487535}, {62, 0.000622}}},
                           Row{128, {{1, 0.999847}, {63, 0.506184}, {64, 0.493816}, {126, 0.000153}}}}) {
        SCOPED_TRACE(row.fade);
        const signal::NdArray<double> cut = _taper(ones, 512, row.fade);
        ASSERT_EQ(cut.shape(), (signal::Shape{2, 3, 512}));
        for (const auto& [j, w] : row.weights) EXPECT_NEAR(cut(1, 2, 512 - row.fade + j), w, 5e-7) << j;
        EXPECT_EQ(cut(0, 0, 512 - row.fade - 1), 1.0);
        EXPECT_EQ(cut(0, 0, 512 - row.fade), 1.0);
        EXPECT_EQ(cut(1, 1, 511), 0.0);
    }
    // No fade, one faded sample, or the whole stretch; complex samples scale alike.
    signal::NdArray<cd> h(signal::Shape{2, 8});
    // Row 1 starts at flat index 8. No value there has a zero real or imaginary part, which the
    // ratio check below needs for its divisions.
    for (std::size_t t = 0; t < 16; ++t) h.values()[t] = cd(1.0 + t, -2.0 * t);
    const signal::NdArray<cd> before = h;
    // With a fade of 1, the fade − 1 in the weight formula is 0; the one faded sample has to keep
    // its value.
    for (const std::size_t fade : {0u, 1u}) {
        const signal::NdArray<cd> cut = _taper(h, 6, fade);
        for (std::size_t t = 0; t < 6; ++t) EXPECT_EQ(cut(1, t), h(1, t)) << fade;
    }
    signal::NdArray<cd> whole = _taper(h, 8, 8);
    EXPECT_EQ(whole(1, 0), h(1, 0));
    EXPECT_EQ(whole(1, 7), cd(0.0, 0.0));
    EXPECT_NEAR(whole(1, 3).imag() / h(1, 3).imag(), whole(1, 3).real() / h(1, 3).real(), 1e-15);
    // Nothing was cut in `whole`, so this write shows that the result has its own storage even
    // then and h stays unchanged.
    whole(0, 0) = 99.0;
    EXPECT_TRUE(std::ranges::equal(h.values(), before.values()));

    EXPECT_EQ(failure([&] { (void)_taper(h, 9, 0); }), "responses of 8 samples cannot keep 9 taps");
    EXPECT_EQ(failure([&] { (void)_taper(h, 4, 5); }), "a fade of 5 samples does not fit in 4 taps");
}

TEST(Fade, WeighsTheGridBinsAcrossTheBand) {
    const std::vector<double> f = grid(48000);
    const std::vector<double> d = _fade(f, DIPOLE_FADE_HZ);
    const std::vector<double> u = _fade(f, Z_FADE_HZ);
    // Bin 3 is 70.3 Hz, below the 80 Hz where the dipole fade begins. Bin 4 is 93.75 Hz, 13.75 /
    // 120 of the way to 200 Hz, so its weight is 0.5 × (1 − cos(π × 0.1146)) = 0.032. Bin 9, at
    // 210.9 Hz, is past the end.
    for (std::size_t k = 0; k <= 3; ++k) EXPECT_EQ(d[k], 0.0);
    const std::pair<std::size_t, double> dipole[] = {
        {4, 0.032047}, {5, 0.218823}, {6, 0.508181}, {7, 0.794554}, {8, 0.973465}};
    for (const auto& [k, w] : dipole) EXPECT_NEAR(d[k], w, 5e-7) << k;
    EXPECT_EQ(d[9], 1.0);
    EXPECT_EQ(u[10], 0.0);
    // These weights fit a fade from 250 to 500 Hz: bin 16 is 375 Hz, its midpoint, while bins 10
    // and 22 at 234.4 and 515.6 Hz lie just outside.
    const std::pair<std::size_t, double> up[] = {{11, 0.002408}, {16, 0.5}, {21, 0.997592}};
    for (const auto& [k, w] : up) EXPECT_NEAR(u[k], w, 5e-7) << k;
    EXPECT_EQ(u[22], 1.0);
    // Frequencies beyond either edge, even negative ones, are held at 0 or 1 and do not follow the
    // cosine back round.
    const std::vector<double> edges = _fade(std::vector<double>{-50.0, 80.0, 140.0, 200.0, 1e6}, DIPOLE_FADE_HZ);
    EXPECT_EQ(edges[0], 0.0);
    EXPECT_EQ(edges[1], 0.0);
    EXPECT_NEAR(edges[2], 0.5, 1e-15);  // cos(π/2) is not exactly 0 in double
    EXPECT_EQ(edges[3], 1.0);
    EXPECT_EQ(edges[4], 1.0);
}

TEST(CalibrationFilters, RebuildsTheRowsAsCausalFadedDipoles) {
    const cd o(0.0, 0.0);
    // Identity W: a unit impulse at sample 480, nothing else.
    const FilterBank identity = calibration_filters(flat_table({{1, o, o}, {o, o, o}, {o, o, o}}));
    ASSERT_EQ(identity.shape(), (signal::Shape{4, 4, BINS}));
    double worst = 0.0;
    for (std::size_t k = 0; k < BINS; ++k)
        worst = std::max(worst, std::abs(identity(0, 0, k) - std::exp(cd(0.0, -2.0 * PI * 480.0 * k / 2048.0))));
    EXPECT_LT(worst, 1e-12);
    for (std::size_t r = 1; r < 16; ++r) EXPECT_LT(max_abs_from(response(identity, r), 0), 1e-15) << r;

    // A horizontal table: the U row and the Z column stay zero; X feeds L reversed, Y feeds F.
    const FilterBank x_only = calibration_filters(flat_table({{o, o, o}, {1, 0.5, o}, {o, o, o}}));
    const FilterBank y_only = calibration_filters(flat_table({{o, o, o}, {o, o, o}, {1, 0.5, o}}));
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < BINS; ++k) {
            // The first index is the output, in the order W, F, L, U, and the second is the input.
            EXPECT_EQ(x_only(3, i, k), o);
            EXPECT_EQ(x_only(i, 3, k), o);
            EXPECT_EQ(x_only(0, i, k), o);
            EXPECT_EQ(x_only(1, i, k), o);
            EXPECT_EQ(y_only(2, i, k), o);
            // Both tables hold the same gains, so reversal and fade can be compared without
            // knowing the fade: L from X must be the exact opposite of F from Y.
            EXPECT_NEAR(std::abs(x_only(2, i, k) + y_only(1, i, k)), 0.0, 1e-15);
        }
    // Well above the fade the dipole is twice the table's, reversed for X: bin 100 of the
    // L-from-W entry is −2 × the impulse's spectrum there, up to the ripple the 1024-tap cut of
    // the fade's long response leaves.
    EXPECT_LT(std::abs(x_only(2, 0, 100) + 2.0 * std::exp(cd(0.0, -2.0 * PI * 480.0 * 100 / 2048.0))), 1e-3);

    // A b0 of 2 doubles every column but W.
    CalibrationRecord full =
        flat_table({{1, 0.2, 0.3, 0.4}, {0.1, 1, 0.2, 0.3}, {0.3, 0.1, 1, 0.2}, {0.2, 0.4, 0.1, 1}});
    const FilterBank plain = calibration_filters(full);
    full.prefilter[0] = 2.0;
    const FilterBank doubled = calibration_filters(full);
    for (std::size_t out = 0; out < 4; ++out)
        for (std::size_t k = 0; k < BINS; k += 7) {
            // Compared exactly, because the prefilter must not touch the W input at all; the other
            // columns allow for rounding.
            EXPECT_EQ(doubled(out, 0, k), plain(out, 0, k));
            for (std::size_t in = 1; in < 4; ++in)
                EXPECT_LT(std::abs(doubled(out, in, k) - 2.0 * plain(out, in, k)), 1e-12);
        }
    // Every response ends by sample 1023.
    for (std::size_t r = 0; r < 16; ++r) EXPECT_LT(max_abs_from(response(plain, r), 1023), 1e-13) << r;

    // At 44.1 kHz only the fades move: the W row, unfaded, is the same.
    full.prefilter[0] = 1.0;
    const FilterBank slower = calibration_filters(full, 44100);
    for (std::size_t k = 0; k < BINS; k += 5) EXPECT_EQ(slower(0, 2, k), plain(0, 2, k));
    // Bin 8 is 187.5 Hz at 48 kHz but 172.3 Hz at 44.1 kHz. Both lie inside the dipole fade and
    // get different weights.
    EXPECT_NE(slower(1, 0, 8), plain(1, 0, 8));
}

TEST(CalibrationFilters, RefusesWhatCannotBeABank) {
    const cd o(0.0, 0.0);
    // Each bad record below is a copy with one thing changed, so the message it draws belongs to
    // that change. Five and seven values bracket the required six.
    const CalibrationRecord good = flat_table({{1, o, o}, {o, 1, o}, {o, o, 1}});
    CalibrationRecord five = good;
    five.prefilter.pop_back();
    CalibrationRecord seven = good;
    seven.prefilter.push_back(0.0);
    CalibrationRecord no_grid = good;
    no_grid.nfft = 0;
    CalibrationRecord pole = good;
    pole.prefilter = {1.0, 0.0, 0.0, 1.0, 0.0, 1.0};  // 1 + z² vanishes at z = −i, bin 512
    CalibrationRecord wide = good;
    wide.matrix = FilterBank(signal::Shape{5, 5, 481});
    EXPECT_EQ(failure([&] { (void)calibration_filters(five); }),
              "a prefilter needs 6 values (b0, b1, b2, a0, a1, a2), got 5");
    EXPECT_EQ(failure([&] { (void)calibration_filters(seven); }),
              "a prefilter needs 6 values (b0, b1, b2, a0, a1, a2), got 7");
    EXPECT_EQ(failure([&] { (void)calibration_filters(no_grid); }), "calibration nfft must be at least 1, got 0");
    EXPECT_EQ(failure([&] { (void)calibration_filters(pole); }), "prefilter denominator vanishes at bin 512");
    EXPECT_EQ(failure([&] { (void)calibration_filters(wide); }),
              "a calibration table has at most 4 x 4 entries over its bins, got 5x5x481");
    EXPECT_EQ(failure([&] { (void)calibration_filters(good, 0); }), "sample rate must be positive, got 0");
    EXPECT_EQ(failure([] { (void)binaural_filters(-1); }), "sample rate must be positive, got -1");
}

TEST(EarResponse, FollowsTheSphericalHead) {
    const std::vector<double> f = grid(48000);
    const double a_over_c = HEAD_RADIUS_M / SPEED_OF_SOUND;
    // The total delay from the phase of a bin low enough for the shadow to hardly turn it: take it
    // from the response divided by the shadow's own phase, computed here from the closed form.
    auto delay_s = [&](double az, double ear_az, double alpha) {
        const std::vector<double> one{100.0};
        const cd h = _ear_response(az, ear_az, one, 48000)[0];
        const double w = 2.0 * PI * 100.0;
        const double beta = 2.0 * SPEED_OF_SOUND / HEAD_RADIUS_M;
        const cd shadow = cd(beta, alpha * w) / cd(beta, w);
        // The phase gives the true delay as long as it stays within ±π, which at 100 Hz means
        // delays under 5 ms. The longest one here is about 1.66 ms.
        return -std::arg(h / shadow) / w;
    };
    // At 0 Hz neither delay, shadow nor rear shelf acts, so the response is exactly 1 from any
    // direction.
    for (const double az : {0.0, 1.0, PI, -2.0})
        for (const double ear : {PI / 2, -PI / 2}) EXPECT_EQ(_ear_response(az, ear, f, 48000)[0], cd(1.0, 0.0));
    // These delays are 1 ms (48 samples) plus a path round the head: none facing the ear, a/c =
    // 0.2551 ms at 90° to it, and a/c × (1 + π/2) = 0.6558 ms on the opposite side, which adds
    // 31.48 samples and gives 79.48.
    EXPECT_NEAR(delay_s(PI / 2, PI / 2, 2.0) * 48000.0, 48.0, 1e-9);
    EXPECT_NEAR(delay_s(0.0, PI / 2, 1.05 + 0.95 * std::cos(1.2 * PI / 2)), 1.2551e-3, 1e-7);
    EXPECT_NEAR(delay_s(0.0, PI / 2, 1.05 + 0.95 * std::cos(1.2 * PI / 2)), a_over_c + 0.001, 1e-12);
    EXPECT_NEAR(delay_s(-PI / 2, PI / 2, 1.05 + 0.95 * std::cos(1.2 * PI)) * 48000.0, 79.48, 5e-3);
    // High above the shadow's corner the magnitude tends to α (times the rear shelf).
    const std::vector<double> high{1e7};
    EXPECT_NEAR(std::abs(_ear_response(PI / 2, PI / 2, high, 48000)[0]), 2.0, 1e-6);
    // The shadow is deepest at this angle, not directly opposite the ear, where α has risen again
    // to 0.2814. The source is in the front half, so the rear shelf stays out of it.
    EXPECT_NEAR(std::abs(_ear_response(PI / 2 - HEAD_SHADOW_THETA_MIN, PI / 2, high, 48000)[0]), 0.1, 1e-6);
    EXPECT_NEAR(std::abs(_ear_response(-PI / 2, PI / 2, high, 48000)[0]), 1.05 + 0.95 * std::cos(1.2 * PI), 1e-6);
    EXPECT_NEAR(1.05 + 0.95 * std::cos(1.2 * PI), 0.2814, 1e-4);
    // Straight behind, the shelf alone at 3 kHz: the response over the same source's without it.
    const std::vector<double> corner{3000.0};
    const cd behind = _ear_response(PI, PI / 2, corner, 48000)[0];
    const cd mirrored = _ear_response(0.0, PI / 2, corner, 48000)[0];  // same θ, no rear weight
    EXPECT_NEAR(std::abs(behind) / std::abs(mirrored), 0.7812, 1e-4);
    // Mirror symmetry.
    for (const double az : {0.3, 1.7, 2.9}) {
        const std::vector<cd> left = _ear_response(az, PI / 2, f, 48000);
        const std::vector<cd> right = _ear_response(-az, -PI / 2, f, 48000);
        for (std::size_t k = 0; k < BINS; k += 31) EXPECT_LT(std::abs(left[k] - right[k]), 1e-12) << az;
    }
}

/// The fixture's complex values as [re, im] pairs.
std::vector<cd> complex_values(const foundation::Value& pairs) {
    std::vector<cd> out;
    for (const foundation::Value& pair : pairs.as_array())
        out.emplace_back(pair.as_array()[0].as_real(), pair.as_array()[1].as_real());
    return out;
}

void expect_close(std::span<const cd> got, const std::vector<cd>& want, double tolerance, const char* what) {
    // Comes first because the loop below indexes `got` by the size of `want`. A failed ASSERT
    // returns from this helper alone, and the calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    double scale = 0.0;
    for (const cd& v : want) scale = std::max(scale, std::abs(v));
    double worst = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    // Errors are measured against the largest wanted magnitude, not entry by entry, so small
    // values near a null are not held to their own size. If all wanted values are 0, the match
    // must be exact.
    EXPECT_LE(worst, tolerance * scale) << what;
}

TEST(FilterDesign, MatchesTheIndependentComputation) {
    const foundation::Value fixtures = foundation::parse_json(
        foundation::read_file(TARKEL_TEST_SOURCE_DIR "/ambisonics/tests/fixtures/filter_fixtures.json"));
    const double tolerance = fixtures.get("tolerance")->as_real();
    const std::vector<double> f = grid(48000);
    for (const foundation::Value& row : fixtures.get("ear_response")->as_array()) {
        const std::vector<cd> got = _ear_response(row.get("az")->as_real(), row.get("ear_az")->as_real(), f, 48000);
        expect_close(got, complex_values(*row.get("response")), tolerance, "ear response");
    }
    const signal::NdArray<double> decode = virtual_speaker_decode();
    const auto& want_decode = fixtures.get("decode")->as_array();
    ASSERT_EQ(decode.values().size(), want_decode.size());
    // An absolute bound: neighbouring doubles of magnitude 0.5 or more are at least 1.1e-16 apart,
    // so entries that large must match bit for bit.
    for (std::size_t i = 0; i < want_decode.size(); ++i)
        EXPECT_NEAR(decode.values()[i], want_decode[i].as_real(), 1e-16);
    const FilterBank at_48k = binaural_filters(48000);
    const FilterBank at_16k = binaural_filters(16000);
    expect_close(at_48k.values(), complex_values(*fixtures.get("binaural_48000")), tolerance, "48 kHz bank");
    expect_close(at_16k.values(), complex_values(*fixtures.get("binaural_16000")), tolerance, "16 kHz bank");

    const foundation::Value& cal = *fixtures.get("calibration");
    CalibrationRecord record;
    record.matrix = FilterBank(signal::Shape{3, 3, 481}, complex_values(*cal.get("matrix")));
    record.prefilter = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    record.nfft = static_cast<std::int32_t>(cal.get("nfft")->as_int());
    const FilterBank bank = calibration_filters(record);
    std::vector<cd> every_16th;
    // Goes row by row, then over bins 0, 16, … 1024, which gives 16 × 65 = 1040 values. The
    // fixture has to list them in this order.
    for (std::size_t r = 0; r < 16; ++r)
        for (std::size_t k = 0; k < BINS; k += 16) every_16th.push_back(bank.row(r)[k]);
    expect_close(every_16th, complex_values(*cal.get("bank_every_16th_bin")), tolerance, "calibration bank");
}

TEST(BinauralFilters, IsShortSymmetricAndDiffuseFieldFlat) {
    const FilterBank h = binaural_filters();
    ASSERT_EQ(h.shape(), (signal::Shape{2, 3, BINS}));
    // The six rows are two ears by three components. Each is cut to 512 taps whose last weight is
    // 0, so sample 511 is already silent.
    for (std::size_t r = 0; r < 6; ++r) EXPECT_LT(max_abs_from(response(h, r), 511), 1e-15) << r;
    // The right ear sums the loudspeakers in the mirrored order, so only rounding differs.
    double asymmetry = 0.0;
    // Mirroring left and right keeps W and F and reverses L, which is why the third term is a sum
    // where the others are differences.
    for (std::size_t k = 0; k < BINS; ++k)
        asymmetry = std::max({asymmetry, std::abs(h(1, 0, k) - h(0, 0, k)), std::abs(h(1, 1, k) - h(0, 1, k)),
                              std::abs(h(1, 2, k) + h(0, 2, k))});
    EXPECT_LT(asymmetry, 5e-14);
    // Diffuse-field power at the left ear over the 72 directions, within ±0.1 dB up to 20 kHz.
    const std::vector<double> f = grid(48000);
    // Starts at bin 1, as the 0 Hz bin has its own check below, and ends at bin 853, which is
    // 19992 Hz.
    for (std::size_t k = 1; k < BINS && f[k] <= 20000.0; ++k) {
        double power = 0.0;
        for (int t = 0; t < 72; ++t) {
            const double th = 2.0 * PI * t / 72.0;
            // Decodes a plane wave from direction th as W + F cos(th) + L sin(th). Over evenly
            // spaced directions the cross terms cancel, so the mean is |W|² + (|F|² + |L|²) / 2.
            // The right ear needs no loop of its own because of the symmetry checked above.
            power += std::norm(h(0, 0, k) + h(0, 1, k) * std::cos(th) + h(0, 2, k) * std::sin(th));
        }
        EXPECT_NEAR(10.0 * std::log10(power / 72.0), 0.0, 0.1) << f[k] << " Hz";
    }
    // The taper leaves bin 0 a little below 1.
    EXPECT_NEAR(h(0, 0, 0).real(), 0.998, 0.002);
}

}  // namespace
}  // namespace tarkel::ambisonics
