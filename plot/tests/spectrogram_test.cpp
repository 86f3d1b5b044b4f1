/*
 * Checks the spectrogram computation, its frequency ticks, the frequency labels and the finite
 * percentile against values worked out independently. Small generators make repeatable noise and
 * tones; a slow double-precision DFT supplies the expected decibels, and bitwise comparison shows
 * that the split among worker threads leaves no trace in the matrix. Thread-start failures are
 * tried in child processes, because the outcome depends on which threads the process has already
 * started. The table-driven cases put their row's name or rate in the failure trace, so a new case
 * usually needs only a new row.
 */
#include "plot/spectrogram.h"

#include "foundation/parked_workers.h"
#include "foundation/tests/failing_thread_starts.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace tarkel::plot {
namespace {

// Seeding the generator on each call means that the same length and seed give the same samples
// again, so a failing comparison can be repeated. Values lie between -1 and 1.
std::vector<float> noise(std::size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& s : v) s = dist(gen);
    return v;
}

// The phase is worked out in double from the sample index rather than accumulated, so no drift
// builds up over the 480000 samples of the longest tone; only the finished sample is rounded to
// float.
std::vector<float> sine(std::size_t n, double hz, int rate, double amplitude = 0.5) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return v;
}

// The matrix is row-major with one row per log-spaced frequency and one column per frame: with 465
// frames, row 2, column 3 is element 2 × 465 + 3 = 933. Sxx_log is dereferenced without a check,
// so the result must not be an empty one.
float at(const Spectrogram& s, std::size_t row, std::size_t column) { return (*s.Sxx_log)[row * s.n_frames + column]; }

// The frequency bounds must be 0 as well, even when the rate alone would give valid ones: 4095
// samples at 48 kHz are one short of a segment, and log10_f_min is then 0 rather than log10(40).
void expect_empty(const Spectrogram& s) {
    EXPECT_FALSE(s.Sxx_log);
    EXPECT_EQ(s.t_max, 0.0);
    EXPECT_EQ(s.log10_f_min, 0.0);
    EXPECT_EQ(s.log10_f_max, 0.0);
}

