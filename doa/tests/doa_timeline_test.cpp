// Whole-recording sweeps and their lookups: the hops a sweep feeds and reports, its cancel and
// its errors; the three lookups against a linear scan; and the shipped module's sweep of the
// plane-wave recordings of the tracker block's tests.
#include "doa/doa_timeline.h"

#include "doa/doa_score.h"
#include "doa/tests/doa_timeline_fixtures.h"
#include "doa/tests/tracker_modules.h"
#include "foundation/tests/test_support.h"
#include "foundation/thread_launcher.h"
#include "signal/invalid_argument.h"
#include "signal/real_fft.h"
#include "vmblock/tarkels/tests/doa_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

using testing::forks_safely_here;
using testing::growth_with_ballast;
using testing::TrackerModule;
using tarkel::testing::message_of;

// frames x channels of a quiet hiss (well above the silence threshold), channel c scaled by c + 1.
std::vector<float> hiss(std::size_t frames, std::size_t channels, std::uint32_t seed = 7) {
    std::vector<float> audio(frames * channels);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        audio[i] = 1e-3f * static_cast<float>(i % channels + 1) * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return audio;
}

signal::AudioView matrix(const std::vector<float>& audio, std::size_t channels) {
    return signal::AudioView::matrix(audio.data(), audio.size() / channels, channels);
}

std::vector<std::int64_t> sample_indices(const DoaTimeline& timeline) {
    std::vector<std::int64_t> out;
    for (const auto& entry : timeline) out.push_back(entry.sample_index);
    return out;
}

// ---- the sweep ----

TEST(TrackTimeline, WholeHopsOnlyAndSilentHopsLeaveGaps) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    auto audio = hiss(1000, 8);
    for (std::size_t f = 256; f < 384; ++f)
        for (std::size_t c = 0; c < 8; ++c) audio[f * 8 + c] = 0.0f;   // hop 2 silent
    audio[5 * 128 * 8 + 3] = std::numeric_limits<float>::quiet_NaN();  // hop 5 has a NaN
    const DoaTimeline timeline = track_timeline(matrix(audio, 8), {.open_module = module.opener()});
    EXPECT_EQ(sample_indices(timeline), (std::vector<std::int64_t>{0, 128, 384, 512, 768}))
        << "7 hops; rows 896 to 999 never fed";
    for (const auto& entry : timeline) EXPECT_EQ(entry.tracks.size(), 3u);
    EXPECT_NE(module.log().find("destroy\n"), std::string::npos) << "its engine closed";
}

TEST(TrackTimeline, ProgressAtEveryFiveHundredthHopAndOnceAtTheEnd) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    const std::vector<float> silence(1200 * 128 * 8);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const foundation::JobControl control(std::stop_token(),
                                         [&](std::string_view stage, std::int64_t h, std::int64_t total) {
                                             EXPECT_EQ(stage, SWEEP_STAGE);
                                             reports.emplace_back(h, total);
                                         });
    const DoaTimeline timeline = track_timeline(matrix(silence, 8), {.open_module = module.opener()}, control);
    EXPECT_TRUE(timeline.empty()) << "every hop silent";
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1200}, {500, 1200}, {1000, 1200}, {1200, 1200}}));
}

TEST(TrackTimeline, ACancelAtOnceStillClosesAndReports) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    const auto audio = hiss(10 * 128, 8);
    std::vector<std::int64_t> reported;
    std::stop_source stopped;
    stopped.request_stop();
    const DoaTimeline timeline = track_timeline(
        matrix(audio, 8), {.open_module = module.opener()},
        foundation::JobControl(stopped.get_token(),
                               [&](std::string_view, std::int64_t h, std::int64_t) { reported.push_back(h); }));
    EXPECT_TRUE(timeline.empty());
    EXPECT_EQ(reported, (std::vector<std::int64_t>{10}));
    EXPECT_NE(module.log().find("destroy\n"), std::string::npos);
    EXPECT_EQ(module.log().find("process"), std::string::npos);

    // Stopped at the first hop's report: what was gathered.
    std::stop_source source;
    const DoaTimeline part = track_timeline(
        matrix(audio, 8), {.open_module = module.opener()},
        foundation::JobControl(source.get_token(),
                               [&](std::string_view, std::int64_t, std::int64_t) { source.request_stop(); }));
    EXPECT_EQ(sample_indices(part), (std::vector<std::int64_t>{0}));
}

