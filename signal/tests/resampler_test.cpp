#include "signal/resampler.h"

#include "foundation/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::signal {
namespace {

// ---- an independent reference: the prototype filter and a direct-form upfirdn, in double ----

// I0 by its power series, sum over k of ((x/2)^k / k!)^2.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 500; ++k) {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term < 1e-18 * sum) break;
    }
    return sum;
}

struct Reference {
    std::int64_t L = 1, M = 1;
    std::vector<double> h;
};

// Kaiser-windowed sinc at in_rate * L: 80 dB stopband, band edges 0.42 and 0.5 of the lower rate,
// length rounded up to a multiple of L, taps scaled to sum to L.
Reference reference_filter(std::int64_t in_rate, std::int64_t out_rate) {
    Reference ref;
    const std::int64_t g = std::gcd(in_rate, out_rate);
    ref.L = out_rate / g;
    ref.M = in_rate / g;
    const double pi = 3.14159265358979323846;
    const double f_up = double(in_rate) * double(ref.L);
    const double f_lo = double(std::min(in_rate, out_rate));
    const double dw = 2 * pi * (0.5 * f_lo - 0.42 * f_lo) / f_up;
    auto n = static_cast<std::int64_t>(std::ceil((80.0 - 7.95) / (2.285 * dw)));
    n = (n + ref.L - 1) / ref.L * ref.L;
    const double beta = 0.1102 * (80.0 - 8.7);
    const double fc = 0.46 * f_lo / f_up;
    ref.h.resize(std::size_t(n));
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = double(i) - double(n - 1) / 2;
        const double arg = 2 * fc * t;
        const double s = arg == 0 ? 1.0 : std::sin(pi * arg) / (pi * arg);
        const double r = 2.0 * double(i) / double(n - 1) - 1.0;
        const double w = bessel_i0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / bessel_i0(beta);
        ref.h[std::size_t(i)] = 2 * fc * s * w;
        sum += ref.h[std::size_t(i)];
    }
    for (double& v : ref.h) v *= double(ref.L) / sum;
    return ref;
}

// Upsample by L, filter, keep every M-th sample; the full convolution, whose length is the usual
// ceil(((N - 1) * L + taps) / M). x is frames x channels, interleaved.
std::vector<double> upfirdn(const Reference& ref, const std::vector<float>& x, std::size_t channels,
                            std::size_t& out_frames) {
    const auto n = std::int64_t(x.size() / channels);
    const auto taps = std::int64_t(ref.h.size());
    out_frames = n == 0 ? 0 : std::size_t(((n - 1) * ref.L + taps + ref.M - 1) / ref.M);
    std::vector<double> y(out_frames * channels, 0.0);
    for (std::int64_t j = 0; j < std::int64_t(out_frames); ++j) {
        const std::int64_t t = j * ref.M;
        for (std::int64_t i = std::max<std::int64_t>(0, (t - taps + ref.L) / ref.L); i < n && i * ref.L <= t; ++i) {
            const std::int64_t k = t - i * ref.L;
            if (k >= taps) continue;
            for (std::size_t c = 0; c < channels; ++c)
                y[std::size_t(j) * channels + c] += double(x[std::size_t(i) * channels + c]) * ref.h[std::size_t(k)];
        }
    }
    return y;
}

std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& s : v) s = dist(gen);
    return v;
}

AudioBuffer stream_and_flush(StreamResampler& rs, AudioView x) {
    AudioBuffer y = rs.process(x);
    y.append(rs.flush());
    return y;
}

bool same_bits(const AudioBuffer& a, const AudioBuffer& b) {
    if (a.frames() != b.frames() || a.channels() != b.channels() || a.is_vector() != b.is_vector()) return false;
    return a.samples().empty() || std::memcmp(a.data(), b.data(), a.samples().size_bytes()) == 0;
}

std::int64_t ceil_ratio(std::int64_t t, std::int64_t L, std::int64_t M) { return (t * L + M - 1) / M; }

struct Pair {
    std::int64_t in, out;
};
std::string pair_name(Pair p) { return std::to_string(p.in) + " -> " + std::to_string(p.out); }

