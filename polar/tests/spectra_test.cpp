/*
 * Pins down the spectral routines of polar/spectra.h from three sides: stored reference arrays,
 * closed-form results worked out in the tests, and exact error messages. The reference arrays come
 * from one npz archive that is opened on first use and then shared, and they are compared through
 * a helper whose tolerance scales with the reference. The other tests build small inputs whose
 * outcome can be computed by hand, so a failure points to one rule, such as an inclusive edge, a
 * frame count or a NaN that must spread. Much of what they assert is boundary behaviour: empty
 * input, a value exactly on a threshold, one sample more or less than a frame.
 */
#include "polar/spectra.h"

#include "polar/pcg64.h"

#include "foundation/npz.h"
#include "foundation/tests/test_support.h"
#include "signal/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using signal::NdArray;
using tarkel::testing::message_of;

const std::filesystem::path FIXTURES = POLAR_FIXTURES;
// NaN compares unequal to everything, itself included, so expectations about it go through
// std::isnan rather than EXPECT_EQ.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

const foundation::NpzReader& reference() {
    // A function-local static opens the archive once, at the first fixture call, and keeps it for
    // the whole run. Tests that need no fixture can therefore run without touching it.
    static const foundation::NpzReader npz(FIXTURES / "spectra_reference.npz", foundation::MAX_MEMBER_BYTES);
    return npz;
}
std::vector<double> fixture(const std::string& name) { return reference().read(name).to_f64(); }

// Within `rel` of the largest reference magnitude (NaN where the reference is NaN): numpy and
// scipy differ from us only in the rounding of single operations and in summation order.
void expect_close(std::span<const double> got, std::span<const double> want, double rel = 1e-12) {
    // ASSERT_* returns from this helper only, so a size mismatch stops the element loop before it
    // reads out of range, while the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    // The scale comes from finite reference values alone: an infinite one would make the tolerance
    // infinite and let every finite result pass.
    double scale = 0.0;
    for (double v : want)
        if (std::isfinite(v)) scale = std::max(scale, std::abs(v));
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i])) {
            ASSERT_TRUE(std::isnan(got[i])) << "at " << i;
            continue;
        }
        // The 1e-15 floor matters when the reference is all zeros: the scale is then 0 and a
        // purely relative bound would demand exact equality.
        ASSERT_NEAR(got[i], want[i], std::max(rel * scale, 1e-15)) << "at " << i;
    }
}

TEST(PolarSpectra, MatchNumpyAndScipy) {
    // Exact equality on the first draw separates causes: if this fails, the noise comparisons
    // below fail because of the generator, not because of the spectral shaping.
    EXPECT_EQ(fixture("rng_seed0")[0], Pcg64(0).next_double()) << "the generator draws the library's numbers";
    const std::vector<double> psd = fixture("noise_psd");
    struct NoiseRow {
        std::size_t n;
        std::int64_t seed;
    };
    // The lengths cover an even count, an odd count without a Nyquist bin, and a single sample
    // with nothing but a zero-frequency bin. The last seed needs more than 32 bits, so truncating
    // it would draw different numbers.
    for (const NoiseRow row :
         {NoiseRow{64, 0}, NoiseRow{64, 1}, NoiseRow{65, 7}, NoiseRow{1, 3}, NoiseRow{96, (1ll << 40) + 5}}) {
        const std::string name = "noise_" + std::to_string(row.n) + "_" + std::to_string(row.seed);
        SCOPED_TRACE(name);
        expect_close(noise_from_psd(psd, 1000.0, row.n, 16000, row.seed), fixture(name));
    }
    const std::vector<double> x = fixture("welch_x");
    // An even and an odd segment length, because only the even one has a Nyquist line, which a
    // one-sided density must not double.
    for (std::size_t nfft : {256u, 255u}) {
        SCOPED_TRACE("welch with nfft " + std::to_string(nfft));
        const Spectrum s = welch_psd(x, 16000, nfft);
        expect_close(s.freqs, fixture("welch_" + std::to_string(nfft) + "_freqs"));
        expect_close(s.power, fixture("welch_" + std::to_string(nfft) + "_power"));
    }
    {
        SCOPED_TRACE("power_stft against scipy's stft");
        const NdArray<double> p = power_stft(fixture("stft_x"));
        EXPECT_EQ(p.shape(), signal::Shape(reference().read("stft_power").shape()));
        expect_close(p.values(), fixture("stft_power"));
    }
    {
        SCOPED_TRACE("log_bin against a numpy transcription");
        const std::vector<double> power = fixture("bin_power");
        const std::vector<double> freqs = fixture("bin_freqs");
        // Three by two spectra check that binning works along the last axis and keeps the leading
        // ones. The upper limit of 13000 Hz replaces the default range.
        const BinnedSpectra binned = log_bin(freqs, NdArray<double>({3, 2, freqs.size()}, power), {100.0, 13000.0});
        expect_close(binned.centres, fixture("bin_centres"));
        EXPECT_EQ(binned.values.shape(), signal::Shape(reference().read("bin_values").shape()));
        expect_close(binned.values.values(), fixture("bin_values"));
    }
}

