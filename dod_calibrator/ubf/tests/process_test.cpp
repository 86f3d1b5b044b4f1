/*
 * Runs the enhancer on synthetic captures and compares its output and state with values computed
 * step by step from the same library functions, mostly bit for bit. Tests of a single stage call
 * the stages in order on a ProcessState, replacing one intermediate result where an exact
 * threshold is wanted; tests of the outcome call process. They go from the input checks and front
 * end through channel vetting and wind handling to the forms of capture, the result flags and the
 * thread count. The order of the stages matters, since each reads what earlier ones left in
 * s.front and s.reference.
 */
#include "dod_calibrator/ubf/process.h"

#include "dod_calibrator/ubf/bin_workers.h"
#include "dod_calibrator/ubf/dereverb.h"
#include "dod_calibrator/ubf/dsp.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/input_checks.h"
#include "dod_calibrator/ubf/noise.h"
#include "dod_calibrator/ubf/process_state.h"
#include "dod_calibrator/ubf/reference.h"
#include "dod_calibrator/ubf/stft.h"
#include "dod_calibrator/ubf/tests/fixture.h"
#include "dod_calibrator/ubf/tests/process_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarkel::ubf {
namespace {

using testing::capsule_scene;
using testing::expect_error;
using testing::same;
using testing::expect_same_bits;
using testing::PIPE_SR;

constexpr std::int64_t SR = PIPE_SR;

// A short random capture of `columns` columns, column m scaled by 1 + m (so the last is loudest).
NdArray<double> noise_capture(std::size_t columns, std::size_t n = 48000, std::uint64_t seed = 7) {
    // The seed fixes the samples, and values are drawn row by row across the columns. A capture
    // with another number of columns therefore holds other samples in its column 0 too, not the
    // same ones plus more.
    testing::SplitMix64 gen(seed);
    NdArray<double> x(Shape{n, columns});
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t m = 0; m < columns; ++m) x(i, m) = (1.0 + static_cast<double>(m)) * gen.signed_uniform();
    return x;
}

// A capture held in an array, handed out as a source reads a file: in reads of the lengths the run
// asks for, from the start again when it asks; counts the starts.
class ArraySource final : public CaptureSource {
public:
    // Keeps a reference and no copy, so the array has to outlive the source.
    explicit ArraySource(const NdArray<double>& x) : x_(x) {}
    [[nodiscard]] std::size_t frames() const override { return x_.dim(0); }
    [[nodiscard]] std::size_t columns() const override { return x_.dim(1); }
    // Goes back to the first row and counts the start. A run that reads the capture once leaves
    // starts at 1, one that needs it again leaves 2.
    void rewind() override {
        next_ = 0;
        ++starts;
    }
    // Fills rows with as many whole frames as fit or remain, and returns their number, 0 at the
    // end. With 3 columns, room for 30 values and 4 frames left, it compares 30 / 3 = 10 with 4,
    // copies 12 values and returns 4.
    [[nodiscard]] std::size_t read(std::span<double> rows) override {
        const std::size_t n = std::min(rows.size() / columns(), frames() - next_);
        // The samples are interleaved, so both the offset and the length are frame counts times
        // the number of columns.
        std::copy_n(x_.data() + next_ * columns(), n * columns(), rows.data());
        next_ += n;
        return n;
    }
    std::size_t starts = 0;

private:
    const NdArray<double>& x_;
    // The next frame to hand out, counted in frames and not in values; it never passes frames(),
    // which keeps the subtraction in read from wrapping around.
    std::size_t next_ = 0;
};

// Bit-for-bit equality of two real arrays of one size.
void expect_same(const NdArray<double>& a, const NdArray<double>& b, const std::string& what) {
    // Hands over the values only, so a difference in shape between arrays of equal size goes
    // unnoticed here; tests that care compare the shape as well.
    expect_same_bits(a.values(), b.values(), what);
}

// The clean prefix and the noise-only end of talk_scene("ogog", 3.0, 2.0).
Spans talk_spans() {
    // Leaves 2.0 to 2.2 s out of both spans, so the noise span starts a little after the talker
    // stops.
    Spans spans;
    spans.set("prefix", Span{0.0, 2.0});
    spans.set("noise", Span{2.2, 3.0});
    return spans;
}

// |X|² of channel m, (F, T), element by element.
NdArray<double> power_of(SpectrumView X, std::size_t m) {
    NdArray<double> power(Shape{X.dim(0), X.dim(1)});
    for (std::size_t f = 0; f < X.dim(0); ++f)
        for (std::size_t t = 0; t < X.dim(1); ++t) power(f, t) = std::norm(X(f, t, m));
    return power;
}

// Whether every value of X is a single-precision one.
bool single_precision(SpectrumView X) {
    const NdArray<cd> values = X.widened();
    // Narrowing and widening gives a value back unchanged only if single precision holds it
    // exactly, so one finer value anywhere makes this false.
    return same(values, values.cast<cf>().cast<cd>());
}

// ---- entry and front end

