/*
 * Runs the Pellow direction pass at three depths: the angle-to-vector conversion, the hop-by-hop
 * sweep, and the whole pass from a sound file to a values file and a score. The sweep, check,
 * cancel and memory tests plug in a fake estimator through the factory in the pass's deps; it
 * answers a fixed reading and records what it was fed in a log the test keeps. The other pass
 * tests leave that factory unset, so the shipped estimators read synthesised capsule signals, and
 * their output is held to digests, known directions or score limits. A hop is 480 frames
 * throughout, 10 ms at 48000 Hz, and each test writes its recordings into temporary directories of
 * its own.
 */
#include "doa_post/pellow_pass.h"

#include "audio/sound_file.h"
#include "doa/tests/doa_timeline_fixtures.h"
#include "doa_post/recording_pair.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/json_value.h"
#include "foundation/tests/test_support.h"
#include "signal/invalid_argument.h"
#include "streaming/tests/pellow_capsule_waves.h"
#include "streaming/tests/pellow_talkers.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::doa_post {
namespace {
namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

/// Answers a fixed reading (and presence, when set); records the first W and X sample of each
/// block and its closes.
struct FakeEstimator : streaming::PellowEstimator {
    // What the estimator saw, held apart from it: the sweep owns the estimator through a
    // unique_ptr and may destroy it before the test looks, while the shared log lives on. A fresh
    // log for each scenario keeps block and close counts from adding up across runs.
    struct Log {
        std::vector<std::pair<float, float>> blocks;
        int closes = 0;
        std::string algorithm;
        bool three_d = false;
        /// Asks for the sweep's stop once this many blocks are in; 0: never.
        std::size_t stop_after = 0;
        std::stop_source stop;
    };
    // Must be set before the first chunk() or close(), which use it unchecked; fake_factory does
    // so before handing the estimator over.
    std::shared_ptr<Log> log;
    streaming::PellowDoaReading reading{90.0, 0.0, 1.0};
    streaming::PellowDoaReading chunk(signal::AudioView w, signal::AudioView x, signal::AudioView y,
                                      signal::AudioView z) override {
        EXPECT_EQ(w.frames(), 480u);
        EXPECT_TRUE(y.frames() == 480u && z.frames() == 480u);
        log->blocks.emplace_back(w.samples()[0], x.samples()[0]);
        // The size is compared after the block is added, so the block that asks for the stop is
        // itself counted and answered: stop_after = 3 gives three blocks and three readings. The
        // size is at least 1 here, which is why 0 can mean no stop.
        if (log->blocks.size() == log->stop_after) log->stop.request_stop();
        return reading;
    }
    // Counted rather than flagged, so that a second close shows up as clearly as a missing one.
    void close() override { ++log->closes; }
    std::optional<double> own_presence;
    // The base is named in full because a plain call to presence() would dispatch back to this
    // override and recurse without end. With own_presence unset, the fake therefore shows the base
    // class's own rule.
    double presence(const streaming::PellowDoaReading& last) const override {
        return own_presence ? *own_presence : PellowEstimator::presence(last);
    }
};

// The return type is taken from the deps field itself, so the fake follows any change to that
// signature. The lambda holds its own share of the log and may be called after the caller's
// variables are gone; every estimator it makes writes to that one log.
decltype(DoaPostDeps::pellow_estimator) fake_factory(const std::shared_ptr<FakeEstimator::Log>& log,
                                                     streaming::PellowDoaReading reading = {90.0, 0.0, 1.0},
                                                     std::optional<double> presence = std::nullopt) {
    return [log, reading, presence](std::string_view algorithm, bool three_d) {
        // Copied into a string because the view need not outlive the call. A log whose algorithm
        // is still empty is how the tests tell that the factory was not called.
        log->algorithm = std::string(algorithm);
        log->three_d = three_d;
        auto estimator = std::make_unique<FakeEstimator>();
        estimator->log = log;
        estimator->reading = reading;
        estimator->own_presence = presence;
        return estimator;
    };
}

/// frames x channels whose sample (f, c) is f + 1000 c, so each block names its hop and column.
std::vector<float> numbered(std::size_t frames, std::size_t channels) {
    // Interleaved by frame, with columns 100000 apart: frame 960 of column 1 holds 960 + 100000 =
    // 100960. The largest value used here, 480959 + 500000, is below 2^24, so each is exact as a
    // float and can be compared for equality.
    std::vector<float> samples(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) samples[f * channels + c] = static_cast<float>(f + 100000 * c);
    return samples;
}

TEST(PellowDirection, NegatesBothAnglesAndClampsTheIntensity) {
    struct Case {
        double az, el, intensity;
        std::array<double, 4> want;
    };
    // Worked example: azimuth 0, elevation -30 and intensity 0.5 give y = 0.5 sin 30 = 0.25 and z
    // = 0.5 cos 30 = 0.4330, upwards because the elevation is negated. An intensity of 2 is held
    // at 1, while a negative one or a NaN gives the zero vector with zero energy.
    const Case cases[] = {
        {90, 0, 1, {-1.0, -0.0, 6.123e-17, 1.0}},
        {0, 0, 1, {-0.0, -0.0, 1.0, 1.0}},
        {0, -30, 0.5, {-0.0, 0.25, 0.4330, 0.5}},
        {340, -10, 0.8, {0.2695, 0.1389, 0.7403, 0.8}},
        {45, 0, 2, {-0.7071, -0.0, 0.7071, 1.0}},
        {45, 0, -0.5, {0.0, 0.0, 0.0, 0.0}},
        {45, 0, std::numeric_limits<double>::quiet_NaN(), {0.0, 0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.az) + " " + std::to_string(c.el) + " " + std::to_string(c.intensity));
        const auto got = pellow_direction(c.az, c.el, c.intensity);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i], c.want[i], 1e-4) << i;
            // EXPECT_NEAR takes -0.0 and 0.0 as equal, so the sign of an exact zero needs its own
            // check. The comparison with 0.0 picks out both kinds of zero, and intensity > 0 is
            // false for the negative and the NaN case, whose zeros are checked by value alone.
            if (c.want[i] == 0.0 && c.intensity > 0) {
                EXPECT_EQ(std::signbit(got[i]), std::signbit(c.want[i])) << i;
            }
        }
    }
    // Straight ahead on the horizon: the values file shows the negative zeros.
    const auto [x, y, z, e] = pellow_direction(0, 0, 1);
    // A fixed clock and source name stand in for the real ones. The casts to float keep the sign
    // of a zero, so the minus signs reach the text.
    const auto [text, rows] = doa_values_text(
        {{0, {{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(e)}}}},
        {.sample_rate = 48000, .source_name = "p.wav", .now = [] { return std::string("t"); }}, "p_doa.txt");
    // Just the end of the text is compared, which leaves the header free to change without
    // touching this check.
    EXPECT_TRUE(text.ends_with("0.0000\t0\t-0.0000\t-0.0000\t+1.0000\t1.00000\t-0.00\t-0.00\n")) << text;
}

