/*
 * Checks the signal steps behind a polar run: making a stimulus, convolving it with impulse
 * responses, resampling, and deconvolving the outputs into short windowed responses. One test
 * compares the results with arrays computed by numpy and scipy; the others use inputs whose
 * results can be worked out by hand, or make one calculation in two ways. Seeded noise and delays
 * of whole samples let the deconvolution tests predict the column of a peak. The last test repeats
 * calls through prepared inputs and shared buffers and demands exactly equal results, so state
 * kept between calls must not show.
 */
#include "polar/signals.h"

#include "audio/sound_file.h"
#include "foundation/npz.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using signal::NdArray;
using tarkel::testing::message_of;

const std::filesystem::path FIXTURES = POLAR_FIXTURES;

// Opened on first use and kept until the program ends, so ref() can fetch one member after another
// from the same reader.
const foundation::NpzReader& reference() {
    static const foundation::NpzReader npz(FIXTURES / "signals_reference.npz", foundation::MAX_MEMBER_BYTES);
    return npz;
}
// Gives the values as a flat list of doubles; a caller that needs rows states the shape itself.
std::vector<double> ref(const char* name) { return reference().read(name).to_f64(); }

// Within `rel` of the largest reference magnitude: the numpy and scipy results differ from ours
// only by rounding in the last bits of each operation, while a wrong step is off by far more.
void expect_close(std::span<const double> got, std::span<const double> want, double rel = 1e-12) {
    // Comes first because the loop indexes both spans by the size of `got`. A failed ASSERT leaves
    // this helper but not the test that called it.
    ASSERT_EQ(got.size(), want.size());
    // The bound follows the largest value and not each sample, because a transform spreads its
    // rounding error over the whole output and samples near zero would fail a bound of their own.
    // A largest value of 2 at 1e-12 allows 2e-12; the floor of 1e-15 covers a reference of zeros.
    double scale = 0.0;
    for (double v : want) scale = std::max(scale, std::abs(v));
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], std::max(rel * scale, 1e-15)) << "at " << i;
}

// The inner braces end each SCOPED_TRACE with its own comparison, so a failure names just the step
// it belongs to.
TEST(PolarSignals, MatchNumpyAndScipy) {
    {
        SCOPED_TRACE("sweep at 48000 Hz and 44100.6 Hz");
        for (const auto& [fs, name] : {std::pair{48000.0, "48000"}, std::pair{44100.6, "44100_6"}}) {
            const std::vector<double> s = generate_sweep(fs);
            // The archive stores picked samples of each sweep and their positions, so the sweep is
            // sampled at the same places before the comparison.
            const std::vector<std::int64_t> index = reference().read(std::string("sweep_") + name + "_index").to_i64();
            std::vector<double> picked;
            for (std::int64_t i : index) picked.push_back(s.at(static_cast<std::size_t>(i)));
            // The phase reaches 2e4 rad, where one ulp of exp's result moves the cosine by 4e-12.
            expect_close(picked, ref((std::string("sweep_") + name + "_value").c_str()), 1e-11);
        }
    }
    {
        SCOPED_TRACE("fft_convolve against np.convolve");
        const NdArray<double> h({3, 40}, ref("conv_h"));
        const NdArray<double> y = fft_convolve(ref("conv_x"), h);
        expect_close(y.values(), ref("conv_y"));
    }
    {
        SCOPED_TRACE("highpass_power against |H|^4 of scipy's analog Butterworth");
        expect_close(highpass_power(ref("hp_freqs")), ref("hp_power"));
    }
    {
        SCOPED_TRACE("deconvolve against a numpy transcription of its steps");
        // Two outputs of equal length in one flat list, hence the division by 2 for the row
        // length.
        const std::vector<double> signals = ref("deconv_signals");
        const NdArray<double> result =
            deconvolve(NdArray<double>({2, signals.size() / 2}, signals), ref("deconv_reference"), 48000);
        // 961 samples are 480 on either side of a centre, 10 ms each at 48000 Hz.
        EXPECT_EQ(result.shape(), (signal::Shape{2, 961}));
        expect_close(result.values(), ref("deconv_result"));
    }
}