TEST(ProcessFrontEnd, DefaultsHighPassTransformAndStoreSinglePrecision) {
    const NdArray<double> x = noise_capture(3);
    const ProcessOptions options;
    ProcessState s(x, SR, UBFConfig{}, options);
    front_end(s.in, s.front);
    ASSERT_TRUE(s.front.sos.has_value());
    expect_same(*s.front.sos, butter2_highpass(40.0, SR), "section");
    // The expected spectrum in double: high-pass first, then the transform with a window of 1024
    // and a hop of 512. The tests below compare with it directly or after rounding.
    const NdArray<cd> plain = stft(sosfilt(butter2_highpass(40.0, SR), x), 1024, 512);
    EXPECT_EQ(s.front.X.shape(), plain.shape());
    // 1024 / 2 + 1 = 513 bins, and 48000 samples at a hop of 512 give 95 frames.
    EXPECT_EQ((std::vector<std::size_t>{s.front.F, s.front.T, s.front.M}), (std::vector<std::size_t>{513, 95, 3}));
    EXPECT_TRUE(s.front.X.single()) << "held in single precision, not rounded in double";
    EXPECT_TRUE(same(s.front.X, plain.cast<cf>().cast<cd>()))
        << "each value the double transform's, rounded part by part";
    // One cell must really differ from the double value, or the equality above could hold because
    // nothing had been rounded. The next check keeps that difference within 1e-6 of the value.
    EXPECT_NE(s.front.X(100, 10, 2), plain(100, 10, 2));
    EXPECT_NEAR(std::abs(s.front.X(100, 10, 2) - plain(100, 10, 2)), 0.0, 1e-6 * std::abs(plain(100, 10, 2)));
    EXPECT_FALSE(s.front.g_wpe_out.has_value());

    UBFConfig doubles;
    // With float32 off the spectrum must be the double transform itself, and must contain values
    // that single precision cannot hold.
    doubles.float32 = false;
    ProcessState d(x, SR, doubles, options);
    front_end(d.in, d.front);
    EXPECT_TRUE(same(d.front.X, plain));
    EXPECT_FALSE(d.front.X.single());
    EXPECT_FALSE(single_precision(d.front.X));
}

// The whole run on the single-precision spectrum against the run in double, by beam path: the
// output differs by the spectrum's rounding carried through, far below the output itself.
TEST(ProcessFrontEnd, TheSinglePrecisionSpectrumGivesTheDoubleRunsOutputWithinItsRounding) {
    const NdArray<double> x = testing::talk_scene("ogg", 3.0, 2.0, {1.0, 0.7, 0.7});
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing. The same change goes
        // to both configurations, so that float32 remains their only difference.
        void (*set)(UBFConfig&);
    };
    for (const Case& c :
         {Case{"online", [](UBFConfig&) {}}, Case{"offline", [](UBFConfig& cfg) { cfg.mode = "offline"; }},
          Case{"dereverberated", [](UBFConfig& cfg) { cfg.dereverb = true; }}}) {
        SCOPED_TRACE(c.what);
        UBFConfig single, doubles;
        c.set(single);
        c.set(doubles);
        doubles.float32 = false;
        const NdArray<double> a = process(x, SR, single).y, b = process(x, SR, doubles).y;
        ASSERT_EQ(a.shape(), b.shape());
        double difference = 0.0, power = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            difference += (a[i] - b[i]) * (a[i] - b[i]);
            power += b[i] * b[i];
        }
        // Checked ahead of the division by power further down; a silent output would make the
        // ratio meaningless.
        EXPECT_GT(power, 0.0);
        // A difference of exactly zero would mean that the float32 setting had no effect on the
        // run.
        EXPECT_GT(difference, 0.0) << "the rounding reaches the output";
        // Single precision's own relative rounding is 6e-8; the runs here stay within 4e-7.
        EXPECT_LT(std::sqrt(difference / power), 3e-6);
    }
}

TEST(ProcessFrontEnd, ZeroCornerDesignsNothingAndChannelsSelectInOrder) {
    const NdArray<double> x = noise_capture(3);
    UBFConfig cfg;
    // A corner of 0 Hz turns the high-pass off, so no filter sections are stored and the transform
    // gets the raw samples.
    cfg.hp_hz = 0.0;
    ProcessOptions options;
    // The order of the request counts: column 2 becomes channel 0 and column 0 becomes channel 1,
    // as the array built by hand below has it.
    options.channels = {{2, 0}};
    ProcessState s(x, SR, cfg, options);
    front_end(s.in, s.front);
    EXPECT_FALSE(s.front.sos.has_value());
    NdArray<double> picked(Shape{48000, 2});
    for (std::size_t i = 0; i < 48000; ++i) {
        picked(i, 0) = x(i, 2);
        picked(i, 1) = x(i, 0);
    }
    EXPECT_TRUE(same(s.front.X, stft(picked, 1024, 512).cast<cf>().cast<cd>()));
    EXPECT_EQ(s.front.M, 2u);
}

// A capture without a channel dimension must give an output without one too. With default options
// the result holds the output alone, with no debug data and no record.
TEST(ProcessFrontEnd, VectorCaptureIsOneChannelOfTheSameLength) {
    const NdArray<double> x = noise_capture(1).reshaped(Shape{48000});
    const ProcessResult r = process(x, SR);
    EXPECT_EQ(r.y.shape(), (Shape{48000}));
    EXPECT_FALSE(r.debug || r.cal || r.small_debug);
}

