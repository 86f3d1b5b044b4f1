#include "audio/echo_calibration.h"

#include "signal/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using tarkel::audio::align;
using tarkel::audio::EchoCalibrationError;
using tarkel::audio::LatencyMeasurement;
using tarkel::audio::make_sweep;
using tarkel::audio::measure_latency;
using tarkel::audio::playback_signal;
using tarkel::audio::preroll_samples;
using tarkel::audio::samples_needed;
using tarkel::audio::sweep_samples;
using tarkel::audio::target_lead;
using tarkel::audio::trim_samples;
using tarkel::signal::AudioView;

// ---- the signal side ----

TEST(EchoCalibrationCounts, FollowTheRateWithHalvesRoundedToEven) {
    struct Row {
        int sr;
        std::int64_t sweep, gap, preroll, needed, lead;
    };
    // At 11025 Hz the sweep (5512.5) and the samples needed (14332.5) are exact halves that go to
    // the even neighbour; the pre-roll rounds sweep and gap apart, the samples needed sum first.
    const Row rows[] = {
        {16000, 8000, 16000, 24000, 20800, 47},   {32000, 16000, 32000, 48000, 41600, 93},
        {44100, 22050, 44100, 66150, 57330, 129}, {48000, 24000, 48000, 72000, 62400, 140},
        {11025, 5512, 11025, 16537, 14332, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sr);
        EXPECT_EQ(sweep_samples(row.sr), row.sweep);
        EXPECT_EQ(preroll_samples(row.sr) - sweep_samples(row.sr), row.gap);
        EXPECT_EQ(preroll_samples(row.sr), row.preroll);
        EXPECT_EQ(samples_needed(row.sr), row.needed);
        EXPECT_EQ(target_lead(row.sr), row.lead);
        EXPECT_EQ(make_sweep(row.sr).size(), static_cast<std::size_t>(row.sweep));
    }
}

// The sweep written out from its definition: an exponential sine from 100 Hz to `f1_hz` over
// 0.5 s with raised-cosine fades of `fade` points, at amplitude 0.5.
std::vector<double> expected_sweep(int sr, double f1_hz, std::size_t fade) {
    const auto n = static_cast<std::size_t>(sweep_samples(sr));
    const double k = std::log(f1_hz / 100.0);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        x[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * 0.5 / k * (std::exp(t * k / 0.5) - 1.0));
    }
    for (std::size_t j = 0; j < fade; ++j) {
        const double w =
            fade == 1 ? 0.0
                      : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(fade - 1));
        x[j] *= w;
        x[n - 1 - j] *= w;
    }
    return x;
}

TEST(EchoCalibrationSweep, RisesToItsTopFrequencyBetweenFades) {
    struct Row {
        int sr;
        double f1_hz;
        std::size_t fade;
    };
    const Row rows[] = {
        {16000, 7200.0, 160},  {32000, 14400.0, 320},
        {44100, 16000.0, 441}, {48000, 16000.0, 480},
        {11025, 4961.25, 110}, {35555, 0.45 * 35555, 356},  // the last rate whose sweep stops below 16 kHz
        {35556, 16000.0, 356}, {40, 18.0, 1},  // 0.01 x 40 rounds to 0: a one-point fade zeroes only the two ends
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sr);
        const std::vector<float> sweep = make_sweep(row.sr);
        const std::vector<double> expected = expected_sweep(row.sr, row.f1_hz, row.fade);
        ASSERT_EQ(sweep.size(), expected.size());
        EXPECT_EQ(sweep.front(), 0.0f);
        EXPECT_EQ(sweep.back(), 0.0f);
        double worst = 0.0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < sweep.size(); ++i) {
            EXPECT_LE(std::abs(sweep[i]), 0.5f);
            if (std::abs(sweep[i] - expected[i]) > worst) {
                worst = std::abs(sweep[i] - expected[i]);
                worst_at = i;
            }
        }
        // float32 storage of values below 0.5 in magnitude: half a step is 1.5e-8; the phase of a
        // long sweep carries a few more ulps of double rounding.
        EXPECT_LT(worst, 1e-7) << "at sample " << worst_at;
    }
}

