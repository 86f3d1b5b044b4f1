/*
 * Drives UBFStream with synthetic calibrations and seeded noise and checks its framing, its
 * numbers, its setup arrays, its reset and the input it refuses. Samples go in through process,
 * either as one whole array or as blocks with a caller's output buffer, and flush then hands over
 * the samples still owed. Because flush pays out once between resets, nearly every comparison
 * builds a new stream over a shared constant calibration. The reference tests compare against
 * arrays stored in stream_reference.txt, whose input is regenerated here from a seed, so those
 * seeds belong to the reference. Two further tests call the stored-prediction kernels directly,
 * without a stream.
 */
#include "dod_calibrator/ubf/stream/stream.h"

#include "dod_calibrator/ubf/stored_prediction.h"
#include "dod_calibrator/ubf/stream/tests/stream_scenes.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "foundation/index_workers.h"
#include "foundation/json_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::expect_error;
using testing::noise_block;
using testing::plain_calibration;
using testing::run_split;
using testing::shared;

// Feeds all rows in a single process call and appends the flush, so the result is as long as the
// input. It spends the stream's flush: a second run on the same stream needs a reset first.
std::vector<double> run_whole(UBFStream& stream, const NdArray<double>& x) {
    std::vector<double> all = stream.process(x);
    const std::vector<double> tail = stream.flush();
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// Stricter than comparing with ==: 0.0 and -0.0 count as different, while NaNs with the same bits
// count as equal. The sizes are compared first, which keeps memcmp inside both buffers.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The stream's output must not depend on how its input is cut: the high-pass state, the frame
// buffer, the history and the overlap-add carry across calls. A block's hops go through the cycle
// several at a time, so the splits cut the 17 hops into batches of one to ten, and a stored filter
// delay of one hop makes each frame's prediction read the frame before it in the same batch. With
// eight capsules and ten taps every batch shares its prediction's bins over the stream's threads.
TEST(UBFStreamFraming, OutputIsTheSameBitForBitForEverySplitOfTheInput) {
    for (const std::string scene :
         {"filtering", "filtering, delay 1 and 3 taps", "filtering, 8 capsules and 10 taps", "reducing"}) {
        const bool reducing = scene == "reducing";
        const std::size_t M = scene == "filtering, 8 capsules and 10 taps" ? 8 : 4;
        auto cfg = reducing ? testing::reducing_config() : std::make_shared<UBFConfig>();
        cfg->lowpass_hz = 7000.0;
        CalFile c =
            reducing ? testing::reducing_calibration(M, 1024, 512) : testing::filtering_calibration(M, 1024, 512);
        // The two special filtering scenes replace the stored filters. With 8 capsules that means
        // 10 taps at delay 3, a 513 x 80 x 8 array; with 4 capsules 3 taps at delay 1, 513 x 12 x
        // 4. The taps must be set before the array is shaped, since the stream refuses filters
        // whose middle dimension is not taps times channels.
        if (scene != "filtering" && !reducing) {
            testing::SplitMix64 gen(5);
            c.wpe_delay = M == 8 ? 3 : 1;
            c.wpe_taps = M == 8 ? 10 : 3;
            NdArray<cd> g(Shape{513, static_cast<std::size_t>(c.wpe_taps) * M, M});
            for (cd& v : g.values()) v = cd(gen.signed_uniform(), gen.signed_uniform()) * 0.05 / static_cast<double>(M);
            c.g_wpe = std::move(g);
        }
        const auto cal = shared(std::move(c));
        // 9000 rows are 17 whole hops of 512 and 296 rows over, so the flush has a partial hop to
        // finish as well.
        const NdArray<double> x = noise_block(9000, M, 3);
        UBFStream reference(cal, cfg);
        const std::vector<double> whole = run_whole(reference, x);
        ASSERT_EQ(whole.size(), 9000u);

        // Declared inside the scene loop, so every scene gets the same sequence of random block
        // sizes. A draw below 1/1500 truncates to a block of zero rows; run_split then passes an
        // empty block on and draws again, so empty blocks must not disturb the stream either.
        testing::SplitMix64 gen(99);
        const std::vector<std::pair<std::string, std::function<std::size_t()>>> splits = {
            {"1", [] { return std::size_t{1}; }},
            {"hop - 1", [] { return std::size_t{511}; }},
            {"hop", [] { return std::size_t{512}; }},
            {"hop + 1", [] { return std::size_t{513}; }},
            {"4800", [] { return std::size_t{4800}; }},
            {"random", [&gen] { return static_cast<std::size_t>(gen.uniform() * 1500.0); }},
            {"whole", [] { return std::size_t{9000}; }},
        };
        // Each split gets its own stream, because the previous one has carried state and spent its
        // flush.
        for (const auto& [name, next] : splits) {
            UBFStream stream(cal, cfg);
            EXPECT_TRUE(same_bits(run_split(stream, x, next), whole)) << "blocks of " << name << ", " << scene;
        }
    }
}

TEST(UBFStreamFraming, ReturnsEachHopOnceItsOutputIsFinished) {
    UBFStream stream(shared(plain_calibration(1, 1024, 512)));
    const NdArray<double> x = noise_block(2036, 1, 5);
    // Pairs of rows fed and samples expected back. The totals after each step are 1000, 1024, 1535
    // and 1536 rows. The first hop completes at 512 but returns nothing, as its output still waits
    // for the overlapping next frame; row 1024 releases the first 512 samples and row 1536 the
    // next 512.
    const std::vector<std::pair<std::size_t, std::size_t>> steps = {{1000, 0}, {24, 512}, {511, 0}, {1, 512}};
    std::size_t row = 0;
    for (const auto& [n, want] : steps) {
        std::vector<double> out(stream.max_output(n));
        EXPECT_EQ(stream.process(BlockView{std::span<const double>(x.values()).subspan(row, n), 1}, out), want)
            << "block of " << n;
        row += n;
    }
    EXPECT_EQ(stream.samples_in(), 1536);
    EXPECT_EQ(stream.samples_out(), 1024);
    EXPECT_EQ(stream.latency_samples(), 512);
}

TEST(UBFStreamFraming, ProcessAndFlushTogetherAreAsLongAsTheInput) {
    // A hop that does not divide the frame: flush's nfft zeros then complete more than is owed.
    for (const std::size_t n : {1u, 199u, 399u, 513u, 1000u}) {
        // With n = 199, the 199 rows and the 512 zeros make 711, which completes three hops of
        // 200, more than the 199 samples owed; flush has to cut the surplus.
        UBFStream stream(shared(plain_calibration(1, 512, 200)));
        std::vector<double> out = stream.process(noise_block(n, 1, n));
        EXPECT_EQ(out.size() + stream.flush().size(), n) << n;
    }
    for (const std::size_t n : {1u, 255u, 511u, 512u, 513u, 1023u, 1024u, 1025u, 5000u}) {
        UBFStream stream(shared(plain_calibration(2, 1024, 512)));
        const NdArray<double> x = noise_block(n, 2, n);
        const std::vector<double> out = stream.process(x);
        const std::size_t frames = n / 512;
        // The stream lags by one hop: 1025 rows complete two frames and return 512 samples, which
        // leaves 513 to the flush. The comparison comes before the subtraction because the sizes
        // are unsigned, and with no complete frame 0 - 512 would wrap around.
        EXPECT_EQ(out.size(), frames * 512 > 512 ? frames * 512 - 512 : 0) << n;
        EXPECT_EQ(out.size() + stream.flush().size(), n) << n;
        EXPECT_EQ(stream.samples_out(), static_cast<std::int64_t>(n));
    }
}

TEST(UBFStreamFraming, FlushOwesOnlyOnceBetweenResets) {
    UBFStream stream(shared(plain_calibration(1, 512, 256)));
    // This flush returns nothing yet still counts as the one flush, which is why the flush after
    // the 700 rows below is empty too.
    EXPECT_TRUE(stream.flush().empty()) << "never fed";
    (void)stream.process(noise_block(700, 1, 1));
    EXPECT_TRUE(stream.flush().empty()) << "the first flush already spent the stream's flush";

    // Only reset makes a flush available again, so the same 700 rows now come back in full.
    stream.reset();
    const std::vector<double> first = stream.process(noise_block(700, 1, 1));
    EXPECT_EQ(first.size() + stream.flush().size(), 700u);
    EXPECT_TRUE(stream.flush().empty());

    // An empty block changes nothing.
    stream.reset();
    // The block has no rows but keeps the calibration's one column, since a block's channel count
    // is checked against the calibration.
    EXPECT_TRUE(stream.process(NdArray<double>(Shape{0, 1})).empty());
    EXPECT_EQ(stream.samples_in(), 0);
}

// A single capsule with unit weights and nothing else on gives its input back through the
// analysis, the synthesis and the window-power normalisation, for any hop below nfft.
TEST(UBFStreamFraming, UnitWeightsReturnTheInput) {
    for (const std::int64_t hop : {256, 128, 200}) {
        CalFile cal = plain_calibration(1, 512, hop);
        // 257 is nfft / 2 + 1 for an nfft of 512. The seeded weights have to go, because they
        // would scale and turn each bin.
        cal.w = NdArray<cd>::full(Shape{257, 1}, cd(1.0, 0.0));
        auto cfg = std::make_shared<UBFConfig>();
        // A corner of 0 leaves the high-pass out; otherwise its phase and its removal of low
        // frequencies would exceed the 1e-12 bound.
        cfg->hp_hz = 0.0;
        UBFStream stream(shared(std::move(cal)), cfg);
        const NdArray<double> x = noise_block(3000, 1, 8);
        const std::vector<double> y = run_whole(stream, x);
        ASSERT_EQ(y.size(), 3000u);
        double worst = 0.0;
        // Sample i is compared with row i without a shift: the stream drops its own lead-in, so
        // its output lines up with its input. With one channel, the flat index into x is the row.
        for (std::size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::abs(y[i] - x.values()[i]));
        EXPECT_LT(worst, 1e-12) << "hop " << hop;
    }
}

TEST(UBFStreamReference, HighPassAloneIsScipysSecondOrderButterworth) {
    // The case is picked by position and its name asserted after that, so reordering the fixture's
    // cases fails here and not as a puzzling numerical mismatch.
    const testing::FixtureCase ref = testing::read_fixture("stream_reference.txt", testing::STREAM_FIXTURES).at(0);
    ASSERT_EQ(ref.name, "highpass");
    const std::size_t n = ref.count("n");
    CalFile cal =
        plain_calibration(1, static_cast<std::int64_t>(ref.scalar("nfft")),
                          static_cast<std::int64_t>(ref.scalar("hop")), static_cast<std::int64_t>(ref.scalar("sr")));
    cal.w = NdArray<cd>::full(Shape{cal.w->dim(0), 1}, cd(1.0, 0.0));
    const auto c = shared(std::move(cal));
    // The stored output belongs to exactly this noise. Changing the seed, the row count or the
    // order in which noise_block draws its values makes the reference useless.
    const NdArray<double> x = noise_block(n, 1, 1281);
    const std::vector<double>& want = ref["y"];
    for (const std::size_t block : {1u, 255u, 256u, 257u, 2000u}) {
        UBFStream stream(c);
        const std::vector<double> y = run_split(stream, x, [block] { return block; });
        ASSERT_EQ(y.size(), n);
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(y[i] - want[i]));
        EXPECT_LT(worst, 1e-12) << "blocks of " << block;
    }
}