TEST(ComputeSpectrogram, SizesItsSegmentsHopAndRowsByRateAndLength) {
    struct Row {
        const char* name;
        int rate;
        std::size_t length;
        std::int64_t nperseg;
        std::int64_t hop;
        std::size_t frames;  // 0: the empty result
        double t_max;
        std::size_t rows;
    };
    // The last length that still fits 4096 frames at hop 1024: (long_48k - 4096) / 1024 is 4095 in
    // whole numbers, plus the first frame. One sample more would make 4097 frames, so the hop
    // grows to 1025 and the count drops to 4194304 / 1025 + 1 = 4093.
    const std::size_t long_48k = 1024 * 4096 + 4095;
    // The t_max column is the end of the last whole frame, not of the audio: for 10 s at 48 kHz,
    // (464 × 1024 + 4096) / 48000 = 9.984. The row count is the number of bins from 40 Hz up to
    // Nyquist: at 48 kHz bins are 11.72 Hz apart, so bins 4 to 2048 remain, 2045 of them.
    const Row rows[] = {
        {"48 kHz, 4095 samples", 48000, 4095, 0, 0, 0, 0.0, 0},
        {"48 kHz, one segment", 48000, 4096, 4096, 1024, 1, 4096.0 / 48000, 2045},
        {"48 kHz, 10 s", 48000, 480000, 4096, 1024, 465, 9.984, 2045},
        {"48 kHz, longest at hop 1024", 48000, long_48k, 4096, 1024, 4096, (4095.0 * 1024 + 4096) / 48000, 2045},
        {"48 kHz, one sample more", 48000, long_48k + 1, 4096, 1025, 4093, (4092.0 * 1025 + 4096) / 48000, 2045},
        {"48 kHz, 100 s", 48000, 4800000, 4096, 1171, 4096, 99.986271, 2045},
        {"16 kHz, 10 s", 16000, 160000, 1024, 256, 622, 10.0, 510},
        {"44.1 kHz: first bin 43.07 Hz (bin 4)", 44100, 4096, 4096, 1024, 1, 4096.0 / 44100, 2045},
        {"96 kHz", 96000, 8192, 8192, 2048, 1, 8192.0 / 96000, 4093},
        {"192 kHz", 192000, 16384, 16384, 4096, 1, 16384.0 / 192000, 8189},
        {"8 kHz", 8000, 512, 512, 128, 1, 512.0 / 8000, 254},
        {"80 Hz: only the Nyquist bin", 80, 256, 256, 64, 1, 3.2, 1},
        {"79 Hz: no bin at 40 Hz or above", 79, 256, 0, 0, 0, 0.0, 0},
        {"a rate of 0", 0, 4096, 0, 0, 0, 0.0, 0},
        {"a negative rate", -48000, 4096, 0, 0, 0, 0.0, 0},
        {"no audio", 48000, 0, 0, 0, 0, 0.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<float> audio(row.length, 0.0f);
        const Spectrogram s = _compute_spectrogram(audio, row.rate);
        if (row.frames == 0) {
            expect_empty(s);
            continue;
        }
        EXPECT_EQ(s.nperseg, row.nperseg);
        EXPECT_EQ(s.hop, row.hop);
        EXPECT_EQ(s.n_frames, row.frames);
        EXPECT_EQ(s.n_log, row.rows);
        ASSERT_TRUE(s.Sxx_log);
        EXPECT_EQ(s.Sxx_log->size(), row.rows * row.frames);
        // The tolerance leaves room for the 100 s row, whose expected time is written to six
        // decimals only.
        EXPECT_NEAR(s.t_max, row.t_max, 5e-7);
        EXPECT_DOUBLE_EQ(s.log10_f_min, std::log10(40.0));
        EXPECT_DOUBLE_EQ(s.log10_f_max, std::log10(row.rate / 2.0));
        // Silence is the power floor everywhere (to the rounding of the float interpolation
        // between two equal values, a few ulps at 120).
        EXPECT_TRUE(
            std::all_of(s.Sxx_log->begin(), s.Sxx_log->end(), [](float v) { return std::abs(v + 120.0f) < 1e-4f; }));
    }
    // The lengths fit 4096 × rate / 48000 taken to the nearest power of two on a log scale, with
    // 256 as the shortest seen here. The switch from 256 to 512 falls at 256 × √2 ≈ 362.04: a rate
    // of 4242 gives 361.98 and stays at 256, 4243 gives 362.07 and moves up.
    EXPECT_EQ(spectrogram_segment_length(4242), 256);
    EXPECT_EQ(spectrogram_segment_length(4243), 512);
    EXPECT_EQ(spectrogram_segment_length(11025), 1024);
    EXPECT_EQ(spectrogram_segment_length(22050), 2048);
    EXPECT_EQ(spectrogram_segment_length(32000), 2048);
    EXPECT_EQ(spectrogram_segment_length(88200), 8192);
}

// Every step again in double precision, with a direct DFT: dB of each retained bin per frame.
struct Reference {
    std::vector<double> freqs;               // retained bins, Hz
    std::vector<std::vector<double>> db;     // [frame][retained bin]
    // Kept without the floor applied to db, so that a comparison can tell which bins are too weak
    // to be judged in decibels.
    std::vector<std::vector<double>> power;  // [frame][retained bin]
};

// Needs at least n samples and a hop above 0: the sizes are unsigned, so a shorter input would
// wrap around to a huge frame count. 2048 samples with n = 1024 and hop 256 give 1024 / 256 + 1 =
// 5 frames. The cost grows with frames × bins × n, which suits short inputs only.
Reference direct_reference(const std::vector<float>& x, int rate, std::size_t n, std::size_t hop) {
    Reference ref;
    const std::size_t frames = (x.size() - n) / hop + 1;
    std::vector<std::size_t> bins;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        if (f >= 40.0) {
            bins.push_back(k);
            ref.freqs.push_back(f);
        }
    }
    for (std::size_t j = 0; j < frames; ++j) {
        std::vector<double> p(bins.size());
        std::vector<double> d(bins.size());
        for (std::size_t b = 0; b < bins.size(); ++b) {
            double re = 0.0;
            double im = 0.0;
            for (std::size_t t = 0; t < n; ++t) {
                // A symmetric Hann window: dividing by n - 1 makes both the first and the last
                // weight 0. Dividing by n would give the periodic form and slightly different
                // decibels.
                const double w =
                    0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n - 1));
                // The transform's phase repeats whenever bin × t grows by n, so the remainder is
                // taken in integers first. That keeps the angle within one turn, where sine and
                // cosine lose no precision to a large argument.
                const double angle =
                    -2.0 * std::numbers::pi * static_cast<double>((bins[b] * t) % n) / static_cast<double>(n);
                re += x[j * hop + t] * w * std::cos(angle);
                im += x[j * hop + t] * w * std::sin(angle);
            }
            p[b] = re * re + im * im;
            // The floor of 1e-12 keeps the logarithm finite for silence and puts it at -120 dB.
            // The power itself is not scaled by the window or the segment length.
            d[b] = 10.0 * std::log10(std::max(p[b], 1e-12));
        }
        ref.power.push_back(std::move(p));
        ref.db.push_back(std::move(d));
    }
    return ref;
}