// The channels a stored record names decide which columns are used and in which order. Filter and
// transform treat channels separately, so picking them from the full spectrum afterwards must give
// the same cells.
TEST(ProcessFrontEnd, StoredRecordChannelsSelectAndReorderTheSpectrum) {
    const NdArray<double> x = noise_capture(3);
    const ProcessOptions plain_options;
    ProcessState plain(x, SR, UBFConfig{}, plain_options);
    front_end(plain.in, plain.front);
    struct Case {
        std::vector<std::int64_t> want;
        std::vector<std::size_t> columns;
    };
    for (const Case& c : {Case{{0, 2}, {0, 2}}, Case{{2, 0}, {2, 0}}, Case{{0, 1, 2}, {0, 1, 2}}}) {
        // Tells the cases apart in a failure message: {0, 2} gives 2 * 10 + 0 = 20, {2, 0} gives
        // 22 and {0, 1, 2} gives 30.
        SCOPED_TRACE(c.want.size() * 10 + c.want[0]);
        ProcessOptions options;
        options.cal = CalFile{.channels = c.want};
        ProcessState s(x, SR, UBFConfig{}, options);
        front_end(s.in, s.front);
        EXPECT_EQ(s.front.M, c.columns.size());
        // A copy, since select_channels changes the spectrum it is called on and the next case
        // needs the full one.
        Spectrum picked = plain.front.X;
        picked.select_channels(c.columns);
        EXPECT_TRUE(same(s.front.X, picked));
    }
    ProcessOptions missing;
    missing.cal = CalFile{.channels = {0, 5}};
    expect_error([&] { (void)process(x, SR, std::nullopt, missing); },
                 "calibration needs channels [0, 5], this file offers [0, 1, 2]");
    // With a selection in force the record is matched against the chosen columns under the
    // caller's numbers. The message therefore lists [2, 1], in the order of the request, and not
    // positions 0 and 1.
    missing.channels = {{2, 1}};
    expect_error([&] { (void)process(x, SR, std::nullopt, missing); },
                 "calibration needs channels [0, 5], this file offers [2, 1]");
}

TEST(ProcessFrontEnd, StoredFiltersRunWhateverDereverbSaysAndEstimatedOnesOnlyWhenOn) {
    const NdArray<double> x = noise_capture(2, 24000);
    const ProcessOptions none;
    ProcessState plain(x, SR, UBFConfig{}, none);
    front_end(plain.in, plain.front);

    UBFConfig on;
    on.dereverb = true;
    ProcessState estimated(x, SR, on, none);
    front_end(estimated.in, estimated.front);
    ASSERT_TRUE(estimated.front.g_wpe_out.has_value());
    // The expected filters are estimated from the spectrum of the run without dereverberation, as
    // that is what the front end holds when it estimates its own.
    const NdArray<cd> g = wpe_filters(plain.front.X, 10, 3, 3, 1e-8, 171, 2);  // 171 = int(513·8000/24000)
    EXPECT_TRUE(same(*estimated.front.g_wpe_out, g));
    EXPECT_TRUE(same(estimated.front.X, wpe_apply_held(plain.front.X, g, 10, 3)));
    EXPECT_TRUE(estimated.front.X.single()) << "dereverberated, still in single precision";

    NdArray<cd> stored = g;
    // Halving makes the stored filters differ from the ones an estimate would give, so the output
    // shows which set was applied.
    for (cd& v : stored.values()) v *= 0.5;
    ProcessOptions with_record;
    with_record.cal = CalFile{.channels = {0, 1}, .g_wpe = stored, .wpe_taps = 10, .wpe_delay = 3};
    // The stored filters must be applied with dereverb on or off. g_wpe_out stays empty in both
    // cases, because it carries only filters that the run estimated itself.
    for (const bool dereverb : {false, true}) {
        UBFConfig cfg;
        cfg.dereverb = dereverb;
        ProcessState s(x, SR, cfg, with_record);
        front_end(s.in, s.front);
        EXPECT_FALSE(s.front.g_wpe_out.has_value());
        EXPECT_TRUE(same(s.front.X, wpe_apply_held(plain.front.X, stored, 10, 3)));
    }
}

TEST(ProcessFrontEnd, RefusesBadInputBeforeAnyWork) {
    const NdArray<double> x = noise_capture(3, 4800);
    expect_error([&] { (void)process(NdArray<double>(Shape{0, 3}), SR); }, "capture has no samples");
    expect_error([&] { (void)process(NdArray<double>(Shape{0}), SR); }, "capture has no samples");
    // For three columns the valid numbers are 0 to 2. The values tried are one well past the end,
    // the first one past it, and a negative one, which would become a huge index if converted to
    // unsigned.
    for (const std::int64_t bad : {5, 3, -1}) {
        ProcessOptions options;
        options.channels = {{0, bad}};
        expect_error([&] { (void)process(x, SR, std::nullopt, options); },
                     "channel " + std::to_string(bad) + " is not a column of this 3-column capture");
    }
    UBFConfig cfg;
    // NaN and infinity are refused by name before a filter is designed from them, since non-finite
    // coefficients would spoil the whole output.
    cfg.hp_hz = std::numeric_limits<double>::quiet_NaN();
    expect_error([&] { (void)process(x, SR, cfg); }, "hp_hz must be a finite frequency, got nan");
    cfg.hp_hz = std::numeric_limits<double>::infinity();
    expect_error([&] { (void)process(x, SR, cfg); }, "hp_hz must be a finite frequency, got inf");
}