TEST(PolarSignals, SweepAndPadKeepTheirLengthsAndEnds) {
    const std::vector<double> sweep = generate_sweep(48000);
    ASSERT_EQ(sweep.size(), 48000u);
    EXPECT_EQ(sweep[0], 0.0);
    // The double nearest pi/2 has a cosine of about 6e-17, whose square is near 4e-33: tiny, but
    // not exactly zero.
    EXPECT_LT(std::abs(sweep[47999]), 1e-30) << "multiplied by cos(pi/2)^2, not forced to zero";
    EXPECT_EQ(generate_sweep(96000).size(), 96000u);
    // The rate is cut to a whole number before it is checked and reported, so 80.9 appears as 80.
    EXPECT_EQ(message_of<signal::InvalidArgument>([] { (void)generate_sweep(80.9); }),
              "a sweep needs a rate of at least 90 Hz (got 80)");

    struct Row {
        double seconds_times_fs;
        std::size_t zeros;
    };
    // The silence on one side is the product rounded to the nearest whole number, with ties to
    // even: 1.5 and 2.5 both give 2, 3.5 gives 4 and 0.4 gives none.
    for (const Row row : {Row{2.5, 2}, Row{3.5, 4}, Row{0.4, 0}, Row{1.5, 2}}) {
        SCOPED_TRACE(row.seconds_times_fs);
        const std::vector<double> padded = pad(std::vector<double>{7.0}, row.seconds_times_fs, 1.0);
        std::vector<double> expected(2 * row.zeros + 1, 0.0);
        expected[row.zeros] = 7.0;
        EXPECT_EQ(padded, expected);
    }
    // An empty signal still gets its silence on both sides, 3 + 3 zeros.
    EXPECT_EQ(pad({}, 3.0, 1.0), std::vector<double>(6, 0.0));
    EXPECT_THROW((void)pad(std::vector<double>{1.0}, 48000, -1.0), signal::InvalidArgument);

    // The sweep truncates a fractional rate, the silence rounds seconds x fs.
    EXPECT_EQ(stimulus_signal("sweep", 48000).size(), 144000u);
    const std::vector<double> fractional = stimulus_signal("sweep", 44100.6);
    ASSERT_EQ(fractional.size(), 44101u + 44100u + 44101u);
    // The middle must equal the bare sweep exactly: padding adds samples around it and changes
    // none of them.
    EXPECT_EQ(std::vector<double>(fractional.begin() + 44101, fractional.begin() + 44101 + 44100),
              generate_sweep(44100.6));
}