TEST(EchoCalibrationPlayback, IsSweepGapThenTheReferenceAsFloat) {
    const int sr = 16000;
    const std::vector<float> sweep = make_sweep(sr);
    const auto preroll = static_cast<std::size_t>(preroll_samples(sr));

    const std::vector<float> empty = playback_signal(std::span<const float>(), sr);
    ASSERT_EQ(empty.size(), preroll);
    EXPECT_TRUE(std::equal(sweep.begin(), sweep.end(), empty.begin()));
    EXPECT_TRUE(std::all_of(empty.begin() + static_cast<std::ptrdiff_t>(sweep.size()), empty.end(),
                            [](float s) { return s == 0.0f; }));

    // Values a float cannot hold exactly come out as their nearest float.
    const std::vector<double> reference = {0.1, -1.0 / 3.0, 1e-40, 2.5, 0.0};
    const std::vector<float> played = playback_signal(reference, sr);
    ASSERT_EQ(played.size(), preroll + reference.size());
    EXPECT_TRUE(std::equal(sweep.begin(), sweep.end(), played.begin()));
    for (std::size_t i = 0; i < reference.size(); ++i)
        EXPECT_EQ(played[preroll + i], static_cast<float>(reference[i])) << "reference sample " << i;
}

TEST(EchoCalibrationTrim, DropsThePrerollAndTheLatencyBeyondTheLead) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> latency;
        std::int64_t trim;
    };
    const Row rows[] = {
        {"not measured", std::nullopt, 72000},
        {"below the 140-sample lead", 100, 72000},
        {"at the lead", 140, 72000},
        {"one past the lead", 141, 72001},
        {"negative", -500, 72000},
        {"typical", 5000, 76860},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trim_samples(row.latency, 48000), row.trim);
    }
}