TEST(PellowTimeline, OneTrackPerWholeHopWithProgressAndOneClose) {
    auto log = std::make_shared<FakeEstimator::Log>();
    // 479 frames past the last whole hop, one short of another: the sweep must drop them and
    // report 1001 hops, not 1002. The two columns beyond the fourth must be ignored.
    const auto samples = numbered(480 * 1001 + 479, 6);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const doa::DoaTimeline timeline = pellow_timeline(
        signal::AudioView::matrix(samples.data(), 480 * 1001 + 479, 6), {.algorithm = "Light", .three_d = true},
        fake_factory(log),
        foundation::JobControl(std::stop_token(), [&](std::string_view stage, std::int64_t d, std::int64_t t) {
            EXPECT_EQ(stage, doa::SWEEP_STAGE);
            reports.emplace_back(d, t);
        }));
    // Asserted rather than expected, since the lines below index into the timeline.
    ASSERT_EQ(timeline.size(), 1001u);
    // Entries carry the first sample of their hop: hop 1000 starts at 1000 * 480 = 480000.
    EXPECT_EQ(timeline[1000].sample_index, 480000);
    ASSERT_EQ(timeline[3].tracks.size(), 1u);
    EXPECT_FLOAT_EQ(timeline[3].tracks[0].x, -1.0f);
    // The third block starts at frame 960, so W from column 0 reads 960 and X from column 1 reads
    // 100960. A hop of the wrong length or a shifted column would change one of the two.
    EXPECT_EQ(log->blocks[2], std::make_pair(960.0f, 100960.0f));
    EXPECT_EQ(log->closes, 1);
    EXPECT_EQ(log->algorithm, "Light");
    EXPECT_TRUE(log->three_d);
    // Progress comes at 0, then at every 500th hop, then once at the total. The whole list is
    // compared, so a repeated or missing final report fails too.
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1001}, {500, 1001}, {1000, 1001}, {1001, 1001}}));
}