TEST(PolarSignals, RefusesUnknownStimuliAsTyped) {
    // Names must match exactly. Another case or a trailing space makes another name, and the
    // quotes in the message let the space be seen.
    for (const char* name : {"noise", "Sweep", "speech "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(message_of<signal::InvalidArgument>([&] { (void)stimulus_signal(name, 48000); }),
                  "unknown stimulus " + foundation::quoted(name) + "; one of ('sweep', 'speech')");
    }
    const tarkel::testing::TempDir temp;
    EXPECT_THROW((void)stimulus_signal("speech", 48000, temp / "missing.flac"), audio::SoundFileError)
        << "no fallback to the sweep";
}

// A FLAC clip written by libsndfile itself, 16-bit, with samples that 16 bits hold exactly.
std::filesystem::path write_flac(const tarkel::testing::TempDir& temp, int rate, const std::vector<short>& interleaved,
                                 int channels) {
    // The rate is part of the name, so clips at two rates can share a directory, while a second
    // clip at the same rate would replace the first.
    const std::filesystem::path path = temp / ("clip_" + std::to_string(rate) + ".flac");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames, not in samples: 2000 interleaved values in two channels are 1000
    // frames.
    sf_writef_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    // Closing finishes the file, so it has to happen before the path is handed to a reader.
    sf_close(file);
    return path;
}

TEST(PolarSignals, SpeechIsTheChannelMeanResampledAndPadded) {
    const tarkel::testing::TempDir temp;
    std::vector<short> stereo;
    // The left channel stays within -1000 to 999 and the right within -2999 to 0, since % keeps
    // the sign of a negative operand. The channels differ, so dropping one would change the mean.
    for (int i = 0; i < 1000; ++i) {
        stereo.push_back(static_cast<short>((i * 37) % 2000 - 1000));
        stereo.push_back(static_cast<short>(-(i * 11) % 3000));
    }
    const std::filesystem::path at_rate = write_flac(temp, 48000, stereo, 2);
    const SpeechClip clip = load_speech(at_rate);
    EXPECT_EQ(clip.rate, 48000);
    ASSERT_EQ(clip.samples.size(), 1000u);
    // Exact equality is fair here: a 16-bit value divided by 32768, and half the sum of two such
    // values, fit in a double without rounding.
    for (std::size_t i = 0; i < clip.samples.size(); ++i)
        ASSERT_EQ(clip.samples[i], (stereo[2 * i] / 32768.0 + stereo[2 * i + 1] / 32768.0) / 2.0) << i;
    // One second of silence, the clip, and one more second: 48000 + 1000 + 48000 samples.
    std::vector<double> expected(48000, 0.0);
    expected.insert(expected.end(), clip.samples.begin(), clip.samples.end());
    expected.resize(expected.size() + 48000, 0.0);
    EXPECT_EQ(stimulus_signal("speech", 48000, at_rate), expected) << "no resampling at the clip's own rate";

    std::vector<short> mono(stereo.begin(), stereo.begin() + 1000);
    const std::filesystem::path cd_rate = write_flac(temp, 44100, mono, 1);
    const std::vector<double> speech = stimulus_signal("speech", 48000, cd_rate);
    const NdArray<float> resampled = resample(NdArray<double>::vector(load_speech(cd_rate).samples), 44100, 48000);
    // The length is cut, not rounded up: 1000 * 48000 / 44100 is 1088.4 and gives 1088.
    ASSERT_EQ(resampled.size(), 1000u * 48000 / 44100);
    ASSERT_EQ(speech.size(), 48000u + resampled.size() + 48000u);
    // resample returns floats and the stimulus holds doubles. Widening a float is exact, so
    // equality shows that both went through the same resampling.
    for (std::size_t i = 0; i < resampled.size(); ++i) ASSERT_EQ(speech[48000 + i], static_cast<double>(resampled[i]));
}

TEST(PolarSignals, ConvolutionAndResamplingFollowTheirLengths) {
    // A full convolution has n + t - 1 samples, here 3 + 2 - 1 = 4: the sums 1, 1 + 2, 2 + 3 and
    // 3.
    const NdArray<double> small = fft_convolve(std::vector<double>{1, 2, 3}, NdArray<double>({1, 2}, {1, 1}));
    ASSERT_EQ(small.shape(), (signal::Shape{1, 4}));
    const std::vector<double> sums = {1, 3, 5, 3};
    for (std::size_t i = 0; i < sums.size(); ++i) EXPECT_NEAR(small[i], sums[i], 1e-15);
    // A stimulus of one unit sample must return the bank itself, so an error of scale or position
    // in any row would show.
    const NdArray<double> bank({2, 3}, {0.5, -1, 2, 3, 0, 0.25});
    const NdArray<double> identity = fft_convolve(std::vector<double>{1.0}, bank);
    for (std::size_t i = 0; i < bank.size(); ++i) EXPECT_NEAR(identity[i], bank[i], 1e-15);
    EXPECT_EQ(fft_convolve(std::vector<double>{1, 2}, NdArray<double>::vector({1, 1, 1})).shape(),
              (signal::Shape{1, 4}))
        << "a one-axis bank is one row";
    struct Row {
        std::size_t n, t, nfft;
    };
    // The transform length is the smallest power of two that holds n + t - 1 samples. 4 + 5 - 1 =
    // 8 fits exactly, 5 + 5 - 1 = 9 needs 16, and 96001 needs 131072. A shorter transform would
    // wrap the tail onto the start.
    for (const Row row :
         {Row{1, 1, 1}, Row{2, 1, 2}, Row{3, 3, 8}, Row{4, 5, 8}, Row{5, 5, 16}, Row{48000, 48002, 131072}}) {
        SCOPED_TRACE(row.n + row.t - 1);
        EXPECT_EQ(prepare_convolution(std::vector<double>(row.n, 1.0), row.t).nfft, row.nfft);
    }

    std::vector<double> x(1000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i)) + 1e-9;
    EXPECT_EQ(resample(NdArray<double>::vector(x), 44100, 48000).shape(), (signal::Shape{1088}));
    // 48000.7 counts as 48000, so the rates are equal and the samples are only narrowed to float.
    const NdArray<float> same = resample(NdArray<double>::vector(x), 48000, 48000.7);
    ASSERT_EQ(same.size(), 1000u);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(same[i], static_cast<float>(x[i])) << "a float32 copy";
    std::vector<double> two(2000, 0.5);
    // Time is the first axis and the two columns are kept: 1000 * 16000 / 48000 is 333.3 and gives
    // 333.
    EXPECT_EQ(resample(NdArray<double>({1000, 2}, two), 48000, 16000).shape(), (signal::Shape{333, 2}));
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] { (void)resample(NdArray<double>::vector(x), 0, 48000); }),
              "bad rates: 0 -> 48000");
    EXPECT_EQ(resample(NdArray<double>::vector(x), 0, 0).size(), 1000u) << "equal rates never reach the resampler";
}