TEST(UBFStreamReference, StoredDereverberationFiltersAsNumpyComputesThem) {
    const testing::FixtureCase ref = testing::read_fixture("stream_reference.txt", testing::STREAM_FIXTURES).at(1);
    ASSERT_EQ(ref.name, "stored_wpe");
    const std::size_t n = ref.count("n"), M = 2;
    const auto nfft = static_cast<std::int64_t>(ref.scalar("nfft"));
    const auto F = static_cast<std::size_t>(nfft / 2 + 1);
    const auto L = static_cast<std::size_t>(ref.scalar("taps"));
    CalFile cal = plain_calibration(M, nfft, static_cast<std::int64_t>(ref.scalar("hop")),
                                    static_cast<std::int64_t>(ref.scalar("sr")));
    // The fixture's arrays come without shapes of their own.
    auto complex_of = [&ref](const char* key, Shape shape) {
        // Complex values lie as real and imaginary parts in turn: element i takes entries 2i and
        // 2i + 1, so element 3 reads v[6] and v[7]. The caller's shape must match the order in
        // which the fixture was written, last dimension running fastest.
        const std::vector<double>& v = ref[key];
        NdArray<cd> a(shape);
        for (std::size_t i = 0; i < a.size(); ++i) a.values()[i] = cd(v[2 * i], v[2 * i + 1]);
        return a;
    };
    cal.w = complex_of("w", Shape{F, M});
    // For each bin there are L * M rows, one per tap and capsule, and M columns, one per output
    // capsule.
    cal.g_wpe = complex_of("g_wpe", Shape{F, L * M, M});
    cal.wpe_taps = static_cast<std::int64_t>(L);
    cal.wpe_delay = static_cast<std::int64_t>(ref.scalar("delay"));
    cal.eq = NdArray<double>(Shape{F}, ref["eq"]);
    cal.gain_db = -6.0;
    auto cfg = std::make_shared<UBFConfig>();
    cfg->hp_hz = 0.0;
    UBFStream stream(shared(std::move(cal)), cfg);
    const NdArray<double> x = noise_block(n, M, 1282);
    const std::vector<double> y = run_whole(stream, x);
    const std::vector<double>& want = ref["y"];
    ASSERT_EQ(y.size(), n);
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(y[i] - want[i]));
        peak = std::max(peak, std::abs(want[i]));
    }
    // The bound is relative to the reference's largest sample, so it does not depend on how loud
    // the weights and the gain make the output.
    EXPECT_LT(worst, 1e-12 * peak);
}

