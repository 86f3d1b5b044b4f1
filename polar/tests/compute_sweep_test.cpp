#include "polar/compute.h"

#include "polar/angles.h"
#include "polar/compute_run.h"
#include "polar/spectra.h"
#include "polar/tests/run_fixtures.h"

#include "audio/sound_file.h"
#include "foundation/tests/test_support.h"
#include "kits/tests/kit_registry_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarkel::polar {
namespace {

using signal::AudioBuffer;
using signal::AudioView;
using signal::NdArray;
using signal::Shape;
using tarkel::testing::message_of;
using namespace polar::testing;

// The result is a one-channel matrix, so `frames` may be 0: that gives a kit output with a channel
// but no samples, which the null test below uses.
AudioBuffer constant(std::size_t frames, float value) {
    return AudioBuffer::matrix(std::vector<float>(frames, value), 1);
}

// A kit interface that counts how often a default drive is built over it (every build reads the
// interface's baked parameters once).
struct CountingIface final : kits::testing::FakeIface {
    // The override must stay const to match the interface, which is why the counter is mutable.
    // Returning nullopt leaves the drive without baked parameters.
    std::optional<kits::ParamConfig> baked_config() const override {
        ++builds;
        return std::nullopt;
    }
    mutable int builds = 0;
};

// Each row breaks a valid request in one way, except the first, which breaks it in two: the
// stimulus message it expects shows that the stimulus is checked before the missing measurement.
TEST(PolarRunSetUp, RefusesARequestInCheckOrderBeforeAnyKitRun) {
    const tarkel::testing::TempDir temp;
    const Measurement meas = first_order(16000, angles_every(45.0), 0.5);
    struct Row {
        const char* name;
        std::function<void(PolarRequest&)> change;
        std::string message;
        // Selects the exception type expected along with the message. Rows that leave it out
        // expect a `PolarError`.
        bool invalid_argument = false;
    };
    const std::vector<Row> rows = {
        {"a stimulus of another case, before a missing measurement",
         [](PolarRequest& r) {
             r.stimulus = "Sweep";
             r.entry.measurement_id.reset();
         },
         "unknown stimulus 'Sweep'", true},
        {"a skipped mode",
         [](PolarRequest& r) {
             r.entry.measurement_id.reset();
             r.entry.skipped_reason = "AGC cannot be turned off";
         },
         "AGC cannot be turned off"},
        {"an empty reason",
         [](PolarRequest& r) {
             r.entry.measurement_id.reset();
             r.entry.skipped_reason = "";
         },
         "this mode has no measurement"},
        {"no reason", [](PolarRequest& r) { r.entry.measurement_id.reset(); }, "this mode has no measurement"},
        {"more inputs than channels",
         [](PolarRequest& r) {
             // Four names against six columns: the two lists run in parallel, one entry per kit
             // input, so a difference in length is refused with both counts in the message.
             r.entry.binary_input_order = {"W", "X", "Y", "W"};
             r.cols = {0, 1, 2, 3, 4, 5};
         },
         "4 measurement channels for 6 inputs"},
        {"no inputs",
         [](PolarRequest& r) {
             r.entry.binary_input_order.clear();
             r.cols.clear();
         },
         "this mode has no inputs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, since `change` edits the request in place and one row's fault
        // would otherwise carry over into the next.
        PolarRequest req = wxy_request(16000);
        auto iface = std::make_shared<CountingIface>();
        // The test keeps its own shared pointer so that the build count can still be read after
        // the request has been used.
        req.iface = iface;
        row.change(req);
        const CountingDrive counted = CountingDrive::mixing({1.0f});
        ComputeOptions options;
        options.drive = counted.drive;
        // The exception type is a template argument and has to be fixed at compile time, so the
        // row's flag picks between two complete calls.
        const std::string got = row.invalid_argument
                                    ? message_of<signal::InvalidArgument>([&] { (void)compute(req, meas, options); })
                                    : message_of<PolarError>([&] { (void)compute(req, meas, options); });
        EXPECT_EQ(got, row.message);
        EXPECT_EQ(*counted.calls, 0);
        // Without a drive of the caller's, the default one is not built for a refused request.
        EXPECT_THROW((void)compute(req, meas), tarkel::Error);
        // The count covers both `compute` calls above, with and without a caller's drive, as they
        // share this interface.
        EXPECT_EQ(iface->builds, 0);
    }
}

TEST(PolarRunSetUp, LaterRefusalsComeBeforeTheirKitRuns) {
    const tarkel::testing::TempDir temp;
    const Measurement meas = first_order(16000, angles_every(45.0), 0.5);
    {
        SCOPED_TRACE("a channel the measurement lacks: at the first input, before the calibration runs");
        // The generated measurement has the channels W, X and Y, so W is found and Z is not. The
        // lists have equal lengths, which takes the request past the check on their sizes.
        PolarRequest req = request_for({"W", "Z"}, {0, 1}, 16000);
        const CountingDrive counted = CountingDrive::mixing({1.0f});
        ComputeOptions options{.drive = counted.drive};
        EXPECT_EQ(message_of<PolarError>([&] { (void)compute(req, meas, options); }),
                  "the measurement has no channel 'Z' (it has ['W', 'X', 'Y'])");
        EXPECT_EQ(*counted.calls, 0);
    }
    {
        SCOPED_TRACE("a missing speech clip: the reader's message, before any progress");
        int reports = 0;
        // Nothing writes this path, so opening the clip fails. The expected type is the sound file
        // reader's own, which means the error reaches the caller without being turned into a
        // `PolarError`.
        ComputeOptions options{.drive = CountingDrive::mixing({1.0f}).drive, .speech_path = temp / "absent.flac"};
        EXPECT_THROW((void)compute(wxy_request(16000, "speech"), meas, options,
                                   foundation::JobControl(std::stop_token(), [&](std::string_view, std::int64_t,
                                                                                 std::int64_t) { ++reports; })),
                     audio::SoundFileError);
        EXPECT_EQ(reports, 0);
    }
    {
        SCOPED_TRACE("no speech frames");
        // A clip's loudest frame always counts as speech while its level is finite; a reference
        // whose frames all overflow to an infinite level leaves none.
        const auto clip = temp / "speech.flac";
        write_speech(clip, 16000, 1.0);
        // Silence has a peak of 0 and passes at the first gain, so calibration takes one run for
        // each of the four calibration angles. That is where the count of 4 below comes from.
        const CountingDrive quiet([](AudioView in, int) { return constant(in.frames(), 0.0f); });
        RunState run =
            set_up(wxy_request(16000, "speech"), meas, ComputeOptions{.drive = quiet.drive, .speech_path = clip});
        synthesise(run);
        // The value is finite, but its square, 1e400, is beyond the largest double (about
        // 1.8e308), so the level overflows to infinity. It has to be written after `synthesise`
        // has produced the reference and before `calibrate` reads it.
        std::fill(run.reference.begin(), run.reference.end(), 1e200);
        EXPECT_EQ(message_of<PolarError>([&] { calibrate(run); }), "no speech frames in the clip");
        EXPECT_EQ(*quiet.calls, 4) << "after the calibration runs";
    }
    {
        SCOPED_TRACE("a caller's drive needs no kit module");
        PolarRequest req = wxy_request(16000);
        // The interface pointer is needed to build the default drive; with `options.drive` set, a
        // null one must not stop the run.
        req.iface = nullptr;
        ComputeOptions options{.drive = CountingDrive::mixing({0.5f, 0.5f}).drive};
        EXPECT_NO_THROW((void)compute(req, meas, options));
    }
}

// The total is fixed at the start as 6 gains x 4 calibration angles + 8 measured angles + 1 noise
// run = 33, whether or not calibration needs all of its gains.
TEST(PolarRunCalibration, ReportsEveryKitRunAndStopsOnACancel) {
    const Measurement meas = first_order(16000, angles_every(45.0), 1.0);
    struct Report {
        std::int64_t done, total;
        std::string text;
    };
    {
        SCOPED_TRACE("every gain clips");
        std::vector<Report> reports;
        // The output ignores its input, so turning the gain down cannot help and calibration goes
        // through all six gains before it gives up.
        const CountingDrive clipping([](AudioView in, int) { return constant(in.frames(), 1.0f); });
        const foundation::JobControl control(std::stop_token(),
                                             [&](std::string_view s, std::int64_t d, std::int64_t t) {
                                                 reports.push_back({d, t, std::string(s)});
                                             });
        EXPECT_EQ(message_of<PolarError>(
                      [&] { (void)compute(wxy_request(16000), meas, {.drive = clipping.drive}, control); }),
                  "the output clips at every calibration gain down to -30 dB");
        ASSERT_EQ(reports.size(), 24u);
        const char* gains[] = {"+0", "-6", "-12", "-18", "-24", "-30"};
        const char* probes[] = {"0", "90", "180", "270"};
        // Reports run through the angles inside each gain: i = 9 gives 9 / 4 = 2 and 9 % 4 = 1,
        // the text for -12 dB at 90 degrees.
        for (std::size_t i = 0; i < 24; ++i) {
            EXPECT_EQ(reports[i].done, static_cast<std::int64_t>(i));
            EXPECT_EQ(reports[i].total, 33);
            EXPECT_EQ(reports[i].text,
                      std::string("Calibrating the input level (") + gains[i / 4] + " dB, " + probes[i % 4] + " deg)");
        }
        EXPECT_EQ(*clipping.calls, 24);
    }
    {
        SCOPED_TRACE("passing at -6 dB: two runs per calibration angle, then the angles and the noise");
        std::vector<Report> reports;
        // This output follows the input level, unlike the constant one above, so a lower gain does
        // bring the peak down: 0 dB fails and -6 dB passes, after 8 runs.
        const CountingDrive w([](AudioView in, int) { return weighted_sum(in, {0.9f}); });
        const foundation::JobControl control(std::stop_token(),
                                             [&](std::string_view s, std::int64_t d, std::int64_t t) {
                                                 reports.push_back({d, t, std::string(s)});
                                             });
        const PolarResult result = compute(wxy_request(16000), meas, {.drive = w.drive}, control);
        EXPECT_EQ(result.input_gain_db, -6.0);
        ASSERT_EQ(reports.size(), 8u + 8u + 1u);
        EXPECT_EQ(reports[7].text, "Calibrating the input level (-6 dB, 270 deg)");
        EXPECT_EQ(reports[7].done, 7);
        for (std::size_t a = 0; a < 8; ++a) {
            // The count jumps from 7 to 24 here. The 16 ticks of the four gains that were not
            // needed are skipped, so the sweep starts at the same tick whichever gain passes, and
            // the noise run ends on 32 of 33.
            EXPECT_EQ(reports[8 + a].done, static_cast<std::int64_t>(24 + a));
            EXPECT_EQ(reports[8 + a].text, "Angle " + std::to_string(45 * a) + " deg");
        }
        EXPECT_EQ(reports.back().done, 32);
        EXPECT_EQ(reports.back().text, "Output noise");
        EXPECT_EQ(*w.calls, 8 + 8 + 1);

        // No progress sink: the same run.
        const PolarResult quiet = compute(wxy_request(16000), meas, ComputeOptions{.drive = w.drive});
        // Compared for exact equality: reporting progress must not change a single bit of the
        // result.
        EXPECT_EQ(quiet.spectra_db, result.spectra_db);
        EXPECT_EQ(quiet.front_db, result.front_db);
        EXPECT_EQ(quiet.warnings, result.warnings);
    }
    // With 8 calibration runs, ticks 1 and 3 fall in the calibration and tick 12 is the fourth
    // angle of the sweep, so both loops are shown to honour a stop.
    for (const int at : {1, 3, 12}) {
        SCOPED_TRACE("cancelled at tick " + std::to_string(at));
        int reports = 0;
        const CountingDrive w([](AudioView in, int) { return weighted_sum(in, {0.9f}); });
        // The stop is asked for in the report of the tick before, or before the run for the first.
        std::stop_source stop;
        if (at == 1) stop.request_stop();
        const foundation::JobControl control(stop.get_token(), [&](std::string_view, std::int64_t, std::int64_t) {
            // For at = 3 the second report asks for the stop, and the third tick then throws
            // before it reports or runs the kit: 2 reports, 2 calls. For at = 1 the comparison is
            // with 0, which the pre-incremented count cannot equal, hence the request made
            // beforehand.
            if (++reports == at - 1) stop.request_stop();
        });
        EXPECT_THROW((void)compute(wxy_request(16000), meas, {.drive = w.drive}, control), PolarCancelled);
        EXPECT_EQ(reports, at - 1) << "the cancelled tick reports nothing";
        EXPECT_EQ(*w.calls, at - 1) << "no kit run after the cancel";
    }
}

TEST(PolarRunCalibration, ChoosesTheFirstGainUnderTheTarget) {
    const Measurement meas = first_order(16000, angles_every(90.0), 1.0);
    const PolarRequest req = wxy_request(16000);
    {
        SCOPED_TRACE("a peak of exactly 0.5 passes at 0 dB");
        // The limit is inclusive. 0.5 has an exact float32 value, so no rounding can push this
        // peak to either side of it.
        const CountingDrive half([](AudioView in, int) { return constant(in.frames(), 0.5f); });
        RunState run = set_up(req, meas, ComputeOptions{.drive = half.drive});
        synthesise(run);
        calibrate(run);
        EXPECT_EQ(run.gain_db, 0.0);
        EXPECT_EQ(run.gain, 1.0f);
        EXPECT_EQ(*half.calls, 4);
        // Four runs were made, yet the count stands at 24: leaving calibration early still moves
        // it to the end of the calibration ticks.
        EXPECT_EQ(run.done, 24);
    }
    {
        SCOPED_TRACE("the float32 factors the kit is fed, gain by gain");
        std::vector<AudioBuffer> inputs;
        const CountingDrive clipping([&](AudioView in, int) {
            // Keeps what the drive was fed, so the 24 inputs can be compared after `calibrate` has
            // thrown.
            inputs.emplace_back(in);
            return constant(in.frames(), 1.0f);
        });
        RunState run = set_up(req, meas, ComputeOptions{.drive = clipping.drive});
        synthesise(run);
        EXPECT_THROW(calibrate(run), PolarError);
        ASSERT_EQ(inputs.size(), 24u);
        // These are 10^(dB / 20) rounded to float32, from 0 to -30 dB in steps of 6: 10^(-6 / 20)
        // = 0.501187.
        const float factors[] = {1.0f, 0.501187205f, 0.251188636f, 0.125892535f, 0.0630957335f, 0.0316227749f};
        for (std::size_t i = 0; i < 24; ++i) {
            // `input_at` returns the input before the gain, and it still works after the failed
            // calibration because the state keeps its signals and calibration indices.
            const NdArray<float> unscaled = run.input_at(run.probe_idx[i % 4]);
            const std::span<const float> got = inputs[i].samples();
            ASSERT_EQ(got.size(), unscaled.size());
            bool same = true;
            // An exact comparison, so the gain must be applied as one float32 multiplication.
            // Scaling in double and rounding afterwards could differ in the last bit. The loop
            // stops at the first mismatch, giving one failure per call rather than one per sample.
            for (std::size_t k = 0; k < got.size() && same; ++k) same = got[k] == unscaled[k] * factors[i / 4];
            EXPECT_TRUE(same) << "call " << i;
        }
    }
    {
        SCOPED_TRACE("a NaN output counts as clipping");
        // Calls 0 to 3 are the four angles at 0 dB, and 0.25 passes at the next gain. Comparisons
        // with NaN are false, so a check written as peak > 0.5 would accept this output; the limit
        // must be tested so that NaN fails.
        const CountingDrive nan(
            [](AudioView in, int call) { return constant(in.frames(), call < 4 ? std::nanf("") : 0.25f); });
        RunState run = set_up(req, meas, ComputeOptions{.drive = nan.drive});
        synthesise(run);
        calibrate(run);
        EXPECT_EQ(run.gain_db, -6.0);
    }
}

// Calibration angles are expected as indices into the measured angles, in the order 0, 90, 180,
// 270, without repeats. With two measured angles there are therefore two indices, not four.
TEST(PolarRunAngles, CalibrationAndFrontAngles) {
    struct Row {
        const char* name;
        std::vector<double> angles;
        std::vector<std::size_t> probe_idx;
        std::size_t front;
    };
    std::vector<double> centred;
    // 72 angles, with 0 degrees at index 180 / 5 = 36 and 90 at 54. 180 degrees is found as -180
    // at index 0, and 270 as -90 at index 18, so angles are matched around the circle and not by
    // their plain difference.
    for (double a = -180.0; a < 180.0; a += 5.0) centred.push_back(a);
    const std::vector<Row> rows = {
        {"0 to 355", angles_every(5.0), {0, 18, 36, 54}, 0},
        {"-180 to 175", centred, {36, 54, 0, 18}, 36},
        {"front and back", {0.0, 180.0}, {0, 1}, 0},
        {"10 degrees either side", {350.0, 10.0}, {0, 1}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(probe_indices(row.angles, select_calibration_angles(row.angles)), row.probe_idx);
        // In the last row 350 and 10 are equally far from 0 degrees, and the earlier index is
        // expected.
        EXPECT_EQ(front_index(row.angles), row.front);
    }

    // Angles in the progress texts: to whole degrees, ties to even, a negative zero kept.
    const Measurement meas = first_order(16000, {359.6, -0.4, 2.5}, 0.5);
    std::vector<std::string> texts;
    (void)compute(wxy_request(16000), meas, {.drive = CountingDrive::mixing({0.5f}).drive},
                  foundation::JobControl(std::stop_token(), [&](std::string_view s, std::int64_t, std::int64_t) {
                      texts.emplace_back(s);
                  }));
    EXPECT_EQ(texts, (std::vector<std::string>{"Calibrating the input level (+0 dB, 360 deg)",
                                               "Calibrating the input level (+0 dB, 2 deg)", "Angle 360 deg",
                                               "Angle -0 deg", "Angle 2 deg", "Output noise"}));
}

// A null is an output whose peak lies under `NULL_PEAK`, or one with no frames. Such an angle is
// listed in `null_angles` but keeps its place in the per-angle results, so that indices go on
// matching the measured angles.
TEST(PolarRunSweep, NullsAreSilentOutputsOrNone) {
    const tarkel::testing::TempDir temp;
    const auto clip = temp / "speech.flac";
    write_speech(clip, 16000, 1.0);
    const Measurement meas = first_order(16000, angles_every(90.0), 0.5);
    const float just_below = 9.999999747378752e-05f;  // the float nearest 1e-4 lies below it
    const float just_above = 0.00010000000474974513f;
    // The two values are neighbouring floats on either side of the limit. The guards compare in
    // double, since the limit rounded to float32 could coincide with one of them and hide the
    // difference.
    ASSERT_LT(static_cast<double>(just_below), NULL_PEAK);
    ASSERT_GT(static_cast<double>(just_above), NULL_PEAK);
    // Calls 0 to 3 calibrate (and pass at 0 dB); then 0, 90, 180 and 270 degrees.
    const CountingDrive levels([&](AudioView in, int call) {
        // During calibration the value is negative and takes the default branch, a quiet output
        // that passes at once. The angle cases thus line up only if calibration takes exactly four
        // calls.
        switch (call - 4) {
            case 0:
                return constant(in.frames(), just_below);
            case 1:
                return constant(in.frames(), just_above);
            case 2:
                return constant(0, 0.0f);
            default:
                return weighted_sum(in, {0.1f});
        }
    });
    // Both stimuli share one drive, whose script depends on the call number, so the counter goes
    // back to 0 before each run.
    for (const char* stimulus : {"sweep", "speech"}) {
        SCOPED_TRACE(stimulus);
        *levels.calls = 0;
        RunState run =
            set_up(wxy_request(16000, stimulus), meas, ComputeOptions{.drive = levels.drive, .speech_path = clip});
        synthesise(run);
        calibrate(run);
        sweep(run);
        EXPECT_EQ(run.null_angles, (std::vector<double>{0.0, 180.0}));
        // 24 calibration ticks + 4 angles. The noise run is not part of `sweep`, so its tick is
        // still to come.
        EXPECT_EQ(run.done, 28);
        // An array without values also gives 0, so the shape of a null's result is checked as well
        // as its peak.
        const auto peak = [](const NdArray<double>& a) {
            double p = 0.0;
            for (double v : a.values()) p = std::max(p, std::abs(v));
            return p;
        };
        // The two stimuli fill different fields: a sweep keeps responses in `outputs_ir` and
        // leaves `spectra` empty, and speech does the reverse.
        if (std::string(stimulus) == "sweep") {
            ASSERT_EQ(run.outputs_ir.size(), 4u);
            EXPECT_EQ(run.outputs_ir[0].shape(), (Shape{1, 321})) << "a null's responses: zeros, no deconvolution";
            EXPECT_EQ(peak(run.outputs_ir[0]), 0.0);
            EXPECT_EQ(peak(run.outputs_ir[2]), 0.0);
            EXPECT_GT(peak(run.outputs_ir[1]), 0.0);
            EXPECT_TRUE(run.spectra.empty());
        } else {
            ASSERT_EQ(run.spectra.size(), 4u);
            EXPECT_EQ(run.spectra[0].shape(), (Shape{1, 513}));
            EXPECT_GT(peak(run.spectra[0]), 0.0) << "a null's spectra are computed all the same";
            EXPECT_TRUE(run.outputs_ir.empty());
        }
    }
}

TEST(PolarRunStimulus, PlacesTheChannelsInTheirColumns) {
    const std::vector<std::string> channels = {"W", "X", "Y"};
    NdArray<double> signals(Shape{3, 4});
    // Sample values are c + 1 + 0.1 t, for example 2.2 for X at t = 2. None is zero and no two
    // channels are alike, so neither a swap nor a silent column can go unnoticed.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t t = 0; t < 4; ++t) signals(c, t) = static_cast<double>(c + 1) + 0.1 * static_cast<double>(t);
    using Order = std::vector<std::optional<std::string>>;
    // column_of(wav, k): column k of the placed input; "-" for a silent column.
    const auto column = [](const NdArray<float>& wav, std::size_t k) {
        std::vector<float> x;
        for (std::size_t t = 0; t < wav.dim(0); ++t) x.push_back(wav(t, k));
        return x;
    };
    const auto row_of = [&](std::size_t c) {
        std::vector<float> x;
        // Rounded to float32 as the placed input is, which allows the columns to be compared
        // exactly.
        for (std::size_t t = 0; t < 4; ++t) x.push_back(static_cast<float>(signals(c, t)));
        return x;
    };
    const std::vector<float> silent(4, 0.0f);
    struct Row {
        const char* name;
        Order order;
        std::vector<int> cols;
        std::vector<std::vector<float>> expected;  // every column of the placed input
    };
    // `cols[i]` is the column that input i goes to. With columns {2, 0, 1}, W lands in column 2, X
    // in 0 and Y in 1, so the result reads X, Y, W. The width is the highest column + 1: {0, 1, 3}
    // gives four columns with a silent one at 2, and an input marked `LOOPBACK_ZEROS` adds none.
    const std::vector<Row> rows = {
        {"an input without a microphone", {"W", std::nullopt, "Y"}, {0, 1, 2}, {row_of(0), silent, row_of(2)}},
        {"a skipped column", {"W", "X", "Y"}, {0, 1, 3}, {row_of(0), row_of(1), silent, row_of(2)}},
        {"unsorted columns", {"W", "X", "Y"}, {2, 0, 1}, {row_of(1), row_of(2), row_of(0)}},
        {"an input the recording does not feed", {"W", "X"}, {kits::LOOPBACK_ZEROS, 0}, {row_of(1)}},
        {"one column, two inputs: the later", {"W", "X"}, {0, 0}, {row_of(1)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const NdArray<float> wav = place_inputs(signals, channels, row.order, row.cols);
        // The axes are swapped on the way: signals are channels x time, the placed input is time x
        // columns.
        ASSERT_EQ(wav.shape(), (Shape{4, row.expected.size()}));
        for (std::size_t k = 0; k < row.expected.size(); ++k)
            EXPECT_EQ(column(wav, k), row.expected[k]) << "column " << k;
    }
    EXPECT_EQ(message_of<PolarError>([&] {
                  (void)place_inputs(signals, channels, Order{"W", "Z"}, std::vector<int>{0, 1});
              }),
              "the measurement has no channel 'Z' (it has ['W', 'X', 'Y'])");
}

TEST(PolarRunStimulus, TheReferenceAndTheInputsFollowTheRates) {
    {
        SCOPED_TRACE("48 kHz measured, 16 kHz pipeline");
        const Measurement meas = first_order(48000, angles_every(90.0), 0.5);
        RunState run = set_up(wxy_request(16000), meas, ComputeOptions{.drive = CountingDrive::mixing({1.0f}).drive});
        synthesise(run);
        // Both lengths are 3 s: 144000 samples at the measured 48 kHz and 48000 at the pipeline's
        // 16 kHz.
        EXPECT_EQ(run.stim.size(), 144000u);
        EXPECT_EQ(run.reference.size(), 48000u);
        // The rates differ by a factor of 3, and the integer division drops the remainder: 144031
        // / 3 gives 48010 frames.
        EXPECT_EQ(run.input_at(1).shape(), (Shape{(144000 + 32 - 1) / 3, 3}));
    }
    {
        SCOPED_TRACE("equal rates: nothing resampled");
        const Measurement meas = first_order(16000, angles_every(90.0), 0.5);
        RunState run = set_up(wxy_request(16000), meas, ComputeOptions{.drive = CountingDrive::mixing({1.0f}).drive});
        synthesise(run);
        // The reference is the stimulus as the kit's inputs carry it: rounded to float32.
        std::vector<double> rounded;
        for (double v : run.stim) rounded.push_back(static_cast<double>(static_cast<float>(v)));
        EXPECT_EQ(run.reference, rounded);
        EXPECT_EQ(run.input_at(0).shape(), (Shape{48000 + 32 - 1, 3}));
        // The total is known before calibration starts: 24 calibration ticks + 4 angles + 1 noise
        // run = 29.
        EXPECT_EQ(run.total, 24 + 4 + 1);
    }
}

TEST(PolarRunSweep, TheCapsuleInputFeedsTheFrontSpectrum) {
    const tarkel::testing::TempDir temp;
    const auto clip = temp / "speech.flac";
    write_speech(clip, 16000, 1.0);
    using Order = std::vector<std::optional<std::string>>;
    // Each channel has its own level, at 0 degrees 0.25, 0.35 and 0.45, so a spectrum taken from
    // the wrong channel would not match.
    const auto capsules = [](std::size_t c, double theta) {
        return 0.2 + 0.1 * static_cast<double>(c) + 0.05 * std::cos(theta);
    };
    struct Row {
        const char* name;
        std::vector<std::string> channels;
        Order order;
        std::vector<int> cols;
        std::optional<std::string> ref_name;
        std::optional<std::size_t> column;  // feeding front_in
    };
    // In the first row w2 is taken although W1 would match too, so case is ignored and the earlier
    // name wins. In the second, w2 is on two inputs but the first is marked `LOOPBACK_ZEROS` and
    // has no column, so column 2 counts. Without a named channel there is neither a name nor a
    // front spectrum.
    const std::vector<Row> rows = {
        {"upper-cased W", {"X", "w2", "W1"}, {"X", std::nullopt, "w2", "W1"}, {0, 1, 2, 3}, "w2", 2},
        {"its first fed input", {"X", "w2"}, {"X", "w2", "w2"}, {0, kits::LOOPBACK_ZEROS, 2}, "w2", 2},
        {"no microphone", {"X"}, {std::nullopt, std::nullopt}, {0, 1}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Measurement meas = deltas(16000, angles_every(90.0), row.channels, capsules);
        RunState run =
            set_up(request_for(row.order, row.cols, 16000, "speech"), meas,
                   ComputeOptions{.drive = CountingDrive::mixing({0.3f, 0.3f, 0.3f, 0.3f}).drive, .speech_path = clip});
        synthesise(run);
        calibrate(run);
        sweep(run);
        EXPECT_EQ(run.ref_name, row.ref_name);
        ASSERT_EQ(run.front_in.has_value(), row.column.has_value());
        if (!row.column) continue;
        const NdArray<float> wav = run.input_at(run.front_idx);
        std::vector<double> capsule;
        for (std::size_t t = 0; t < wav.dim(0); ++t)
            capsule.push_back(static_cast<double>(wav(t, *row.column) * run.gain));
        EXPECT_EQ(*run.front_in, masked_spectrum(capsule, *run.mask));
    }
}

}  // namespace
}  // namespace tarkel::polar