// Checks the synthesis by inverting it: the periodogram of the noise must return the table's
// density in each bin, not merely on average. The random draw may therefore change a bin's phase
// but not its magnitude.
TEST(PolarSpectra, SynthesisedNoiseCarriesItsTableInEveryBin) {
    const std::vector<double> table = {4e-6, 1e-6, -1e-7, 2e-7, NaN};
    for (const std::size_t n : {64u, 65u}) {
        SCOPED_TRACE(n);
        // Leaves off the trailing NaN, which is kept for the separate NaN check below. The
        // remaining four entries sit at 0, 1000, 2000 and 3000 Hz.
        const std::vector<double> table_ok(table.begin(), table.end() - 1);
        const double fs = 8000;
        const std::vector<double> noise = noise_from_psd(table_ok, 1000.0, n, fs, 4);
        ASSERT_EQ(noise.size(), n);
        EXPECT_EQ(noise, noise_from_psd(table_ok, 1000.0, n, fs, 4)) << "the same arguments, the same samples";
        EXPECT_NE(noise, noise_from_psd(table_ok, 1000.0, n, fs, 5));
        const std::vector<std::complex<double>> bins = signal::rfft(noise, n);
        double mean_square = 0.0;
        for (double v : noise) mean_square += v * v / static_cast<double>(n);
        double table_sum = 0.0;
        for (std::size_t k = 0; k < bins.size(); ++k) {
            const double f = static_cast<double>(k) * fs / static_cast<double>(n);
            const double g = f / 1000.0;
            // Past the last table entry the index stays on it, so the density is held: at 3500 Hz,
            // g is 3.5, j is 3 and the expected value is 2e-7.
            const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(g), table_ok.size() - 1);
            // Interpolation comes first and the clamp at zero second. With n = 64 the bins lie 125
            // Hz apart: bin 4 (500 Hz) gives 4e-6 - 0.5 * 3e-6 = 2.5e-6, while bin 16 (2000 Hz)
            // meets the table's -1e-7 and must come out as 0.
            const double expected = std::max(
                j + 1 < table_ok.size() ? table_ok[j] + (g - static_cast<double>(j)) * (table_ok[j + 1] - table_ok[j])
                                        : table_ok.back(),
                0.0);
            // The zero-frequency bin, and for even n the Nyquist bin, have no mirrored partner, so
            // their power counts once. For n = 65 the last bin does have one and is doubled like
            // the others.
            const bool single = k == 0 || (n % 2 == 0 && k == bins.size() - 1);
            const double periodogram = (single ? 1.0 : 2.0) * std::norm(bins[k]) / (fs * static_cast<double>(n));
            EXPECT_NEAR(periodogram, expected, 1e-18) << "bin " << k;
            table_sum += expected;
            if (single) {
                // A real signal requires these unpaired bins to be real, so a random phase there
                // may be no more than a sign.
                EXPECT_NEAR(bins[k].imag(), 0.0, 1e-15) << "bin " << k << " is real";
            }
        }
        // Parseval's relation: the mean square equals the density summed over the bins times the
        // bin width fs / n. This catches a scaling error that a matching mistake in the
        // periodogram could hide.
        EXPECT_NEAR(mean_square, fs / static_cast<double>(n) * table_sum, 1e-15);
    }
    // With one sample the only bin is the sample itself, so x * x / (8 * 1) = 2 and x = 4.
    EXPECT_NEAR(noise_from_psd(std::vector<double>{2.0}, 10.0, 1, 8.0, 0).at(0), 4.0, 1e-15);
    // The NaN entry lies at 4000 Hz, which is bin 4 of this 1000 Hz grid. The inverse transform
    // mixes every bin into every sample, so even the first sample is NaN.
    EXPECT_TRUE(std::isnan(noise_from_psd(table, 1000.0, 16, 16000, 1)[0])) << "a NaN bin stays NaN";

    EXPECT_EQ(
        message_of<signal::InvalidArgument>([] { (void)noise_from_psd(std::vector<double>{1.0}, 0.0, 8, 8000, 0); }),
        "noise spacing must be positive");
    // These four calls each spoil one argument: an empty table, a length of zero, a sample rate of
    // zero and a negative seed.
    EXPECT_THROW((void)noise_from_psd({}, 1.0, 8, 8000, 0), signal::InvalidArgument);
    EXPECT_THROW((void)noise_from_psd(std::vector<double>{1.0}, 1.0, 0, 8000, 0), signal::InvalidArgument);
    EXPECT_THROW((void)noise_from_psd(std::vector<double>{1.0}, 1.0, 8, 0, 0), signal::InvalidArgument);
    EXPECT_THROW((void)noise_from_psd(std::vector<double>{1.0}, 1.0, 8, 8000, -1), signal::InvalidArgument);
}