TEST(EchoCalibrationAlign, DelaysThePlayedSignalWholeByTheLatencyBeyondTheLead) {
    const std::vector<float> played = playback_signal(std::vector<float>{0.25f, -0.5f, 1.0f}, 48000);
    const std::vector<float> delayed = align(played, 5000, 48000);
    ASSERT_EQ(delayed.size(), played.size() + 4860);
    EXPECT_TRUE(std::all_of(delayed.begin(), delayed.begin() + 4860, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::equal(played.begin(), played.end(), delayed.begin() + 4860));

    EXPECT_EQ(align(played, 100, 48000), played);
    EXPECT_EQ(align(played, -7, 48000), played);
}

TEST(EchoCalibrationAlign, TrimmingTheAlignedSignalGivesTheReferenceBack) {
    std::mt19937 gen(65);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    struct Row {
        int sr;
        std::size_t length;
        std::int64_t latency;
    };
    const Row rows[] = {
        {16000, 0, 0},      {16000, 1, 46},    {16000, 1000, 47},  {16000, 1000, 48},
        {16000, 333, 3000}, {44100, 777, -20}, {44100, 50, 12345}, {48000, 4096, 38399},
        {11025, 17, 31},    {11025, 17, 33},   {8000, 500, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sr) + " Hz, " + std::to_string(row.length) + " samples, latency " +
                     std::to_string(row.latency));
        std::vector<double> reference(row.length);
        for (double& s : reference) s = dist(gen);
        const std::vector<float> out = align(playback_signal(reference, row.sr), row.latency, row.sr);
        const auto dropped = static_cast<std::size_t>(trim_samples(row.latency, row.sr));
        ASSERT_EQ(out.size() - dropped, reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(out[dropped + i], static_cast<float>(reference[i])) << "sample " << i;
    }
}

TEST(EchoCalibration, RefusesARateThatIsNotPositive) {
    for (const int sr : {0, -48000}) {
        SCOPED_TRACE(sr);
        EXPECT_THROW((void)make_sweep(sr), EchoCalibrationError);
        EXPECT_THROW((void)samples_needed(sr), EchoCalibrationError);
        EXPECT_THROW((void)trim_samples(std::nullopt, sr), EchoCalibrationError);
        EXPECT_THROW((void)playback_signal(std::vector<float>{1.0f}, sr), EchoCalibrationError);
        EXPECT_THROW((void)align(std::vector<float>{1.0f}, 10, sr), EchoCalibrationError);
        const std::vector<float> block(100, 0.0f);
        EXPECT_THROW((void)measure_latency(AudioView::vector(block), sr), EchoCalibrationError);
    }
    try {
        (void)make_sweep(0);
        ADD_FAILURE() << "a rate of 0 Hz was accepted";
    } catch (const EchoCalibrationError& e) {
        EXPECT_STREQ(e.what(), "echo calibration needs a positive sample rate, got 0 Hz");
    }
}

// ---- the measurement ----

struct Arrival {
    std::int64_t row;
    double amplitude;
};

// One column of `rows` samples holding the sweep of `sr` at each arrival.
std::vector<float> echo_block(int sr, const std::vector<Arrival>& arrivals, std::size_t rows = 0) {
    if (rows == 0) rows = static_cast<std::size_t>(samples_needed(sr));
    const std::vector<float> sweep = make_sweep(sr);
    std::vector<float> block(rows, 0.0f);
    for (const Arrival& a : arrivals)
        for (std::size_t i = 0; i < sweep.size() && static_cast<std::size_t>(a.row) + i < rows; ++i)
            block[static_cast<std::size_t>(a.row) + i] += static_cast<float>(a.amplitude * sweep[i]);
    return block;
}

void add_noise(std::vector<float>& block, double rms, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> dist(0.0, rms);
    for (float& s : block) s += static_cast<float>(dist(gen));
}

LatencyMeasurement measure_column(const std::vector<float>& column, int sr) {
    return measure_latency(AudioView::vector(column), sr);
}

TEST(EchoLatency, FindsTheDirectPathOfOneOrTwoArrivals) {
    struct Row {
        const char* name;
        int sr;
        std::vector<Arrival> arrivals;
        std::int64_t lag;
    };
    // At 48 and 44.1 kHz the band reaches a third of the rate or more, so the correlation one lag
    // before the peak is above 30 % of it and the onset lands one lag early; at 16 kHz the
    // neighbours stay near 10 %. With two arrivals the earlier one counts when its correlation is
    // at least 30 % of the peak and it lies within 5 ms (80 lags at 16 kHz) before the peak.
    const Row rows[] = {
        {"single at 16 kHz", 16000, {{2000, 1.0}}, 2000},
        {"single at 48 kHz, one lag early", 48000, {{5000, 1.0}}, 4999},
        {"single at 44.1 kHz, one lag early", 44100, {{5000, 1.0}}, 4999},
        {"earlier 0.6, louder 50 later", 16000, {{2000, 0.6}, {2050, 1.0}}, 2000},
        {"earlier 0.5, louder 50 later", 16000, {{2000, 0.5}, {2050, 1.0}}, 2050},
        {"earlier 0.8, louder at the window's end", 16000, {{2000, 0.8}, {2080, 1.0}}, 2000},
        {"earlier 0.8, louder past the window", 16000, {{2000, 0.8}, {2081, 1.0}}, 2081},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LatencyMeasurement m = measure_column(echo_block(row.sr, row.arrivals), row.sr);
        EXPECT_EQ(m.lag, row.lag);
        EXPECT_EQ(m.channel, 0);
        EXPECT_GE(m.confidence, 10.0);
    }
    EXPECT_GT(measure_column(echo_block(16000, {{2000, 1.0}}), 16000).confidence, 10000.0);
}

TEST(EchoLatency, ADirectPathAtHalfTheReflectionIsLostToIt) {
    // A limit of the onset rule: a direct path at half the amplitude of a reflection 30 samples
    // later correlates below 30 % of the reflection's peak, so the lag is the reflection's.
    const LatencyMeasurement m = measure_column(echo_block(16000, {{2000, 0.5}, {2030, 1.0}}), 16000);
    ASSERT_TRUE(m.lag.has_value());
    EXPECT_GE(*m.lag, 2029);
    EXPECT_LE(*m.lag, 2030);
}

TEST(EchoLatency, ReturnsKnownDelaysOfANoisySweep) {
    struct Row {
        int sr;
        std::int64_t delay;
        std::int64_t lag;  // one early at 48 kHz, clamped at 0
    };
    const Row rows[] = {
        {16000, 0, 0},     {16000, 1, 1},       {16000, 137, 137},     {16000, 5000, 5000}, {32000, 0, 0},
        {32000, 1, 1},     {32000, 137, 137},   {32000, 5000, 5000},   {48000, 0, 0},       {48000, 1, 0},
        {48000, 137, 136}, {48000, 5000, 4999}, {48000, 38399, 38398},  // the latest lag looked for
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sr) + " Hz, delay " + std::to_string(row.delay));
        std::vector<float> block = echo_block(row.sr, {{row.delay, 1.0}});
        add_noise(block, 1e-3, static_cast<unsigned>(row.delay) + 7);
        const LatencyMeasurement m = measure_column(block, row.sr);
        EXPECT_EQ(m.lag, row.lag);
        EXPECT_GT(m.confidence, 100.0);
    }
}