TEST(TrackTimeline, AnErrorInACallbackClosesTheEngineAndSkipsTheLastReport) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    const auto audio = hiss(4 * 128, 8);
    std::vector<std::int64_t> reported;
    EXPECT_EQ(message_of<std::runtime_error>([&] {
                  (void)track_timeline(
                      matrix(audio, 8), {.open_module = module.opener()},
                      foundation::JobControl(std::stop_token(), [&](std::string_view, std::int64_t h, std::int64_t) {
                          reported.push_back(h);
                          throw std::runtime_error("the window went away");
                      }));
              }),
              "the window went away");
    EXPECT_EQ(reported, (std::vector<std::int64_t>{0}));
    EXPECT_NE(module.log().find("destroy\n"), std::string::npos);
}

TEST(TrackTimeline, TheColumnsTakenAndTheChannelTest) {
    struct Row {
        const char* name;
        EngineSpec spec;
        std::size_t channels;
        std::size_t fed_rows;
    };
    EngineSpec generic{
        .array = "generic",
        .mics = std::vector<MicRecord>{{0, 0, 0, 0, 0, 1, 0}, {10, 0, 0, 0, 0, 1, 0}, {0, 10, 0, 0, 0, 1, 0}},
        .mic_columns = std::vector<int>{0, 6, 11},
        .n_input_channels = 12};
    for (const Row& row : {Row{"16 columns, the default spec", DEFAULT_SPEC, 16, 8},
                           Row{"16 columns, a spec needing 12", generic, 16, 12}}) {
        SCOPED_TRACE(row.name);
        const TrackerModule module(DOA_TRACKER_RECORDING);
        const auto audio = hiss(3 * 128, row.channels);
        (void)track_timeline(matrix(audio, row.channels),
                             {.gain = 2.0, .spec = row.spec, .open_module = module.opener()});
        // The last hop's block: columns 0 .. fed_rows - 1 of the last 128 frames, times the gain.
        std::vector<float> expected;
        for (std::size_t c = 0; c < row.fed_rows; ++c)
            for (std::size_t f = 256; f < 384; ++f) expected.push_back(audio[f * row.channels + c] * 2.0f);
        EXPECT_EQ(module.input(), expected);
    }

    const TrackerModule module(DOA_TRACKER_RECORDING);
    const std::vector<float> samples(128 * 3);
    EXPECT_EQ(message_of<signal::InvalidArgument>(
                  [&] { (void)track_timeline(signal::AudioView::vector(samples), {.open_module = module.opener()}); }),
              "DoA replay needs at least 8 channels, got 0");
    EXPECT_EQ(message_of<signal::InvalidArgument>([&] {
                  (void)track_timeline(
                      matrix(samples, 3),
                      {.spec = EngineSpec{.input_cols = std::vector<int>{3, 0, 1, 2}}, .open_module = module.opener()});
              }),
              "DoA replay needs at least 4 channels, got 3");
    std::vector<std::int64_t> reported;
    EXPECT_TRUE(track_timeline(matrix(hiss(127, 8), 8), {.open_module = module.opener()},
                               foundation::JobControl(std::stop_token(), [&](std::string_view, std::int64_t h,
                                                                             std::int64_t) { reported.push_back(h); }))
                    .empty());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(module.opened(), 0) << "no engine for an error or for less than a hop";
}

// ---- the sweep in blocks ----