TEST(UBFStreamReference, NoiseGuardBurstFadeAndWindFallbackAsNumpyComputesThem) {
    const testing::FixtureCase ref = testing::stream_reference("guard_burst_wind");
    const std::size_t n = ref.count("n"), M = 3;
    const auto nfft = static_cast<std::int64_t>(ref.scalar("nfft"));
    const auto F = static_cast<std::size_t>(nfft / 2 + 1);
    CalFile cal = plain_calibration(M, nfft, static_cast<std::int64_t>(ref.scalar("hop")),
                                    static_cast<std::int64_t>(ref.scalar("sr")));
    // Same interleaved layout as in the stored filter test, copied into the weights that
    // plain_calibration has already shaped F x M.
    const std::vector<double>& wv = ref["w"];
    for (std::size_t i = 0; i < F * M; ++i) cal.w->values()[i] = cd(wv[2 * i], wv[2 * i + 1]);
    cal.nb = NdArray<double>::full(Shape{F}, 20.0);
    cal.ref = static_cast<std::int64_t>(ref.scalar("ref"));
    cal.meta.set("omni_ch", foundation::Value(0));
    cal.meta.set("wind_lf_ref", foundation::Value(0.0));
    // The per-capsule lists need one number for each of the three channels; the stream's
    // constructor refuses any other length.
    cal.meta.set("wind_lf_ref_ch", foundation::Value(foundation::Value::Array{0.0, 1.0, -1.0}));
    cal.meta.set("wind_gain_ch", foundation::Value(foundation::Value::Array{1.0, 0.9, 1.1}));
    const auto c = shared(std::move(cal));
    auto cfg = std::make_shared<UBFConfig>();
    cfg->hp_hz = 0.0;
    cfg->noise_guard = true;
    cfg->noise_guard_max = 0.5;
    cfg->lf_burst = true;
    cfg->wind_onset = 0.2;
    cfg->wind_full = 0.4;
    cfg->wind_heavy_stream = true;
    cfg->wind_switch_lfmid_db = -3.0;
    // Loud and quiet stretches of 1600 samples in turn: pauses feed the guard's covariance, loud
    // stretches raise the wind score and the burst fade.
    NdArray<double> x = noise_block(n, M, 1283);
    // Integer division numbers the stretches: rows 0 to 1599 give 0 and are scaled by 1.5, rows
    // 1600 to 3199 give 1 and are scaled by 0.3, and row 3200 starts the next loud stretch.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t m = 0; m < M; ++m) x(i, m) *= (i / 1600) % 2 == 0 ? 1.5 : 0.3;
    const std::vector<double>& want = ref["y"];
    for (const std::size_t block : {1u, 31u, 32u, 4800u}) {
        UBFStream stream(c, cfg);
        const std::vector<double> y = run_split(stream, x, [block] { return block; });
        ASSERT_EQ(y.size(), n);
        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            worst = std::max(worst, std::abs(y[i] - want[i]));
            peak = std::max(peak, std::abs(want[i]));
        }
        EXPECT_LT(worst, 1e-9 * peak) << "blocks of " << block;
        // These states are read after run_split has flushed, so the stored scalars include the
        // frames completed by the flush's zeros. Checking them for every block size also shows
        // that the detectors advance per hop and not per call.
        EXPECT_NEAR(stream.wind().wind_acc(), ref.scalar("wind_acc"), 1e-12);
        EXPECT_NEAR(stream.wind().heavy(), ref.scalar("heavy"), 1e-12);
        EXPECT_NEAR(stream.lf_burst()->fade(), ref.scalar("lb_a"), 1e-12);
    }
}