TEST(PolarSignals, TheDeconvolutionShapesHoldTheirKnownValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> freqs = {0, 1, 2.5, 5, 10, 20, -1, std::nan(""), inf};
    const std::vector<double> power = highpass_power(freqs);
    // The values follow (r^8 / (1 + r^8))^2 with r = f / 5 Hz. At 5 Hz that is (1/2)^2 = 0.25, at
    // 2.5 Hz (1/257)^2 = 1.514e-5. A negative or nan frequency gives 0 and an infinite one gives
    // 1.
    const std::vector<double> expected = {0.0, 6.5536e-12, 1.5140e-5, 0.25, 0.99223, 0.99997, 0.0, 0.0, 1.0};
    // A tolerance of 0 asks for the exact value, which is wanted at the inputs handled as special
    // cases.
    const std::vector<double> tolerance = {0, 1e-15, 1e-9, 1e-15, 1e-5, 1e-5, 0, 0, 0};
    for (std::size_t i = 0; i < freqs.size(); ++i)
        EXPECT_NEAR(power[i], expected[i], tolerance[i]) << freqs[i] << " Hz";

    struct TaperRow {
        std::size_t n;
        double fs, seconds;
        std::vector<double> expected;
    };
    // A ramp has fs * seconds samples but at most half of n, rounded down. In the first row 10 *
    // 0.2 = 2 samples give 0 and 0.5. In the second the 9600 wanted shrink to 2, which leaves the
    // middle sample at 1. One sample is too short for a ramp and stays 1.
    const std::vector<TaperRow> tapers = {
        {10, 10, 0.2, {0, 0.5, 1, 1, 1, 1, 1, 1, 0.5, 0}},
        {5, 48000, 0.2, {0, 0.5, 1, 0.5, 0}},
        {4, 48000, 0.2, {0, 0.5, 0.5, 0}},
        {1, 48000, 0.2, {1}},
        {3, 48000, 0.0, {1, 1, 1}},
        {0, 48000, 0.2, {}},
    };
    for (const TaperRow& row : tapers) {
        SCOPED_TRACE("taper of " + std::to_string(row.n));
        const std::vector<double> got = taper(row.n, row.fs, row.seconds);
        ASSERT_EQ(got.size(), row.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], row.expected[i], 1e-15);
    }
    const std::vector<double> long_taper = taper(48000, 48000);
    // With the default duration a ramp at 48000 Hz has 9600 samples, so index 9599 is the last
    // below 1 and 9600 the first on the flat part.
    EXPECT_EQ(long_taper[9599], long_taper[48000 - 1 - 9599]) << "the falling ramp mirrors the rising one";
    EXPECT_LT(long_taper[9599], 1.0);
    EXPECT_EQ(long_taper[9600], 1.0);

    struct WindowRow {
        double fs;
        std::size_t length, index;
    };
    // In these rows the length is 0.02 * fs + 1 and the peak index is half of it, rounded down:
    // 22050 gives 441 + 1 = 442 and 221.
    for (const WindowRow row : {WindowRow{48000, 961, 480}, WindowRow{44100, 883, 441}, WindowRow{16000, 321, 160},
                                WindowRow{22050, 442, 221}}) {
        SCOPED_TRACE(row.fs);
        const IrWindow w = ir_window(row.fs);
        EXPECT_EQ(w.window.size(), row.length);
        EXPECT_EQ(w.peak_index, row.index);
        EXPECT_EQ(w.window.front(), 0.0);
        EXPECT_EQ(w.window.back(), 0.0);
    }
    EXPECT_EQ(ir_window(48000).window[480], 1.0);
    // An even length has no middle sample. Samples 220 and 221 share the top just below 1, and the
    // later one is the peak index.
    const IrWindow even = ir_window(22050);
    EXPECT_EQ(even.window[220], even.window[221]);
    EXPECT_LT(even.window[221], 1.0);
    // With no duration the window shrinks to a single sample of weight 1, so a cut still has one
    // sample.
    EXPECT_EQ(ir_window(48000, 0.0).window, std::vector<double>{1.0});
    EXPECT_EQ(ir_window(48000, 0.0).peak_index, 0u);

    const std::vector<double> knots = {0, 22.5, 26.25, 30, 1000, 22000, 22220, 22440, 24000, 200000};
    const std::vector<double> r = _regularisation(knots);
    // The weight falls from 1 to 1e-10 between 22.5 and 30 Hz and climbs back between 22000 and
    // 22440 Hz. Halfway through either slope, at 26.25 and 22220 Hz, it is the mean of the two, (1
    // + 1e-10) / 2.
    const std::vector<double> want = {1, 1, 0.5 + 0.5e-10, 1e-10, 1e-10, 1e-10, 0.5 + 0.5e-10, 1, 1, 1};
    for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(r[i], want[i], 1e-15) << knots[i] << " Hz";
}