TEST(ComputeSpectrogram, AgreesWithADirectTransformInDoublePrecision) {
    const int rate = 16000;
    std::vector<float> x = noise(2048);
    const std::vector<float> tone = sine(2048, 1234.5, rate);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * x[i] + tone[i];

    const Spectrogram s = _compute_spectrogram(x, rate);
    ASSERT_EQ(s.n_frames, 5u);
    const Reference ref = direct_reference(x, rate, 1024, 256);
    const std::size_t n = ref.freqs.size();
    ASSERT_EQ(s.n_log, n);

    // Output row i: linear in Hz between the two retained bins around its log-spaced frequency.
    const double a = std::log10(40.0);
    const double b = std::log10(rate / 2.0);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = std::pow(10.0, a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1));
        const std::size_t above = std::lower_bound(ref.freqs.begin(), ref.freqs.end(), f) - ref.freqs.begin();
        // Keeps a bin on either side of idx - 1 and idx for the outermost rows. For row 0, 40 Hz
        // lies below the first bin at 46.875 Hz: the search gives 0, idx becomes 1, and the weight
        // (40 - 46.875) / 15.625 = -0.44 is clamped to 0, leaving the first bin alone. At the top,
        // a frequency rounded just above Nyquist would otherwise index past the end.
        const std::size_t idx = std::clamp<std::size_t>(above, 1, n - 1);
        const double w =
            std::clamp((f - ref.freqs[idx - 1]) / std::max(ref.freqs[idx] - ref.freqs[idx - 1], 1e-9), 0.0, 1.0);
        for (std::size_t j = 0; j < s.n_frames; ++j) {
            // A tiny power carries a large relative error in single precision, which the logarithm
            // turns into a visible decibel difference, so a row is skipped when either bin it
            // draws on is that weak.
            if (ref.power[j][idx - 1] <= 1e-6 || ref.power[j][idx] <= 1e-6) continue;
            const double want = (1.0 - w) * ref.db[j][idx - 1] + w * ref.db[j][idx];
            ASSERT_NEAR(at(s, i, j), want, 1e-3) << "row " << i << " (" << f << " Hz), frame " << j;
            ++compared;
        }
    }
    // Guards against the skip above hollowing out the test: of 510 × 5 = 2550 cells, more than
    // 2295 must really have been compared.
    EXPECT_GT(compared, n * s.n_frames * 9 / 10);
    for (std::size_t j = 0; j < s.n_frames; ++j) {
        // 40 Hz lies below the first retained bin (46.875 Hz), the top row on the Nyquist bin.
        EXPECT_NEAR(at(s, 0, j), ref.db[j].front(), 1e-3);
        EXPECT_NEAR(at(s, n - 1, j), ref.db[j].back(), 1e-3);
    }
}