TEST(PolarSpectra, WelchPadsShortSignalsAndDropsTheRemainder) {
    const std::vector<double> x(10, 1.0);
    const Spectrum short_one = welch_psd(x, 16000, 16);
    std::vector<double> padded(x);
    padded.resize(16, 0.0);
    EXPECT_EQ(short_one.power, welch_psd(padded, 16000, 16).power);
    // Empty input still yields a full-length spectrum of zeros, nfft / 2 + 1 = 5 values, rather
    // than an error or NaN.
    EXPECT_EQ(welch_psd({}, 16000, 8).power, std::vector<double>(5, 0.0));
    std::vector<double> two_and_a_half(40);
    for (std::size_t i = 0; i < two_and_a_half.size(); ++i) two_and_a_half[i] = std::sin(0.3 * static_cast<double>(i));
    // 40 samples hold two whole segments of 16 and 8 left over. Dropping those 8 must change
    // nothing, which also rules out half-overlapping segments: a segment starting at sample 24
    // would use them.
    EXPECT_EQ(welch_psd(two_and_a_half, 1000, 16).power,
              welch_psd(std::span(two_and_a_half).first(32), 1000, 16).power);
    const Spectrum even = welch_psd(two_and_a_half, 16000, 4096);
    EXPECT_EQ(even.freqs.front(), 0.0);
    EXPECT_EQ(even.freqs.back(), 8000.0);
    // An odd length has no line at half the sample rate: for 15 the last one is 7 * 16000 / 15,
    // about 7466.7 Hz.
    EXPECT_LT(welch_psd(two_and_a_half, 16000, 15).freqs.back(), 8000.0);
    EXPECT_THROW((void)welch_psd(x, 16000, 0), signal::InvalidArgument);
}

TEST(PolarSpectra, AWeightingFollowsTheStandard) {
    // IEC 61672-1 at the exact third-octave frequencies 1000 x 10^(n/10), rounded to 0.1 dB.
    const std::vector<double> table_db = {-70.4, -63.4, -56.7, -50.5, -44.7, -39.4, -34.6, -30.2, -26.2,
                                          -22.5, -19.1, -16.1, -13.4, -10.9, -8.6,  -6.6,  -4.8,  -3.2,
                                          -1.9,  -0.8,  0.0,   0.6,   1.0,   1.2,   1.3,   1.2,   1.0,
                                          0.5,   -0.1,  -1.1,  -2.5,  -4.3,  -6.6,  -9.3};
    std::vector<double> freqs;
    // Dividing by 10.0 keeps the exponent fractional. The 34 values of n run from 10 Hz to about
    // 19953 Hz and must stay in step with the 34 table entries.
    for (int n = -20; n <= 13; ++n) freqs.push_back(1000.0 * std::pow(10.0, n / 10.0));
    const std::vector<double> w = a_weighting(freqs);
    // The table is rounded to 0.1 dB, so a correct weight can be up to 0.05 dB away; the extra
    // 1e-9 absorbs floating-point error at that limit.
    for (std::size_t i = 0; i < freqs.size(); ++i)
        EXPECT_NEAR(20.0 * std::log10(w[i]), table_db[i], 0.05 + 1e-9) << freqs[i] << " Hz";

    const std::vector<double> exact =
        a_weighting(std::vector<double>{0.0, 100.0, 1000.0, 10000.0, 20000.0, -1000.0, NaN, INF});
    EXPECT_EQ(exact[0], 0.0);
    EXPECT_DOUBLE_EQ(exact[1], 0.11034490508347934);
    // The weight at 1000 Hz is not exactly 1 but about 0.00014 dB above it. Normalising it to 1
    // would shift every weight and break these exact values.
    EXPECT_DOUBLE_EQ(exact[2], 1.0000162941107713);
    EXPECT_DOUBLE_EQ(exact[3], 0.7506224143902497);
    EXPECT_DOUBLE_EQ(exact[4], 0.34092614835482904);
    EXPECT_EQ(exact[5], exact[2]) << "a negative frequency weighs as its magnitude";
    EXPECT_TRUE(std::isnan(exact[6]));
    EXPECT_TRUE(std::isnan(exact[7]));
}