TEST(PellowTimeline, CancelShortInputAndErrorsStillCloseOnce) {
    const auto samples = numbered(480 * 10, 4);
    const auto audio = signal::AudioView::matrix(samples.data(), 480 * 10, 4);
    {
        auto log = std::make_shared<FakeEstimator::Log>();
        // The stop comes from inside the third chunk. The sweep keeps that reading, ends before a
        // fourth, and hands back the partial timeline; a caller has to look at the stop token to
        // tell it from a complete one.
        log->stop_after = 3;
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        const auto part = pellow_timeline(
            audio, {}, fake_factory(log),
            foundation::JobControl(log->stop.get_token(), [&](std::string_view, std::int64_t d, std::int64_t t) {
                reports.emplace_back(d, t);
            }));
        EXPECT_EQ(part.size(), 3u);
        EXPECT_EQ(log->closes, 1);
        // The last report is the full total even though 3 of the 10 hops ran, so a progress
        // display ends at its full length after a cancel as well.
        EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{10}, std::int64_t{10}));
    }
    {
        // One frame short of a hop is valid input, not an error: the estimator is made and closed
        // without being fed, and the one report is 0 of 0.
        auto log = std::make_shared<FakeEstimator::Log>();
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        const auto none = pellow_timeline(
            signal::AudioView::matrix(samples.data(), 479, 4), {}, fake_factory(log),
            foundation::JobControl(std::stop_token(), [&](std::string_view, std::int64_t d, std::int64_t t) {
                reports.emplace_back(d, t);
            }));
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(log->blocks.empty());
        EXPECT_EQ(log->closes, 1);
        EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
    }
    {
        auto log = std::make_shared<FakeEstimator::Log>();
        // An exception thrown by the progress callback must reach the caller with its message
        // intact, and the estimator must still be closed on the way out.
        EXPECT_EQ(message_of<std::runtime_error>([&] {
                      (void)pellow_timeline(
                          audio, {}, fake_factory(log),
                          foundation::JobControl(std::stop_token(), [](std::string_view, std::int64_t, std::int64_t) {
                              throw std::runtime_error("window gone");
                          }));
                  }),
                  "window gone");
        EXPECT_EQ(log->closes, 1);
    }
    auto log = std::make_shared<FakeEstimator::Log>();
    const std::vector<float> plain(4800);
    // A one-dimensional view and a matrix of three columns are refused alike, before the factory
    // is called, so there is nothing to close.
    for (const auto& input : {signal::AudioView::vector(plain), signal::AudioView::matrix(samples.data(), 1600, 3)})
        EXPECT_EQ(message_of<signal::InvalidArgument>([&] { (void)pellow_timeline(input, {}, fake_factory(log)); }),
                  "The Pellow DoA needs four columns: W, X, Y, Z.");
    EXPECT_TRUE(log->algorithm.empty()) << "no estimator made";
}

/// A Pellow recording of `channels` columns at `rate`, 1 s by default: column c holds 0.001 (c + 1)
/// plus a small ramp.
fs::path pellow_file(const TempDir& dir, std::size_t channels = 4, int rate = 48000, std::size_t frames = 48000) {
    std::vector<float> quiet(frames * channels);
    // At frame 0 the ramp is zero, so the first block begins with exactly 0.001 (c + 1) and names
    // its column. The ramp adds less than 1e-5, far below the 0.001 between columns. The file name
    // is fixed, so two recordings need two directories.
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            quiet[f * channels + c] = 0.001f * static_cast<float>(c + 1) + 1e-7f * static_cast<float>(f % 100);
    const fs::path path = dir / "take.wav";
    audio::write_float_sound_file(path, signal::AudioView::matrix(quiet.data(), frames, channels), rate);
    return path;
}

TEST(PellowPass, ChecksInOrder) {
    TempDir dir;
    auto log = std::make_shared<FakeEstimator::Log>();
    // The options are taken by value so that each call can be given the fake factory without
    // changing the caller's. All calls share one log, which lets a single check at the end cover
    // every refusal.
    auto run = [&](const fs::path& path, PellowPassOptions options) {
        options.deps.pellow_estimator = fake_factory(log);
        return message_of([&] { (void)apply_doa_pellow(path, options); });
    };
    const fs::path four = pellow_file(dir);
    TempDir other;
    const fs::path slow = pellow_file(other, 2, 44100);
    TempDir third;
    const fs::path three = pellow_file(third, 3);
    // Most calls here break one rule, but some break two so that the message shows which is
    // checked first. Here the algorithm is bad as well, and the missing file wins.
    EXPECT_EQ(run(dir / "gone.wav", {.columns = {0, 1, 2, 3}, .algorithm = "bad"}), "gone.wav doesn't exist.");
    // Names are matched by case: "Standard" is refused where "standard" is accepted.
    EXPECT_EQ(run(four, {.columns = {0, 1, 2, 3}, .algorithm = "Standard"}),
              "algorithm must be one of ['light', 'standard'], not 'Standard'");
    EXPECT_EQ(run(four, {.columns = {0, 1, 2, 3}, .algorithm = "light", .search = "3D"}),
              "search must be '2D' or '1D', not '3D'");
    EXPECT_EQ(run(four, {.columns = {0, 1, 2, 3}, .search = ""}), "search must be '2D' or '1D', not ''");
    // This file has two channels as well as the wrong rate; the rate is reported, so it is checked
    // before the columns.
    EXPECT_EQ(run(slow, {.columns = {0, 1, 2, 3}}),
              "take.wav is 44100 Hz; the Pellow's direction-of-arrival (DoA) runs at 48000 Hz.");
    const std::string missing = " channel(s); the Pellow's direction-of-arrival (DoA) needs its W, X, Y and Z columns.";
    EXPECT_EQ(run(three, {.columns = {0, 1, 2, 3}, .algorithm = "light"}), "take.wav has 3" + missing);
    // Too few columns listed, an index one past the last channel and a negative index share the
    // message for a file with too few channels. The count it gives is the file's, which is why it
    // says 4 here.
    EXPECT_EQ(run(four, {.columns = {0, 1, 2}}), "take.wav has 4" + missing);
    EXPECT_EQ(run(four, {.columns = {0, 1, 2, 4}}), "take.wav has 4" + missing);
    EXPECT_EQ(run(four, {.columns = {0, -1, 2, 3}}), "take.wav has 4" + missing);
    EXPECT_TRUE(log->algorithm.empty()) << "no estimator made";
    // Kept after the check for an empty log, because this call succeeds and does make an
    // estimator. The fifth column, 7, does not exist in a file of four channels and is accepted:
    // the first four entries are the ones that count.
    EXPECT_TRUE(apply_doa_pellow(four, {.columns = {0, 1, 2, 3, 7}, .deps = {.pellow_estimator = fake_factory(log)}}));
}