TEST(ProcessFrontEnd, RefusesNonFiniteSamplesAndMoreThanEightChannelsBeforeAnyWork) {
    // Found before the high-pass, which would smear one NaN over the rest of its column.
    struct Row {
        const char* name;
        double value;
        std::optional<std::vector<std::int64_t>> channels;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"NaN, all columns", std::numeric_limits<double>::quiet_NaN(), std::nullopt,
         "capture: sample 700 of channel 1 is not a finite number"},
        {"infinity, columns chosen", -std::numeric_limits<double>::infinity(), std::vector<std::int64_t>{2, 1},
         "capture: sample 700 of channel 1 is not a finite number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NdArray<double> x = noise_capture(3, 4800);
        x(700, 1) = row.value;
        ProcessOptions options;
        options.channels = row.channels;
        expect_error([&] { (void)process(x, SR, std::nullopt, options); }, row.message);
        // A source's samples are checked as they are read.
        ArraySource source(x);
        // A source delivers its samples in pieces, so the fault at sample 700 is met during
        // reading. The message must still be the same as for an array, with the sample counted
        // from the start of the capture.
        expect_error([&] { (void)process(source, SR, std::nullopt, options); }, row.message);
        // The transform's threads ask for the columns in any order: each that asks after the fault
        // reads again from the start and meets it, where it read on from a source left part way
        // and told of a capture that had ended.
        const std::vector<std::size_t> held =
            row.channels ? std::vector<std::size_t>{2, 1} : std::vector<std::size_t>{0, 1, 2};
        ArraySource column_source(x);
        const CaptureView view(column_source, held);
        std::vector<double> out(x.dim(0));
        // Asks for the columns without the fault as well: after a failed read, a later request
        // must report the same error again and not some other one.
        for (const std::size_t c : held) expect_error([&] { view.column(c, 0, out); }, row.message);
    }
    NdArray<double> unused = noise_capture(3, 4800);
    // The NaN sits in column 0 while the run uses columns 1 and 2. The check for finite samples
    // has to cover the chosen columns only.
    unused(5, 0) = std::numeric_limits<double>::quiet_NaN();
    ProcessOptions skip_it;
    skip_it.channels = {{1, 2}};
    UBFConfig quick;
    quick.dereverb = false;
    EXPECT_NO_THROW((void)process(unused, SR, quick, skip_it)) << "a column not used may hold anything";
    ArraySource unused_source(unused);
    EXPECT_NO_THROW((void)process(unused_source, SR, quick, skip_it)) << "a column not read may hold anything";

    expect_error([&] { (void)process(noise_capture(9, 4800), SR); }, "the enhancer takes 1 to 8 channels, got 9");
    ProcessOptions eight;
    // The limit of eight applies to the channels used and not to the columns of the capture, so
    // eight chosen out of nine pass.
    eight.channels = {{0, 1, 2, 3, 4, 5, 6, 7}};
    const NdArray<double> nine = noise_capture(9, 4800);
    ProcessState s(nine, SR, UBFConfig{}, eight);
    EXPECT_NO_THROW(front_end(s.in, s.front)) << "eight of nine columns";
}

// ---- reference channel and vetting

// A four-channel state up to consensus, the consensus then replaced by `cons`.
ProcessState with_consensus(const NdArray<double>& x, const UBFConfig& cfg, const ProcessOptions& options,
                            std::vector<double> cons) {
    ProcessState s(x, SR, cfg, options);
    front_end(s.in, s.front);
    provisional_reference(s.in, s.front, s.reference);
    // Has to follow provisional_reference, which computes the consensus; put in earlier, the
    // made-up values would be overwritten. One value per channel is needed, in channel order.
    s.reference.cons = NdArray<double>::vector(std::move(cons));
    return s;
}

// Channel 2 at 0.2 lies below the threshold and goes; the others stay. Sorted, the consensus is
// 0.2, 0.85, 0.88, 0.9, so the median is (0.85 + 0.88) / 2 = 0.865. The arrays held per channel
// must shrink together with the spectrum.
TEST(ProcessVetting, DropsChannelsBelowTheConsensusThresholdAndTracksNoiseAgain) {
    const NdArray<double> x = noise_capture(4);  // channel 3 loudest
    const ProcessOptions none;
    ProcessState s = with_consensus(x, UBFConfig{}, none, {0.9, 0.85, 0.2, 0.88});
    vet_channels(s.in, s.front, s.reference);  // median 0.865, threshold 0.38925
    EXPECT_EQ(s.reference.dropped, (std::vector<std::size_t>{2}));
    EXPECT_EQ(s.front.M, 3u);
    EXPECT_EQ(s.front.X.dim(2), 3u);
    EXPECT_EQ(s.reference.cons.values().size(), 3u);
    // The value of input channel 3 has moved from index 3 to index 2, so the consensus is
    // compacted in step with the spectrum.
    EXPECT_EQ(s.reference.cons(2), 0.88);
    EXPECT_EQ(s.reference.prov, 2u);  // the loudest (input channel 3) at its new position
    EXPECT_EQ(s.front.X_levels, channel_mean_powers(s.front.X))
        << "the kept channels' levels, as the vetted spectrum gives them";
    const NdArray<double> power = power_of(s.front.X, 2);
    // Noise floor and speech presence must be those of the reference in the vetted spectrum,
    // worked out here anew from its power.
    expect_same(s.reference.N0, noise_psd_min_stats(power, SR, 512, 1.5, 0.4), "N0");
    expect_same(s.reference.p0, speech_presence(power, s.reference.N0, UBFConfig{}, SR), "p0");
    // One run for the provisional reference and one after the vetting.
    EXPECT_EQ(s.reference.noise_runs, 2u);
}

TEST(ProcessVetting, RequestedReferenceIsKeptAndMappedThroughTheVetting) {
    const NdArray<double> x = noise_capture(4);
    const ProcessOptions none;
    UBFConfig cfg;
    // Channel 2 has the low consensus that got it dropped in the test above. Asking for it as the
    // reference protects it, so nothing is dropped.
    cfg.ref_channel = 2;
    ProcessState kept = with_consensus(x, cfg, none, {0.9, 0.85, 0.2, 0.88});
    vet_channels(kept.in, kept.front, kept.reference);
    choose_reference(kept.in, kept.front, kept.reference);
    EXPECT_TRUE(kept.reference.dropped.empty());
    EXPECT_EQ(kept.reference.ref, 2u);

    // Here channel 1 falls out and the request names channel 3. Positions after the gap move down
    // by one, so the reference must come out as 2.
    cfg.ref_channel = 3;
    ProcessState mapped = with_consensus(x, cfg, none, {0.9, 0.1, 0.88, 0.85});
    vet_channels(mapped.in, mapped.front, mapped.reference);
    choose_reference(mapped.in, mapped.front, mapped.reference);
    EXPECT_EQ(mapped.reference.dropped, (std::vector<std::size_t>{1}));
    EXPECT_EQ(mapped.reference.ref, 2u);
}