TEST(PolarSpectra, ShortTimeSpectraAndLevels) {
    const NdArray<double> ones = power_stft(std::vector<double>(1024, 1.0));
    ASSERT_EQ(ones.shape(), (signal::Shape{1, 513}));
    // A periodic Hann window of 1024 samples sums to 512, so a constant 1 gives 512 squared in bin
    // 0. Bin 1 sees half that amplitude, 256 squared, and bins from 2 up vanish; a symmetric
    // window would leave small residues there.
    EXPECT_NEAR(ones[0], 262144.0, 1e-6);
    EXPECT_NEAR(ones[1], 65536.0, 1e-6);
    for (std::size_t m = 2; m < 513; ++m) ASSERT_NEAR(ones[m], 0.0, 1e-12) << m;
    struct Frames {
        std::size_t samples, frames;
    };
    // Frames of 1024 advance by 256 and only whole ones count, but there is never fewer than one:
    // 1279 samples give 1 frame, 1280 give 2, and 48000 give 1 + 46976 / 256 rounded down, or 184.
    for (const Frames row : {Frames{0, 1}, Frames{10, 1}, Frames{1023, 1}, Frames{1024, 1}, Frames{1279, 1},
                             Frames{1280, 2}, Frames{48000, 184}}) {
        SCOPED_TRACE(row.samples);
        EXPECT_EQ(power_stft(std::vector<double>(row.samples, 0.25)).rows(), row.frames);
    }
    const NdArray<double> empty = power_stft({});
    EXPECT_EQ(empty.shape(), (signal::Shape{1, 513}));
    for (double v : empty.values()) EXPECT_EQ(v, 0.0);
    // A zero in either size argument is refused, here once in each position.
    EXPECT_THROW((void)power_stft(std::vector<double>(10), 8, 0), signal::InvalidArgument);
    EXPECT_THROW((void)power_stft(std::vector<double>(10), 0, 1), signal::InvalidArgument);

    struct Level {
        double power, db;
    };
    // -200 dB is a substitute for zero, negative and NaN power, not a floor: a tiny positive power
    // may read far lower. 1e-310 reads -3000, where the plain logarithm would give -3100, so
    // positive powers are limited from below at 1e-300.
    for (const Level row : {Level{1.0, 0.0}, Level{100.0, 20.0}, Level{0.0, -200.0}, Level{-5.0, -200.0},
                            Level{NaN, -200.0}, Level{1e-310, -3000.0}, Level{INF, INF}}) {
        SCOPED_TRACE(row.power);
        EXPECT_EQ(_db(row.power), row.db);
    }
    // The maximum is taken along the first axis, separately for each remaining position: -4 is the
    // loudest here, so -10 becomes -6 and -7 becomes -3.
    const NdArray<double> relative = relative_to_loudest(NdArray<double>({3, 1, 1}, {-10, -4, -7}));
    EXPECT_EQ(relative.values()[0], -6.0);
    EXPECT_EQ(relative.values()[1], 0.0);
    EXPECT_EQ(relative.values()[2], -3.0);
    const NdArray<double> with_nan = relative_to_loudest(NdArray<double>({2, 2}, {-1, NaN, -3, -2}));
    EXPECT_EQ(with_nan[0], 0.0);
    EXPECT_TRUE(std::isnan(with_nan[1]) && std::isnan(with_nan[3])) << "a NaN angle makes its position NaN";
}