TEST(PellowPass, WritesTheValuesFileOfTheSearchThatRan) {
    struct Case {
        const char* algorithm;
        const char* search;
        const char* ran;
        bool three_d;
        const char* values;
        std::string_view grid;
    };
    // A light run asked for 2D falls back to 1D, since that estimator works without the Z capsule.
    // The file name, the summary, the message and the grid line must all name the search that ran,
    // not the one requested.
    for (const Case& c : {Case{"light", "2D", "1D", false, "take_doa_1d.txt", SEARCH_1D_NAME},
                          Case{"standard", "2D", "2D", true, "take_doa.txt", SEARCH_2D_SPHERE_NAME}}) {
        SCOPED_TRACE(c.algorithm);
        TempDir dir;
        // 96000 frames are 2 s, or 200 hops; every count below follows from that.
        const fs::path audio = pellow_file(dir, 4, 48000, 96000);
        auto log = std::make_shared<FakeEstimator::Log>();
        SettingsBlock note;
        note.set("settings_from", "Pellow sphere window");
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> reports;
        CapturedStderr err;
        const auto summary = apply_doa_pellow(
            audio,
            {.columns = {3, 2, 1, 0},
             .algorithm = c.algorithm,
             .search = c.search,
             .settings_note = note,
             .deps = {.pellow_estimator = fake_factory(log, {90.0, 0.0, 0.5})}},
            foundation::JobControl(std::stop_token(), [&](std::string_view s, std::int64_t d, std::int64_t t) {
                reports.emplace_back(s, d, t);
            }));
        ASSERT_TRUE(summary);
        EXPECT_EQ(log->three_d, c.three_d);
        // The columns are listed in reverse, so W comes from column 3, whose first sample is 0.001
        // * 4. Taking the columns in file order would give 0.001 instead.
        EXPECT_FLOAT_EQ(log->blocks[0].first, 0.004f) << "W is column 3";
        // The capsules W, L, R, Z are columns 3, 2, 1, 0; the front dipole is sqrt(2) (L + R - W).
        EXPECT_FLOAT_EQ(log->blocks[0].second, std::sqrt(2.0f) * (0.003f + 0.002f - 0.004f))
            << "X from columns 2, 1, 3";
        EXPECT_EQ(summary->audio, audio);
        // A recording without a video leaves the video, second-search and score fields unset, and
        // reports no frames and no soundtrack.
        EXPECT_EQ(summary->video_in, std::nullopt);
        EXPECT_EQ(summary->search, std::string(c.ran));
        EXPECT_EQ(summary->values_out, dir / c.values);
        EXPECT_EQ(summary->az_values_out, std::nullopt);
        EXPECT_TRUE(summary->az_score.empty());
        EXPECT_EQ(summary->az_error, "");
        EXPECT_EQ(summary->video_out, std::nullopt);
        EXPECT_EQ(summary->az_video_out, std::nullopt);
        EXPECT_EQ(summary->updates, 200);
        // The fake answers an intensity of 0.5 on each hop, so every update counts as having
        // energy and gives one row.
        EXPECT_EQ(summary->locked, 200);
        EXPECT_EQ(summary->rows, 200);
        EXPECT_EQ(summary->frames, 0);
        EXPECT_FALSE(summary->inferred_timing);
        EXPECT_FALSE(summary->has_soundtrack);
        EXPECT_DOUBLE_EQ(summary->duration_s, 2.0);
        EXPECT_TRUE(summary->score.empty());
        EXPECT_EQ(summary->score_out, std::nullopt);
        EXPECT_EQ(summary->unreadable_labels, std::nullopt);
        EXPECT_EQ(err.text(), "[doa-post] take.wav (Pellow, " + std::string(c.algorithm) + ", " + c.ran +
                                  "): 200 updates (200 with energy), 200 rows -> " + c.values + "\n");
        EXPECT_EQ(reports.front(), std::make_tuple(std::string("analyze"), std::int64_t{0}, std::int64_t{200}));
        EXPECT_EQ(reports.back(), std::make_tuple(std::string("analyze"), std::int64_t{200}, std::int64_t{200}));

        const std::string text = foundation::read_file(dir / c.values);
        const std::string algorithm_label = c.three_d ? "Standard (4-mic W/X/Y/Z)" : "Light (3-mic W/X/Y)";
        // The settings are searched for as one string, so their order and adjacency are held along
        // with their text. The caller's note lands between the readout and the search grid.
        EXPECT_NE(
            text.find("# --- settings this run used ---\n"
                      "# kit           : Pellow\n"
                      "# abi_group     : XYZ + Omni Tarkel (Pellow)\n"
                      "# algorithm     : " +
                      algorithm_label +
                      "\n"
                      "# input_columns : [3, 2, 1, 0] (W, L, R, Z)\n"
                      "# update_every  : 480 samples (10 ms)\n"
                      "# speech_only   : on (the estimator localizes speech only)\n"
                      "# front         : the Pellow's azimuth 0\n"
                      "# readout       : azimuth_deg = -HORIZ and elevation_deg = -ELEV of the DoA window's readout\n"
                      "# settings_from : Pellow sphere window\n"
                      "# search_grid   : " +
                      std::string(c.grid) + "\n"),
            std::string::npos)
            << text;
        // The second hop's row: 480 / 48000 = 0.01 s. Azimuth 90 at intensity 0.5 becomes x =
        // -0.5, and the angle is written negated as -90.
        EXPECT_NE(text.find("0.0100\t0\t-0.5000\t-0.0000\t+0.0000\t0.50000\t-90.00\t-0.00\n"), std::string::npos);
    }
}

