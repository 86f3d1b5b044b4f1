/*
 * Checks the plain functions that decide what a player window shows and plays, without opening a
 * window or a sound device. One chain prepares a take: it is brought to 48 kHz, its playable parts
 * are picked, and the talker's direction is estimated over them; prepare runs these steps in one
 * go with progress and cancelling. The other turns source spans into a schedule, which together
 * with the playhead tells which sources are lit in the legend. The rest covers texts and the state
 * of the transport controls. Results are mostly compared as whole values, so a new field counted
 * in their equality is checked at once.
 */
#include "ambisonics/window_model.h"

#include "ambisonics/field_analysis.h"
#include "ambisonics/tests/pass_through.h"
#include "foundation/error.h"
#include "signal/invalid_argument.h"
#include "signal/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarkel::ambisonics {
namespace {

using Names = std::set<std::string, std::less<>>;

/// frames × 4 capsules holding a distinct value in every sample, so a resampled copy differs.
signal::AudioBuffer ramp_capsules(std::size_t frames) {
    std::vector<float> samples(frames * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.01F * static_cast<float>(i));
    return signal::AudioBuffer::matrix(std::move(samples), 4);
}

// Tracks are shared as const, so the tests can tell by pointer whether a function returned its
// input or built a new track.
std::shared_ptr<const AmbisonicsTrack> track_at(int rate, std::size_t frames, std::vector<Section> sections = {},
                                                std::vector<SourceSpan> sources = {}) {
    return std::make_shared<const AmbisonicsTrack>("take", ramp_capsules(frames), rate, std::move(sections),
                                                   std::move(sources));
}

TEST(WindowModel, ConstantsAndChoices) {
    // This is π / 720, a quarter of a degree per pixel: a drag of 360 pixels turns the view by
    // 90°.
    EXPECT_EQ(DRAG_RAD_PER_PX, 0.004363323129985824);
    // Equality covers the tag and both bounds; each line below changes one of them.
    EXPECT_EQ(AudioChoice(std::string(FILE_TAG), 0, 10), AudioChoice(std::string(FILE_TAG), 0, 10));
    EXPECT_NE(AudioChoice(std::string(FILE_TAG), 0, 10), AudioChoice(std::string(FILE_TAG), 0, 11));
    EXPECT_NE(AudioChoice(std::string(FILE_TAG), 1, 10), AudioChoice(std::string(FILE_TAG), 0, 10));
    EXPECT_NE(AudioChoice(std::string(LIVE_TAG)), AudioChoice(std::string(FILE_TAG)));
    EXPECT_TRUE(is_live_source(AudioChoice(std::string(LIVE_TAG))));
    EXPECT_FALSE(is_live_source(AudioChoice(std::string(FILE_TAG), 0, 10)));
    // No choice at all counts as not live, so callers may pass an empty optional.
    EXPECT_FALSE(is_live_source(std::nullopt));
}

TEST(WindowModel, TimesReadAsMinutesAndSeconds) {
    // Seconds are cut off, not rounded: 59.9 stays at 0:59. Minutes run on past 59 without an hour
    // field, so 7384 = 123 · 60 + 4 reads 123:04. Negative values and NaN read as zero.
    const struct {
        double sec;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {59.9, "0:59"},
        {60, "1:00"},
        {61.5, "1:01"},
        {187, "3:07"},
        {3599.99, "59:59"},
        {3600, "60:00"},
        {7384, "123:04"},
        {-3, "0:00"},
        {std::nan(""), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_time(c.sec), c.text) << c.sec;
    // +inf has no whole number of seconds; it still reads as a finite minutes:seconds text.
    const std::string inf = fmt_time(std::numeric_limits<double>::infinity());
    EXPECT_EQ(inf.find_first_not_of("0123456789:"), std::string::npos) << inf;
    // The colon is third from the end because the seconds take two digits.
    EXPECT_EQ(inf[inf.size() - 3], ':');
}

TEST(WindowModel, TrackAtRateRescalesEveryBoundByTruncation) {
    // Bounds scale by 48000 / rate and lose their fraction. At 96 kHz, 3 and 9 become 1.5 and 4.5,
    // so 1 and 4; at 44.1 kHz, 100 becomes 108.8, so 108. The frame count is cut the same way, 11
    // to 5. Bounds beyond the take are scaled without clamping, as with 44100 in a take of 4417
    // frames.
    const struct {
        int rate;
        std::size_t frames;
        std::size_t expected_frames;
        std::vector<std::int64_t> positions;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {96000, 11, 5, {3, 9}, {1, 4}},
        {32000, 10, 15, {1, 3, 5}, {1, 4, 7}},
        {16000, 7, 21, {5, 7}, {15, 21}},
        {44100, 4410 + 7, (4410 + 7) * 160 / 147, {100, 44100}, {108, 48000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<Section> sections;
        std::vector<SourceSpan> sources;
        // Takes complete pairs only. The 32 kHz case has three positions, so its third one is
        // checked through the sources alone.
        for (std::size_t i = 0; i + 1 < c.positions.size(); i += 2)
            sections.emplace_back("s" + std::to_string(i), c.positions[i], c.positions[i + 1]);
        for (const std::int64_t p : c.positions)
            sources.emplace_back("hats", p, -p);  // a reversed span is rescaled like any other
        const auto input = track_at(c.rate, c.frames, sections, sources);
        const auto out = track_at_rate(input);

        // Compares pointers: a rate change must yield a new track.
        ASSERT_NE(out, input);
        EXPECT_EQ(out->name, "take");
        EXPECT_EQ(out->sample_rate, SAMPLE_RATE);
        EXPECT_EQ(out->capsules.frames(), c.expected_frames);
        EXPECT_EQ(out->capsules.channels(), 4U);
        // One call over all four columns, through the real resampler.
        const signal::AudioBuffer direct = signal::resample_oneshot(input->capsules, c.rate, SAMPLE_RATE);
        // Exact equality; resampling each column or piece with separate calls could differ at the
        // edges.
        EXPECT_TRUE(std::ranges::equal(out->capsules.samples(), direct.samples()));

        std::vector<std::int64_t> starts, ends;
        for (const SourceSpan& span : out->sources) {
            EXPECT_EQ(span.name(), "hats");
            starts.push_back(span.start());
            // The ends were entered as -p, so the sign is turned back. Rounding down would take
            // -1.5 to -2 and fail here; cutting toward zero gives -1.
            ends.push_back(-span.end());
        }
        EXPECT_EQ(starts, c.expected);
        EXPECT_EQ(ends, c.expected);  // truncated toward zero, so -p maps to -(p mapped)
        ASSERT_EQ(out->sections.size(), sections.size());
        for (std::size_t i = 0; i < sections.size(); ++i)
            EXPECT_EQ(out->sections[i], Section(sections[i].name(), c.expected[2 * i], c.expected[2 * i + 1]));

        // The input keeps its own samples, rate and lists.
        EXPECT_EQ(input->sample_rate, c.rate);
        EXPECT_EQ(input->capsules.frames(), c.frames);
        EXPECT_EQ(input->sections, sections);
        EXPECT_EQ(input->sources, sources);
    }
}

TEST(WindowModel, TrackAtRatePassesThroughAndRefusesAZeroRate) {
    // A missing track passes through as null, so callers need no check of their own.
    EXPECT_EQ(track_at_rate(nullptr), nullptr);
    // The section ends at 9 in a take of 8 frames. A track already at 48 kHz is returned as it is,
    // with such bounds untouched.
    const auto at48 = track_at(SAMPLE_RATE, 8, {Section("a", 3, 9)});
    EXPECT_EQ(track_at_rate(at48), at48);

    const auto bare = track_at_rate(track_at(24000, 100));
    EXPECT_EQ(bare->capsules.frames(), 200U);
    EXPECT_TRUE(bare->sections.empty());
    EXPECT_TRUE(bare->sources.empty());

    // A bad rate has to be reported as an error with its value; with 0 the scale factor for the
    // bounds would not exist.
    for (const int rate : {0, -44100}) {
        const auto bad = track_at(rate, 8, {Section("a", 3, 9)});
        try {
            (void)track_at_rate(bad);
            ADD_FAILURE() << rate;
        } catch (const signal::InvalidArgument& error) {
            EXPECT_EQ(error.what(), "bad rates: " + std::to_string(rate) + " -> 48000");
        }
        EXPECT_EQ(bad->sections, std::vector{Section("a", 3, 9)});
    }
}

// 1000 rows: W everywhere, Z live in the first 600 rows and silent after.
std::shared_ptr<const AmbisonicsTrack> half_live_track(std::vector<Section> sections) {
    // The two middle columns stay at zero, so nothing but column 3 decides whether a part counts
    // as live.
    signal::AudioBuffer capsules = signal::AudioBuffer::matrix(1000, 4);
    for (std::size_t t = 0; t < 1000; ++t) {
        capsules(t, 0) = 0.5F;
        capsules(t, 3) = t < 600 ? 0.5F : 0.0F;
    }
    return std::make_shared<const AmbisonicsTrack>("take", std::move(capsules), SAMPLE_RATE, std::move(sections));
}

TEST(WindowModel, PlayablePartsNeedRowsWithALiveZ) {
    EXPECT_TRUE(playable_parts(nullptr).empty());
    // Without sections the whole take is offered as a single part that has no name.
    EXPECT_EQ(playable_parts(half_live_track({}).get()), (std::vector<PlayablePart>{{std::nullopt, 0, 1000}}));
    const auto silent = std::make_shared<const AmbisonicsTrack>("take", ramp_capsules(0), SAMPLE_RATE);
    EXPECT_TRUE(playable_parts(silent.get()).empty());  // no rows: no live Z
    signal::AudioBuffer dead = ramp_capsules(100);
    for (std::size_t t = 0; t < 100; ++t) dead(t, 3) = 0.0F;
    const auto dead_z = std::make_shared<const AmbisonicsTrack>("take", dead, SAMPLE_RATE);
    EXPECT_TRUE(playable_parts(dead_z.get()).empty());

    // Covers each way a section can drop out: reversed, without length, entirely in the rows with
    // silent Z, or starting after the last row. One that merely overlaps the take is clipped to
    // it, -50 to 0 and 5000 to 1000.
    const auto track = half_live_track({
        Section("kept", 100, 200), Section("reversed", 300, 200), Section("empty", 50, 50),
        Section("silent Z", 700, 900), Section("beyond the end", 1200, 1300),
        Section("past the end", 500, 5000),                              // rows 500 to 999, a fifth of them with Z
        Section("negative start", -50, 100), Section("kept", 100, 200),  // listed twice, offered twice
    });
    // The order is that of the sections, not sorted by start, and a repeated section stays
    // repeated.
    const std::vector<PlayablePart> expected{
        {"kept", 100, 200}, {"past the end", 500, 1000}, {"negative start", 0, 100}, {"kept", 100, 200}};
    EXPECT_EQ(playable_parts(track.get()), expected);
}

/// 12 s at 24 kHz of a talker at 0.6 rad over soft diffuse noise, as plane waves through the
/// pass-through calibration, with Z live; sections in two pieces.
std::shared_ptr<const AmbisonicsTrack> talker_track() {
    const std::size_t n = 12 * 24000;
    std::mt19937 generator(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    signal::AudioBuffer capsules = signal::AudioBuffer::matrix(n, 4);
    for (std::size_t t = 0; t < n; ++t) {
        // The talker is on for 7200 of each 12000 rows, 0.3 s out of every 0.5 s at 24 kHz. The
        // pauses leave the noise alone, as real speech would.
        const double talk = (t % 12000) < 7200 ? 0.2 * normal(generator) : 0.0;
        // Each column gets its own noise draw, so the noise has no common direction. It lies 26 dB
        // below the talker (0.2 against 0.01).
        const double diffuse = 0.01 * normal(generator);
        capsules(t, 0) = static_cast<float>(talk + diffuse);
        capsules(t, 1) = static_cast<float>(talk * std::cos(0.6) + 0.01 * normal(generator));
        capsules(t, 2) = static_cast<float>(talk * std::sin(0.6) + 0.01 * normal(generator));
        // The talker is level and adds nothing to Z; this faint noise is what makes the parts
        // count as playable.
        capsules(t, 3) = static_cast<float>(0.01 * normal(generator));
    }
    // Bounds are in rows at 24 kHz: 0 to 4 s and 5 to 12 s, leaving one second that belongs to
    // neither part.
    return std::make_shared<const AmbisonicsTrack>("take", std::move(capsules), 24000,
                                                   std::vector{Section("a", 0, 4 * 24000), Section("b", 5 * 24000, n)});
}

TEST(WindowModel, PrepareRunsTheThreeStepsWithProgressAndCanBeCancelled) {
    const auto input = talker_track();
    auto renderer = testing::pass_through_renderer();

    // The three steps are first run by hand, giving the reference that prepare must reproduce
    // exactly.
    const auto at_rate = track_at_rate(input);
    const std::vector<PlayablePart> parts = playable_parts(at_rate.get());
    ASSERT_EQ(parts.size(), 2U);
    // The estimate is limited to the playable parts, so the second between them does not influence
    // it.
    std::vector<RowRange> ranges;
    for (const PlayablePart& part : parts) ranges.emplace_back(part.start, part.end);
    const std::optional<double> front = estimate_front(at_rate->capsules.view(), ranges, renderer.get());
    ASSERT_TRUE(front.has_value());
    EXPECT_NEAR(*front, 0.6, 1e-2);

    std::vector<double> shares;
    std::stop_source stop;
    std::size_t stop_at = 0;  // the report after which the stop is asked for; 0: never
    // The callback runs on each progress report. It records the share done and, once the chosen
    // number of reports is reached, asks for the stop from inside the job, which makes the moment
    // of cancelling repeatable.
    const foundation::JobControl control(stop.get_token(),
                                         [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                                             EXPECT_EQ(stage, PREPARE_STAGE);
                                             EXPECT_EQ(total, PREPARE_STEPS);
                                             shares.push_back(static_cast<double>(done) / static_cast<double>(total));
                                             // The share was just added, so the size is at least 1
                                             // and a stop_at of 0 never matches.
                                             if (shares.size() == stop_at) stop.request_stop();
                                         });
    const PreparedTrack prepared = prepare(input, renderer.get(), control);
    EXPECT_TRUE(std::ranges::equal(prepared.track->capsules.samples(), at_rate->capsules.samples()));
    EXPECT_EQ(prepared.track->sections, at_rate->sections);
    EXPECT_EQ(prepared.parts, parts);
    EXPECT_EQ(prepared.front, front);
    // The take has 12 · 24000 = 288000 input rows, which makes six reports while resampling; the
    // other two steps add one each.
    EXPECT_EQ(shares.size(), 6U + 2U);  // one per 48000 input rows resampled, then one per step
    EXPECT_TRUE(std::ranges::is_sorted(shares));
    EXPECT_EQ(shares.back(), 1.0);

    // A stop while resampling ends it there.
    shares.clear();
    // The fourth report falls within the six of the resampling. The list has to be emptied first,
    // because the callback counts by its size.
    stop_at = 4;
    EXPECT_THROW((void)prepare(input, renderer.get(), control), Cancelled);
    // No fifth report arrives, so the stop is noticed before the next block is done. The stop
    // source cannot be taken back, which is why this is the last use of `control`.
    EXPECT_EQ(shares.size(), 4U);
    EXPECT_LT(shares.back(), 0.8);

    // Without a track: nothing to resample, play or estimate.
    const PreparedTrack none = prepare(nullptr, renderer.get());
    EXPECT_EQ(none.track, nullptr);
    EXPECT_TRUE(none.parts.empty());
    EXPECT_EQ(none.front, std::nullopt);
}

// One track's spans, listed out of order: nested, back to back, zero length, equal starts and a
// name the room does not know.
std::shared_ptr<const AmbisonicsTrack> scheduled_track() {
    // A single frame of audio is enough, because the schedule is built from the spans and does not
    // look at the samples.
    return track_at(SAMPLE_RATE, 1, {},
                    {SourceSpan("hats", 100, 200), SourceSpan("front_left", 20, 30), SourceSpan("front_left", 0, 100),
                     SourceSpan("rear_left", 40, 80), SourceSpan("rear_left", 0, 40), SourceSpan("mystery", 0, 1000),
                     SourceSpan("front_right", 40, 40), SourceSpan("artificial_mouth", 50, 60),
                     SourceSpan("artificial_mouth", 10, 20), SourceSpan("artificial_mouth", 10, 15)});
}

TEST(WindowModel, ScheduleSortsEachSourceByStartStably) {
    // Each source holds a list of starts and a list of ends in matching order. The mouth's spans
    // 50–60, 10–20 and 10–15 become starts 10, 10, 50 with ends 20, 15, 60: equal starts keep
    // their listed order, so 20 stays before 15. The unknown name is dropped.
    const Schedule expected{
        {"artificial_mouth", {{10, 10, 50}, {20, 15, 60}}},
        {"front_left", {{0, 20}, {100, 30}}},
        {"front_right", {{40}, {40}}},
        {"hats", {{100}, {200}}},
        {"rear_left", {{0, 40}, {40, 80}}},
    };
    EXPECT_EQ(build_schedule(scheduled_track().get()), expected);
    EXPECT_TRUE(build_schedule(nullptr).empty());
    // A track with nothing but unknown names gives an empty schedule, not an empty entry.
    EXPECT_TRUE(build_schedule(track_at(SAMPLE_RATE, 1, {}, {SourceSpan("mystery", 0, 9)}).get()).empty());
}

TEST(WindowModel, SourcesPlayFromTheirStartUntilTheirEnd) {
    const Schedule schedule = build_schedule(scheduled_track().get());
    const AudioChoice whole(std::string(FILE_TAG), 0, 1000);
    // Spans include their start and exclude their end. At 50 the front left source is still lit by
    // 0–100 although its later span 20–30 is over, so looking at the latest start alone would be
    // wrong. At 40 the rear left source passes from one span to the next without a gap.
    const struct {
        std::int64_t t;
        Names lit;
    } cases[] = {
        {0, {"front_left", "rear_left"}},
        {10, {"artificial_mouth", "front_left", "rear_left"}},
        {39, {"front_left", "rear_left"}},
        {40, {"front_left", "rear_left"}},                      // back to back; zero length never
        {50, {"artificial_mouth", "front_left", "rear_left"}},  // [0, 100) outlasts [20, 30)
        {79, {"front_left", "rear_left"}},
        {80, {"front_left"}},
        {99, {"front_left"}},
        {100, {"hats"}},
        {199, {"hats"}},
        {200, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(playing_sources(schedule, whole, false, 0, c.t), c.lit) << c.t;
}

TEST(WindowModel, PlayheadCountsFromThePartAndFollowsTheHeldSlider) {
    const std::int64_t P = 96000;
    // The span is one sample long, so an offset wrong by a single sample shows up.
    const Schedule schedule{{"hats", {{P + 480}, {P + 481}}}};
    const AudioChoice part(std::string(FILE_TAG), P, P + 48000);
    // The position counts from the start of the chosen part, while the schedule counts from the
    // start of the take: 96000 + 480 is the span's sample.
    EXPECT_EQ(playing_sources(schedule, part, false, 0, 480), Names{"hats"});
    EXPECT_EQ(playing_sources(schedule, part, false, 0, 479), Names{});
    // While the slider is held its milliseconds replace the position: 10 ms are 480 samples and
    // hit the span, whereas 11 ms are 528 and miss it.
    EXPECT_EQ(playing_sources(schedule, part, true, 10, 0), Names{"hats"});
    EXPECT_EQ(playing_sources(schedule, part, true, 11, 480), Names{});  // the slider wins while held
    // Live input has no place on the take's time line, so nothing is lit even at a matching
    // position.
    EXPECT_EQ(playing_sources(schedule, AudioChoice(std::string(LIVE_TAG)), false, 0, P + 480), Names{});
    EXPECT_EQ(playing_sources(schedule, std::nullopt, false, 0, P + 480), Names{});
    EXPECT_EQ(playing_sources({}, part, false, 0, 480), Names{});
}

TEST(WindowModel, TransportShowsEachState) {
    const AudioChoice file(std::string(FILE_TAG), 0, 9);
    const AudioChoice live{std::string(LIVE_TAG)};
    // 200 seconds, shown as 3:20.
    const std::int64_t minutes_3_20 = 200 * SAMPLE_RATE;
    // The four flags at the start of each expected view are playing, play enabled, seek enabled
    // and input enabled. Milliseconds are cut: 95999 frames are 1999.98 ms and give 1999, and 47
    // frames give 0. With the handle held, the text follows the slider (65 s, 1:05) and not the
    // position (70 s), and no slider value is returned, so the handle is not pulled from under the
    // user's hand.
    const struct {
        const char* what;
        std::optional<AudioChoice> choice;
        bool playing;
        std::int64_t length, position;
        bool scrubbing;
        std::int64_t slider_ms;
        TransportView view;
    } cases[] = {
        {"nothing chosen",
         std::nullopt,
         false,
         0,
         0,
         false,
         0,
         {false, false, false, true, 0, 0, TimeLabel::times, "0:00 / 0:00"}},
        {"live running", live, true, 95999, 500, false, 0, {true, true, false, true, 0, 0, TimeLabel::live, ""}},
        {"live stopped",
         live,
         false,
         95999,
         500,
         false,
         0,
         {false, true, false, true, 0, 0, TimeLabel::live_stopped, ""}},
        {"just under two seconds",
         file,
         true,
         95999,
         0,
         false,
         0,
         {true, true, true, true, 1999, 0, TimeLabel::times, "0:00 / 0:01"}},
        {"at the end",
         file,
         false,
         95999,
         95999,
         false,
         0,
         {false, true, true, true, 1999, 1999, TimeLabel::times, "0:01 / 0:01"}},
        {"shorter than a millisecond",
         file,
         false,
         47,
         47,
         false,
         0,
         {false, true, true, true, 0, 0, TimeLabel::times, "0:00 / 0:00"}},
        {"handle held",
         file,
         true,
         minutes_3_20,
         48 * 70000,
         true,
         65000,
         {true, true, true, true, 200000, std::nullopt, TimeLabel::times, "1:05 / 3:20"}},
    };
    // The last two arguments tell whether an input and an output are available; the loop keeps
    // both on, and the lines after it switch them off one at a time.
    for (const auto& c : cases) {
        const TransportView got =
            transport_view(c.choice, c.playing, c.length, c.position, c.scrubbing, c.slider_ms, true, true);
        EXPECT_EQ(got, c.view) << c.what << ": max " << got.slider_max << " value " << got.slider_value.value_or(-1)
                               << " times '" << got.times << "'";
    }
    EXPECT_FALSE(transport_view(file, false, 9, 0, false, 0, false, true).input_enabled);
    // No output device: nothing can be heard, so Play stays off, whatever the choice.
    EXPECT_FALSE(transport_view(file, false, 9, 0, false, 0, true, false).play_enabled);
    // Seeking makes no sound, so it stays possible without an output device.
    EXPECT_TRUE(transport_view(file, false, 9, 0, false, 0, true, false).seek_enabled);
    // Rounds down for negative counts as well; cutting toward zero would give 0.
    EXPECT_EQ(frames_to_ms(-1), -1);
    EXPECT_EQ(ms_to_frames(frames_to_ms(95999)), 95952);  // the maximum seeks up to 47 frames early
}

TEST(WindowModel, HeadingNamesTheRoundedTurns) {
    // Angles are rounded to whole degrees, and turns that come to 0 are left out. Exact halves go
    // to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. Positive values mean left
    // for pan, up for tilt and right for roll.
    const struct {
        double pan, tilt, roll;
        std::vector<HeadingPart> parts;
    } cases[] = {
        {29.6, -10.4, 0.3, {{Turn::pan_left, 30}, {Turn::tilt_down, 10}}},
        {-45.2, 3.0, -12.6, {{Turn::pan_right, 45}, {Turn::tilt_up, 3}, {Turn::roll_left, 13}}},
        {0.5, -0.5, 0.49, {}},
        {2.5, 1.5, -2.5, {{Turn::pan_left, 2}, {Turn::tilt_up, 2}, {Turn::roll_left, 2}}},
        {0.0, 0.0, 90.0, {{Turn::roll_right, 90}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(heading_parts(c.pan, c.tilt, c.roll), c.parts) << c.pan << " " << c.tilt << " " << c.roll;
}

TEST(WindowModel, ReadoutTexts) {
    // The sign is always written, for zero too, so the text does not change its form around 0 dB.
    EXPECT_EQ(volume_text(6), "+6 dB");
    EXPECT_EQ(volume_text(0), "+0 dB");
    EXPECT_EQ(volume_text(-24), "-24 dB");
    // The angle arrives in radians and is shown in degrees with one decimal: 0.5 rad is 28.65°,
    // printed as +28.6.
    EXPECT_EQ(talker_line(0.5), "[ambisonics] talker found at +28.6 deg; aligned to the front");
    EXPECT_EQ(talker_line(-0.25), "[ambisonics] talker found at -14.3 deg; aligned to the front");

    // HATS comes first in the text although the rear left source is listed first here.
    const Schedule schedule{{"rear_left", {{0}, {10}}}, {"hats", {{5}, {9}}}};
    // A lit source gets a filled dot and bold text, an unlit one an open dot and grey text. The
    // front left source is lit but not in the schedule, so it gets no entry.
    EXPECT_EQ(legend_html(schedule, {"rear_left", "front_left"}),
              "<span style='color:#43a047'>&#9675;</span>&nbsp;<span style='color:#888888'>HATS</span>"
              "&nbsp;&nbsp;"
              "<span style='color:#039be5'>&#9679;</span>&nbsp;<b>RL</b>");
    // The schedule decides which sources appear; a lit name alone adds nothing.
    EXPECT_EQ(legend_html({}, {"hats"}), "");
}

}  // namespace
}  // namespace tarkel::ambisonics
