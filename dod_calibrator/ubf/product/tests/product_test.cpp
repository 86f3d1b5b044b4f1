/*
 * Tests the steps that turn a measurement take into a calibration: finding the front from the omni
 * and gradient columns, shaping the noise field, measuring the talker level, and the whole run
 * through calibrate_product. The step tests feed seeded signals or small hand-worked tables, and
 * three of them compare with fixture files read by numbers(). The run tests use one synthetic take
 * with a talker part and a noise part. They check the finished CalFile, the refusals, the order of
 * the progress reports and the answer to a stop request.
 */
#include "dod_calibrator/ubf/product/product.h"
#include "calibration/dod1_reader.h"
#include "calibration/dod_calib.h"
#include "dod_calibrator/ubf/errors.h"
#include "dod_calibrator/ubf/product/dod.h"
#include "dod_calibrator/ubf/product/tests/synthetic_take.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <stop_token>

namespace tarkel::ubf::product {
namespace {

using tarkel::testing::message_of;

using testing::gradient_of;
using testing::noise;
using testing::synthetic_take;
using testing::talker_take;
using testing::Take;

std::vector<std::int64_t> ints(const foundation::Value& list) {
    std::vector<std::int64_t> out;
    for (const auto& v : list.as_array()) out.push_back(v.as_int());
    return out;
}

std::vector<double> reals(const foundation::Value& list) {
    std::vector<double> out;
    for (const auto& v : list.as_array()) out.push_back(v.as_real());
    return out;
}

// One second of talker_take puts the talker s on column 0, its high-pass g on column 1 and -g on
// column 2. Columns 1 and 2 are therefore the gradients, with signs 1.0 and -1.0, and column 0 is
// the omni.
TEST(FrontSignature, FindsEachGradientsLobe) {
    const NdArray<double> x = talker_take(16000, 16000);
    const auto signature = front_signature(x, 16000, 512, {0.0, 1.0});
    ASSERT_TRUE(signature);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *signature) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"omni", "grads", "sign", "lobe"}));
    EXPECT_EQ(signature->find("omni")->as_int(), 0);
    // sign and lobe run parallel to grads: entry 0 belongs to column 1 and entry 1 to column 2.
    EXPECT_EQ(ints(*signature->find("grads")), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(reals(*signature->find("sign")), (std::vector<double>{1.0, -1.0}));
    const std::vector<double> lobes = reals(*signature->find("lobe"));
    ASSERT_EQ(lobes.size(), 2u);
    EXPECT_GE(lobes[0], 0.1);
    EXPECT_LE(lobes[1], -0.1);
    // A lobe is already rounded to three decimals, so rounding it again must give back the same
    // double.
    for (const double lobe : lobes) EXPECT_EQ(lobe, std::round(lobe * 1000.0) / 1000.0) << lobe;

    // A hinted omni wins and is never a gradient: the hinted column against the negative one.
    const auto hinted = front_signature(x, 16000, 512, {0.0, 1.0}, 1);
    ASSERT_TRUE(hinted);
    EXPECT_EQ(hinted->find("omni")->as_int(), 1);
    // Column 2 is the one gradient left. It is the exact negative of the hinted column, hence the
    // sign -1.0.
    EXPECT_EQ(ints(*hinted->find("grads")), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(reals(*hinted->find("sign")), (std::vector<double>{-1.0}));
}

TEST(FrontSignature, AbsentWhereNoSideIsKnown) {
    const NdArray<double> x = talker_take(16000, 16000);
    const NdArray<double> silent(Shape{16000, 3});
    std::vector<double> s = noise(16000, 7);
    const NdArray<double> one = ubf::testing::columns({s});
    // Gradients that hear something else than the omni: lobe medians near zero.
    const NdArray<double> unrelated =
        ubf::testing::columns({s, gradient_of(noise(16000, 8)), gradient_of(noise(16000, 9))});
    struct Row {
        const char* name;
        const NdArray<double>* x;
        Span span;
        std::optional<std::size_t> hint;
    };
    // No signature is the answer when a span holds nothing to compare: no energy, a single column,
    // unrelated gradients or no samples. The rows with a hint name a valid omni and still get
    // nothing, so a hint does not replace the measurement.
    const Row rows[] = {
        {"a silent span", &silent, {0.0, 1.0}, std::nullopt},
        {"a silent span with a hint", &silent, {0.0, 1.0}, 0},
        {"one column", &one, {0.0, 1.0}, std::nullopt},
        {"one column with a hint", &one, {0.0, 1.0}, 0},
        {"every median below the minimum", &unrelated, {0.0, 1.0}, std::nullopt},
        {"an empty span", &x, {0.5, 0.5}, std::nullopt},
        {"a reversed span", &x, {0.8, 0.2}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(front_signature(*row.x, 16000, 512, row.span, row.hint));
    }
    // A hint is a column position, so three columns allow 0, 1 and 2. The first value past them is
    // an error and not an absent signature.
    EXPECT_EQ(message_of<UbfError>([&] {
                  (void)front_signature(x, 16000, 512, {0.0, 1.0}, 3);
              }),
              "omni hint 3 is not one of the 3 calibrated columns");
    // The end, 3.0, is also outside the one-second take, but only the start is refused; an end
    // past the recording is clipped.
    EXPECT_EQ(message_of<UbfError>([&] {
                  (void)front_signature(x, 16000, 512, {-1.0, 3.0});
              }),
              "span (-1.0, 3.0) starts before the recording");
    // A span past the end reads to the end.
    EXPECT_EQ(front_signature(x, 16000, 512, {0.0, 9.0}), front_signature(x, 16000, 512, {0.0, 1.0}));
}

// A 256-point transform has 256 / 2 + 1 = 129 frequency bins, and each holds one 3 x 3 matrix for
// the three columns.
TEST(NoiseFieldShape, IsAUnitTraceHermitianShapeOfTheSpan) {
    const NdArray<double> xs = ubf::testing::columns({noise(8000, 1), noise(8000, 2), noise(8000, 3)});
    const NdArray<cd> P = _noise_field_shape(xs, 16000, 256, 128, {0.1, 0.4});
    ASSERT_EQ(P.shape(), (Shape{129, 3, 3}));
    for (std::size_t f = 0; f < 129; ++f) {
        cd trace = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            trace += P(f, i, i);
            // The comparison is exact and includes the diagonal, where an element equals its own
            // conjugate only if its imaginary part is zero.
            for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(P(f, i, j), std::conj(P(f, j, i)));
        }
        EXPECT_NEAR(trace.real(), 1.0, 1e-12);
    }
    // A gain of 7.3 scales every product of two samples by 7.3 * 7.3 = 53.29. The unit trace takes
    // that factor out again, so the shape tells how the noise is spread over the columns and not
    // how loud it is.
    NdArray<double> louder = xs;
    for (auto& v : louder.values()) v *= 7.3;
    const NdArray<cd> Q = _noise_field_shape(louder, 16000, 256, 128, {0.1, 0.4});
    for (std::size_t k = 0; k < P.size(); ++k) EXPECT_NEAR(std::abs(P[k] - Q[k]), 0.0, 1e-12);

    // Without samples there is no trace to bring to 1, so the result is all zeros and not a
    // unit-trace matrix.
    for (const Span& empty : {Span{0.2, 0.2}, Span{0.3, 0.1}}) {
        const NdArray<cd> zero = _noise_field_shape(xs, 16000, 256, 128, empty);
        for (const cd v : zero.values()) EXPECT_EQ(v, cd(0.0));
    }
    // The 8000 samples last 0.5 s, so an end of 60.0 is clipped to 0.5 and both calls see the same
    // samples.
    EXPECT_EQ(_noise_field_shape(xs, 16000, 256, 128, {0.25, 60.0}),
              _noise_field_shape(xs, 16000, 256, 128, {0.25, 0.5}));
}

const std::filesystem::path FIXTURES =
    std::filesystem::path(TARKEL_TEST_SOURCE_DIR) / "dod_calibrator/ubf/product/tests/fixtures";

// The numbers of a fixture line (make_product_fixtures.py), read as Python wrote them.
std::vector<double> numbers(const std::string& line) {
    std::vector<double> out;
    std::istringstream words(line);
    for (std::string word; words >> word;) out.push_back(*foundation::parse_real(word, foundation::NumberText::ascii));
    return out;
}

// The fixture holds one comment line, 600 rows of three samples and then the expected matrix, one
// real and imaginary pair per line. All of it is read in turn from one stream, so the order of the
// loops has to follow the layout of the file.
TEST(NoiseFieldShape, EqualsANumpyTranscription) {
    std::istringstream text(foundation::read_file(FIXTURES / "noise_field.txt"));
    std::string line;
    std::getline(text, line);  // the comment
    NdArray<double> capture(Shape{600, 3});
    for (std::size_t i = 0; i < 600; ++i) {
        std::getline(text, line);
        const auto row = numbers(line);
        ASSERT_EQ(row.size(), 3u);
        for (std::size_t c = 0; c < 3; ++c) capture(i, c) = row[c];
    }
    const NdArray<cd> P = _noise_field_shape(capture, 1000, 64, 32, {0.1, 0.5});
    ASSERT_EQ(P.shape(), (Shape{33, 3, 3}));
    // The flat index k runs through P in storage order, 33 * 3 * 3 = 297 elements, and the pairs
    // must be listed in that order. The assertion on getline ends the test if the file runs out
    // early.
    for (std::size_t k = 0; k < P.size(); ++k) {
        ASSERT_TRUE(std::getline(text, line));
        const auto pair = numbers(line);
        EXPECT_NEAR(P[k].real(), pair[0], 1e-12) << k;
        EXPECT_NEAR(P[k].imag(), pair[1], 1e-12) << k;
    }
}

// Python's round goes by the exact binary value of the double. Multiplying by 1000 first can
// itself round onto a tie and send the result off by 0.001, so the comparison is exact and has no
// tolerance.
TEST(RoundToThousandths, EqualsPythonsRoundOnNearTies) {
    std::istringstream text(foundation::read_file(FIXTURES / "round3.txt"));
    for (std::string line; std::getline(text, line);) {
        const auto pair = numbers(line);
        EXPECT_EQ(round_to_thousandths(pair[0]), pair[1]) << line;
    }
}

// front_lobe takes the median of the scores, drops it if its size is below 0.1, and rounds what is
// left to thousandths.
TEST(FrontSignature, KeepsALobeOfAtLeastTheMinimumSize) {
    struct Row {
        std::vector<double> scores;
        std::optional<double> lobe;
    };
    // With an even count the median is the mean of the middle two. 0.0998 and 0.1 give 0.0999,
    // which is dropped; -0.2 and -0.12345 give -0.161725, kept as -0.162; 0.9 and 0.12349 give
    // 0.511745, kept as 0.512. A size of exactly 0.1 is kept with either sign.
    const Row rows[] = {
        {{0.1}, 0.1},
        {{-0.1}, -0.1},
        {{0.0999}, std::nullopt},
        {{-0.0999}, std::nullopt},
        // Rounds to 0.1, yet below the minimum before rounding.
        {{0.09995}, std::nullopt},
        {{0.0998, 0.1}, std::nullopt},
        {{0.05, 0.1, 0.3}, 0.1},
        {{-0.9, 0.4, -0.12345, -0.2}, -0.162},
        {{0.9, 0.12349}, 0.512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.scores));
        EXPECT_EQ(front_lobe(row.scores), row.lobe);
    }
}