// The values file keeps the readings as the window shows them; the score counts the estimator's
// presence, the reading's intensity unless the estimator gives its own.
TEST(PellowPass, ScoresTheEstimatorsPresenceAndWritesItsReadings) {
    // Two timelines come out of one sweep, and this tells them apart. With no presence of its own
    // the estimator is scored at its intensity of 1.0; with 0.25 the scored timeline changes while
    // the values file must stay the same.
    for (const std::optional<double> presence : {std::optional<double>{}, std::optional<double>{0.25}}) {
        SCOPED_TRACE(presence ? "own presence" : "the intensity");
        TempDir dir;
        const fs::path audio = pellow_file(dir);
        // The label file shares the recording's stem, take, and has to be there before the pass
        // runs.
        foundation::write_file_atomically(dir / "take.txt", "0.0\t1.0\ttalker (-1, 0, 0)\n");
        auto log = std::make_shared<FakeEstimator::Log>();
        doa::DoaTimeline scored;
        CapturedStderr err;
        const auto summary =
            apply_doa_pellow(audio, {.columns = {0, 1, 2, 3},
                                     .deps = {.score =
                                                  [&](const fs::path&, const doa::DoaTimeline& timeline, std::int64_t,
                                                      std::int64_t, const doa::ScoreRecordingOptions&) {
                                                      // Copied, because the reference is good just for the
                                                      // length of the call and the checks come after the
                                                      // pass has returned.
                                                      scored = timeline;
                                                      return doa::DoaScoreResult{};
                                                  },
                                              .pellow_estimator = fake_factory(log, {90.0, 0.0, 1.0}, presence)}});
        ASSERT_TRUE(summary);
        const double energy = presence.value_or(1.0);
        ASSERT_EQ(scored.size(), 100u);
        for (const doa::DoaTimelineEntry& entry : scored) {
            ASSERT_EQ(entry.tracks.size(), 1u);
            // Presence scales the direction as well as the energy: at 0.25 the vector is (-0.25,
            // 0, 0), not a unit vector beside an energy of 0.25.
            EXPECT_FLOAT_EQ(entry.tracks[0].x, static_cast<float>(-energy));
            EXPECT_FLOAT_EQ(entry.tracks[0].energy, static_cast<float>(energy));
        }
        EXPECT_EQ(scored[7].sample_index, 7 * 480);
        const std::string text = foundation::read_file(summary->values_out);
        // The same row is expected in both rounds: the file shows the intensity of 1, whatever
        // presence was scored.
        EXPECT_NE(text.find("0.0100\t0\t-1.0000\t-0.0000\t+0.0000\t1.00000\t-90.00\t-0.00\n"), std::string::npos)
            << text;
    }
}