// A reference of `n` noise samples and copies of it delayed by whole samples.
std::vector<double> noise(std::size_t n, unsigned seed) {
    std::vector<double> x(n);
    unsigned state = seed;
    for (double& v : x) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same sequence on each run
        // and the expected peaks can be fixed numbers.
        state = state * 1664525u + 1013904223u;
        // Dropping 8 bits of a 32-bit state leaves 24, and dividing by 2^24 gives 0 up to but not
        // including 1; the subtraction centres the noise on zero.
        v = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    }
    return x;
}
std::vector<double> delayed(const std::vector<double>& x, std::size_t n, std::ptrdiff_t d) {
    // A positive d moves the signal later and a negative one earlier. What passes either end is
    // dropped and gaps stay zero: {1, 2, 3} with n = 4 and d = -1 becomes {2, 3, 0, 0}.
    std::vector<double> out(n, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + d;
        if (j >= 0 && j < static_cast<std::ptrdiff_t>(n)) out[static_cast<std::size_t>(j)] = x[i];
    }
    return out;
}
std::size_t peak_column(const NdArray<double>& irs, std::size_t row) {
    // Compares magnitudes, so an inverted peak counts too; of equal ones the first is returned.
    const std::span<const double> r = irs.row(row);
    return static_cast<std::size_t>(
        std::max_element(r.begin(), r.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }) - r.begin());
}
NdArray<double> rows_of(const std::vector<std::vector<double>>& rows) {
    // The width is taken from the first row, so there must be at least one row and they must have
    // equal lengths.
    std::vector<double> flat;
    for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
    return NdArray<double>({rows.size(), rows.front().size()}, std::move(flat));
}

TEST(PolarDeconvolution, CutsEveryOutputAroundThePeakOfTheFirst) {
    const double fs = 48000;
    const std::vector<double> x = noise(3000, 5);
    // A signal deconvolved by itself is a pulse at lag 0, which the cut places in the middle of
    // the window, column 480.
    const NdArray<double> self = deconvolve(NdArray<double>::vector(x), x, fs);
    EXPECT_EQ(self.shape(), (signal::Shape{1, 961})) << "a one-axis input is one output";
    EXPECT_EQ(peak_column(self, 0), 480u);

    for (std::ptrdiff_t d : {0, 11}) {
        SCOPED_TRACE("both delayed by " + std::to_string(d));
        // The rows share one cut, placed by the first. A delay common to both disappears, while
        // the 7 samples between them remain as 480 + 7 = 487.
        const NdArray<double> two = deconvolve(rows_of({delayed(x, 3100, d), delayed(x, 3100, d + 7)}), x, fs);
        EXPECT_EQ(peak_column(two, 0), 480u);
        EXPECT_EQ(peak_column(two, 1), 487u);
    }
    const NdArray<double> lead = deconvolve(rows_of({delayed(x, 3000, 0), delayed(x, 3000, -5)}), x, fs);
    EXPECT_EQ(peak_column(lead, 1), 475u) << "a lead lands before lag 0, not at the end of the buffer";

    // Clamped cuts: a short reference puts the peak before the window's middle, a late copy after it.
    const std::vector<double> short_ref = noise(100, 9);
    // Lag 0 lies 100 samples into the uncut response, the length of the reference. That is less
    // than the 480 the window wants in front of its peak, so the cut starts at 0 and the peak
    // stays at 100.
    const NdArray<double> early = deconvolve(NdArray<double>::vector(delayed(short_ref, 2000, 0)), short_ref, fs);
    EXPECT_EQ(peak_column(early, 0), 100u);
    // 3700 + 100 - 1 samples need a transform of 4096. The peak is at 3550 + 100 = 3650, and a
    // window centred there would run past the end, so the cut starts at 4096 - 961 = 3135 and the
    // peak falls in column 515.
    const NdArray<double> late = deconvolve(NdArray<double>::vector(delayed(short_ref, 3700, 3550)), short_ref, fs);
    EXPECT_EQ(peak_column(late, 0), 3650u - (4096u - 961u));
    EXPECT_EQ(late.shape()[1], 961u);

    struct Row {
        std::size_t n_sig, n_ref, length;
    };
    // Again the next power of two: 524 + 501 - 1 = 1024 fits exactly, and one more sample doubles
    // the length to 2048.
    for (const Row row : {Row{3000, 3000, 8192}, Row{524, 501, 1024}, Row{525, 501, 2048}}) {
        SCOPED_TRACE(row.n_sig + row.n_ref - 1);
        EXPECT_EQ(prepare_deconvolution(noise(row.n_ref, 1), row.n_sig, fs).length, row.length);
    }
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] { (void)deconvolve(NdArray<double>::vector(x), x, 0); }),
              "deconvolution needs a positive rate");
    // 400 + 301 - 1 = 700 samples are available, while at 96000 Hz the window wants 0.02 * 96000 +
    // 1 = 1921.
    EXPECT_EQ(message_of<signal::InvalidArgument>(
                  [&] { (void)deconvolve(NdArray<double>::vector(noise(400, 1)), noise(301, 2), fs * 2); }),
              "the response of 700 samples is shorter than the 1921-sample window");
}