// The sweep as it was made over the whole buffer: one channel-major copy of the columns taken and
// every hop's RMS before the loop, each hop a view into that copy.
DoaTimeline whole_buffer_sweep(const std::vector<float>& audio, std::size_t channels, const EngineSpec& spec) {
    const std::size_t n_cols =
        std::max<std::size_t>(spec.min_channels(), std::min<std::size_t>(channels, N_INPUT_CHANNELS));
    const std::size_t length = audio.size() / channels / HOP_SIZE * HOP_SIZE;
    std::vector<float> chans(n_cols * length);
    for (std::size_t f = 0; f < length; ++f)
        for (std::size_t c = 0; c < n_cols; ++c) chans[c * length + f] = audio[f * channels + c];
    DoaTimeline timeline;
    OrbeckDoaEngine engine(true, spec, OrbeckDoaEngine::shipped_module());
    for (std::size_t start = 0; start < length; start += HOP_SIZE) {
        double sum = 0.0;
        for (std::size_t c = 0; c < n_cols; ++c)
            for (std::size_t s = 0; s < HOP_SIZE; ++s) {
                const float v = chans[c * length + start + s];
                sum += static_cast<double>(v) * v;
            }
        if (std::sqrt(sum / static_cast<double>(n_cols * HOP_SIZE)) >= SILENCE_THRESHOLD)
            timeline.push_back({static_cast<std::int64_t>(start),
                                engine.process_hop(HopView::matrix(chans.data() + start, n_cols, HOP_SIZE, length),
                                                   DEFAULT_INPUT_GAIN)});
    }
    engine.close();
    return timeline;
}

// frames x channels: a burst of hiss of `burst` frames every `every` frames, silence between.
std::vector<float> bursts(std::size_t frames, std::size_t channels, std::size_t every, std::size_t burst) {
    std::vector<float> audio = hiss(frames, channels, 41);
    for (std::size_t f = 0; f < frames; ++f)
        if (f % every >= burst)
            for (std::size_t c = 0; c < channels; ++c) audio[f * channels + c] = 0.0f;
    return audio;
}

TEST(TrackTimeline, ReadInBlocksItGivesWhatTheWholeBufferGaveBitForBit) {
    // Five blocks and a part, a partial hop at the end, silent stretches across block edges and a
    // NaN in a hop; twelve columns under the default spec (eight taken) and under one needing all.
    const std::size_t frames = (5 * SWEEP_BLOCK_HOPS + 37) * HOP_SIZE + 77;
    auto audio = bursts(frames, 12, 48000, 30000);
    audio[(SWEEP_BLOCK_HOPS * HOP_SIZE + 5) * 12 + 2] = std::numeric_limits<float>::quiet_NaN();
    EngineSpec twelve{.input_cols = std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    for (const EngineSpec& spec : {DEFAULT_SPEC, twelve}) {
        SCOPED_TRACE(spec.min_channels());
        const DoaTimeline expected = whole_buffer_sweep(audio, 12, spec);
        ASSERT_GT(expected.size(), 1000u);
        EXPECT_EQ(track_timeline(matrix(audio, 12), {.spec = spec}), expected);
        // Handed over in odd pieces, fewer than asked for at a time.
        std::size_t at = 0;
        const FrameBlocks pieces{
            .frames = static_cast<std::int64_t>(frames), .channels = 12, .read = [&](std::span<float> into) {
                const std::size_t n = std::min({into.size() / 12, std::size_t{1000}, frames - at});
                std::copy_n(audio.data() + at * 12, n * 12, into.data());
                at += n;
                return static_cast<std::int64_t>(n);
            }};
        EXPECT_EQ(track_timeline(pieces, {.spec = spec}), expected);
    }
}

TEST(TrackTimeline, ASourceThatEndsEarlyFailsAndClosesTheEngine) {
    const TrackerModule module(DOA_TRACKER_RECORDING);
    const auto audio = hiss(SWEEP_BLOCK_HOPS * HOP_SIZE, 8);
    std::vector<std::int64_t> reported;
    const FrameBlocks short_source{
        .frames = 2 * SWEEP_BLOCK_HOPS * HOP_SIZE, .channels = 8, .read = frame_blocks(matrix(audio, 8)).read};
    const std::string message = message_of<InternalError>([&] {
        (void)track_timeline(short_source, {.open_module = module.opener()},
                             foundation::JobControl(std::stop_token(), [&](std::string_view, std::int64_t h,
                                                                           std::int64_t) { reported.push_back(h); }));
    });
    EXPECT_TRUE(message.ends_with("a recording of 131072 frames ended after 65536")) << message;
    EXPECT_EQ(reported, (std::vector<std::int64_t>{0, 500})) << "the first block swept, no final report";
    EXPECT_NE(module.log().find("destroy\n"), std::string::npos);
}

// A source of `seconds` of the 12-channel capture made as it is read: a burst of hiss every 2 s.
FrameBlocks generated(double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * SAMPLE_RATE);
    return {.frames = frames,
            .channels = 12,
            .read = [frames, at = std::int64_t{0}, seed = std::uint32_t{5}](std::span<float> into) mutable {
                const std::int64_t n = std::min(static_cast<std::int64_t>(into.size() / 12), frames - at);
                for (std::int64_t f = 0; f < n; ++f, ++at)
                    for (std::size_t c = 0; c < 12; ++c) {
                        seed = seed * 1664525u + 1013904223u;
                        const bool talking = at % 96000 < 4800;
                        into[static_cast<std::size_t>(f) * 12 + c] =
                            talking ? 1e-3f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) : 0.0f;
                    }
                return n;
            }};
}