TEST(PellowPass, ACancelMidSweepReturnsNoneAndWritesNothing) {
    TempDir dir;
    const fs::path audio = pellow_file(dir);
    auto log = std::make_shared<FakeEstimator::Log>();
    log->stop_after = 20;
    // The file holds 100 hops, so a stop after 20 falls well inside the sweep. Where the sweep
    // hands back its partial timeline, the pass turns a stop into an empty optional.
    EXPECT_EQ(apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .deps = {.pellow_estimator = fake_factory(log)}},
                               foundation::JobControl(log->stop.get_token())),
              std::nullopt);
    EXPECT_EQ(log->blocks.size(), 20u);
    EXPECT_EQ(log->closes, 1);
    EXPECT_FALSE(fs::exists(az_values_path_for(audio)));
}

// A talker turning round the kit, its capsules W, L, R, Z in columns 4, 1, 5 and 2 of six (the
// others noise), 920 hops and a part: no whole number of the blocks the pass reads. The digests are
// those of the values files the pass wrote when it read the whole file at once, each without its
// "# generated:" line: reading the recording a block at a time changes no byte of them.
TEST(PellowPass, WritesTheValuesFilesOfTheWholeFileRead) {
    const std::string fixtures = std::string(TARKEL_TEST_SOURCE_DIR) + "/streaming/tests/fixtures";
    const pellow_talkers::Scene scene = pellow_talkers::load_scene(fixtures);
    const pellow_talkers::Take take = pellow_talkers::turns_take({50.0, 230.0, 50.0}, 0.6);
    const std::vector<float> capsules = pellow_talkers::capsules(scene, take);
    // Entry k is the column that capsule k of W, L, R, Z goes to. The columns option given to the
    // pass below must list the same numbers in the same order.
    constexpr std::array<std::size_t, 4> AT{4, 1, 5, 2};
    std::vector<float> six(take.frames * 6);
    for (std::size_t f = 0; f < take.frames; ++f) {
        // Noise goes into all six columns first and the capsules then overwrite four of them,
        // leaving columns 0 and 3 as noise. The reverse order would wipe out the capsules.
        for (std::size_t c = 0; c < 6; ++c)
            six[f * 6 + c] = 0.01f * static_cast<float>(pellow_talkers::noise(9 + c, f));
        for (std::size_t k = 0; k < 4; ++k) six[f * 6 + AT[k]] = capsules[f * 4 + k];
    }
    // Guards the premise of the test: 920 hops fill one block of 512 and leave 408, more than the
    // 100 asked for here. If the pass's block size or the length of the take changes, this product
    // has to be looked at again.
    ASSERT_GT(take.frames % (480 * 512), 480u * 100) << "the last block is a part of one";
    TempDir dir;
    const fs::path audio = dir / "turning.wav";
    audio::write_float_sound_file(audio, signal::AudioView::matrix(six.data(), take.frames, 6), 48000);
    struct Run {
        const char* algorithm;
        const char* search;
        const char* digest;
    };
    // A digest covers every byte but the generated line, so a deliberate change to the header, the
    // number format or an estimator changes it too, not just a change in how the file is read.
    for (const Run& run : {Run{"standard", "2D", "1e26973a1af2acd7a286d76e03c2707e745bbf59f838a1dfec609c1bd02536cb"},
                           Run{"standard", "1D", "5b1b55712425f46bea53013c6505bf1d2fa95445d3c5e2f6949d73889ea1b1f8"},
                           Run{"light", "1D", "4228e38ce48c62afd5a1b7aa97c9e512eeb1805ebef18d3174ce94f346393d31"}}) {
        SCOPED_TRACE(std::string(run.algorithm) + " " + run.search);
        CapturedStderr err;
        const auto summary =
            apply_doa_pellow(audio, {.columns = {4, 1, 5, 2}, .algorithm = run.algorithm, .search = run.search});
        ASSERT_TRUE(summary) << err.text();
        EXPECT_GT(summary->locked, 300);
        std::string text = foundation::read_file(summary->values_out);
        const std::size_t generated = text.find("# generated: ");
        ASSERT_NE(generated, std::string::npos);
        // Removes the line with its newline, from the marker up to and including the next line
        // end. It holds the time of the run and would make each digest different.
        text.erase(generated, text.find('\n', generated) + 1 - generated);
        EXPECT_EQ(foundation::sha256_hex(text), run.digest);
    }
}