// Every capsule count: whole groups of eight and of four capsules and the ones left over, each
// tap read from a frame of its own at the bin's offset.
TEST(UBFStreamReference, StoredPredictionIsTheComplexProductForEveryCapsuleCount) {
    testing::SplitMix64 gen(31);
    for (std::size_t M = 1; M <= 17; ++M) {
        // Working on the second of two bins gives the product a nonzero offset of M into each
        // frame; reading from the start of a frame would pick up the other bin's values.
        const std::size_t L = 3, bins = 2, bin = 1;
        std::vector<std::vector<cd>> frames(L, std::vector<cd>(bins * M));
        for (auto& frame : frames)
            for (cd& v : frame) v = cd(gen.signed_uniform(), gen.signed_uniform());
        // The output has one element beyond the M columns, preset to 7 + 7i, so that a write past
        // the row shows up.
        std::vector<cd> G(L * M * M), out(M + 1, cd(7.0, 7.0));
        for (cd& v : G) v = cd(gen.signed_uniform(), gen.signed_uniform());
        // The frames are listed out of order on purpose: the product must follow each tap's own
        // pointer and not assume that the taps lie one after another in memory.
        const std::vector<const cd*> taps = {frames[2].data(), frames[0].data(), frames[1].data()};
        stored_prediction(taps, bin * M, G.data(), M, out.data());
        for (std::size_t j = 0; j < M; ++j) {
            // The plain triple sum serves as the reference. Row k * M + m of the filter belongs to
            // tap k and capsule m; with M = 2, tap 1, capsule 0 and column 1 read G[(2 + 0) * 2 +
            // 1], which is G[5].
            cd want{};
            for (std::size_t k = 0; k < L; ++k)
                for (std::size_t m = 0; m < M; ++m) want += taps[k][bin * M + m] * G[(k * M + m) * M + j];
            EXPECT_NEAR(std::abs(out[j] - want), 0.0, 1e-13) << M << " capsules, column " << j;
        }
        EXPECT_EQ(out[M], cd(7.0, 7.0)) << M;  // nothing written past the row
    }
}