// The pipeline-rate pairs of the design, plus two a 44.1 kHz recording brings.
const std::vector<Pair> kAllPairs = {{48000, 16000}, {48000, 32000}, {32000, 16000}, {16000, 48000},
                                     {16000, 32000}, {32000, 48000}, {44100, 16000}, {44100, 48000}};

// ---- filter design ----

TEST(ResamplerDesign, TapCountsAndFactorsMatchTheDesignTable) {
    struct Row {
        Pair pair;
        std::int64_t L, M, taps, K;
    };
    const std::vector<Row> rows = {
        {{48000, 16000}, 1, 3, 189, 189},       {{48000, 32000}, 2, 3, 190, 95},       {{32000, 16000}, 1, 2, 126, 126},
        {{16000, 48000}, 3, 1, 189, 63},        {{16000, 32000}, 2, 1, 126, 63},       {{32000, 48000}, 3, 2, 189, 63},
        {{44100, 16000}, 160, 441, 27680, 173}, {{44100, 48000}, 160, 147, 10080, 63},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(pair_name(row.pair));
        const StreamResampler rs(double(row.pair.in), double(row.pair.out));
        EXPECT_FALSE(rs.is_identity());
        EXPECT_EQ(rs.up_factor(), row.L);
        EXPECT_EQ(rs.down_factor(), row.M);
        EXPECT_EQ(rs.taps_per_phase(), std::size_t(row.K));
        EXPECT_EQ(std::int64_t(rs.taps_per_phase()) * rs.up_factor(), row.taps);
    }
}

// ---- against the reference ----

// The causal stream (all input in one call, then flush) is exactly the full upfirdn of the input:
// the same length, and values within 2e-6 of the double-precision result. The bound covers the
// float32 taps (relative error 6e-8) and float32 accumulation over at most 189 terms of an input
// within [-1, 1]; the observed error is a few 1e-7. Two channels, eleven and seventeen: whole-number
// upsampling sums eight channels side by side, so eleven takes a full set of lanes and a partial
// one; whole-number decimation sums sixteen outputs side by side below eight channels and sixteen
// channels side by side from eight on, so seventeen takes a full set and a set of one.
TEST(ResamplerReference, StreamPlusFlushEqualsDirectFormUpfirdn) {
    const std::size_t frames = 3001;
    for (const std::size_t channels : {std::size_t{2}, std::size_t{11}, std::size_t{17}})
        for (const Pair pair : kAllPairs) {
            SCOPED_TRACE(pair_name(pair) + ", " + std::to_string(channels) + " channels");
            const std::vector<float> x = noise(frames * channels, 7);
            const Reference ref = reference_filter(pair.in, pair.out);
            std::size_t ref_frames = 0;
            const std::vector<double> expected = upfirdn(ref, x, channels, ref_frames);

            StreamResampler rs(double(pair.in), double(pair.out));
            const AudioBuffer y = stream_and_flush(rs, AudioView::matrix(x.data(), frames, channels));
            ASSERT_EQ(y.frames(), ref_frames);
            ASSERT_EQ(y.channels(), channels);
            double worst = 0;
            std::size_t worst_at = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const double d = std::fabs(double(y.samples()[i]) - expected[i]);
                if (d > worst) {
                    worst = d;
                    worst_at = i;
                }
            }
            EXPECT_LT(worst, 2e-6) << "at frame " << worst_at / channels << ", channel " << worst_at % channels;
        }
}

// Taps summing to L keep a constant at unit gain once the filter is full. 1e-4 is the design's
// passband ripple at DC plus float rounding.
TEST(ResamplerReference, ConstantInputComesOutAtUnitGain) {
    for (const Pair pair : kAllPairs) {
        SCOPED_TRACE(pair_name(pair));
        StreamResampler rs(double(pair.in), double(pair.out));
        const std::size_t n = 4 * rs.taps_per_phase() + 50;
        const AudioBuffer y = rs.process(AudioBuffer::vector(std::vector<float>(n, 1.0f)));
        // Output j sees only real frames once j * M / L >= K - 1.
        const auto first_full = std::size_t(ceil_ratio(std::int64_t(rs.taps_per_phase()), pair.out, pair.in));
        ASSERT_GT(y.frames(), first_full);
        for (std::size_t j = first_full; j < y.frames(); ++j) ASSERT_NEAR(y(j, 0), 1.0f, 1e-4) << "frame " << j;
    }
}