// What the pass holds besides its timelines does not grow with the recording: reading the whole
// file held it as float32 with the four columns as B-format and a copy of them as rows, 138 MB a
// minute of four channels. The fake estimator keeps a few bytes a hop.
TEST(PellowPass, WhatThePassHoldsDoesNotGrowWithTheRecording) {
    // As for the camera pass: the sanitizer keeps what the pass frees resident in its quarantine, by
    // an amount a longer take and the machine's load decide; bench_apply_doa_memory measures the
    // growth without it.
    if (tarkel::testing::ADDRESS_SANITIZED)
        GTEST_SKIP() << "peak memory means nothing under the address sanitizer's quarantine";
    TempDir dir;
    // Writes ten seconds at a time, six blocks a minute, so that making the file needs about 8 MB
    // whatever its length. The block number seeds the noise, so the blocks differ.
    auto noise_file = [&](int minutes) {
        const fs::path path = dir / ("noise_" + std::to_string(minutes) + ".wav");
        audio::FloatSoundFileWriter out(path, 4, 48000);
        std::vector<float> block(10 * 48000 * 4);
        for (int b = 0; b < minutes * 6; ++b) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = 0.1f * static_cast<float>(pellow_talkers::noise(static_cast<std::uint64_t>(b), i));
            out.write(signal::AudioView::matrix(block.data(), block.size() / 4, 4));
        }
        out.commit();
        return path;
    };
    auto pass = [](const fs::path& audio) {
        return doa::testing::growth_with_ballast([&] {
            // Made inside the measured call, so its growth is counted: 8 bytes a hop, under 0.2 MB
            // for the 18000 hops of three minutes.
            const auto log = std::make_shared<FakeEstimator::Log>();
            CapturedStderr err;
            // A pass that stopped early would hold less and make the comparison meaningless, so it
            // is turned into a failure.
            if (!apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .deps = {.pellow_estimator = fake_factory(log)}}))
                throw std::runtime_error("the pass stopped");
        });
    };
    // The file is written before the measurement starts, because the argument is evaluated before
    // the lambda's body runs.
    const std::uint64_t one = pass(noise_file(1));
    const std::uint64_t three = pass(noise_file(3));
    // Converted to double before subtracting: with unsigned numbers, a longer run that happened to
    // need less would wrap round to a huge value. Two more minutes held in memory at 138 MB each
    // would exceed the limit more than ten times over.
    EXPECT_LT(static_cast<double>(three) - static_cast<double>(one), 20e6)
        << "one minute: " << one / 1000000 << " MB, three: " << three / 1000000 << " MB (with the ballast)";
}

TEST(PellowPass, TheShippedEstimatorPutsRawCapsulePlaneWavesAtTheirDirections) {
    namespace waves = pellow_capsule_waves;
    const std::string fixtures = std::string(TARKEL_TEST_SOURCE_DIR) + "/streaming/tests/fixtures";
    const std::vector<waves::Wave> planes = waves::load_waves(fixtures);
    const std::vector<float> capsules = waves::recording(planes, waves::source(fixtures));
    TempDir dir;
    const fs::path audio = dir / "pellow.wav";
    audio::write_float_sound_file(audio, signal::AudioView::matrix(capsules.data(), capsules.size() / 4, 4), 48000);
    CapturedStderr err;
    const auto summary = apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .search = "2D"});
    ASSERT_TRUE(summary) << err.text();
    const std::string text = foundation::read_file(summary->values_out);
    EXPECT_NE(text.find("# input_columns : [0, 1, 2, 3] (W, L, R, Z)\n"), std::string::npos) << text;
    const std::vector<waves::ValuesRow> rows = waves::values_rows(text);
    // Wave i fills frames i * WAVE_FRAMES up to (i + 1) * WAVE_FRAMES. Rows before JUDGE_FROM
    // within it are left out of the judgement.
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const waves::Wave& wave = planes[i];
        SCOPED_TRACE(std::to_string(wave.azimuth_deg) + "/" + std::to_string(wave.elevation_up_deg));
        const double from = static_cast<double>(i * waves::WAVE_FRAMES + waves::JUDGE_FROM) / waves::RATE;
        const double to = static_cast<double>((i + 1) * waves::WAVE_FRAMES) / waves::RATE;
        int judged = 0;
        for (const waves::ValuesRow& row : rows) {
            // A row's time is the start of its hop; adding 0.01 s gives the end, when all of its
            // samples have been heard. Without that, the first hop judged could reach back before
            // the window.
            if (row.t_s + 0.01 < from || row.t_s + 0.01 > to) continue;
            ++judged;
            // The values file's azimuth is the estimator's negated (the left at -x); 3 degrees
            // for the Standard estimator, which the B-format fixtures hold to 2.
            EXPECT_LE(waves::azimuth_error(-row.azimuth_deg, wave.azimuth_deg), 3.0) << row.t_s;
            EXPECT_NEAR(row.elevation_deg, wave.elevation_up_deg, 3.0) << row.t_s;
        }
        // Without a minimum count, a window that matched no rows would pass with nothing checked.
        EXPECT_GT(judged, 15);
    }
}