// A clip of four 1024-sample frames (hop 1024) whose levels lie 0, -10, -15 and -20 dB below the first.
std::vector<double> stepped_clip() {
    std::vector<double> clip;
    // The inner index restarts for each level, so all four frames hold the same waveform and
    // differ only in gain. Their level differences are therefore the listed ones, apart from
    // rounding.
    for (double db : {0.0, -10.0, -15.0, -20.0})
        for (int i = 0; i < 1024; ++i) clip.push_back(std::pow(10.0, db / 20.0) * std::sin(0.7 * i));
    return clip;
}

TEST(PolarSpectra, SpeechFramesMasksAndBands) {
    // Frame and hop are both 1024, so each step of the clip is exactly one frame. The third one
    // lies on the 15 dB limit and is expected out.
    EXPECT_EQ(speech_frames(stepped_clip(), 15.0, 1024, 1024), (std::vector<bool>{true, true, false, false}));
    // Digital silence puts every frame at the -200 dB substitute, which is also the loudest level.
    // Each then clears the threshold, so silence selects all frames instead of none.
    const std::vector<bool> silent = speech_frames(std::vector<double>(4096, 0.0));
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](bool b) { return b; })) << "-200 dB lies above -215 dB";

    std::vector<double> x(48000);
    // The amplitude repeats every 97 samples, out of step with the 256-sample hop, so neighbouring
    // frames have different spectra and picking the wrong one shows up.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.05 * static_cast<double>(i)) * (1.0 + static_cast<double>(i % 97));
    const NdArray<double> p = power_stft(x);
    ASSERT_EQ(p.rows(), 184u);
    // The clip has 184 frames, so one mask is longer and the other shorter. Each marks a single
    // existing frame, which makes the expected result exactly that frame's row.
    std::vector<bool> long_mask(190, false), short_mask(180, false);
    long_mask[183] = long_mask[185] = true;
    short_mask[2] = true;
    const std::vector<double> from_long = masked_spectrum(x, long_mask);
    const std::vector<double> from_short = masked_spectrum(x, short_mask);
    for (std::size_t m = 0; m < 513; ++m) {
        ASSERT_EQ(from_long[m], p.row(183)[m]) << "entries past the last frame are ignored";
        ASSERT_EQ(from_short[m], p.row(2)[m]);
    }
    std::vector<bool> late(184, false);
    late[181] = true;
    // Cutting the mask to 180 entries removes its only set flag, at 181. With nothing selected the
    // result is zeros, not the NaN of a division by a count of zero.
    std::vector<bool> cut(late.begin(), late.begin() + 180);
    EXPECT_EQ(masked_spectrum(x, cut), std::vector<double>(513, 0.0)) << "frames past the mask never count";
    EXPECT_EQ(masked_spectrum(x, std::vector<bool>(184, false)), std::vector<double>(513, 0.0));

    // Bin m at m x 46.875 Hz: which bins each band sums, seen by giving bin m the power 2^m... as
    // indicator spectra, one per bin.
    std::vector<double> freqs(513);
    for (std::size_t m = 0; m < freqs.size(); ++m) freqs[m] = static_cast<double>(m) * 48000.0 / 1024.0;
    const std::vector<double> centres = {200, 500, 1000, 2000, 4000, 12000};
    // Inclusive first and last bins. For 1000 Hz the edges are about 890.9 and 1122.5 Hz, or
    // 19.006 and 23.946 bins, hence 20 to 23.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{4, 4},   {10, 11}, {20, 23},
                                                                       {39, 47}, {77, 95}, {229, 287}};
    std::vector<double> indicators(513 * 513, 0.0);
    // An identity matrix: row m has power 1 in bin m only, so one call tests every bin against
    // every band. A band that holds the bin reads 0 dB whatever its width, which a mean over its
    // bins would not.
    for (std::size_t m = 0; m < 513; ++m) indicators[m * 513 + m] = 1.0;
    const NdArray<double> levels = band_levels(freqs, NdArray<double>({513, 513}, indicators), centres);
    ASSERT_EQ(levels.shape(), (signal::Shape{513, 6}));
    for (std::size_t b = 0; b < centres.size(); ++b) {
        SCOPED_TRACE(centres[b]);
        for (std::size_t m = 0; m < 513; ++m) {
            const bool inside = m >= expected[b].first && m <= expected[b].second;
            ASSERT_EQ(levels.at(m, b), inside ? 0.0 : -200.0) << "bin " << m;
        }
    }
    std::vector<double> freqs16(513);
    for (std::size_t m = 0; m < freqs16.size(); ++m) freqs16[m] = static_cast<double>(m) * 16000.0 / 1024.0;
    // At a 16 kHz rate the lines end at 8000 Hz, below this band's lower edge of about 10691 Hz. A
    // band without lines reads -200 dB.
    EXPECT_EQ(
        band_levels(freqs16, NdArray<double>::vector(std::vector<double>(513, 1.0)), std::vector<double>{12000})[0],
        -200.0);
    // The powers 1, 10 and 100 tell the lines apart: 0 dB means only the first was summed, while
    // including the upper edge would give 11, about 10.4 dB.
    const std::vector<double> edges = {1000 * 0.8908987181403393, 1000 * 1.122462048309373, NaN};
    EXPECT_EQ(band_levels(edges, NdArray<double>::vector({1.0, 10.0, 100.0}), std::vector<double>{1000})[0], 0.0)
        << "the lower edge in, the upper edge and NaN out";
    EXPECT_EQ(message_of<signal::InvalidArgument>(
                  [&] { (void)band_levels(freqs, NdArray<double>::vector(std::vector<double>(512)), centres); }),
              "band_levels: 512 values for 513 frequencies");
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] { (void)band_levels(freqs, p, {}); }),
              "band_levels: no band centres");
}