TEST(ComputeSpectrogram, PeaksAtATonesFrequencyInEveryColumn) {
    const Spectrogram s = _compute_spectrogram(sine(480000, 1000.0, 48000), 48000);
    ASSERT_TRUE(s.Sxx_log);
    // The row nearest 1000 Hz, and what half a bin (11.72 Hz) is in rows there: the tone falls
    // between bins 85 and 86, so the peak sits on the row of the nearer bin (996.1 Hz).
    const double per_row = (s.log10_f_max - s.log10_f_min) / static_cast<double>(s.n_log - 1);
    // The 3.0 is log10(1000). The 2044 steps from 40 Hz to 24 kHz put 1000 Hz near row 1028.5, and
    // half a bin there is about 1.87 rows, which is all the peak may stray.
    const double row_1k = (3.0 - s.log10_f_min) / per_row;
    const double half_bin_rows = (std::log10(1000.0 + 48000.0 / 4096 / 2) - 3.0) / per_row;
    for (std::size_t j = 0; j < s.n_frames; ++j) {
        std::size_t peak = 0;
        for (std::size_t i = 1; i < s.n_log; ++i) {
            if (at(s, i, j) > at(s, peak, j)) peak = i;
        }
        ASSERT_LE(std::abs(static_cast<double>(peak) - row_1k), half_bin_rows) << "frame " << j;
    }
}

TEST(ComputeSpectrogram, FillsEveryRowFromTheOnlyBinAt80Hz) {
    const std::vector<float> x = noise(1024, 3);
    const Spectrogram s = _compute_spectrogram(x, 80);
    ASSERT_EQ(s.n_log, 1u);
    ASSERT_EQ(s.n_frames, 13u);
    const Reference ref = direct_reference(x, 80, 256, 64);
    // Exact equality holds because bin 128 × 80 / 256 is exactly 40. The row formula of the
    // comparison above cannot serve here, since with one row it would divide by n - 1 = 0.
    ASSERT_EQ(ref.freqs, std::vector<double>{40.0});
    for (std::size_t j = 0; j < s.n_frames; ++j) EXPECT_NEAR(at(s, 0, j), ref.db[j][0], 1e-3);
}

TEST(ComputeSpectrogram, GivesTheSameMatrixForAnyNumberOfWorkers) {
    std::vector<float> x = noise(480000, 11);
    // Frame 0 covers samples 0 to 4095 and so holds sample 1000; frame 1 starts at 1024, already
    // past it.
    x[1000] = std::numeric_limits<float>::quiet_NaN();  // stays in its frames' columns as computed
    const Spectrogram one = _compute_spectrogram(x, 48000, 1u);
    const Spectrogram four = _compute_spectrogram(x, 48000, 4u);
    const Spectrogram automatic = _compute_spectrogram(x, 48000);
    ASSERT_TRUE(one.Sxx_log && four.Sxx_log && automatic.Sxx_log);
    ASSERT_EQ(one.Sxx_log->size(), four.Sxx_log->size());
    const std::size_t bytes = one.Sxx_log->size() * sizeof(float);
    // Compares bytes because a NaN never equals itself: an element-wise comparison would fail on
    // the poisoned column even when both matrices are identical.
    EXPECT_EQ(std::memcmp(one.Sxx_log->data(), four.Sxx_log->data(), bytes), 0);
    EXPECT_EQ(std::memcmp(one.Sxx_log->data(), automatic.Sxx_log->data(), bytes), 0);
    EXPECT_TRUE(std::isnan(at(one, 100, 0)));
    EXPECT_FALSE(std::isnan(at(one, 100, 2)));  // frame 2 starts at sample 2048
}

using Failure = testing::FailingThreadStarts::Failure;