// Both shipped estimators over the talker takes that fixtures/make_pellow_talkers.py simulated
// with numpy (one to three talkers taking turns, 0.6 s or 3 s apart), each take written as its raw
// capsules with its label file beside it and scored by the pass itself. A false alarm below 10 %
// leaves a talker no more than a tenth of the short pauses; a detection of 90 % or more and a
// median error of 2 degrees or less keep the release from costing the talkers themselves.
TEST(PellowPass, ScoresTheTalkerTakesWithFewFalseAlarms) {
    const std::string fixtures = std::string(TARKEL_TEST_SOURCE_DIR) + "/streaming/tests/fixtures";
    const pellow_talkers::Scene scene = pellow_talkers::load_scene(fixtures);
    ASSERT_EQ(scene.takes.size(), 6u);
    struct Run {
        const char* algorithm;
        const char* search;
    };
    for (const pellow_talkers::Take& take : scene.takes) {
        const std::vector<float> capsules = pellow_talkers::capsules(scene, take);
        // Compared with the stored reference before any estimator runs, so that an error in the
        // synthesis shows up here and not as a poor score further down.
        ASSERT_EQ(pellow_talkers::reference_mismatch(take, capsules), "") << take.name;
        TempDir dir;
        const fs::path audio = dir / "talkers.wav";
        audio::write_float_sound_file(audio, signal::AudioView::matrix(capsules.data(), take.frames, 4), 48000);
        foundation::write_file_atomically(dir / "talkers.txt", take.labels);
        // Light with 2D is left out because it runs as 1D and would repeat the last entry.
        for (const Run& run : {Run{"standard", "2D"}, Run{"standard", "1D"}, Run{"light", "1D"}}) {
            SCOPED_TRACE(take.name + ", " + run.algorithm + " " + run.search);
            CapturedStderr err;
            const auto summary =
                apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .algorithm = run.algorithm, .search = run.search});
            ASSERT_TRUE(summary) << err.text();
            const doa::DoaScoreResult& score = summary->score;
            // Stops here when nothing was scored, so that the limits below are not judged on a
            // result without labels.
            ASSERT_FALSE(score.empty()) << err.text();
            EXPECT_EQ(score.n_labels, static_cast<int>(take.utterances().size()));
            EXPECT_LT(score.false_alarm_pct, 10.0);
            EXPECT_GE(score.detection_pct, 90.0);
            EXPECT_LE(score.median_error_deg, 2.0);
        }
    }
}

// Two talkers, two utterances each, from opposite sides of the kit and from a third of a turn
// apart (pellow_talkers.h turns_take), each take scored by the pass. The Standard estimator reads
// the block's own direction; the Light one's 0.3 s average spends about 0.2 s of the new talker's
// first utterance on the old side and about as long coming round from the block's 0 before any
// audio, some 6 degrees of the mean over the take, and nothing once it has come round.
TEST(PellowPass, TheLightEstimatorScoresTalkersTakingTurnsCloseToTheStandardOne) {
    const std::string fixtures = std::string(TARKEL_TEST_SOURCE_DIR) + "/streaming/tests/fixtures";
    const pellow_talkers::Scene scene = pellow_talkers::load_scene(fixtures);
    struct Case {
        std::vector<double> azimuths;
        double pause_s;
    };
    // From 50 to 230 degrees is half a turn; from 300 to 60 is 120 degrees and crosses 0, so the
    // wrap of the azimuth is covered too. The first pair is tried with a long and a short pause.
    for (const Case& c : {Case{{50.0, 50.0, 230.0, 230.0}, 3.0}, Case{{50.0, 50.0, 230.0, 230.0}, 0.6},
                          Case{{300.0, 300.0, 60.0, 60.0}, 3.0}}) {
        const pellow_talkers::Take take = pellow_talkers::turns_take(c.azimuths, c.pause_s);
        SCOPED_TRACE(take.name + " from " + std::to_string(c.azimuths[0]) + " to " + std::to_string(c.azimuths[2]));
        const std::vector<float> capsules = pellow_talkers::capsules(scene, take);
        TempDir dir;
        const fs::path audio = dir / "turns.wav";
        audio::write_float_sound_file(audio, signal::AudioView::matrix(capsules.data(), take.frames, 4), 48000);
        foundation::write_file_atomically(dir / "turns.txt", take.labels);
        CapturedStderr err;
        // Both estimators get the same recording and the same search, so a difference in score
        // comes from the estimator. The scores are read from the summaries, not from the values
        // files.
        const auto standard =
            apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .algorithm = "standard", .search = "1D"});
        const auto light = apply_doa_pellow(audio, {.columns = {0, 1, 2, 3}, .algorithm = "light", .search = "1D"});
        ASSERT_TRUE(standard && light) << err.text();
        ASSERT_FALSE(standard->score.empty() || light->score.empty()) << err.text();
        EXPECT_EQ(light->score.n_labels, 4);
        EXPECT_LE(standard->score.mean_error_deg, 1.0);
        // The mean is given 8 degrees of room because the swing to a new talker, some 6 degrees of
        // it, weighs on every average. The median gets 1 degree, since it ignores a swing that
        // fills a small part of the take: it would give away a light estimator that stayed off
        // target after coming round.
        EXPECT_LE(light->score.mean_error_deg, standard->score.mean_error_deg + 8.0);
        EXPECT_LE(light->score.median_error_deg, standard->score.median_error_deg + 1.0);
        EXPECT_GE(light->score.detection_pct, 90.0);
    }
}

}  // namespace
}  // namespace tarkel::doa_post