// ---- stream mechanics ----

TEST(ResamplerStream, OneFrameAtATimeGivesTheRatePattern) {
    struct Row {
        Pair pair;
        std::vector<std::size_t> counts;
    };
    const std::vector<Row> rows = {
        {{48000, 16000}, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {{48000, 32000}, {1, 1, 0, 1, 1, 0, 1, 1, 0}},
        {{32000, 48000}, {2, 1, 2, 1, 2, 1}},
        {{16000, 48000}, {3, 3, 3, 3, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(pair_name(row.pair));
        StreamResampler rs(double(row.pair.in), double(row.pair.out));
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i < row.counts.size(); ++i) {
            const float sample = 0.25f;
            counts.push_back(rs.process(AudioView::vector({&sample, 1})).frames());
        }
        EXPECT_EQ(counts, row.counts);
    }
}

TEST(ResamplerStream, FlushLengths) {
    struct Row {
        std::string name;
        Pair pair;
        std::size_t fed;  // frames of one plain-vector chunk before flush
        std::size_t expected;
    };
    const std::vector<Row> rows = {
        {"after 48000 frames", {48000, 16000}, 48000, 63},
        {"after 48001 frames", {48000, 16000}, 48001, 62},
        {"after an empty chunk, decimating", {48000, 16000}, 0, 63},
        {"after an empty chunk, interpolating", {16000, 48000}, 0, 186},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StreamResampler rs(double(row.pair.in), double(row.pair.out));
        const AudioBuffer fed = AudioBuffer::vector(noise(row.fed, 3));
        (void)rs.process(fed);
        const AudioBuffer tail = rs.flush();
        EXPECT_TRUE(tail.is_vector());
        EXPECT_EQ(tail.frames(), row.expected);
        if (row.fed == 0) {
            EXPECT_TRUE(std::all_of(tail.samples().begin(), tail.samples().end(), [](float v) { return v == 0.0f; }));
        }
    }

    StreamResampler fresh(48000, 16000);
    const AudioBuffer nothing = fresh.flush();
    EXPECT_TRUE(nothing.is_vector());
    EXPECT_EQ(nothing.frames(), 0u);
    // A flush while fresh changes nothing: the next chunk still fixes the channel count.
    EXPECT_EQ(fresh.process(AudioBuffer::matrix(3, 5)).channels(), 5u);
}

// The one-call result of a whole input equals, bit for bit, the joined results of any chunking of
// it (empty chunks, single frames and chunks longer than one internal block included), and after
// each chunk ceil(T * L / M) frames have come out in total. Three channels and nine, on either
// side of where whole-number decimation turns from outputs side by side to channels side by side.
TEST(ResamplerStream, AnyChunkingGivesTheSameBits) {
    const std::size_t frames = 14000;
    for (const std::size_t channels : {std::size_t{3}, std::size_t{9}})
        for (const Pair pair : {kAllPairs[0], kAllPairs[1], kAllPairs[2], kAllPairs[3], kAllPairs[5], kAllPairs[6]}) {
            SCOPED_TRACE(pair_name(pair) + ", " + std::to_string(channels) + " channels");
            const std::vector<float> x = noise(frames * channels, 11);
            const AudioView whole = AudioView::matrix(x.data(), frames, channels);
            StreamResampler one(double(pair.in), double(pair.out));
            const AudioBuffer expected = stream_and_flush(one, whole);

            std::mt19937 gen(unsigned(pair.in + pair.out));
            for (int trial = 0; trial < 4; ++trial) {
                SCOPED_TRACE("partition " + std::to_string(trial));
                StreamResampler rs(double(pair.in), double(pair.out));
                AudioBuffer joined = AudioBuffer::matrix(0, channels);
                std::size_t fed = 0;
                std::size_t step = 0;
                while (fed < frames) {
                    const std::size_t sizes[] = {0, 1, 2, 3, 97, 4095, 4096, 4097, 9000};
                    std::size_t n = sizes[gen() % std::size(sizes)];
                    if (step++ < 3) n = step - 1;  // every partition starts with chunks of 0, 1 and 2 frames
                    n = std::min(n, frames - fed);
                    joined.append(rs.process(whole.slice(fed, n)));
                    fed += n;
                    ASSERT_EQ(std::int64_t(joined.frames()),
                              ceil_ratio(std::int64_t(fed), rs.up_factor(), rs.down_factor()));
                }
                joined.append(rs.flush());
                EXPECT_TRUE(same_bits(joined, expected));
            }
        }
}

TEST(ResamplerStream, ChannelCountChangeIsRefusedAndLeavesTheStreamIntact) {
    const std::vector<float> a = noise(1000 * 2, 1), b = noise(777 * 2, 2), mono = noise(50, 3);

    StreamResampler rs(48000, 16000);
    const AudioBuffer empty = rs.process(AudioBuffer::matrix(0, 2));
    EXPECT_EQ(empty.frames(), 0u);
    EXPECT_EQ(empty.channels(), 2u);
    EXPECT_FALSE(empty.is_vector());
    AudioBuffer got = rs.process(AudioView::matrix(a.data(), 1000, 2));
    try {
        (void)rs.process(AudioView::vector(mono));
        FAIL() << "a mono chunk was accepted by a stereo stream";
    } catch (const InvalidArgument& e) {
        EXPECT_STREQ(e.what(), "channel count changed mid-stream: 2 -> 1");
    }
    got.append(rs.process(AudioView::matrix(b.data(), 777, 2)));
    got.append(rs.flush());

    StreamResampler twin(48000, 16000);
    AudioBuffer want = twin.process(AudioView::matrix(a.data(), 1000, 2));
    want.append(twin.process(AudioView::matrix(b.data(), 777, 2)));
    want.append(twin.flush());
    EXPECT_TRUE(same_bits(got, want));

    // After reset any channel count is accepted; a plain vector and one column are both one channel.
    rs.reset();
    EXPECT_EQ(rs.process(AudioView::vector(mono)).channels(), 1u);
    EXPECT_NO_THROW((void)rs.process(AudioView::matrix(mono.data(), 50, 1)));
    EXPECT_THROW((void)rs.process(AudioView::matrix(a.data(), 1000, 2)), InvalidArgument);
}

TEST(ResamplerStream, ResultShapeFollowsEachCallAndFlushFollowsTheFirst) {
    const std::vector<float> x = noise(300, 4);
    StreamResampler rs(48000, 32000);
    EXPECT_TRUE(rs.process(AudioView::vector(x)).is_vector());
    const AudioBuffer column = rs.process(AudioView::matrix(x.data(), 300, 1));
    EXPECT_FALSE(column.is_vector());
    EXPECT_EQ(column.frames(), 200u);
    EXPECT_TRUE(rs.flush().is_vector());

    StreamResampler by_column(48000, 32000);
    (void)by_column.process(AudioView::matrix(x.data(), 300, 1));
    EXPECT_TRUE(by_column.process(AudioView::vector(x)).is_vector());
    EXPECT_FALSE(by_column.flush().is_vector());
}

TEST(ResamplerStream, FlushCountsAsZeroInputAndResetStartsAFreshStream) {
    const std::vector<float> x1 = noise(1234, 5), x2 = noise(999, 6);
    StreamResampler flushed(32000, 48000);
    (void)flushed.process(AudioView::vector(x1));
    const AudioBuffer tail = flushed.flush();
    const AudioBuffer after = flushed.process(AudioView::vector(x2));

    StreamResampler zero_fed(32000, 48000);
    (void)zero_fed.process(AudioView::vector(x1));
    const AudioBuffer zeros = zero_fed.process(AudioBuffer::vector(zero_fed.taps_per_phase() - 1));
    EXPECT_TRUE(same_bits(tail, zeros));
    EXPECT_TRUE(same_bits(after, zero_fed.process(AudioView::vector(x2))));

    flushed.reset();
    StreamResampler fresh(32000, 48000);
    EXPECT_TRUE(same_bits(flushed.process(AudioView::vector(x2)), fresh.process(AudioView::vector(x2))));
}

TEST(ResamplerStream, EqualRatesPassAudioThrough) {
    StreamResampler rs(16000, 16000);
    EXPECT_TRUE(rs.is_identity());
    const std::vector<float> x = noise(30, 8);
    const AudioBuffer stereo = rs.process(AudioView::matrix(x.data(), 10, 3));
    EXPECT_TRUE(same_bits(stereo, AudioBuffer(AudioView::matrix(x.data(), 10, 3))));
    const AudioBuffer mono = rs.process(AudioView::vector(x));
    EXPECT_TRUE(same_bits(mono, AudioBuffer::vector(x)));
    rs.reset();
    const AudioBuffer tail = rs.flush();
    EXPECT_TRUE(tail.is_vector());
    EXPECT_EQ(tail.frames(), 0u);
}

TEST(ResamplerStream, BadRatesAreRefused) {
    struct Row {
        double in, out;
        std::string message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Row> rows = {
        {0, 16000, "bad rates: 0 -> 16000"},
        {48000, 0, "bad rates: 48000 -> 0"},
        {-48000, 16000, "bad rates: -48000 -> 16000"},
        {0, 0, "bad rates: 0 -> 0"},
        {0.9, 16000, "bad rates: 0 -> 16000"},
        {nan, 16000, "bad rates: nan -> 16000"},
        {48000, 1e300, "bad rates: 48000 -> 1e+300"},
        // Rates of no common measure: refused before the filter of millions of taps is designed.
        {1000003, 48000,
         "resampling 1000003 Hz to 48000 Hz needs a filter of 6.274e+07 taps, more than the 1048576 a "
         "design may have"},
        {2147483647, 48000,
         "resampling 2147483647 Hz to 48000 Hz needs a filter of 1.347e+11 taps, more than the "
         "1048576 a design may have"},
        {48000, 2147483647,
         "resampling 48000 Hz to 2147483647 Hz needs a filter of 1.353e+11 taps, more than the "
         "1048576 a design may have"},
        {47999, 16000,
         "resampling 47999 Hz to 16000 Hz needs a filter of 3.024e+06 taps, more than the 1048576 a "
         "design may have"},
    };
    const float sample = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        try {
            StreamResampler rs(row.in, row.out);
            ADD_FAILURE() << "constructed";
        } catch (const InvalidArgument& e) {
            EXPECT_EQ(e.what(), row.message);
        }
        try {
            (void)resample_oneshot(AudioView::vector({&sample, 1}), row.in, row.out);
            ADD_FAILURE() << "resampled";
        } catch (const InvalidArgument& e) {
            EXPECT_EQ(e.what(), row.message);
        }
    }
    const StreamResampler truncated(48000.9, 16000.2);
    EXPECT_EQ(truncated.in_rate(), 48000);
    EXPECT_EQ(truncated.out_rate(), 16000);
}

// ---- one-shot ----

// The one-shot result is the stream's full output from the rounded group delay on, cut to
// floor(N * out / in) frames; checked against the reference upfirdn at the design table's offsets.
TEST(ResampleOneshot, DelayRemovedAndCutToTheExactLength) {
    struct Row {
        Pair pair;
        std::size_t offset;
    };
    const std::vector<Row> rows = {{{48000, 16000}, 31}, {{48000, 32000}, 32}, {{32000, 16000}, 31},
                                   {{16000, 48000}, 94}, {{16000, 32000}, 62}, {{32000, 48000}, 47}};
    const std::size_t frames = 2000, channels = 2;
    const std::vector<float> x = noise(frames * channels, 9);
    for (const Row& row : rows) {
        SCOPED_TRACE(pair_name(row.pair));
        const Reference ref = reference_filter(row.pair.in, row.pair.out);
        std::size_t ref_frames = 0;
        const std::vector<double> full = upfirdn(ref, x, channels, ref_frames);
        const AudioBuffer y =
            resample_oneshot(AudioView::matrix(x.data(), frames, channels), double(row.pair.in), double(row.pair.out));
        ASSERT_EQ(y.frames(), frames * std::size_t(row.pair.out) / std::size_t(row.pair.in));
        ASSERT_LE(row.offset + y.frames(), ref_frames);
        double worst = 0;
        for (std::size_t i = 0; i < y.samples().size(); ++i)
            worst = std::max(worst, std::fabs(double(y.samples()[i]) - full[row.offset * channels + i]));
        EXPECT_LT(worst, 2e-6);  // as for the stream against the reference
    }

    const AudioBuffer second = resample_oneshot(AudioBuffer::vector(noise(48000, 10)), 48000, 16000);
    EXPECT_EQ(second.frames(), 16000u);
    EXPECT_TRUE(second.is_vector());
}

// An impulse at input frame i peaks at output frame i * out / in, within one frame.
TEST(ResampleOneshot, ResultLiesOnTheInputTimeAxis) {
    for (const Pair pair : kAllPairs) {
        SCOPED_TRACE(pair_name(pair));
        const std::size_t n = 3000, at = 1500;
        std::vector<float> x(n, 0.0f);
        x[at] = 1.0f;
        const AudioBuffer y = resample_oneshot(AudioBuffer::vector(x), double(pair.in), double(pair.out));
        const auto peak = std::size_t(std::max_element(y.samples().begin(), y.samples().end()) - y.samples().begin());
        const double expected = double(at) * double(pair.out) / double(pair.in);
        EXPECT_NEAR(double(peak), expected, 1.0);
    }
}

TEST(ResampleOneshot, InChunksGivesTheSameBitsAndReportsEachChunk) {
    const std::vector<float> x = noise(1000 * 3, 13);
    const AudioView view = AudioView::matrix(x.data(), 1000, 3);
    const AudioBuffer whole = resample_oneshot(view, 44100, 48000);
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{333}, std::size_t{1000}, std::size_t{0}}) {
        SCOPED_TRACE(chunk);
        std::vector<std::int64_t> done_frames;
        const foundation::JobControl control(std::stop_token(),
                                             [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                                                 EXPECT_EQ(stage, RESAMPLE_STAGE);
                                                 EXPECT_EQ(total, 1000);
                                                 done_frames.push_back(done);
                                             });
        const AudioBuffer y = resample_oneshot(view, 44100, 48000, chunk, control);
        EXPECT_TRUE(same_bits(y, whole));
        const std::size_t pieces = chunk == 0 ? 1 : (1000 + chunk - 1) / chunk;
        ASSERT_EQ(done_frames.size(), pieces);
        EXPECT_TRUE(std::is_sorted(done_frames.begin(), done_frames.end()));
        EXPECT_EQ(done_frames.back(), 1000);
    }
    // A stop asked from the third report ends the call there: a cancel between pieces.
    int calls = 0;
    std::stop_source stop;
    const foundation::JobControl stop_at_third(stop.get_token(), [&](std::string_view, std::int64_t, std::int64_t) {
        if (++calls == 3) stop.request_stop();
    });
    EXPECT_THROW((void)resample_oneshot(view, 44100, 48000, 100, stop_at_third), Cancelled);
    EXPECT_EQ(calls, 3);
    // What the report throws ends the call with it.
    const foundation::JobControl throwing(std::stop_token(), [](std::string_view, std::int64_t, std::int64_t) {
        throw std::runtime_error("window gone");
    });
    EXPECT_THROW((void)resample_oneshot(view, 44100, 48000, 100, throwing), std::runtime_error);
}