TEST(TrackTimeline, WhatASweepHoldsDoesNotGrowWithTheRecording) {
    if (!forks_safely_here()) return;
    // The module compiled once, into the code cache, by a child of its own: compile threads of this
    // process that were still at work when a measuring child forked would be missing in the child,
    // and it would wait for their code forever.
    ASSERT_TRUE(tarkel::testing::peak_rss_growth([] { (void)track_timeline(generated(3.0)); }));
    // A whole-buffer copy of the eight columns taken would weigh 92 MB a minute.
    const std::uint64_t one = growth_with_ballast([] { (void)track_timeline(generated(60.0)); });
    const std::uint64_t two = growth_with_ballast([] { (void)track_timeline(generated(120.0)); });
    EXPECT_LT(static_cast<double>(two) - static_cast<double>(one), 40e6)
        << "one minute: " << one / 1000000 << " MB, two: " << two / 1000000 << " MB (with the ballast)";
}

// ---- lookups ----

DoaTrack track(float energy) { return {energy, 0.0f, 0.0f, energy}; }

// A linear scan, the lookups' definition.
std::optional<std::size_t> scan_index(const DoaTimeline& timeline, std::int64_t sample) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < timeline.size(); ++i)
        if (timeline[i].sample_index <= sample) found = i;
    return found;
}

TEST(TimelineLookups, AgreeWithALinearScanOverRandomTimelines) {
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        DoaTimeline timeline;
        std::int64_t at = 128 * static_cast<std::int64_t>(rng() % 5);
        const int entries = static_cast<int>(rng() % 40);
        for (int i = 0; i < entries; ++i) {
            std::vector<DoaTrack> tracks;
            for (int t = 0; t < 3; ++t)
                tracks.push_back(track(rng() % 3 == 0 ? static_cast<float>(rng() % 4) * 0.25f : 0.0f));
            timeline.push_back({at, tracks});
            at += 128 * static_cast<std::int64_t>(1 + rng() % 400);
        }
        const double hold_s = static_cast<double>(rng() % 3);
        for (int probe = 0; probe < 200; ++probe) {
            const std::int64_t sample = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(at + 1000)) - 500;
            SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(sample));
            const auto index = scan_index(timeline, sample);
            ASSERT_EQ(_index_at_sample(timeline, sample), index);
            ASSERT_EQ(tracks_at_sample(timeline, sample), index ? timeline[*index].tracks : std::vector<DoaTrack>{});
            // The newest entry within the hold that has a lit track, its lit tracks strongest first.
            std::vector<DoaTrack> lit;
            for (std::size_t i = index ? *index + 1 : 0; i-- > 0 && lit.empty();) {
                if (sample - timeline[i].sample_index > static_cast<std::int64_t>(hold_s * 48000)) break;
                for (const DoaTrack& t : timeline[i].tracks)
                    if (t.energy > 0) lit.push_back(t);
            }
            std::stable_sort(lit.begin(), lit.end(),
                             [](const DoaTrack& a, const DoaTrack& b) { return a.energy > b.energy; });
            ASSERT_EQ(lit_tracks_at_sample(timeline, sample, 48000.0, hold_s), lit);
        }
    }
}