// hop_powers gives the power of the hops between samples a and b, and mean_above_median averages
// the powers above their median, which leaves the loud hops. The ramp -1, 0, 1, 2, 3 repeats every
// five samples while a hop has four, so neighbouring hops hold different values and a wrong start
// shows.
TEST(TalkerLevels, CountsWholeHopsAndMeansThoseAboveTheMedian) {
    std::vector<double> y(30);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i % 5) - 1.0;
    struct Count {
        const char* name;
        std::size_t a, b, powers;
    };
    // A hop counts only if at least one more sample follows it in the span. Samples 2 to 14 are
    // 12, three hops that fill the span exactly, so there are 2 powers; with 13 or 15 samples
    // there are 3. The span 10 to 99 is cut at the 30 samples of y, which leaves 20, so four of
    // its five hops count.
    const Count counts[] = {
        {"three whole hops", 2, 14, 2},
        {"three hops and a part", 2, 15, 3},
        {"three hops and all but one sample", 2, 17, 3},
        {"one hop", 2, 6, 0},
        {"less than a hop", 2, 5, 0},
        {"a span past the take", 10, 99, 4},
        {"a reversed span", 14, 2, 0},
    };
    for (const Count& row : counts) {
        SCOPED_TRACE(row.name);
        const std::vector<double> p = hop_powers(y, row.a, row.b, 4);
        ASSERT_EQ(p.size(), row.powers);
        for (std::size_t k = 0; k < p.size(); ++k) {
            // The mean square is worked out again by hand. The first hop from sample 2 holds 1, 2,
            // 3 and -1, so its power is 15 / 4 = 3.75. Small whole sums divided by four are exact
            // in a double, so no tolerance is needed.
            double sum = 0.0;
            for (std::size_t i = 0; i < 4; ++i) sum += y[row.a + 4 * k + i] * y[row.a + 4 * k + i];
            EXPECT_EQ(p[k], sum / 4.0) << k;
        }
    }

    struct Selection {
        const char* name;
        std::vector<double> values;
        std::optional<double> mean;
    };
    // Only values strictly above the median enter the mean. For 4, 1, 3, 2 the median is 2.5, and
    // 3 and 4 give 3.5. For 1, 2, 2, 2, 9 the repeated 2s equal the median and only 9 is left. One
    // value, or several equal ones, have nothing above their median and give no mean.
    const Selection selections[] = {
        {"an even count", {4.0, 1.0, 3.0, 2.0}, 3.5},
        {"an odd count", {3.0, 1.0, 2.0}, 3.0},
        {"ties at an odd median", {1.0, 2.0, 2.0, 2.0, 9.0}, 9.0},
        {"ties at an even median", {2.0, 2.0, 1.0, 9.0}, 9.0},
        {"one value", {5.0}, std::nullopt},
        {"all equal", {5.0, 5.0, 5.0}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Selection& row : selections) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mean_above_median(row.values), row.mean);
    }
}