TEST(ResampleOneshot, IntoItsPlaceIsOneStretchOfTheWholeStream) {
    // Longer than the stream is fed at a time, in both shapes and both directions: the output is
    // the stream's own frames, delay removed, however the feeding pieces fall.
    struct Case {
        std::size_t channels;
        bool vector;
        double in, out;
    };
    for (const Case& c : {Case{3, false, 16000, 48000}, Case{1, true, 48000, 16000}, Case{2, false, 44100, 48000}}) {
        SCOPED_TRACE(c.in);
        const std::size_t frames = 150000;
        const std::vector<float> x = noise(frames * c.channels, 21);
        const AudioView view = c.vector ? AudioView::vector(x) : AudioView::matrix(x.data(), frames, c.channels);
        StreamResampler rs(c.in, c.out);
        AudioBuffer stream = rs.process(view);
        stream.append(rs.flush());

        const std::size_t n = oneshot_frames(frames, c.in, c.out);
        ASSERT_EQ(n, static_cast<std::size_t>(static_cast<double>(frames) * c.out / c.in));
        std::vector<float> into(n * c.channels);
        resample_oneshot_into(view, c.in, c.out, into);
        const AudioView got = AudioView::matrix(into.data(), n, c.channels);
        std::size_t lead = 0;
        while (lead + n <= stream.frames() &&
               std::memcmp(stream.view().slice(lead, n).data(), got.data(), n * c.channels * sizeof(float)) != 0)
            ++lead;
        ASSERT_LE(lead + n, stream.frames()) << "the output is no stretch of the stream";
        EXPECT_LT(lead, rs.taps_per_phase() * static_cast<std::size_t>(rs.up_factor()));
        EXPECT_TRUE(same_bits(resample_oneshot(view, c.in, c.out),
                              c.vector ? AudioBuffer::vector(into) : AudioBuffer::matrix(into, c.channels)));
    }
    // A pass-through copies; a place of another size is refused before anything is written.
    const std::vector<float> x = noise(64, 12);
    std::vector<float> same(64);
    resample_oneshot_into(AudioView::matrix(x.data(), 32, 2), 32000, 32000, same);
    EXPECT_EQ(same, x);
    std::vector<float> short_place(10, 1.0f);
    EXPECT_THROW(resample_oneshot_into(AudioView::vector(x), 16000, 48000, short_place), InvalidArgument);
    EXPECT_EQ(short_place, std::vector<float>(10, 1.0f));
}