TEST(ProcessVetting, OnlyWithoutWeightsAndWhenAllowed) {
    const NdArray<double> x = noise_capture(4);
    const NdArray<cd> weights(Shape{513, 4});
    struct Case {
        const char* what;
        bool allowed;
        std::optional<CalFile> cal;
        bool drops;
    };
    // Stored weights are tied to their set of channels, so with 513x4 weights no channel may be
    // dropped. A record with only an EQ sets no such bond and vetting goes ahead.
    const std::vector<Case> cases = {
        {"weights record", true, CalFile{.w = weights, .channels = {0, 1, 2, 3}}, false},
        {"eq-only record", true, CalFile{.channels = {0, 1, 2, 3}, .eq = NdArray<double>(Shape{513})}, true},
        {"vetting off", false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UBFConfig cfg;
        cfg.drop_odd_channels = c.allowed;
        ProcessOptions options;
        options.cal = c.cal;
        ProcessState s = with_consensus(x, cfg, options, {0.9, 0.85, 0.2, 0.88});
        vet_channels(s.in, s.front, s.reference);
        EXPECT_EQ(s.reference.dropped.empty(), !c.drops);
    }
}

// On four channels -1, 4 and 9 name nothing. Such a request protects no channel from the vetting,
// and the reference is picked as if none had been asked for.
TEST(ProcessVetting, OutOfRangeRequestsAreIgnored) {
    const NdArray<double> x = noise_capture(4);
    const ProcessOptions none;
    for (const std::int64_t requested : {-1, 4, 9}) {
        SCOPED_TRACE(requested);
        UBFConfig cfg;
        cfg.ref_channel = requested;
        ProcessState s = with_consensus(x, cfg, none, {0.9, 0.85, 0.2, 0.88});
        vet_channels(s.in, s.front, s.reference);
        choose_reference(s.in, s.front, s.reference);
        EXPECT_EQ(s.reference.dropped, (std::vector<std::size_t>{2}));
        EXPECT_FALSE(s.reference.ref_req.has_value());
        EXPECT_EQ(s.reference.ref,
                  pick_reference_channel(s.front.X, s.reference.p0, SR, s.reference.cons.values(), true));
    }
}

TEST(ProcessVetting, NoiseIsTrackedAgainOnlyForAnotherReference) {
    const NdArray<double> x = noise_capture(2);  // channel 1 loudest
    const ProcessOptions none;
    // Channel 1 is already the provisional reference, so asking for it reuses the first noise
    // track. Asking for channel 0 needs a second one. In both cases N0 and p0 must end up
    // belonging to the final reference.
    for (const std::int64_t requested : {1, 0}) {
        SCOPED_TRACE(requested);
        UBFConfig cfg;
        cfg.ref_channel = requested;
        ProcessState s(x, SR, cfg, none);
        testing::run_to_presence(s);
        EXPECT_EQ(s.reference.prov, 1u);
        EXPECT_EQ(s.reference.noise_runs, requested == 1 ? 1u : 2u);
        const NdArray<double> power = power_of(s.front.X, static_cast<std::size_t>(requested));
        expect_same(s.reference.N0, noise_psd_min_stats(power, SR, 512, 1.5, 0.4), "N0");
        expect_same(s.reference.p0, speech_presence(power, s.reference.N0, cfg, SR), "p0");
    }
}

// Uses a consensus measured from the signal and not a made-up one: column 1 has noise of the same
// band and level as the talker, so loudness or spectrum could not single it out.
TEST(ProcessVetting, DropsTheCapsuleOfIndependentNoise) {
    const NdArray<double> x = capsule_scene(4, 4.0, {1});
    const ProcessResult r = process(x, SR, std::nullopt, ProcessOptions{.return_debug = true});
    ASSERT_TRUE(r.debug);
    EXPECT_EQ(r.debug->dropped, (std::vector<std::size_t>{1}));
    EXPECT_EQ(r.debug->consensus.values().size(), 3u);
}

// ---- wind evidence and the heavy-wind re-run

TEST(ProcessWind, NoEvidenceForOneChannelOrWithTheFallbackOff) {
    // Columns 0 and 1 are gusty, so evidence would be expected here. It stays absent when the
    // fallback is off, and with one channel there is no other to compare with; without evidence
    // heavy_wind must answer false.
    const NdArray<double> x = capsule_scene(3, 3.0, {}, {0, 1});
    const ProcessOptions none;
    UBFConfig off;
    off.wind_fallback = false;
    ProcessState calm(x, SR, off, none);
    testing::run_to_presence(calm);
    EXPECT_FALSE(calm.reference.wind_ev_pre.has_value());
    EXPECT_FALSE(heavy_wind(calm.in, calm.front, calm.reference));

    ProcessOptions one;
    // Column 0 has gusts, which makes it certain that the missing evidence comes from the channel
    // count and not from a calm capture.
    one.channels = {{0}};
    ProcessState single(x, SR, UBFConfig{}, one);
    testing::run_to_presence(single);
    EXPECT_FALSE(single.reference.wind_ev_pre.has_value());
    EXPECT_FALSE(heavy_wind(single.in, single.front, single.reference));
}

// The state of a four-capsule take up to the re-run test, its evidence replaced by a constant.
ProcessState with_evidence(const NdArray<double>& x, const UBFConfig& cfg, const ProcessOptions& options,
                           double level) {
    ProcessState s(x, SR, cfg, options);
    front_end(s.in, s.front);
    provisional_reference(s.in, s.front, s.reference);
    vet_channels(s.in, s.front, s.reference);
    wind_evidence_pre(s.in, s.front, s.reference);
    // Placed after wind_evidence_pre, which writes this field, and before the reference is chosen
    // and overridden. With one level over all T frames, a mean or a percentile of it equals that
    // level, so thresholds can be hit exactly.
    s.reference.wind_ev_pre = NdArray<double>::full(Shape{s.front.T}, level);
    choose_reference(s.in, s.front, s.reference);
    wind_override(s.in, s.front, s.reference);
    return s;
}

TEST(ProcessWind, GatesAreStrict) {
    const NdArray<double> x = capsule_scene(4, 3.0, {}, {0, 1, 3});
    const ProcessOptions none;
    UBFConfig cfg;
    // Evidence of zero leaves the ordinary choice of the reference alone, which gives the baseline
    // for the cases below.
    const ProcessState probe = with_evidence(x, cfg, none, 0.0);
    ASSERT_TRUE(probe.reference.dropped.empty());
    const std::size_t picked =
        pick_reference_channel(probe.front.X, probe.reference.p0, SR, probe.reference.cons.values(), true);
    const std::size_t calm = 2;
    // If the ordinary choice were already the calm capsule, an override could not be told from no
    // override.
    ASSERT_NE(picked, calm);

    struct Case {
        double level;
        bool override_ref;
        bool rerun;
    };
    // Two thresholds, both strict. The override needs more than 0.65: exactly 0.65 leaves the
    // reference alone and 0.66 moves it. The re-run needs more than 0.42: 0.42 does not fire and
    // 0.5 does.
    for (const Case c : {Case{0.65, false, true}, Case{0.5, false, true}, Case{0.66, true, true},
                         Case{0.42, false, false}, Case{0.3, false, false}}) {
        SCOPED_TRACE(c.level);
        const ProcessState s = with_evidence(x, cfg, none, c.level);
        EXPECT_EQ(s.reference.ref, c.override_ref ? calm : picked);
        EXPECT_EQ(heavy_wind(s.in, s.front, s.reference), c.rerun);
    }

    // A margin of exactly the threshold does not fire; none never fires.
    const double margin = _lf_mid_ratio_db(probe.front.X, SR, 1024);
    EXPECT_GT(margin, 53.0);
    const auto heavy = [&](const UBFConfig& with, const ProcessOptions& options) {
        const ProcessState s = with_evidence(x, with, options, 0.9);
        return heavy_wind(s.in, s.front, s.reference);
    };
    UBFConfig exact = cfg;
    exact.wind_switch_lfmid_db = margin;
    EXPECT_FALSE(heavy(exact, none));
    // The largest double below the margin. The margin now exceeds the setting by the smallest
    // possible step and the re-run must fire, where an equal value did not.
    exact.wind_switch_lfmid_db = std::nextafter(margin, 0.0);
    EXPECT_TRUE(heavy(exact, none));
    exact.wind_switch_lfmid_db.reset();
    EXPECT_FALSE(heavy(exact, none));
    ProcessOptions record;
    // A stored record rules the re-run out even without weights, since its channels are the ones
    // the caller has to get.
    record.cal = CalFile{.channels = {0, 1, 2, 3}};
    EXPECT_FALSE(heavy(cfg, record));
}

TEST(ProcessWind, RequestsBlockTheOverrideButNotTheRerun) {
    const NdArray<double> x = capsule_scene(4, 3.0, {}, {0, 1, 3});
    const ProcessOptions none;
    // Request 0 is valid and becomes the reference. Request 9 names no column, so the reference is
    // picked in the ordinary way, yet having asked still keeps the override off. The re-run goes
    // ahead for both.
    for (const std::int64_t requested : {0, 9}) {
        SCOPED_TRACE(requested);
        UBFConfig cfg;
        cfg.ref_channel = requested;
        const ProcessState s = with_evidence(x, cfg, none, 0.9);
        EXPECT_EQ(s.reference.ref, requested == 0 ? 0u
                                                  : pick_reference_channel(s.front.X, s.reference.p0, SR,
                                                                           s.reference.cons.values(), true));
        EXPECT_TRUE(heavy_wind(s.in, s.front, s.reference));
    }
}

TEST(ProcessWind, RerunNamesTheCalmCapsuleInTheCallersNumbering) {
    // Columns 4, 5 and 7 gusty, 6 calm: with channels [4, 5, 6, 7] the calm one is at position 2.
    const NdArray<double> eight = capsule_scene(8, 3.0, {}, {4, 5, 7});
    ProcessOptions options{.return_cal = true};
    options.channels = {{4, 5, 6, 7}};
    ProcessResult r = process(eight, SR, std::nullopt, options);
    ASSERT_TRUE(r.cal);
    // The caller's column number 6, and not position 2 within the chosen channels; a caller could
    // not use the position without knowing the selection.
    EXPECT_EQ(r.cal->channels, (std::vector<std::int64_t>{6}));

    // Column 1 carries another talker and is vetted out; of 0, 2 and 3 the calm 2 is at position 1.
    const NdArray<double> four = capsule_scene(4, 3.0, {1}, {0, 3});
    const ProcessOptions none;
    ProcessState s(four, SR, UBFConfig{}, none);
    front_end(s.in, s.front);
    provisional_reference(s.in, s.front, s.reference);
    vet_channels(s.in, s.front, s.reference);
    wind_evidence_pre(s.in, s.front, s.reference);
    // The mapping is tested only if column 1 was really dropped; otherwise position and column
    // number would agree and the next check would prove nothing.
    ASSERT_EQ(s.reference.dropped, (std::vector<std::size_t>{1}));
    // Counted in input columns, so it is 2 although that capsule is at position 1 after the
    // vetting.
    EXPECT_EQ(calm_capsule(s.in, s.front, s.reference), 2);
    r = process(four, SR, std::nullopt, ProcessOptions{.return_cal = true});
    ASSERT_TRUE(r.cal);
    EXPECT_EQ(r.cal->channels, (std::vector<std::int64_t>{2}));
}

TEST(ProcessWind, HeavyWindOutputIsTheRunOnTheCalmCapsule) {
    const NdArray<double> x = capsule_scene(4, 4.0, {}, {0, 1, 3});
    UBFConfig cfg;
    // The requested reference is one of the gusty capsules. It must not carry over to the re-run,
    // which has a single channel, so the direct run below drops the request as well.
    cfg.ref_channel = 0;
    const ProcessResult windy = process(x, SR, cfg);
    UBFConfig direct = cfg;
    // With no switch level set the direct run cannot start a re-run of its own.
    direct.wind_switch_lfmid_db.reset();
    direct.ref_channel.reset();
    ProcessOptions calm;
    calm.channels = {{2}};
    const ProcessResult alone = process(x, SR, direct, calm);
    expect_same(windy.y, alone.y, "output");
}

TEST(ProcessCapture, SinglePrecisionAndHandedOverCapturesGiveTheSameBits) {
    // Samples that single precision holds exactly, as a resampled recording's are. The measured run
    // reads the capture again at its end for the speech-path EQ; the windy one runs again on the
    // calm capsule from the capture.
    const auto exact = [](const NdArray<double>& x) { return x.cast<float>().cast<double>(); };
    // Rounded to single precision before anything runs, so the later cast to float loses nothing
    // and equal bits can be demanded of the narrow and the wide capture.
    const NdArray<double> talk = exact(testing::talk_scene("ogog", 3.0, 2.0));
    const NdArray<double> windy = exact(capsule_scene(4, 4.0, {}, {0, 1, 3}));
    const Spans spans = talk_spans();
    struct Case {
        const char* what;
        const NdArray<double>* x;
        bool measured;
    };
    for (const Case& c : {Case{"blind", &talk, false}, Case{"measured, speech-path EQ", &talk, true},
                          Case{"heavy wind", &windy, false}}) {
        SCOPED_TRACE(c.what);
        UBFConfig cfg;
        cfg.calib_blind = !c.measured;
        cfg.ref_eq = c.measured;
        ProcessOptions options;
        options.return_debug = true;
        if (c.measured) {
            options.spans = spans;
            options.ref_sig = c.x->channel(0);
            options.return_cal = true;
        }
        const ProcessResult wide = process(*c.x, SR, cfg, options);
        if (c.measured) {
            // Confirms that the speech-path EQ was formed. Without it the measured case would skip
            // the second reading of the capture that it is there to cover.
            ASSERT_TRUE(wide.cal && wide.cal->eq);
        }
        const NdArray<float> narrow = c.x->cast<float>();
        // Read through a source with its arrays in scratch files from a few kilobytes on: the front
        // end reads it a few dozen frames at a time.
        ArraySource source(*c.x);
        ProcessOptions in_files = options;
        // A limit of 4096 bytes is far below the size of the spectra here, so the run works with
        // its arrays in files and must still give the same bits.
        in_files.scratch.from_bytes = 4096;
        // The handed-over captures are temporary copies, because the scene itself is read again by
        // the runs after them. The last run is the only one to use the source, so its count of
        // starts belongs to that run.
        const struct {
            const char* what;
            NdArray<double> y;
        } runs[] = {{"single precision", process(narrow, SR, cfg, options).y},
                    {"handed over", process(NdArray<double>(*c.x), SR, cfg, options).y},
                    {"single precision handed over", process(NdArray<float>(narrow), SR, cfg, options).y},
                    {"read through a source", process(source, SR, cfg, in_files).y}};
        for (const auto& run : runs) expect_same_bits(run.y.values(), wide.y.values(), run.what);
        // The speech-path EQ and the run on the calm capsule read the source again from its start.
        EXPECT_EQ(source.starts, c.measured || c.x == &windy ? 2u : 1u);
    }
}

TEST(ProcessResults, FormFollowsTheFlags) {
    const NdArray<double> calm = capsule_scene(2, 2.0);
    const NdArray<double> windy = capsule_scene(4, 3.0, {}, {0, 1, 3});
    for (const NdArray<double>* x : {&calm, &windy}) {
        // The runs that hold every array to the end: a leaner run lets them go early, and must
        // still give the same output and name the same choices.
        const ProcessResult full = process(*x, SR, std::nullopt, {.return_debug = true});
        // With both flags set the full debug data is replaced by the small form, so a second run
        // is needed: one supplies the debug data to compare with, the other the record.
        const ProcessResult full_cal = process(*x, SR, std::nullopt, {.return_debug = true, .return_cal = true});
        ASSERT_TRUE(full.debug && full_cal.cal);
        for (const bool debug : {false, true})
            for (const bool summary : {false, true})
                for (const bool cal : {false, true}) {
                    // Four digits in the order windy, debug, summary, cal: "1011" is the gusty
                    // scene with summary and record but no debug data.
                    SCOPED_TRACE(std::to_string(x == &windy) + std::to_string(debug) + std::to_string(summary) +
                                 std::to_string(cal));
                    const ProcessResult r = process(
                        *x, SR, std::nullopt, {.return_debug = debug, .return_summary = summary, .return_cal = cal});
                    EXPECT_EQ(r.y.size(), x->dim(0));
                    expect_same_bits(r.y.values(), full.y.values(), "y");
                    // Debug data comes in two forms that exclude each other: the full one when no
                    // record is asked for, the small one when both are.
                    EXPECT_EQ(r.debug.has_value(), debug && !cal);
                    EXPECT_EQ(r.cal.has_value(), cal);
                    EXPECT_EQ(r.small_debug.has_value(), debug && cal);
                    ASSERT_EQ(r.summary.has_value(), summary);
                    if (summary) {
                        EXPECT_EQ(r.summary->ref, full.debug->ref);
                        EXPECT_EQ(r.summary->dropped, full.debug->dropped);
                        EXPECT_EQ(r.summary->wind, full.debug->wind);
                    }
                    if (cal) {
                        // On the gusty scene the output comes from the calm capsule alone, so the
                        // record names one channel; the calm scene keeps both of its own.
                        EXPECT_EQ(r.cal->channels.size(), x == &windy ? 1u : 2u);
                        EXPECT_EQ(r.cal->sr, SR);
                        EXPECT_EQ(r.cal->nb, full_cal.cal->nb);
                    }
                }
    }
}

// ---- threads

TEST(ProcessThreads, SameBitsOnAnyThreadCount) {
    // The stages with per-bin loops: dereverberation, the blind and the measured calibration, the
    // offline and the online beam, the dynamic noise reduction, the masks and the gate; and those
    // shared out by frames or cells: the transforms, the segment search, the wind stages, the beam
    // output and its gains.
    const NdArray<double> talk = testing::talk_scene("ogog", 3.0, 2.0);
    const NdArray<double> gusty = capsule_scene(4, 3.0, {}, {0, 1, 3});
    const Spans spans = talk_spans();
    struct Case {
        const char* what;
        const NdArray<double>* x;
        bool blind;
        const char* mode;
        bool masks;
    };
    for (const Case& c : {Case{"blind, online", &talk, true, "online", false},
                          Case{"measured, offline", &talk, false, "offline", false},
                          Case{"blind, masks and gate", &talk, true, "online", true},
                          Case{"blind, gusts handed to the calm capsule", &gusty, true, "online", false}}) {
        SCOPED_TRACE(c.what);
        // Dereverberation is on in all cases, and mode, calibration and masks vary, so that
        // together the cases reach the loops listed above.
        UBFConfig cfg;
        cfg.dereverb = true;
        cfg.calib_blind = c.blind;
        cfg.mode = c.mode;
        if (c.x == &gusty) cfg.wind_switch_lfmid_db.reset();  // the beam of every capsule, not the calm one alone
        if (c.masks) {
            cfg.dyn_post = 1.8;
            cfg.dir_mask = 1.0;
            cfg.harm = 0.5;
            cfg.gate = true;
        }
        ProcessOptions options;
        options.return_debug = true;
        if (!c.blind) options.spans = spans;
        // The run on one thread is the yardstick. Exact equality also demands that sums over bins
        // or frames are added in the same order however the work is shared out, as floating-point
        // addition depends on the order.
        options.threads = 1;
        const ProcessResult one = process(*c.x, SR, cfg, options);
        // 513 bins divide evenly by 3, giving 171 each, but not by 15, so shares of unequal size
        // are tried too.
        for (const std::size_t threads : {3u, 15u}) {
            SCOPED_TRACE(threads);
            options.threads = threads;
            const ProcessResult many = process(*c.x, SR, cfg, options);
            expect_same(many.y, one.y, "y");
            EXPECT_EQ(many.debug->Y, one.debug->Y);
            // Both gains must exist before they are dereferenced; ASSERT leaves the test here if
            // one is missing.
            ASSERT_TRUE(many.debug->Gtot && one.debug->Gtot);
            expect_same(*many.debug->Gtot, *one.debug->Gtot, "Gtot");
        }
    }
}

TEST(ProcessThreads, TheSettingNamesTheCountOrRefusesWhatIsNone) {
    const char* before = std::getenv("TARKEL_UBF_THREADS");
    // Copied into a string at once, since the pointer from getenv may no longer be valid after the
    // variable is changed.
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    ::unsetenv("TARKEL_UBF_THREADS");
    EXPECT_EQ(enhancer_threads(), foundation::machine_cores());
    ::setenv("TARKEL_UBF_THREADS", "3", 1);
    EXPECT_EQ(enhancer_threads(), 3u);
    // Zero, a negative number, a word, a number with a trailing space and a fraction. The whole
    // text has to be a number, so "4 " is refused and not read as 4.
    for (const char* bad : {"0", "-2", "two", "4 ", "1.5"}) {
        ::setenv("TARKEL_UBF_THREADS", bad, 1);
        expect_error([] { (void)enhancer_threads(); },
                     std::string("TARKEL_UBF_THREADS must be a whole number of at least 1, got \"") + bad + "\"");
    }
    // The environment belongs to the whole process, so the caller's setting is put back for the
    // tests that follow, or removed again if there was none.
    if (kept)
        ::setenv("TARKEL_UBF_THREADS", kept->c_str(), 1);
    else
        ::unsetenv("TARKEL_UBF_THREADS");
}

}  // namespace
}  // namespace tarkel::ubf