TEST(TimelineLookups, TheHoldBoundaryAndWhatIsPassedOver) {
    const DoaTrack dark = track(0.0f), weak = track(0.25f), strong = track(0.75f), equal_a{1, 0, 0, 0.5f},
                   equal_b{0, 1, 0, 0.5f};
    const DoaTimeline timeline{
        {0, {weak, dark, strong}}, {128, {dark, dark, dark}}, {200000, {equal_a, dark, equal_b}}};
    struct Row {
        const char* name;
        std::int64_t sample;
        double hold_s;
        std::vector<DoaTrack> shown;
    };
    for (const Row& row : {
             Row{"before the first entry", -1, 2.0, {}},
             Row{"exactly 96000 after a lit entry", 96000, 2.0, {strong, weak}},
             Row{"one sample more", 96001, 2.0, {}},
             Row{"an unlit entry is passed over", 1000, 2.0, {strong, weak}},
             Row{"equal energies keep their slots", 200000, 2.0, {equal_a, equal_b}},
             Row{"no hold: only at the entry", 200000, 0.0, {equal_a, equal_b}},
             Row{"no hold, just after", 200001, 0.0, {}},
             Row{"a negative hold is none", 200001, -1.0, {}},
             Row{"a NaN hold is none", 200001, std::numeric_limits<double>::quiet_NaN(), {}},
             Row{"an endless hold", 1000000000000000, std::numeric_limits<double>::infinity(), {equal_a, equal_b}},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lit_tracks_at_sample(timeline, row.sample, 48000.0, row.hold_s), row.shown);
    }
    EXPECT_EQ(lit_tracks_at_sample(timeline, 96000), (std::vector<DoaTrack>{strong, weak}))
        << "2 s at 48 kHz by default";
    EXPECT_TRUE(tracks_at_sample(timeline, -5).empty());
    EXPECT_EQ(tracks_at_sample(timeline, 5000000), timeline[2].tracks) << "any distance after the last entry";
}

// ---- the shipped module on the plane-wave recordings ----

// The cardioids on columns 1, 3, 5, 7 of eight, as the tarkel board delivers them.
std::vector<float> on_the_board(const doa_fixtures::Recording& rec) {
    std::vector<float> audio(rec.frames * 8, 0.0f);
    for (std::size_t f = 0; f < rec.frames; ++f)
        for (std::size_t k = 0; k < 4; ++k) audio[f * 8 + 1 + 2 * k] = rec.audio[f * 4 + k];
    return audio;
}

// Within each segment from 0.15 s after its start: no more than 0.1 s in a row without a lit
// track (a pause between syllables, which a track with the hold off lets go of), and every lit
// track within 5°.
std::string faults(const DoaTimeline& timeline, const doa_fixtures::Recording& rec) {
    std::ostringstream out;
    for (const auto& segment : rec.segments) {
        int dark = 0, longest_dark = 0;
        double worst = 0.0;
        for (const auto& entry : timeline) {
            const double t = static_cast<double>(entry.sample_index + HOP_SIZE) / SAMPLE_RATE;
            if (t < segment.start_s + 0.15 || t > segment.end_s) continue;
            bool any = false;
            for (const DoaTrack& track : entry.tracks) {
                if (!track.lit()) continue;
                any = true;
                worst = std::max(worst, doa_fixtures::nearest_deg(track.x, track.y, track.z, segment.directions));
            }
            dark = any ? 0 : dark + 1;
            longest_dark = std::max(longest_dark, dark);
        }
        // 5 degrees: the half-sphere's 1000 directions lie about 4.5 degrees apart.
        if (longest_dark * HOP_SIZE > 0.1 * SAMPLE_RATE || worst > 5.0)
            out << "segment at " << segment.start_s << " s: " << longest_dark << " dark in a row, worst " << worst
                << "\n";
    }
    return out.str();
}