// Several frames of a bin at once, and every bin of a hop over several threads in runs of
// neighbours: each value bit for bit the same frame's alone, whatever the capsule count (whole,
// masked and half-register groups of capsules), the number of frames (groups of three or four and
// the ones left over) and the bins (two whole runs and an odd part of one); nothing written
// between the frames' rows; and the single product's values (bit for bit but in the sanitizers'
// build, whose checks keep some of the single product's multiplications and additions from
// fusing).
TEST(UBFStreamReference, StoredPredictionsAreTheSingleProductsBitForBitOnAnyThreads) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr double rounding = 1e-13;
#else
    constexpr double rounding = 0.0;
#endif
    testing::SplitMix64 gen(37);
    foundation::IndexWorkers workers(3);
    const std::size_t L = 3, F = 71;
    for (const std::size_t M : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 16u, 17u}) {
        // Twelve slots are just enough: the last of 10 frames, h = 9, reads slot 9 + 2 - 0 = 11
        // for its first tap. Frame 0 reads slots 2, 1 and 0.
        std::vector<std::vector<cd>> slots(12, std::vector<cd>(F * M));
        for (auto& slot : slots)
            for (cd& v : slot) v = cd(gen.signed_uniform(), gen.signed_uniform());
        std::vector<cd> G(F * L * M * M);
        for (cd& v : G) v = cd(gen.signed_uniform(), gen.signed_uniform());
        for (std::size_t frames = 1; frames <= 10; ++frames) {
            // Frame h's tap k is slot h + 2 - k, taps of neighbouring frames overlapping as a hop's do.
            std::vector<const cd*> taps;
            for (std::size_t h = 0; h < frames; ++h)
                for (std::size_t k = 0; k < L; ++k) taps.push_back(slots[h + 2 - k].data());
            // The extra element per frame is a gap between the rows that the kernel must leave at
            // its preset value.
            const std::size_t stride = F * M + 1;
            std::vector<cd> single(frames * stride, cd(7.0, 7.0)), alone(single);
            for (std::size_t h = 0; h < frames; ++h) {
                const auto frame_taps = std::span<const cd* const>(taps).subspan(h * L, L);
                // Predicts one frame per call on the calling thread, which gives the baseline for
                // the batched and threaded runs below. It is first checked itself against the
                // single-bin product.
                stored_predictions(frame_taps, L, F, G.data(), M, alone.data() + h * stride, stride, nullptr);
                for (std::size_t f = 0; f < F; ++f)
                    stored_prediction(frame_taps, f * M, G.data() + f * L * M * M, M,
                                      single.data() + h * stride + f * M);
            }
            double worst = 0.0;
            // The loop covers the gaps as well as the rows, so a stray write into a gap counts as
            // a difference too.
            for (std::size_t i = 0; i < single.size(); ++i) worst = std::max(worst, std::abs(alone[i] - single[i]));
            EXPECT_LE(worst, rounding) << M << " capsules, " << frames << " frames";
            // The cast is needed because a bare nullptr and &workers have different types, from
            // which the braced list could not deduce one element type.
            for (foundation::IndexWorkers* threads : {static_cast<foundation::IndexWorkers*>(nullptr), &workers}) {
                std::vector<cd> got(frames * stride, cd(7.0, 7.0));
                stored_predictions(taps, L, F, G.data(), M, got.data(), stride, threads);
                EXPECT_EQ(std::memcmp(got.data(), alone.data(), got.size() * sizeof(cd)), 0)
                    << M << " capsules, " << frames << " frames, " << (threads ? "3 threads" : "1 thread");
            }
        }
    }
}