// Runs in a fresh process, where foundation's keeper has not started yet, so that the starts of a
// four-worker call are spectrogram-1, the keeper, spectrogram-2 and spectrogram-3, and the `nth`
// fails as `failure` (a larger `nth` fails none). Says on standard error what came out and returns
// 0 when it is what the case asks for: the one error of the failed start raised, or the matrix of
// a call on one thread; either way no worker thread left once the keeper is done.
int four_workers_with_a_failing_start(int nth, Failure failure) {
    const std::vector<float> x = noise(480000, 5);
    // Computed before the failing starts are set up, so the reference matrix can neither be hit by
    // the failure nor shift the count of starts.
    const Spectrogram alone = _compute_spectrogram(x, 48000, 1u);
    const testing::FailingThreadStarts starts(nth, failure);
    int errors = 0;
    bool expected_error = false;
    bool same_matrix = false;
    try {
        const Spectrogram split = _compute_spectrogram(x, 48000, 4u);
        same_matrix =
            split.Sxx_log && split.Sxx_log->size() == alone.Sxx_log->size() &&
            std::memcmp(split.Sxx_log->data(), alone.Sxx_log->data(), alone.Sxx_log->size() * sizeof(float)) == 0;
    } catch (const std::system_error&) {
        // Each failure kind has its own exception type, and the wrong one leaves expected_error
        // false. An exception of another type leaves the function, so the child never reaches its
        // exit call and the case fails.
        ++errors;
        expected_error = failure == Failure::no_thread;
    } catch (const std::bad_alloc&) {
        ++errors;
        expected_error = failure == Failure::no_memory;
    }
    // The order matters: the worker threads are looked for only once the wait for the parked
    // workers has succeeded.
    const bool joined = foundation::wait_for_parked_workers(std::chrono::seconds(10)) &&
                        testing::eventually([] { return testing::threads_named("spectrogram-", true) == 0; });
    std::fprintf(stderr, "starts %d, errors %d (expected %d), same matrix %d, joined %d\n", starts.starts(), errors,
                 expected_error, same_matrix, joined);
    // A four-worker call makes four starts, so a fifth never comes and nth = 5 is the case without
    // a failure.
    const bool fails = nth <= 4;
    return (fails ? errors == 1 && expected_error : errors == 0 && same_matrix) && joined ? 0 : 1;
}

class ComputeSpectrogramFresh : public ::testing::Test {
protected:
    // The threadsafe style runs the test binary anew for each child instead of only forking. A
    // fork would inherit the state left by earlier tests, in which the keeper may already have
    // started, and the numbering of the starts would no longer hold.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A worker whose thread cannot start raises the start's error once the workers started have
// written their frames; so does a keeper that cannot start or hold one more, once the worker it
// could not take is joined. Before, a failed park counted a running worker as never started: the
// call returned under it (a crash in the worker) or never returned.
TEST_F(ComputeSpectrogramFresh, AWorkerOrKeeperThatCannotStartRaisesOneErrorWithEveryWorkerJoined) {
    struct Case {
        const char* name;
        int nth;
        Failure failure;
    };
    const Case cases[] = {
        {"the first worker", 1, Failure::no_thread},          {"the keeper", 2, Failure::no_thread},
        {"the keeper, out of memory", 2, Failure::no_memory}, {"the second worker", 3, Failure::no_thread},
        {"the last worker", 4, Failure::no_thread},           {"none", 5, Failure::no_thread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(four_workers_with_a_failing_start(c.nth, c.failure)), ::testing::ExitedWithCode(0), "");
    }
}

// Tick positions are log10 of the frequency, and raising 10 to them can miss the whole number by a
// rounding error. Rounding lets the lists be compared exactly.
std::vector<double> tick_hz(const TickLevel& level) {
    std::vector<double> hz;
    for (const Tick& tick : level) hz.push_back(std::round(std::pow(10.0, tick.position)));
    return hz;
}

TEST(SpectrogramFreqTicks, LabelTheFixedFrequenciesAndMarkTheRest) {
    // 100 is absent because it is a labelled tick, and the two levels share no frequency. The same
    // holds for 1k, 10k and the higher labels in the rows below.
    const std::vector<double> base = {40, 50, 60, 70, 80, 90, 200, 300, 400, 500, 600, 700, 800, 900};
    auto with = [&](std::vector<double> more) {
        std::vector<double> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<double> thousands = {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000};
    struct Row {
        int rate;
        std::vector<std::string> major;
        std::vector<double> minor_hz;
    };
    const Row rows[] = {
        {8000, {"100", "1k"}, with({2000, 3000, 4000})},
        {16000, {"100", "1k"}, with({2000, 3000, 4000, 5000, 6000, 7000, 8000})},
        {32000, {"100", "1k", "10k"}, with(thousands)},
        {44100, {"100", "1k", "10k", "20k"}, with(thousands)},
        {48000, {"100", "1k", "10k", "20k"}, with(thousands)},
        {96000, {"100", "1k", "10k", "20k", "40k"}, with({2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 30000})},
        {192000,
         {"100", "1k", "10k", "20k", "40k", "80k"},
         with({2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 30000, 50000, 60000, 70000, 90000})},
    };
    // Matched to rows by index, so a new row needs its count here too, or the loop reads past the
    // end. At 8000 Hz it is the 14 base ticks plus 2000, 3000 and 4000, the last on the band's
    // upper edge: 17.
    const std::size_t expected_minor[] = {17, 21, 22, 22, 22, 23, 27};
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.rate);
        const auto levels = _spectrogram_freq_ticks(std::log10(40.0), std::log10(row.rate / 2.0));
        ASSERT_EQ(levels.size(), 2u);
        std::vector<std::string> labels;
        for (const Tick& tick : levels[0]) {
            labels.push_back(tick.label);
            // stod stops at the first character that is not part of a number, so "20k" reads as 20
            // and the suffix supplies the factor of 1000.
            EXPECT_DOUBLE_EQ(tick.position, std::log10(std::stod(tick.label) * (tick.label.back() == 'k' ? 1000 : 1)));
        }
        EXPECT_EQ(labels, row.major);
        EXPECT_EQ(levels[1].size(), expected_minor[r]);
        EXPECT_EQ(tick_hz(levels[1]), row.minor_hz);
        for (const Tick& tick : levels[1]) EXPECT_EQ(tick.label, "");
        EXPECT_DOUBLE_EQ(levels[1].front().position, std::log10(40.0));  // 40 Hz sits on the band's bottom
    }
    // A band that ends below 100 Hz labels nothing but still marks what it holds.
    const auto low = _spectrogram_freq_ticks(std::log10(40.0), std::log10(95.0));
    EXPECT_TRUE(low[0].empty());
    EXPECT_EQ(tick_hz(low[1]), (std::vector<double>{40, 50, 60, 70, 80, 90}));
}