TEST(PolarDeconvolution, PreparedFormsGiveTheSameBits) {
    const double fs = 16000;
    const std::vector<double> x = noise(2000, 3);
    const NdArray<double> bank({2, 30}, noise(60, 4));
    const ConvolutionInput stimulus = prepare_convolution(x, 30);
    EXPECT_EQ(fft_convolve(stimulus, bank), fft_convolve(x, bank));
    // Rows of 31 samples would still fit the transform of 2048, as 2000 + 31 - 1 = 2030, yet they
    // are refused: a prepared input serves just the row length it was made for.
    EXPECT_THROW((void)fft_convolve(stimulus, NdArray<double>({1, 31})), signal::InvalidArgument);

    const NdArray<double> outputs = rows_of({delayed(x, 2100, 3), delayed(x, 2100, 9)});
    const DeconvolutionReference prepared = prepare_deconvolution(x, 2100, fs);
    EXPECT_EQ(deconvolve(outputs, prepared), deconvolve(outputs, x, fs));
    EXPECT_THROW((void)deconvolve(NdArray<double>::vector(x), prepared), signal::InvalidArgument);

    // Buffers kept through calls at other lengths, and through calls at the same length whose rows
    // fill fewer samples than the last call's, whose leftovers must not reach the padding.
    const NdArray<double> short_bank({2, 20}, noise(40, 5));
    const ConvolutionInput short_stimulus = prepare_convolution(x, 20);
    // Equal transform lengths are a condition of the case below. If they differed, the buffers
    // would not be met again at the same length with shorter rows.
    ASSERT_EQ(short_stimulus.nfft, stimulus.nfft);
    const DeconvolutionReference longer = prepare_deconvolution(x, 2150, fs);
    ASSERT_EQ(longer.length, prepared.length);
    const NdArray<double> long_outputs = rows_of({delayed(x, 2150, 5)});
    // One set of buffers serves the calls below, and their order is the test: rows of 30 before 20
    // and of 2150 before 2100, so the shorter ones meet leftovers, then the first convolution
    // again after the deconvolutions have used the buffers at another length.
    TransformBuffers buffers;
    EXPECT_EQ(fft_convolve(stimulus, bank, buffers), fft_convolve(x, bank));
    EXPECT_EQ(fft_convolve(short_stimulus, short_bank, buffers), fft_convolve(x, short_bank));
    EXPECT_EQ(deconvolve(long_outputs, longer, buffers), deconvolve(long_outputs, x, fs));
    EXPECT_EQ(deconvolve(outputs, prepared, buffers), deconvolve(outputs, x, fs));
    EXPECT_EQ(fft_convolve(stimulus, bank, buffers), fft_convolve(x, bank));
}

}  // namespace
}  // namespace tarkel::polar