TEST(ResampleOneshot, FedInPiecesGivesTheSameBitsAsTheWhole) {
    // A recording read in blocks: pieces of one size or of many, smaller and larger than the
    // stream is fed at a time, in both shapes, and a pass-through.
    struct Case {
        std::size_t channels;
        bool vector;
        double in, out;
    };
    std::mt19937 sizes(5);
    for (const Case& c : {Case{2, false, 44100, 48000}, Case{1, true, 8000, 48000}, Case{1, true, 32000, 32000}}) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        const std::size_t frames = 150001;
        const std::vector<float> x = noise(frames * c.channels, 17);
        const AudioView view = c.vector ? AudioView::vector(x) : AudioView::matrix(x.data(), frames, c.channels);
        const AudioBuffer whole = resample_oneshot(view, c.in, c.out);
        for (const std::size_t piece : {std::size_t{1000}, std::size_t{65537}, frames, std::size_t{0}}) {
            SCOPED_TRACE(piece);
            std::vector<float> out(oneshot_frames(frames, c.in, c.out) * c.channels, -1.0f);
            OneshotResampler rs(c.in, c.out, frames, c.channels, out);
            for (std::size_t at = 0; at < frames;) {
                const std::size_t n = std::min(frames - at, piece != 0 ? piece : 1 + sizes() % 9000);
                rs.process(view.slice(at, n));
                at += n;
            }
            rs.finish();
            ASSERT_EQ(out.size(), whole.samples().size());
            EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(float)), 0);
        }
    }
    // Frames past those announced, or fewer than them, are refused.
    const std::vector<float> x = noise(101, 3);
    std::vector<float> place(oneshot_frames(100, 44100, 48000));
    OneshotResampler past(44100, 48000, 100, 1, place);
    EXPECT_THROW(past.process(AudioView::vector(x)), InvalidArgument);
    OneshotResampler fewer(44100, 48000, 100, 1, place);
    fewer.process(AudioView::vector(std::span<const float>(x).first(50)));
    EXPECT_THROW(fewer.finish(), InvalidArgument);
    std::vector<float> wrong(3);
    EXPECT_THROW(OneshotResampler(44100, 48000, 100, 1, wrong), InvalidArgument);
}