TEST(FmtFrequency, WritesDigitsBelowAThousandAndWholeThousandsAbove) {
    // 1999 gives "1k": thousands are cut off, not rounded.
    const std::pair<std::int64_t, const char*> rows[] = {{100, "100"}, {999, "999"},   {1000, "1k"},
                                                         {1999, "1k"}, {20000, "20k"}, {80000, "80k"}};
    for (const auto& [hz, label] : rows) {
        EXPECT_EQ(fmt_frequency(hz), label) << hz;
    }
}

TEST(PercentileFinite, InterpolatesOverTheFiniteValuesOnly) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<float> values;
        double q;
        std::optional<double> want;
    };
    // The position is q / 100 × (count - 1) among the sorted finite values, and the count excludes
    // NaN and infinities. For 10 % of five values it is 0.4, so 10 + 0.4 × (20 - 10) = 14.
    const Row rows[] = {
        // Sorted 1, 2, 3, 4: position 0.995 × 3 = 2.985, so 3 + 0.985 × (4 - 3).
        {"four values", {4, 1, 3, 2}, 99.5, 3.985},
        {"with NaN and infinities", {nan, 4, -inf, 1, inf, 3, 2, nan}, 99.5, 3.985},
        {"the median of five", {-120, -50, -80, -60, -70}, 50.0, -70.0},
        {"between two of five", {10, 20, 30, 40, 50}, 10.0, 14.0},
        {"ends", {10, 20, 30}, 100.0, 30.0},
        {"bottom", {10, 20, 30}, 0.0, 10.0},
        {"a single value", {-120}, 99.5, -120.0},
        {"nothing finite", {nan, inf, -inf}, 99.5, std::nullopt},
        {"nothing", {}, 99.5, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = percentile_finite(row.values, row.q);
        ASSERT_EQ(got.has_value(), row.want.has_value());
        if (got) {
            EXPECT_NEAR(*got, *row.want, 1e-12);
        }
    }
    // A percentile above 100 raises an error rather than being clamped to the largest value.
    EXPECT_THROW((void)percentile_finite(std::vector<float>{1.0f}, 100.5), InternalError);
}

}  // namespace
}  // namespace tarkel::plot