std::vector<double> every(double step, double last) {
    std::vector<double> out;
    // Adds the step repeatedly, so reaching `last` itself relies on a step that sums without
    // rounding, as 100.0 does.
    for (double f = 0.0; f <= last; f += step) out.push_back(f);
    return out;
}

TEST(PolarLogBin, KeepsThePartsWorkedNumbers) {
    const std::vector<double> hundreds = every(100.0, 24000.0);
    const BinnedSpectra binned = log_bin(hundreds, NdArray<double>::vector(std::vector<double>(hundreds.size(), 1.0)));
    // The default 100 to 20000 Hz range has 499 log-spaced bins. The 200 Hz line falls in bin 65
    // and the 19900 Hz line in bin 498; empty bins before the first filled one are dropped and
    // those between are filled in, leaving 434.
    ASSERT_EQ(binned.centres.size(), 434u);
    EXPECT_NEAR(binned.centres.front(), 200.47, 0.005) << "bins 0 to 64 dropped: the 100 Hz line is out";
    const BinnedSpectra first_bin = log_bin(std::vector<double>{100.5}, NdArray<double>::vector({3.0}));
    ASSERT_EQ(first_bin.centres.size(), 1u) << "a single filled bin";
    EXPECT_NEAR(first_bin.centres[0], 100.534, 0.0005);
    EXPECT_EQ(first_bin.values.values()[0], 3.0);
    const double ratio = std::pow(200.0, 1.0 / 499.0);
    // A centre is the arithmetic mean of its bin's edges, here 100 and about 101.07 Hz, not their
    // geometric mean.
    EXPECT_NEAR(first_bin.centres[0], (100.0 + 100.0 * ratio) / 2.0, 1e-9);

    std::vector<double> fft_lines;
    for (std::size_t m = 0; m <= 2048; ++m) fft_lines.push_back(static_cast<double>(m) * 48000.0 / 4096.0);
    // The first line inside the range is 105.47 Hz, in bin 5, so bins 5 to 498 remain: 494.
    EXPECT_EQ(log_bin(fft_lines, NdArray<double>::vector(std::vector<double>(fft_lines.size(), 1.0))).centres.size(),
              494u);

    // Lines at exactly the range's ends take no part; a line on an interior edge falls in the bin above.
    const double edge_1 = std::pow(10.0, (std::log10(20000.0) - 2.0) / 499.0 + 2.0);
    const BinnedSpectra ends =
        log_bin(std::vector<double>{100.0, edge_1, 20000.0}, NdArray<double>::vector({7.0, 5.0, 9.0}));
    ASSERT_EQ(ends.centres.size(), 1u);
    // A centre above the edge shows that the line went into the second bin; in the first the
    // centre would be about 100.53 Hz.
    EXPECT_GT(ends.centres[0], edge_1);
    EXPECT_EQ(ends.values.values()[0], 5.0);

    // Interior gaps are interpolated in Hz; a NaN value spreads within its row only.
    const BinnedSpectra gaps =
        log_bin(std::vector<double>{200.0, 300.0}, NdArray<double>({2, 2}, {1.0, 3.0, NaN, 4.0}));
    const std::size_t m = gaps.centres.size();
    ASSERT_GT(m, 2u);
    const double c0 = gaps.centres.front(), c1 = gaps.centres.back();
    const double middle = gaps.centres[m / 2];
    // The line is drawn between the centres of the two filled bins, not between 200 and 300 Hz, so
    // the expected value uses c0 and c1.
    EXPECT_NEAR(gaps.values.row(0)[m / 2], 1.0 + 2.0 * (middle - c0) / (c1 - c0), 1e-12);
    EXPECT_TRUE(std::isnan(gaps.values.row(1)[m / 2]));
    // The last bin was filled directly with 4.0, so the NaN at the other end of the row does not
    // reach it.
    EXPECT_EQ(gaps.values.row(1)[m - 1], 4.0);
}