TEST(ResampleOneshot, InStretchesOnWorkersGivesTheSameBitsAsOneStream) {
    // Whole-number up and down, rational both ways, a plain vector: long enough for many stretches,
    // each made by a stream of its own fed from before it, and each joins its neighbours exactly.
    struct Case {
        std::size_t channels;
        bool vector;
        double in, out;
        std::size_t frames;
    };
    foundation::IndexWorkers workers(3, "resample-test");
    for (const Case& c : {Case{4, false, 16000, 48000, 300000}, Case{1, true, 48000, 16000, 1500000},
                          Case{2, false, 44100, 48000, 700000}, Case{3, false, 48000, 44100, 800000},
                          Case{1, false, 22050, 16000, 1000000}, Case{2, false, 16000, 48000, 10}}) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        const std::vector<float> x = noise(c.frames * c.channels, 33);
        const AudioView view = c.vector ? AudioView::vector(x) : AudioView::matrix(x.data(), c.frames, c.channels);
        const std::size_t samples = oneshot_frames(c.frames, c.in, c.out) * c.channels;
        std::vector<float> whole(samples), stretched(samples, -1.0f);
        resample_oneshot_into(view, c.in, c.out, whole);
        resample_oneshot_into(view, c.in, c.out, stretched, workers);
        EXPECT_EQ(std::memcmp(whole.data(), stretched.data(), samples * sizeof(float)), 0);
    }
    std::vector<float> none;
    resample_oneshot_into(AudioView(), 16000, 48000, none, workers);
    std::vector<float> short_place(10, 1.0f);
    EXPECT_THROW(resample_oneshot_into(AudioView::vector(noise(64, 12)), 16000, 48000, short_place, workers),
                 InvalidArgument);
    EXPECT_EQ(short_place, std::vector<float>(10, 1.0f));
}