TEST(EchoLatency, RoundsAFractionalDelayToItsOnset) {
    // The sweep delayed by a fraction of a sample through a linear phase in the frequency domain.
    const int sr = 16000;
    const std::size_t m = 32768;
    const std::vector<float> sweep = make_sweep(sr);
    std::vector<double> padded(m, 0.0);
    std::copy(sweep.begin(), sweep.end(), padded.begin());
    const std::vector<std::complex<double>> spectrum = tarkel::signal::rfft(padded, m);
    struct Row {
        double delay;
        std::int64_t lag;
    };
    for (const Row row : {Row{1000.25, 1000}, Row{1000.5, 999}}) {
        SCOPED_TRACE(row.delay);
        std::vector<std::complex<double>> shifted(m / 2 + 1);
        for (std::size_t b = 0; b < shifted.size(); ++b)
            shifted[b] = spectrum[b] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(b) * row.delay /
                                                           static_cast<double>(m));
        shifted[m / 2] = 0.0;  // the sweep has no energy at Nyquist; a real signal needs a real bin there
        const std::vector<double> delayed = tarkel::signal::irfft(shifted, m);
        std::vector<float> block(static_cast<std::size_t>(samples_needed(sr)));
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(delayed[i]);
        EXPECT_EQ(measure_column(block, sr).lag, row.lag);
    }
}

TEST(EchoLatency, AgreesWithAPlainCrossCorrelationOnASinglePath) {
    const int sr = 16000;
    const std::vector<float> sweep = make_sweep(sr);
    for (const std::int64_t delay : {3, 1234, 2999}) {
        SCOPED_TRACE(delay);
        std::vector<float> block = echo_block(sr, {{delay, 0.7}});
        add_noise(block, 1e-2, static_cast<unsigned>(delay));
        // Unweighted cross-correlation over lags 0 .. 3000, straight from its definition.
        std::int64_t best_lag = -1;
        double best = -1.0;
        for (std::int64_t lag = 0; lag <= 3000; ++lag) {
            double sum = 0.0;
            for (std::size_t i = 0; i < sweep.size(); ++i)
                sum += static_cast<double>(block[static_cast<std::size_t>(lag) + i]) * sweep[i];
            if (std::abs(sum) > best) {
                best = std::abs(sum);
                best_lag = lag;
            }
        }
        EXPECT_EQ(best_lag, delay);
        EXPECT_EQ(measure_column(block, sr).lag, delay);
    }
}