TEST(TalkerLevels, UpperMeanOfHopPowersEqualsNumpys) {
    std::istringstream text(foundation::read_file(FIXTURES / "talker_levels.txt"));
    std::string line;
    std::getline(text, line);  // the comment
    // Each case takes three lines: the sample count, start, end and hop size; then the samples;
    // then the expected level in decibels.
    for (int c = 0; c < 3; ++c) {
        std::getline(text, line);
        const auto head = numbers(line);
        ASSERT_EQ(head.size(), 4u);
        std::getline(text, line);
        const auto y = numbers(line);
        ASSERT_EQ(y.size(), static_cast<std::size_t>(head[0]));
        std::getline(text, line);
        const double expected = numbers(line).at(0);
        const auto mean =
            mean_above_median(hop_powers(y, static_cast<std::size_t>(head[1]), static_cast<std::size_t>(head[2]),
                                         static_cast<std::size_t>(head[3])));
        ASSERT_TRUE(mean) << c;
        // The tiny term keeps the logarithm finite should the mean be zero.
        EXPECT_NEAR(10.0 * std::log10(*mean + 1e-20), expected, 1e-12) << c;
    }
    std::getline(text, line);  // the comment
    // These cases carry the values themselves, two lines each, so they test mean_above_median
    // apart from the cutting into hops.
    for (int c = 0; c < 3; ++c) {
        std::getline(text, line);
        const auto values = numbers(line);
        std::getline(text, line);
        const auto mean = mean_above_median(values);
        ASSERT_TRUE(mean) << c;
        EXPECT_NEAR(10.0 * std::log10(*mean + 1e-30), numbers(line).at(0), 1e-12) << c;
    }
}