TEST(ShippedSweep, ThePlaneWaveRecordingsGiveTheirDirections) {
    struct Row {
        const char* fixture;
        const char* grid;
    };
    for (const Row& row :
         {Row{"doa_halfsphere", "halfsphere"}, Row{"doa_ring", "halfsphere"}, Row{"doa_ring", "ring"}}) {
        SCOPED_TRACE(std::string(row.fixture) + " on the " + row.grid);
        const auto rec = doa_fixtures::load(DOA_FIXTURES, row.fixture);
        const auto audio = on_the_board(rec);
        const DoaTimeline timeline = track_timeline(matrix(audio, 8), {.spec = EngineSpec{.search_grid = row.grid}});
        EXPECT_EQ(faults(timeline, rec), "");
    }
}

TEST(ShippedSweep, TwoSweepsOnTwoThreadsEachEqualALoneSweep) {
    const auto rec = doa_fixtures::load(DOA_FIXTURES, "doa_two_talkers");
    const auto audio = on_the_board(rec);
    const DoaTimeline alone = track_timeline(matrix(audio, 8));
    DoaTimeline first, second;
    {
        auto a = foundation::start_thread("doa-sweep-1", [&] { first = track_timeline(matrix(audio, 8)); });
        auto b = foundation::start_thread("doa-sweep-2", [&] { second = track_timeline(matrix(audio, 8)); });
        a.join();
        b.join();
    }
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

// ---- talkers with pauses ----

// A take of ten talkers taking turns: 1.6 s of band-limited noise (300 Hz to 4 kHz) each, from a
// direction in front, with 0.7 s of quiet before each; every talker a plane wave reaching the
// tarkel board's four cardioids (corners of a 48 mm square facing +z, columns 1, 3, 5, 7 of
// eight) advanced by p . u / c and weighted by the cardioid gain (1 + u . z) / 2, made in the
// frequency domain so the delays are fractional; independent noise 60 dB below on every mic.
struct TurnsTake {
    static constexpr double PAUSE_S = 0.7;
    static constexpr double TALK_S = 1.6;
    std::vector<float> audio;  ///< frames x 8
    std::vector<Label> labels;
};

TurnsTake turns_take() {
    constexpr double mics[4][3] = {
        {-0.024, -0.024, 0.0}, {-0.024, 0.024, 0.0}, {0.024, 0.024, 0.0}, {0.024, -0.024, 0.0}};
    constexpr double azimuths[10] = {-40, -25, -10, 0, 15, 30, 40, 20, -5, -30};
    constexpr double elevations[10] = {0, 10, -10, 0, 5, -5, 10, 0, -10, 5};
    constexpr std::size_t n = 1 << 17;  // 2.7 s: one talker's stretch is cut from it
    const auto talk = static_cast<std::size_t>(TurnsTake::TALK_S * SAMPLE_RATE);
    const auto pause = static_cast<std::size_t>(TurnsTake::PAUSE_S * SAMPLE_RATE);
    const std::size_t fade = 240;  // 5 ms raised-cosine edges, so each offset is clean
    TurnsTake take;
    take.audio.assign(10 * (pause + talk) * 8 + pause * 8, 0.0f);
    std::mt19937 rng(2026);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    for (std::size_t k = 0; k < 10; ++k) {
        const double az = azimuths[k] * M_PI / 180.0, el = elevations[k] * M_PI / 180.0;
        const Vec3 u{std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
        std::vector<std::complex<double>> source(n / 2 + 1);
        for (std::size_t b = 0; b < source.size(); ++b) {
            const double f = static_cast<double>(b) * SAMPLE_RATE / static_cast<double>(n);
            if (f >= 300.0 && f <= 4000.0) source[b] = std::polar(1.0, phase(rng));
        }
        const std::size_t first = pause + k * (pause + talk);
        for (std::size_t m = 0; m < 4; ++m) {
            const double advance_s = (mics[m][0] * u[0] + mics[m][1] * u[1] + mics[m][2] * u[2]) / 343.0;
            const double gain = 0.5 * (1.0 + u[2]);
            std::vector<std::complex<double>> heard(source.size());
            for (std::size_t b = 0; b < source.size(); ++b) {
                const double f = static_cast<double>(b) * SAMPLE_RATE / static_cast<double>(n);
                heard[b] = gain * source[b] * std::polar(1.0, 2.0 * M_PI * f * advance_s);
            }
            const std::vector<double> wave = signal::irfft(heard, n);
            double power = 0.0;
            for (const double v : wave) power += v * v;
            const double scale = 0.05 / std::sqrt(power / static_cast<double>(n));  // about -26 dBFS
            for (std::size_t i = 0; i < talk; ++i) {
                const double edge = i < fade ? i : (talk - 1 - i < fade ? talk - 1 - i : fade);
                const double w = 0.5 - 0.5 * std::cos(M_PI * edge / fade);
                take.audio[(first + i) * 8 + 1 + 2 * m] = static_cast<float>(scale * w * wave[i]);
            }
        }
        take.labels.push_back({static_cast<double>(first) / SAMPLE_RATE,
                               static_cast<double>(first + talk) / SAMPLE_RATE, "gt" + std::to_string(k + 1), u,
                               false});
    }
    for (std::size_t f = 0; f < take.audio.size() / 8; ++f)
        for (std::size_t m = 0; m < 4; ++m) take.audio[f * 8 + 1 + 2 * m] += static_cast<float>(5e-5 * normal(rng));
    return take;
}

// The latest time any track is lit between the end of one talker and the start of the next,
// measured from that end: the longest a track outlives its talker.
double longest_afterglow_s(const DoaTimeline& timeline, const TurnsTake& take) {
    double longest = 0.0;
    for (std::size_t k = 0; k < take.labels.size(); ++k) {
        const double end = take.labels[k].end;
        const double next = k + 1 < take.labels.size() ? take.labels[k + 1].start : end + TurnsTake::PAUSE_S;
        for (const auto& entry : timeline) {
            const double t = static_cast<double>(entry.sample_index) / SAMPLE_RATE;
            if (t < end || t >= next) continue;
            for (const DoaTrack& track : entry.tracks)
                if (track.lit()) longest = std::max(longest, t + static_cast<double>(HOP_SIZE) / SAMPLE_RATE - end);
        }
    }
    return longest;
}

TEST(ShippedSweep, WithHoldOffATrackLetsGoOfItsTalkerAtOnceAndAHoldKeepsItThatLong) {
    const TurnsTake take = turns_take();
    const DoaTimeline off = track_timeline(matrix(take.audio, 8));
    EXPECT_LE(longest_afterglow_s(off, take), 0.1) << "within one voice-gate release";
    const DoaTimeline held = track_timeline(matrix(take.audio, 8), {.spec = EngineSpec{.hold_latency_s = 0.5}});
    const double kept = longest_afterglow_s(held, take);
    EXPECT_GE(kept, 0.45) << "the hold keeps the track";
    EXPECT_LE(kept, 0.55) << "for the hold, and one analysis frame";

    // The take scored as Apply DoA scores it: the tracks keep to the talking.
    const DoaScoreResult result =
        score(take.labels, predictions_from_timeline(off, static_cast<std::int64_t>(SAMPLE_RATE), HOP_SIZE),
              {.azimuth_only = true});
    ASSERT_TRUE(result.scored);
    EXPECT_LT(result.false_alarm_pct, 10.0);
    EXPECT_GE(result.detection_pct, 95.0);
    EXPECT_LE(result.median_error_deg, 2.0);
}

}  // namespace
}  // namespace tarkel::doa