TEST(ResampleOneshot, AStretchAtATimeFromAWindowOfTheInputGivesTheSameBits) {
    // A reader of a long recording holds only the input a stretch of the result reads: stretches of
    // uneven lengths, each from a window cut to what input_for names, join into the whole call's
    // result, at whole-number and rational ratios and between equal rates.
    struct Case {
        std::size_t channels;
        double in, out;
        std::size_t frames;
    };
    foundation::IndexWorkers workers(3, "resample-test");
    for (const Case& c : {Case{4, 16000, 48000, 200000}, Case{2, 44100, 48000, 300000}, Case{3, 48000, 16000, 300000},
                          Case{2, 48000, 48000, 5000}, Case{1, 16000, 48000, 7}}) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        const std::vector<float> x = noise(c.frames * c.channels, 41);
        const AudioView view = AudioView::matrix(x.data(), c.frames, c.channels);
        const OneshotStretches plan(c.in, c.out, c.frames);
        ASSERT_EQ(plan.frames(), oneshot_frames(c.frames, c.in, c.out));
        std::vector<float> whole(plan.frames() * c.channels), joined(whole.size(), -1.0f);
        resample_oneshot_into(view, c.in, c.out, whole);
        for (std::size_t begin = 0, step = 1; begin < plan.frames(); step = step * 7 + 3) {
            const std::size_t end = std::min(plan.frames(), begin + step);
            const auto [from, to] = plan.input_for(begin, end);
            ASSERT_LE(from, to);
            ASSERT_LE(to, c.frames);
            plan.make(view.slice(from, to - from), from, begin, end,
                      std::span<float>(joined).subspan(begin * c.channels, (end - begin) * c.channels), workers);
            begin = end;
        }
        EXPECT_EQ(std::memcmp(whole.data(), joined.data(), whole.size() * sizeof(float)), 0);
        // A window that lacks a frame the stretch reads is refused, nothing written.
        if (plan.frames() > 10) {
            const auto [from, to] = plan.input_for(0, 10);
            std::vector<float> out(10 * c.channels, 1.0f);
            EXPECT_THROW(plan.make(view.slice(from, to - from - 1), from, 0, 10, out, workers), InvalidArgument);
            EXPECT_EQ(out, std::vector<float>(out.size(), 1.0f));
        }
    }
}

TEST(ResampleOneshot, EmptyInputAndEqualRates) {
    const AudioBuffer empty_vector = resample_oneshot(AudioView(), 48000, 16000);
    EXPECT_TRUE(empty_vector.is_vector());
    EXPECT_EQ(empty_vector.frames(), 0u);
    const AudioBuffer empty_matrix = resample_oneshot(AudioBuffer::matrix(0, 4), 16000, 48000);
    EXPECT_FALSE(empty_matrix.is_vector());
    EXPECT_EQ(empty_matrix.frames(), 0u);
    EXPECT_EQ(empty_matrix.channels(), 4u);

    const std::vector<float> x = noise(64, 12);
    const AudioBuffer same = resample_oneshot(AudioView::matrix(x.data(), 32, 2), 32000, 32000);
    EXPECT_TRUE(same_bits(same, AudioBuffer(AudioView::matrix(x.data(), 32, 2))));
}

}  // namespace
}  // namespace tarkel::signal