// The measurement written out from its definition with a plain DFT in place of the FFT, at rates
// low enough to afford one: the band-limited, phase-transform weighted cross-spectrum of the column
// and the sweep, its inverse over the lags up to 0.8 s, then peak, confidence and onset.
LatencyMeasurement direct_measurement(const std::vector<float>& column, int sr) {
    const std::vector<float> sweep = make_sweep(sr);
    const std::size_t n = std::min(column.size(), static_cast<std::size_t>(samples_needed(sr)));
    const std::size_t m = std::bit_ceil(n + sweep.size());
    const auto lags = std::min(static_cast<std::size_t>(std::nearbyint(0.8 * sr)), m);
    const double top_hz = std::min(16000.0, 0.45 * sr);
    std::vector<std::complex<double>> turn(m);  // exp(-2 pi i j / m)
    for (std::size_t j = 0; j < m; ++j)
        turn[j] = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(m));
    const auto dft_bin = [&](const float* x, std::size_t length, std::size_t b) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < length; ++t) sum += static_cast<double>(x[t]) * turn[(b * t) % m];
        return sum;
    };
    std::vector<std::complex<double>> weighted(m / 2 + 1, 0.0);
    for (std::size_t b = 0; b <= m / 2; ++b) {
        const double hz = static_cast<double>(b) * sr / static_cast<double>(m);
        if (hz < 100.0 || hz > top_hz) continue;
        const std::complex<double> cross =
            dft_bin(column.data(), n, b) * std::conj(dft_bin(sweep.data(), sweep.size(), b));
        weighted[b] = cross / (std::abs(cross) + 1e-12);
    }
    // The band holds neither DC nor Nyquist, so the real inverse is twice the real part of the
    // positive bins.
    std::vector<double> c(lags);
    for (std::size_t t = 0; t < lags; ++t) {
        double sum = 0.0;
        for (std::size_t b = 1; b < m / 2; ++b) sum += 2.0 * (weighted[b] * std::conj(turn[(b * t) % m])).real();
        c[t] = std::abs(sum / static_cast<double>(m));
    }
    const auto k = static_cast<std::size_t>(std::max_element(c.begin(), c.end()) - c.begin());
    std::vector<double> sorted = c;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2 == 1 ? sorted[sorted.size() / 2]
                                                 : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2.0;
    const double confidence = c[k] / (median + 1e-30);
    const auto window = static_cast<std::size_t>(std::nearbyint(0.005 * sr));
    std::size_t onset = k > window ? k - window : 0;
    while (c[onset] < 0.3 * c[k]) ++onset;
    return {confidence >= 10.0 ? std::optional<std::int64_t>(onset) : std::nullopt, confidence, 0};
}

TEST(EchoLatency, MatchesADirectEvaluationOfItsDefinition) {
    // 2000 Hz gives an even number of lags (1600), 2001 Hz an odd one (1601): both medians; at
    // 2048 Hz bin 200 of the 4096-point transform lies exactly on the band's 100 Hz edge.
    for (const int sr : {2000, 2001, 2048}) {
        SCOPED_TRACE(sr);
        std::vector<float> block = echo_block(sr, {{300, 0.7}, {306, 1.0}});
        add_noise(block, 0.05, static_cast<unsigned>(sr));
        const LatencyMeasurement expected = direct_measurement(block, sr);
        const LatencyMeasurement m = measure_column(block, sr);
        ASSERT_TRUE(expected.lag.has_value());
        EXPECT_EQ(m.lag, expected.lag);
        EXPECT_NEAR(m.confidence, expected.confidence, 1e-9 * expected.confidence);
    }
}

TEST(EchoLatency, ReportsNoLagWithoutAClearEcho) {
    const int sr = 16000;
    const auto rows = static_cast<std::size_t>(samples_needed(sr));
    const LatencyMeasurement nothing{std::nullopt, 0.0, 0};

    const std::vector<float> silence(rows * 2, 0.0f);
    EXPECT_EQ(measure_latency(AudioView::matrix(silence.data(), rows, 2), sr), nothing);
    EXPECT_EQ(measure_latency(AudioView::matrix(silence.data(), 0, 2), sr), nothing);  // nothing captured yet

    std::vector<float> noise(rows * 2, 0.0f);
    add_noise(noise, 0.1, 3);
    const AudioView noisy = AudioView::matrix(noise.data(), rows, 2);
    EXPECT_EQ(measure_latency(noisy, sr, std::vector<int>{}), nothing);
    EXPECT_EQ(measure_latency(noisy, sr, std::vector<int>{-1, 2, 7}), nothing);

    // Noise alone: a confidence of about 5 to 6, reported together with its column.
    const LatencyMeasurement m = measure_latency(noisy, sr, std::vector<int>{1});
    EXPECT_FALSE(m.lag.has_value());
    EXPECT_GT(m.confidence, 4.0);
    EXPECT_LT(m.confidence, 7.0);
    EXPECT_EQ(m.channel, 1);
}