// Runs a take with the settings the tests share, leaving the take, the channels and the job
// control to vary. The default control holds an empty stop_token, which never reports a stop.
CalFile calibrated(const Take& take, const std::vector<std::int64_t>& channels,
                   const foundation::JobControl& control = foundation::JobControl(std::stop_token())) {
    return calibrate_product(take.x, 16000, channels, take.spans, take.ref, "Bench 7", "", "stream_live", std::nullopt,
                             control);
}

// The list 3, 1, 5, 6 puts the omni of the synthetic take first and its gradients after it. It is
// out of column order, so a mix-up between positions in the list and columns of the take shows.
TEST(CalibrateProduct, CompletesThePipelinesCalibration) {
    const Take take = synthetic_take();
    const std::vector<std::int64_t> channels{3, 1, 5, 6};
    const CalFile cal = calibrated(take, channels);
    EXPECT_EQ(cal.channels, channels);
    EXPECT_FALSE(cal.g_wpe);
    std::vector<std::string> ours;
    // Picks the eight named keys out of the metadata in the order found. Further keys may stand
    // between them, but a missing or moved one fails the comparison.
    for (const auto& [key, value] : cal.meta)
        if (key == "name" || key == "kit" || key == "preset" || key == "eq_target" || key == "front" ||
            key == "take_channels" || key == "talker_level_db" || key == "speech_band_db")
            ours.push_back(key);
    EXPECT_EQ(ours, (std::vector<std::string>{"name", "kit", "preset", "eq_target", "front", "take_channels",
                                              "talker_level_db", "speech_band_db"}));
    EXPECT_EQ(cal.meta.find("name")->as_text(), "Bench 7");
    EXPECT_EQ(cal.meta.find("kit")->as_text(), "");
    EXPECT_EQ(cal.meta.find("preset")->as_text(), "stream_live");
    EXPECT_EQ(cal.meta.find("eq_target")->as_text(), "3QUEST reference speech");
    // This is the width of the whole take and not the number of calibrated channels, which is
    // four.
    EXPECT_EQ(cal.meta.find("take_channels")->as_int(), 8);
    EXPECT_EQ(cal.meta.find("front")->as_object().find("omni")->as_int(), 0) << "positions in the channel list";
    EXPECT_TRUE(std::isfinite(cal.meta.find("talker_level_db")->as_real()));
    EXPECT_TRUE(std::isfinite(cal.meta.find("speech_band_db")->as_real()));

    // The noise field is that of the calibrated columns in the calibration's order.
    NdArray<double> xs(Shape{take.x.dim(0), 4});
    // Column k of xs is column channels[k] of the take, so column 0 here is the take's column 3.
    for (std::size_t i = 0; i < xs.dim(0); ++i)
        for (std::size_t k = 0; k < 4; ++k) xs(i, k) = take.x(i, static_cast<std::size_t>(channels[k]));
    ASSERT_TRUE(cal.phi_prior);
    // Equality is exact because the expected value comes from the same function on the same
    // samples. 1.6 to 3.0 is the take's noise span, and the transform size and hop come from the
    // result itself.
    EXPECT_EQ(*cal.phi_prior, _noise_field_shape(xs, 16000, cal.nfft, cal.hop, {1.6, 3.0}));

    // The beamformer calibration reader takes the DOD1 file of the result.
    const calibration::Calibration read = calibration::from_dod1(dod::to_bytes(cal, "Bench 7"), "stem");
    // The name carried in the bytes wins over the "stem" passed to the reader.
    EXPECT_EQ(read.name, "Bench 7");
}