TEST(PolarLogBin, RefusesWhatLiesOutsideItsContract) {
    const std::vector<double> f = {150.0, 250.0};
    const NdArray<double> p = NdArray<double>::vector({1.0, 2.0});
    // A reversed range and a range that misses both lines raise PolarError, unlike the malformed
    // arguments further down, which raise InvalidArgument.
    for (const auto& range : {std::pair{20000.0, 100.0}, std::pair{300.0, 400.0}}) {
        EXPECT_EQ(message_of<PolarError>([&] { (void)log_bin(f, p, range); }),
                  "no spectrum inside the frequency range");
    }
    // A single edge encloses no bin, so this counts as an empty result rather than a bad argument;
    // zero edges are refused below.
    EXPECT_EQ(message_of<PolarError>([&] {
                  (void)log_bin(f, p, {100.0, 20000.0}, 1);
              }),
              "no spectrum inside the frequency range");
    struct Row {
        const char* name;
        // The stored lambdas capture f and p by reference, so both must outlive the table.
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"equal ends",
         [&] {
             (void)log_bin(f, p, {100.0, 100.0});
         },
         "log_bin: range 100 .. 100 is empty"},
        {"a zero end",
         [&] {
             (void)log_bin(f, p, {0.0, 100.0});
         },
         "log_bin: range 0 .. 100 must lie above 0 Hz"},
        {"no edge",
         [&] {
             (void)log_bin(f, p, {100.0, 200.0}, 0);
         },
         "log_bin: 0 edges; at least 1"},
        {"a mismatched axis",
         [&] {
             (void)log_bin(f, NdArray<double>::vector(std::vector<double>(512)), {100.0, 200.0});
         },
         "log_bin: 512 values for 2 frequencies"},
        {"no frequencies",
         [&] {
             (void)log_bin({}, NdArray<double>::vector({}), {100.0, 200.0});
         },
         "log_bin: no frequencies"},
        {"no rows",
         [&] {
             (void)log_bin(f, NdArray<double>({0, 2}), {100.0, 200.0});
         },
         "log_bin: no spectra"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(message_of<signal::InvalidArgument>(row.call), row.message);
    }
}