TEST(UBFStreamSetup, TurnsTheCalibrationIntoTheFrameArrays) {
    CalFile cal = testing::filtering_calibration(3, 1024, 512);
    // Ten taps at delay 3 account for the 13 frames of history expected below, and 10 taps times 3
    // capsules for the filters' 30 rows.
    cal.wpe_taps = 10;
    cal.g_wpe = NdArray<cd>(Shape{513, 30, 3});
    // A negative and a zero noise power: setup must lift both to the tiny positive floor of 1e-20
    // checked below.
    cal.nb->values()[4] = -1.0;
    cal.nb->values()[5] = 0.0;
    auto cfg = std::make_shared<UBFConfig>();
    cfg->lowpass_hz = 7000.0;
    UBFStream stream(shared(std::move(cal)), cfg);
    const StreamSetup& s = stream.setup();
    EXPECT_EQ(s.F, 513u);
    EXPECT_EQ(s.M, 3u);
    EXPECT_EQ(stream.buffered_rows(), 512u);
    EXPECT_EQ(stream.discard(), 512);
    EXPECT_EQ(stream.history_shape(), (std::vector<std::size_t>{13, 513, 3}));

    EXPECT_EQ(s._win[0], 0.0);
    EXPECT_DOUBLE_EQ(s._win[512], 1.0);
    // At a hop of half the frame, each sample is covered by two frames whose window powers are
    // these two values. Their sum of one is what lets the overlap-add keep the level; 512 such
    // pairs also give the total of 512.
    for (std::size_t n = 0; n < 512; ++n) EXPECT_NEAR(s._w2[n] + s._w2[n + 512], 1.0, 1e-15) << n;
    EXPECT_NEAR(std::accumulate(s._w2.begin(), s._w2.end(), 0.0), 512.0, 1e-10);

    // The filtering calibration's -6 dB as an amplitude factor, 10^(-6/20).
    EXPECT_EQ(s._agc_lin, 0.5011872336272722);
    EXPECT_EQ(s._nb[4], 1e-20);
    EXPECT_EQ(s._nb[5], 1e-20);
    EXPECT_TRUE(s._band);
    EXPECT_FALSE(s.B) << "no steering, no blocking matrix";
    // Bins are 48000 / 1024 = 46.875 Hz apart. The band runs from 300 to 4000 Hz: bin 7 lies at
    // 328 Hz and bin 6 at 281, bin 85 at 3984 Hz and bin 86 at 4031.
    EXPECT_EQ(s._speech_band.front(), 7u);
    EXPECT_EQ(s._speech_band.back(), 85u);

    // One capsule with a steering vector: an empty blocking matrix, and no noise reference.
    CalFile one = plain_calibration(1, 1024, 512);
    one.d = NdArray<cd>::full(Shape{513, 1}, cd(1.0, 0.0));
    one.gain_db.reset();
    // The explicit 44100 takes precedence over the calibration's 48000. The two flags switch off
    // the EQ and the output gain, and the null configuration selects the defaults, which set no
    // low-pass.
    UBFStream mono(shared(std::move(one)), nullptr, 44100, false, false);
    ASSERT_TRUE(mono.setup().B);
    EXPECT_TRUE(mono.setup().B->empty());
    EXPECT_EQ(mono.setup()._agc_lin, 1.0);
    EXPECT_EQ(mono.setup().sr, 44100);
    EXPECT_FALSE(mono.setup()._band);
}

TEST(UBFStreamSetup, BandGainEdgesAtTheirFrequencies) {
    // nfft 1920 at 48 kHz puts a bin every 25 Hz, so 6750, 7000 and 7250 Hz are bins 270, 280, 290.
    CalFile cal = plain_calibration(1, 1920, 960);
    auto cfg = std::make_shared<UBFConfig>();
    cfg->lowpass_hz = 7000.0;
    // The slope is the full width of the transition, centred on the corner: 7000 - 250 is the last
    // frequency at full gain and 7000 + 250 the first at zero.
    cfg->lowpass_slope_hz = 500.0;
    UBFStream stream(shared(std::move(cal)), cfg);
    const std::vector<double>& band = *stream.setup()._band;
    EXPECT_DOUBLE_EQ(band[270], 1.0);    // 6750 Hz
    EXPECT_NEAR(band[280], 0.5, 1e-15);  // 7000 Hz
    EXPECT_EQ(band[290], 0.0);           // 7250 Hz
}

TEST(UBFStreamGain, StaticGainOnlyWhenTheOutputGainIsOn) {
    const auto cal = shared(testing::filtering_calibration(2, 512, 256));
    const NdArray<double> x = noise_block(2000, 2, 4);
    UBFStream raw(cal, nullptr, std::nullopt, true, false);
    UBFStream gained(cal, nullptr, std::nullopt, true, true);
    const std::vector<double> a = run_whole(raw, x), b = run_whole(gained, x);
    ASSERT_EQ(a.size(), b.size());
    // Exact equality is intended: the gain is one multiplication of each finished sample, so
    // scaling the raw output here must round the same way.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i] * 0.5011872336272722) << i;

    // Without use_eq the EQ stays out of the output.
    UBFStream flat(cal, nullptr, std::nullopt, false, false);
    EXPECT_FALSE(same_bits(run_whole(flat, x), a));
}

TEST(UBFStreamState, ResetMidStreamEqualsAFreshStream) {
    for (const bool reducing : {false, true}) {
        const auto cal =
            shared(reducing ? testing::reducing_calibration(3, 512, 128) : testing::filtering_calibration(3, 512, 128));
        const auto cfg = reducing ? testing::reducing_config() : std::make_shared<UBFConfig>();
        // 3333 rows are 26 hops of 128 and 5 rows over, so the reset has to drop a partly filled
        // hop along with the filter states and the history.
        const NdArray<double> first = noise_block(3333, 3, 21), second = noise_block(4000, 3, 22);
        UBFStream used(cal, cfg);
        (void)used.process(first);
        // These checks guard the test itself: if the detectors had never left their initial state,
        // a reset that forgot them would pass unnoticed.
        if (reducing) {  // the scene reaches the wind fallback, heavy wind and the burst fade
            EXPECT_GT(used.wind().wind_acc(), cfg->wind_onset);
            EXPECT_GT(used.wind().heavy(), 0.001);
            EXPECT_GT(used.lf_burst()->lb_trace().size(), 0u);
        }
        used.reset();
        // A new stream starts with nfft - hop rows in its frame buffer, here 512 - 128 = 384.
        EXPECT_EQ(used.buffered_rows(), 384u);
        EXPECT_EQ(used.samples_in(), 0);
        EXPECT_TRUE(used.last_pause());
        UBFStream fresh(cal, cfg);
        EXPECT_TRUE(same_bits(run_whole(used, second), run_whole(fresh, second))) << "reducing " << reducing;
    }
}