// Each row spoils one input and leaves the others good, so its message belongs to that input.
// no_noise starts empty and gets a prefix only, while the other changed spans are copies of the
// take's with one entry replaced.
TEST(CalibrateProduct, RefusesWhatItCannotMeasure) {
    const Take take = synthetic_take();
    Spans no_noise;
    no_noise.set("prefix", Span{0.0, 1.5});
    Spans silent_prefix = take.spans;
    // At 16000 Hz this prefix is 0.01 * 16000 = 160 samples long, too short for a talker level
    // even though the talker is sounding in it.
    silent_prefix.set("prefix", Span{0.0, 0.01});
    struct Row {
        const char* message;
        Spans spans;
        std::string preset;
    };
    const Row rows[] = {
        {"unknown enhancer preset 'x'", take.spans, "x"},
        {"take spans lack 'noise'", no_noise, "stream_live"},
        {"span (-1.0, 3.0) starts before the recording",
         [&] {
             Spans early = take.spans;
             early.set("noise", Span{-1.0, 3.0});
             return early;
         }(),
         "stream_live"},
        {"the clean-prefix span is too short or silent to measure the talker level", silent_prefix, "stream_live"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(message_of<UbfError>([&] {
                      (void)calibrate_product(take.x, 16000, {3, 1}, row.spans, take.ref, "", "", row.preset);
                  }),
                  row.message);
    }
}

// Runs the calibration under three controls: one already stopped, one that records each report,
// and one that asks for a stop from inside a report.
TEST(CalibrateProduct, ReportsItsStagesAndStopsWhenAsked) {
    const Take take = synthetic_take();
    std::vector<std::pair<std::string, std::int64_t>> seen;
    const foundation::JobControl::ProgressSink record = [&](std::string_view stage, std::int64_t done,
                                                            std::int64_t total) {
        EXPECT_EQ(total, CALIBRATION_STEPS);
        seen.emplace_back(stage, done);
    };
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW((void)calibrate_product(take.x, 16000, {3, 1}, take.spans, take.ref, "", "", "stream_live",
                                         std::nullopt, foundation::JobControl(before.get_token(), record)),
                 Cancelled);
    EXPECT_TRUE(seen.empty()) << "stopped before the pipeline ran";

    // The pipeline itself stops between its stages.
    ProcessOptions options;
    // process takes its stop token through the options and not through a JobControl, yet must end
    // with the same exception.
    options.stop = before.get_token();
    EXPECT_THROW((void)process(take.x, 16000, std::nullopt, options), Cancelled);

    (void)calibrated(take, {3, 1}, foundation::JobControl(std::stop_token(), record));
    const std::vector<std::string> order{std::string(STAGE_BEAM), std::string(STAGE_FRONT), std::string(STAGE_TALKER),
                                         std::string(STAGE_NOISE)};
    std::size_t stage = 0;
    std::int64_t last = 0;
    // Walks the reports with one expected stage at a time. A stage may report many times, but a
    // change of name must lead to the next entry of order, so no stage can be skipped or come back
    // later. Within a stage progress may stand still but not fall, and the next stage counts from
    // zero again.
    for (const auto& [name, done] : seen) {
        if (name != order[stage]) {
            ++stage;
            ASSERT_LT(stage, order.size());
            ASSERT_EQ(name, order[stage]);
            last = 0;
        }
        EXPECT_GE(done, last);
        last = done;
    }
    EXPECT_EQ(stage, order.size() - 1);
    EXPECT_EQ(seen.back().second, CALIBRATION_STEPS);

    std::stop_source during;
    std::size_t blocks_after_stop = 0;
    const foundation::JobControl stop_in_talker_levels(during.get_token(),
                                                       [&](std::string_view name, std::int64_t done, std::int64_t) {
                                                           // A report with done == 0 is passed over, so the
                                                           // stop is requested only once the talker stage has
                                                           // made some progress.
                                                           if (name != STAGE_TALKER || done == 0) return;
                                                           // This check has to stand before the request. The
                                                           // report that asks for the stop must not count
                                                           // itself; a later one does.
                                                           if (during.stop_requested()) ++blocks_after_stop;
                                                           during.request_stop();
                                                       });
    EXPECT_THROW((void)calibrate_product(take.x, 16000, {3, 1}, take.spans, take.ref, "", "", "stream_live",
                                         std::nullopt, stop_in_talker_levels),
                 Cancelled);
    EXPECT_EQ(blocks_after_stop, 0u) << "the stop ends the run at the next block";
}

}  // namespace
}  // namespace tarkel::ubf::product