TEST(PolarSnr, RefersNoiseToTheInputAndWeighsIt) {
    const NoiseAgainstSensitivity worked =
        snr_against_noise(std::vector<double>{1000, 2000}, NdArray<double>({1, 2}, {-30, -30}),
                          std::vector<double>{1000, 2000}, NdArray<double>({1, 2}, {-130, -130}));
    // Output noise minus sensitivity, both in dB: -130 - (-30) = -100.
    EXPECT_EQ(worked.input_noise_db.values()[0], -100.0);
    EXPECT_EQ(worked.input_noise_db.values()[1], -100.0);
    // The trapezoid rule over 1000 Hz on linear power: -100 dB is 1e-10, and each end is
    // multiplied by its squared A-weight.
    const double p = 1000.0 * (1e-10 * 1.0000325887 + 1e-10 * 1.3187650) / 2.0;
    EXPECT_NEAR(p, 1.1593988e-07, 1e-13);
    // Not simply -10 log10(p), which is 69.358: the expected value matches 94 dB less the level of
    // p over 20 micropascals, 94 - 24.622 = 69.378.
    EXPECT_NEAR(worked.a_db.values()[0], 69.378, 0.0005);

    // Log-frequency interpolation with the ends held.
    const std::vector<double> noise_f = {50, 316.2277660168379, 3000, 20000};
    const NoiseAgainstSensitivity interpolated =
        snr_against_noise(std::vector<double>{100, 1000, 10000}, NdArray<double>({1, 3}, {-40, -30, -20}), noise_f,
                          NdArray<double>({1, 4}, std::vector<double>(4, -100.0)));
    // 50 and 20000 Hz lie outside the sensitivity points and take the end values. 316.23 Hz is
    // halfway between 100 and 1000 Hz on a log axis, hence -35; linear interpolation in Hz would
    // give about -37.6.
    const std::vector<double> sensitivity = {-40.0, -35.0, -30.0 + 10.0 * std::log10(3.0), -20.0};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(interpolated.input_noise_db.values()[k], -100.0 - sensitivity[k], 1e-9);

    struct Row {
        const char* name;
        std::vector<double> sens;
        std::vector<double> noise;
        bool silent;
    };
    // A sensitivity point is usable if it is finite and above -199.0, and two are needed. The
    // noise needs at least one value above -199.0. Otherwise both results are NaN.
    const std::vector<Row> rows = {
        {"one usable sensitivity point", {-30, NaN, -200}, {-100, -100, -100}, true},
        {"-199.0 is unusable", {-30, -199.0, INF}, {-100, -100, -100}, true},
        {"-198.99 is usable", {-30, -198.99, INF}, {-100, -100, -100}, false},
        {"noise at -199.0 at most", {-30, -30, -30}, {-199.0, -200, NaN}, true},
        {"noise reaching -198.99", {-30, -30, -30}, {-198.99, -200, -200}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NoiseAgainstSensitivity r =
            snr_against_noise(std::vector<double>{100, 1000, 10000}, NdArray<double>({1, 3}, row.sens),
                              std::vector<double>{100, 1000, 10000}, NdArray<double>({1, 3}, row.noise));
        EXPECT_EQ(std::isnan(r.a_db.values()[0]), row.silent);
        EXPECT_EQ(std::isnan(r.input_noise_db.values()[0]), row.silent);
    }
    const NoiseAgainstSensitivity nan_bin =
        snr_against_noise(std::vector<double>{100, 1000}, NdArray<double>({2, 2}, {-30, -30, -30, -30}),
                          std::vector<double>{100, 1000}, NdArray<double>({2, 2}, {-100, NaN, -100, -100}));
    EXPECT_TRUE(std::isnan(nan_bin.a_db.values()[0])) << "a NaN noise bin makes the SNR NaN";
    EXPECT_FALSE(std::isnan(nan_bin.a_db.values()[1])) << "outputs are independent";
    // The trapezoid rule needs two points to enclose an area, so a single one yields zero noise
    // and an infinite ratio instead of an error.
    EXPECT_EQ(snr_against_noise(std::vector<double>{100, 1000}, NdArray<double>({1, 2}, {-30, -30}),
                                std::vector<double>{1000}, NdArray<double>({1, 1}, {-100}))
                  .a_db[0],
              INF)
        << "one noise frequency integrates to zero";
    // Zero outputs are valid input: the frequency axis keeps its length of 2 and the list of
    // ratios is empty.
    const NoiseAgainstSensitivity none = snr_against_noise(std::vector<double>{100, 1000}, NdArray<double>({0, 2}),
                                                           std::vector<double>{100, 1000}, NdArray<double>({0, 2}));
    EXPECT_EQ(none.input_noise_db.shape(), (signal::Shape{0, 2}));
    EXPECT_EQ(none.a_db.size(), 0u);
    EXPECT_THROW((void)snr_against_noise(std::vector<double>{100, 1000}, NdArray<double>({1, 3}),
                                         std::vector<double>{100}, NdArray<double>({1, 1})),
                 signal::InvalidArgument);
}

}  // namespace
}  // namespace tarkel::polar