TEST(UBFStreamState, TraceRecordsEveryFrameFlushIncluded) {
    CalFile cal = plain_calibration(2, 512, 256);
    cal.ref = 1;
    // A null-beam scale without a steering vector: the record must then carry kappa but neither of
    // the null beam's own entries, Pnull and Zn.
    cal.kappa = NdArray<double>::full(Shape{257}, 2.0);
    UBFStream stream(shared(std::move(cal)));
    stream.trace.emplace();
    const NdArray<double> x = noise_block(1000, 2, 6);
    (void)stream.process(x);
    // 1000 rows complete three hops of 256. The flush adds 512 zeros, and 1512 rows complete five.
    EXPECT_EQ(stream.trace->size(), 3u);
    (void)stream.flush();
    ASSERT_EQ(stream.trace->size(), 5u) << "(1000 + 512) / 256 frames";
    const TraceRecord& r = stream.trace->back();
    EXPECT_EQ(r.Py.size(), 257u);
    EXPECT_EQ(r.Pref.size(), 257u);
    EXPECT_EQ(r.Z.size(), 257u);
    EXPECT_FALSE(r.Pnull);
    EXPECT_FALSE(r.Zn);
    ASSERT_TRUE(r.kappa);
    // The 1 + Py in the bound makes it relative for strong bins and absolute for nearly empty
    // ones, where a purely relative bound would be too tight.
    for (std::size_t b = 0; b < 257; ++b) ASSERT_NEAR(r.Py[b], std::norm(r.Y[b]), 1e-12 * (1 + r.Py[b]));
    stream.reset();
    EXPECT_EQ(stream.trace->size(), 5u) << "reset leaves the trace alone";
}

TEST(UBFStreamErrors, RefusesWhatCannotDriveAStreamWithOneLine) {
    // Each case starts from a valid 4-channel calibration and edits only what its rule needs, so
    // the expected message can be traced to that edit.
    auto with = [](const std::function<void(CalFile&)>& edit) {
        CalFile cal = plain_calibration(4, 1024, 512);
        edit(cal);
        return shared(std::move(cal));
    };
    const std::vector<std::pair<std::shared_ptr<const CalFile>, std::string>> cases = {
        {with([](CalFile& c) { c.w.reset(); }), "calibration has no beam weights; it cannot drive a stream"},
        {with([](CalFile& c) {
             // The noise floor and the weights still have 513 bins, wrong for an nfft of 512 as
             // well. The expected message therefore also fixes that the hop is checked before the
             // bin counts.
             c.hop = 1024;
             c.nfft = 512;
         }),
         "calibration hop 1024 must be between 1 and nfft 512"},
        {with([](CalFile& c) { c.hop = 0; }), "calibration hop 0 must be between 1 and nfft 1024"},
        {with([](CalFile& c) { c.nb = NdArray<double>(Shape{257}); }),
         "calibration 'nb' has 257 bins, the stream needs 513"},
        {with([](CalFile& c) {
             c.w = NdArray<cd>(Shape{257, 4});
         }),
         "calibration 'w' has shape 257 x 4, the stream needs 513 x 4"},
        {with([](CalFile& c) { c.ref = 4; }), "calibration 'ref' 4 is outside channels 0..3"},
        {with([](CalFile& c) {
             c.g_wpe = NdArray<cd>(Shape{513, 20, 4});
         }),
         "calibration 'g_wpe' has shape 513 x 20 x 4, the stream needs 513 x 40 x 4"},
        {with([](CalFile& c) {
             // Zero taps go with zero filter rows, so the shape agrees with the taps and the
             // refusal has to come from the rule on taps and delay.
             c.g_wpe = NdArray<cd>(Shape{513, 0, 4});
             c.wpe_taps = 0;
         }),
         "calibration wpe_taps 0 and wpe_delay 3 must be at least 1 for its dereverberation filters"},
        {with([](CalFile& c) {
             // An nfft of 4 has bins at 0, 12000 and 24000 Hz, none of them in the speech band.
             // The weights and the noise floor are resized to three bins so that the size checks
             // do not refuse first.
             c.nfft = 4;
             c.hop = 2;
             c.w = NdArray<cd>(Shape{3, 4});
             c.nb = NdArray<double>(Shape{3});
         }),
         "calibration framing leaves no bin between 300 and 4000 Hz (nfft 4 at 48000 Hz)"},
        {with([](CalFile& c) { c.meta.set("omni_ch", foundation::Value(4)); }),
         "calibration meta 'omni_ch' 4 is outside channels 0..3"},
        {with([](CalFile& c) {
             c.meta.set("wind_gain_ch", foundation::Value(foundation::Value::Array{1.0, 2.0}));
         }),
         "calibration meta 'wind_gain_ch' has 2 values, the stream has 4 channels"},
        {with([](CalFile& c) {
             // Four entries satisfy the length check, so it is the text at index 2, counted from
             // zero, that gets refused.
             c.meta.set("wind_lf_ref_ch", foundation::Value(foundation::Value::Array{1.0, 2.0, "x", 4.0}));
         }),
         "calibration meta 'wind_lf_ref_ch' entry 2 is not a number: 'x'"},
    };
    for (const auto& [cal, message] : cases) expect_error([&cal] { UBFStream stream(cal); }, message);

    auto from_cal = std::make_shared<UBFConfig>();
    from_cal->stat_nr_from_cal = true;
    expect_error(
        [&] { UBFStream stream(with([](CalFile& c) { c.meta.set("stat_nr", foundation::Value("high")); }), from_cal); },
        "calibration meta 'stat_nr' is not a number: 'high'");
    auto wide = std::make_shared<UBFConfig>();
    wide->post_smooth_f_bins = 600;
    expect_error([&] { UBFStream stream(with([](CalFile&) {}), wide); },
                 "post_smooth_f_bins 600 exceeds the 513 bins of this framing");

    auto hot = std::make_shared<UBFConfig>();
    // Above 24000 Hz, half of the calibration's 48000 Hz sample rate.
    hot->hp_hz = 30000.0;
    expect_error([&] { UBFStream stream(with([](CalFile&) {}), hot); },
                 "high-pass corner must lie between 0 and half the sample rate: 30000 Hz at 48000 Hz");
}