TEST(EchoLatency, TheClearestListedColumnDecides) {
    const int sr = 16000;
    const std::vector<float> echo = echo_block(sr, {{3000, 1.0}});
    std::vector<float> noise(echo.size(), 0.0f);
    add_noise(noise, 0.1, 11);
    // Columns: 0 noise, 1 the echo, 2 silence, 3 the echo again. Interleaved as captured.
    const std::size_t columns = 4;
    std::vector<float> block(echo.size() * columns, 0.0f);
    for (std::size_t row = 0; row < echo.size(); ++row) {
        block[row * columns + 0] = noise[row];
        block[row * columns + 1] = echo[row];
        block[row * columns + 3] = echo[row];
    }
    const AudioView view = AudioView::matrix(block.data(), echo.size(), columns);
    const double echo_confidence = measure_column(echo, sr).confidence;

    struct Row {
        const char* name;
        std::optional<std::vector<int>> channels;
        int channel;
    };
    const Row rows[] = {
        {"every column: the first of two equal ones", std::nullopt, 1},
        {"listed order decides a tie", std::vector<int>{3, 1}, 3},
        {"a noisy column listed first", std::vector<int>{0, 2, 1}, 1},
        {"out-of-range entries skipped", std::vector<int>{9, 1, -3}, 1},
        {"a repeat changes nothing", std::vector<int>{1, 1, 3, 1}, 1},
        {"a repeat of the noise neither", std::vector<int>{0, 0, 3}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const LatencyMeasurement m =
            row.channels ? measure_latency(view, sr, *row.channels) : measure_latency(view, sr);
        EXPECT_EQ(m.lag, 3000);
        EXPECT_EQ(m.channel, row.channel);
        EXPECT_DOUBLE_EQ(m.confidence, echo_confidence);
    }
}

TEST(EchoLatency, ReadsOnlyTheRowsItNeeds) {
    const int sr = 16000;
    const auto needed = static_cast<std::size_t>(samples_needed(sr));
    const std::vector<float> block = echo_block(sr, {{2000, 0.3}});

    // A one-dimensional block is one column; a one-column matrix reads the same.
    const LatencyMeasurement expected = measure_column(block, sr);
    EXPECT_EQ(measure_latency(AudioView::matrix(block.data(), block.size(), 1), sr), expected);

    // Rows past samples_needed() are not read, even when they hold a louder sweep.
    std::vector<float> longer = block;
    const std::vector<float> late = echo_block(sr, {{0, 1.0}});
    longer.insert(longer.end(), late.begin(), late.end());
    EXPECT_EQ(measure_column(longer, sr), expected);

    // A shorter block is measured on what it has, as long as the whole sweep is in it.
    const std::vector<float> shorter(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(needed - 9000));
    EXPECT_EQ(measure_column(shorter, sr).lag, 2000);
}

TEST(EchoLatency, CarriesNothingOverFromOneRateToTheNext) {
    // Blocks of the same length at two rates, one after the other: nothing made for one call
    // (sweep, band, transform length) may stand in for the next.
    const auto rows = static_cast<std::size_t>(samples_needed(16000));
    const std::vector<float> at_16k = echo_block(16000, {{2000, 1.0}}, rows);
    const std::vector<float> at_32k = echo_block(32000, {{3000, 1.0}}, rows);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(measure_column(at_32k, 32000).lag, 3000);
        EXPECT_EQ(measure_column(at_16k, 16000).lag, 2000);
    }
}

TEST(EchoLatency, LooksForEchoesBelowTheLatestLatencyOnly) {
    // max_lag is 0.8 s: 12800 samples at 16 kHz. The whole sweep still fits in the block at both rows.
    const int sr = 16000;
    EXPECT_EQ(measure_column(echo_block(sr, {{12799, 1.0}}), sr).lag, 12799);
    const LatencyMeasurement late = measure_column(echo_block(sr, {{12800, 1.0}}), sr);
    EXPECT_NE(late.lag, std::optional<std::int64_t>(12800));
}

}  // namespace