TEST(UBFStreamErrors, RefusedBlocksLeaveTheStreamAsItWas) {
    const auto cal = shared(plain_calibration(3, 512, 256));
    UBFStream stream(cal);
    const NdArray<double> x = noise_block(1000, 3, 2);
    (void)stream.process(x);
    const std::int64_t n_in = stream.samples_in();

    expect_error([&] { (void)stream.process(noise_block(10, 2, 1)); }, "stream was calibrated for 3 channels, got 2");
    // An array with a single dimension counts as one channel of 10 rows, not as one row of 10
    // channels.
    expect_error([&] { (void)stream.process(NdArray<double>(Shape{10})); },
                 "stream was calibrated for 3 channels, got 1");
    NdArray<double> bad = noise_block(40, 3, 1);
    // The bad value sits in the middle of the block, so the whole block must be scanned before any
    // row enters the stream; otherwise the 17 rows before it would already have changed the state.
    bad(17, 2) = std::numeric_limits<double>::quiet_NaN();
    expect_error([&] { (void)stream.process(bad); }, "stream input holds a non-finite sample at row 17, channel 2");
    bad(17, 2) = std::numeric_limits<double>::infinity();
    expect_error([&] { (void)stream.process(bad); }, "stream input holds a non-finite sample at row 17, channel 2");
    std::vector<double> small(10);
    // The first 1000 rows left 232 in an unfinished hop. With another 1000 there are 1232, enough
    // for four hops of 256, hence the 1024 samples the buffer must hold.
    expect_error(
        [&] {
            (void)stream.process(BlockView{x.values(), 3}, small);
        },
        "stream output holds 10 samples, the block may return 1024");
    EXPECT_EQ(stream.samples_in(), n_in);

    // The refusals changed nothing: the rest of the input gives what an undisturbed stream gives.
    UBFStream undisturbed(cal);
    (void)undisturbed.process(x);
    const NdArray<double> more = noise_block(700, 3, 9);
    // Both streams are in mid-run and neither has been flushed, so any trace of a refused block in
    // the buffer or the filter state would show in these samples.
    EXPECT_TRUE(same_bits(stream.process(more), undisturbed.process(more)));
}

// The stream holds the caller's configuration: a value changed later reaches it.
TEST(UBFStreamErrors, PerHopValuesAreRefusedAlsoWhenChangedLater) {
    const auto cal = shared(plain_calibration(2, 512, 256));
    // A per-hop value that would divide by zero, refused before and while the stream runs; the
    // live gain reads it only with the output gain on.
    auto cfg = std::make_shared<UBFConfig>();
    // The same configuration object is shared by all three streams below and edited between them,
    // so the order of these lines matters.
    cfg->live_agc = true;
    cfg->live_agc_attack_s = 0.0;
    expect_error([&] { UBFStream stream(cal, cfg); }, "live_agc_attack_s must be above 0");
    UBFStream unscaled(cal, cfg, std::nullopt, true, false);
    // Ten rows complete no hop, so nothing is returned; what counts is that the call goes through
    // although the attack time is still 0.
    EXPECT_TRUE(unscaled.process(noise_block(10, 2, 1)).empty());
    cfg->live_agc_attack_s = 0.05;
    UBFStream running(cal, cfg);
    cfg->live_agc_attack_s = -1.0;
    // The refusal comes although 10 rows do not fill a hop: the values are checked on every call
    // to process, not first when a frame runs.
    expect_error([&] { (void)running.process(noise_block(10, 2, 1)); }, "live_agc_attack_s must be above 0");
}

}  // namespace
}  // namespace tarkel::ubf
