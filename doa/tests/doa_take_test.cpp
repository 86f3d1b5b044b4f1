// The take record's frame and sample mappings, and the loader: sidecar, the fallbacks to the bare
// pair with their lines, and the inferred grid over small videos written by the vision library.
#include "doa/doa_take.h"

#include "doa/tests/take_fixtures.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::TempDir;
using testing::write_mjpg;
using testing::write_wav;

TEST(DoaTake, FrameCountAndVideoSpan) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::size_t frames;
        double span_s;
    };
    // The span is the last time minus the first, not a sum of steps or a count times a rate.
    const Case cases[] = {
        {"no frame", {}, 0, 0.0},
        {"one frame", {1234.5}, 1, 0.0},
        {"two frames", {100.0, 100.25}, 2, 0.25},
        {"uneven steps", {10.0, 10.5, 10.6, 13.0}, 4, 3.0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DoaTake take;
        take.frame_times = row.times;
        EXPECT_EQ(take.n_frames(), row.frames);
        EXPECT_DOUBLE_EQ(take.duration_s(), row.span_s);
    }
}

TEST(DoaTake, TakeFilesAreNamedByTheRecordingsStemInItsFolder) {
    struct Case {
        const char* audio;
        const char* video;
        const char* sidecar;
    };
    // The stem is everything before the last dot, so a name with several dots keeps all but one.
    const Case cases[] = {
        {"/rec/take.wav", "/rec/take.avi", "/rec/take.doatake.json"},
        {"/rec/Take 7.final.WAV", "/rec/Take 7.final.avi", "/rec/Take 7.final.doatake.json"},
        {"rel/no_suffix", "rel/no_suffix.avi", "rel/no_suffix.doatake.json"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.audio);
        EXPECT_EQ(video_path_for(row.audio), fs::path(row.video));
        EXPECT_EQ(sidecar_path_for(row.audio), fs::path(row.sidecar));
    }
}

TEST(DoaTake, FramesAndSamplesMapByNearestTimeTiesEarlierAndHalvesToEven) {
    DoaTake take;
    take.sample_rate = 1000;
    take.frame_times = {1.0, 1.5};
    struct Case {
        std::int64_t sample;
        std::size_t frame;
    };
    // 1250 lies exactly between the two frames: the earlier one.
    for (const Case& row : {Case{1250, 0}, Case{1251, 1}, Case{1100, 0}, Case{0, 0}, Case{5000, 1}}) {
        SCOPED_TRACE(row.sample);
        EXPECT_EQ(take.frame_at_sample(row.sample), row.frame);
    }
    EXPECT_EQ(take.sample_index_of_frame(0), 1000);
    EXPECT_EQ(take.sample_index_of_frame(-3), 1000);
    EXPECT_EQ(take.sample_index_of_frame(1), 1500);
    EXPECT_EQ(take.sample_index_of_frame(5), 1500);

    DoaTake halves;
    halves.sample_rate = 2;
    halves.frame_times = {1.25, 1.75, 4.995};
    halves.audio_t0 = 0.0;
    EXPECT_EQ(halves.sample_index_of_frame(0), 2);  // 2.5
    EXPECT_EQ(halves.sample_index_of_frame(1), 4);  // 3.5
    halves.audio_t0 = 5.0;                          // every frame before the audio's start: sample 0, never negative
    EXPECT_EQ(halves.sample_index_of_frame(2), 0);

    // Frames handed over at one tick: the first of them for their own time, else the nearer side's.
    DoaTake same_tick;
    same_tick.sample_rate = 1000;
    same_tick.frame_times = {1.0, 1.5, 1.5, 2.0};
    EXPECT_EQ(same_tick.frame_at_sample(1500), 1u);
    EXPECT_EQ(same_tick.frame_at_sample(1450), 1u);
    EXPECT_EQ(same_tick.frame_at_sample(1600), 2u);

    DoaTake empty;
    EXPECT_EQ(empty.frame_at_sample(123), 0u);
    EXPECT_EQ(empty.sample_index_of_frame(7), 0);
    take.frame_times.push_back(2.0);  // appended frames are seen at once
    EXPECT_EQ(take.frame_at_sample(1900), 2u);
}

TEST(DoaTake, TheNearestFrameAgreesWithALinearScanOverIrregularTimes) {
    std::mt19937 random(31101);
    std::uniform_real_distribution<double> step(0.031, 0.140);  // a camera sharing its bus
    DoaTake take;
    take.sample_rate = 48000;
    take.audio_t0 = 5000.0;
    double t = 4999.98;
    for (int i = 0; i < 400; ++i) take.frame_times.push_back(t += step(random));
    for (std::int64_t sample = -2000; sample < 48000 * 40; sample += 997) {
        const double at = take.audio_t0 + static_cast<double>(sample) / take.sample_rate;
        std::size_t best = 0;
        for (std::size_t i = 1; i < take.frame_times.size(); ++i)
            if (std::abs(take.frame_times[i] - at) < std::abs(take.frame_times[best] - at)) best = i;
        ASSERT_EQ(take.frame_at_sample(sample), best) << sample;
    }
    for (std::int64_t i = 0; i < 400; ++i) {
        const double expected = std::nearbyint((take.frame_times[static_cast<std::size_t>(i)] - 5000.0) * 48000.0);
        ASSERT_EQ(take.sample_index_of_frame(i), static_cast<std::int64_t>(std::max(expected, 0.0))) << i;
    }
}

// ---- loading ----

class TakeLoading : public ::testing::Test {
protected:
    TakeLoading() {
        write_wav(wav_, 144000, 48000);                     // 3.0 s
        write_mjpg(dir_ / "take.avi", 90, {32, 24}, 30.0);  // 90 frames over 3.0 s: the header's rate
    }
    fs::path sidecar(const std::string& text) const { return dir_.write("take.doatake.json", text); }
    /// A sidecar of take.avi with these frame times and timing members.
    static std::string timed_sidecar(const std::vector<double>& times, const std::string& rate = "48000",
                                     const std::string& size = "[32, 24]", double audio_t0 = 12.5) {
        return R"({"version": 1, "video": "take.avi", "sample_rate": )" + rate + R"(, "audio_t0": )" +
               std::to_string(audio_t0) + R"(, "frame_size": )" + size + R"(, "frame_times": [)" + listed(times) + "]}";
    }
    /// The times as a sidecar lists them, to the microsecond.
    static std::string listed(const std::vector<double>& times) {
        std::string text;
        for (std::size_t i = 0; i < times.size(); ++i) text += (i ? ", " : "") + std::to_string(times[i]);
        return text;
    }
    /// The times as the loader reads them back from listed().
    static std::vector<double> as_written(const std::vector<double>& times) {
        std::vector<double> read;
        for (const double t : times) read.push_back(std::stod(std::to_string(t)));
        return read;
    }
    /// `n` frame times from `first` on, `step` seconds apart.
    static std::vector<double> times_from(double first, double step, std::size_t n = 90) {
        std::vector<double> times(n);
        for (std::size_t i = 0; i < n; ++i) times[i] = first + step * static_cast<double>(i);
        return times;
    }
    /// The pair's take as load_take gives it, and the lines the load wrote.
    struct Loaded {
        std::shared_ptr<const DoaTake> take;
        std::string lines;
    };
    Loaded load() const {
        CapturedStderr err;
        return {load_take(wav_), err.text()};
    }
    /// What a sidecar set aside for `claim` leaves: its line, then the bare pair's, and the same
    /// words on the take.
    void expect_set_aside(const Loaded& loaded, const std::string& claim) const {
        EXPECT_EQ(loaded.lines, "[doa-take] sidecar take.doatake.json " + claim + " — falling back to the bare pair\n" +
                                    no_sidecar_line_);
        EXPECT_EQ(loaded.take->sidecar_set_aside, "take.doatake.json " + claim);
    }
    /// A sidecar of the recorder's: one time for each of take.avi's 90 frames, from 12.5 s on.
    static std::string good_sidecar(const std::string& extra = "") {
        return R"({"version": 1, "video": "take.avi", "wav": "take.wav", "sample_rate": 48000, "audio_t0": 12.5,
                   "frame_size": [32, 24], "frame_times": [)" +
               listed(recorded_times()) + R"(], "kit": "Caf\u00e9",
                   "doa_group": "Wadrel", "frame_convention": "unflipped")" +
               extra + "}";
    }
    /// Irregular steps around 30 fps, as a camera hands its frames over.
    static std::vector<double> recorded_times() {
        std::vector<double> times = times_from(12.5, 1.0 / 30.0);
        for (std::size_t i = 1; i < times.size(); ++i) times[i] += 0.01 * std::sin(static_cast<double>(i));
        return times;
    }

    TempDir dir_;
    fs::path wav_ = dir_ / "take.wav";
    const std::string no_sidecar_line_ =
        "[doa-take] no sidecar for take.wav — assuming a uniform 30.00 fps grid "
        "over 90 frames (rate from the video header; timing is approximate)\n";
};

TEST_F(TakeLoading, ASoundSidecarGivesTheRecordedTake) {
    sidecar(good_sidecar(R"(, "doa_input_gain": 2.5, "doa_engine": {"array": "tarkel", "hold": 0.2})"));
    CapturedStderr err;
    const auto take = load_take(wav_);
    ASSERT_TRUE(take);
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(take->inferred);
    EXPECT_EQ(take->video_path, dir_ / "take.avi");
    EXPECT_EQ(take->audio_path, wav_);
    EXPECT_EQ(take->sample_rate, 48000);
    EXPECT_EQ(take->audio_t0, 12.5);
    EXPECT_EQ(take->frame_size, (FrameSize{32, 24}));
    EXPECT_EQ(take->frame_times, as_written(recorded_times()));
    EXPECT_EQ(take->kit, "Caf\xc3\xa9");
    EXPECT_EQ(take->doa_group, "Wadrel");
    EXPECT_EQ(take->frame_convention, "unflipped");
    EXPECT_EQ(take->doa_input_gain, 2.5);
    ASSERT_EQ(take->engine.size(), 2u);
    EXPECT_EQ(take->engine.members()[0].first, "array");  // the block's order is kept
    EXPECT_EQ(take->engine_fields().kit, "Caf\xc3\xa9");
}

TEST_F(TakeLoading, MembersAreReadByTheNumberRulesAndDefaults) {
    struct Case {
        const char* name;
        std::string text;
        int sample_rate;
        FrameSize size;
        double gain;
        bool engine;
    };
    // Frame 1's time as text; 90 times at 20 fps from 1.0 s on.
    std::vector<double> every = times_from(1.0, 0.05);
    const std::string times = R"("frame_times": [1.0, "1.05", )" +
                              listed(std::vector<double>(every.begin() + 2, every.end())) + R"(], "video": "take.avi")";
    const Case cases[] = {
        {"rate as text",
         R"({"version": 1.0, "sample_rate": "48000", "frame_size": [32, 24], )" + times + "}",
         48000,
         {32, 24},
         1.0,
         false},
        {"rate as a real, cut",
         R"({"version": 1, "sample_rate": 48000.9, "frame_size": ["32", 24.7], )" + times + "}",
         48000,
         {32, 24},
         1.0,
         false},
        {"gain as text, engine not an object",
         R"({"version": 1, "sample_rate": 48000, "frame_size": [32, 24], "doa_input_gain": "0.5", "doa_engine": [1], )" +
             times + "}",
         48000,
         {32, 24},
         0.5,
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sidecar(row.text);
        const auto take = load_take(wav_);
        ASSERT_TRUE(take);
        EXPECT_FALSE(take->inferred);
        EXPECT_EQ(take->sample_rate, row.sample_rate);
        EXPECT_EQ(take->frame_size, row.size);
        EXPECT_EQ(take->doa_input_gain, row.gain);
        EXPECT_EQ(take->engine.empty(), !row.engine);
        EXPECT_EQ(take->frame_times, as_written(every));
    }
}

// Each sidecar set aside with a line gives the inferred take the same words for the user, the
// sidecar named once and no class name in them.
TEST_F(TakeLoading, ASidecarSetAsideFallsBackToTheBarePairWithItsLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string claim;  // after the sidecar's name in the line and in the user's words; none: no line
    };
    const std::string fallback = " — falling back to the bare pair\n";
    const Case cases[] = {
        {"version 2", R"({"version": 2, "frame_times": [1.0]})", "is version 2, this build reads 1"},
        {"version missing", R"({"frame_times": [1.0]})", "is version None, this build reads 1"},
        {"version as text", R"({"version": "1", "frame_times": [1.0]})", "is version '1', this build reads 1"},
        {"not an object", "[1, 2]", ""},
        {"no frame times", R"({"version": 1, "frame_times": []})", ""},
        {"no sample rate", R"({"version": 1, "frame_times": [1.0], "frame_size": [32, 24]})", ""},
        {"frame size one number", R"({"version": 1, "frame_times": [1.0], "frame_size": [32], "sample_rate": 8000})",
         "has bad fields: frame_size is [32], not a [width, height] pair"},
        {"frame size an object",
         R"({"version": 1, "frame_times": [1.0], "frame_size": {"w": 32}, "sample_rate": 8000})",
         "has bad fields: frame_size is {'w': 32}, not a [width, height] pair"},
        {"a time that is no number", R"({"version": 1, "frame_times": [1.0, "soon"], "frame_size": [2, 2]})",
         "has bad fields: frame_times[1] is 'soon', not a number"},
        {"a time that is not finite", R"({"version": 1, "frame_times": [1.0, NaN], "frame_size": [2, 2]})",
         "has bad fields: frame_times[1] is nan, not a finite number"},
        // A value of any length once went into the line whole; 80 of its characters say enough.
        {"a rate of a long text",
         R"({"version": 1, "frame_times": [1.0], "frame_size": [2, 2], "sample_rate": ")" + std::string(100000, 'x') +
             "\"}",
         "has bad fields: sample_rate is '" + std::string(80, 'x') + "…', not an integer"},
        {"a frame size holding a long text",
         R"({"version": 1, "frame_times": [1.0], "sample_rate": 8000, "frame_size": {"w": ")" +
             std::string(100000, 'w') + "\"}}",
         "has bad fields: frame_size is {'w': '" + std::string(73, 'w') + "…, not a [width, height] pair"},
        {"a version of a long text", R"({"frame_times": [1.0], "version": ")" + std::string(100, 'v') + "\"}",
         "is version '" + std::string(80, 'v') + "…', this build reads 1"},
        {"a rate beyond an integer",
         R"({"version": 1, "frame_times": [1.0], "sample_rate": 1e12, "frame_size": [2, 2]})",
         "has bad fields: sample_rate is 1000000000000.0, too large"},
        // Once a float-to-integer conversion of an infinite number of samples.
        {"a time infinitely far from the audio's start",
         R"({"version": 1, "frame_times": ["1e308", -1e308, 3], "sample_rate": "48000", "audio_t0": -1e308,)"
         R"( "frame_size": ["640", 480.7], "video": "other.avi"})",
         "has bad fields: frame_times[0] is 1e+308, inf s from audio_t0, beyond any recording"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sidecar(row.text);
        const Loaded loaded = load();
        ASSERT_TRUE(loaded.take);
        EXPECT_TRUE(loaded.take->inferred);
        EXPECT_EQ(loaded.take->n_frames(), 90u);
        if (row.claim.empty()) {
            EXPECT_EQ(loaded.lines, no_sidecar_line_);
            EXPECT_EQ(loaded.take->sidecar_set_aside, "");
        } else {
            expect_set_aside(loaded, row.claim);
        }
    }

    // What cannot be read as a sidecar at all, said as what is wrong with the file.
    struct Unreadable {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    const fs::path file = dir_ / "take.doatake.json";
    const Unreadable unreadable[] = {
        {"not JSON", [&] { sidecar("{\"version\": 1,"); },
         "not JSON: Missing a name for object member: line 1 column 15 (char 14)"},
        {"not UTF-8", [&] { sidecar("{\"kit\": \"\xff\"}"); }, "not UTF-8 text (at byte 9)"},
        {"a folder",
         [&] {
             fs::remove(file);
             fs::create_directory(file);
         },
         "cannot read: Is a directory"},
        {"a FIFO",
         [&] {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "not a regular file"},
    };
    for (const Unreadable& row : unreadable) {
        SCOPED_TRACE(row.name);
        row.make();
        const Loaded loaded = load();
        ASSERT_TRUE(loaded.take);
        EXPECT_TRUE(loaded.take->inferred);
        EXPECT_EQ(loaded.lines,
                  "[doa-take] sidecar unreadable (take.doatake.json): " + row.reason + fallback + no_sidecar_line_);
        EXPECT_EQ(loaded.take->sidecar_set_aside, "take.doatake.json is unreadable: " + row.reason);
    }
}

// A sidecar is believed only where it agrees with the recording and the video just read: its
// rate, its frame size and its frame times are what the render sizes and stamps its output from
// (a microsecond's spacing once asked for 4,000,000 frames of a 4 s take, a rate of 1 Hz for
// 1,920,000). A take written as the recorder writes it, its first frames before the trimmed
// audio's start or its camera slower than the video's stamp, is kept.
TEST_F(TakeLoading, ASidecarThatDisagreesWithTheRecordingOrItsVideoIsSetAsideWithWhatDoesNotHold) {
    struct Case {
        const char* name;
        std::string text;
        std::string claim;  // none: the sidecar's take
    };
    const std::vector<double> camera = times_from(12.5, 1.0 / 30.0);
    std::vector<double> step_back = camera;
    step_back[40] = camera[39] - 0.01;
    std::vector<double> one_tick = camera;
    one_tick[10] = camera[9];
    // Half the frames inside 45 microseconds, the rest at 24 fps: the mean rate of 30 fps holds.
    std::vector<double> bunched = times_from(12.5, 1e-6, 45);
    for (const double t : times_from(12.6, 1.0 / 24.0, 45)) bunched.push_back(t);
    const Case cases[] = {
        {"frames a microsecond apart", timed_sidecar(times_from(12.5, 1e-6)),
         "spaces its frames at 1000000.00 fps, but take.avi runs at 30.00 fps"},
        {"frames 100 s apart", timed_sidecar(times_from(12.5, 100.0)),
         "places frame 1 at 100.00 s, outside the 3.00 s of take.wav"},
        {"a rate of 1 Hz", timed_sidecar(camera, "1"), "gives a sample rate of 1 Hz, but take.wav is 48000 Hz"},
        {"a rate of 1 GHz", timed_sidecar(camera, "1e9"),
         "gives a sample rate of 1000000000 Hz, but take.wav is 48000 Hz"},
        {"another recording's rate", timed_sidecar(camera, "44100"),
         "gives a sample rate of 44100 Hz, but take.wav is 48000 Hz"},
        {"frames larger than the video's", timed_sidecar(camera, "48000", "[32767, 32767]"),
         "gives frames of 32767 x 32767, but take.avi holds 32 x 24"},
        {"frames smaller than the video's", timed_sidecar(camera, "48000", "[16, 12]"),
         "gives frames of 16 x 12, but take.avi holds 32 x 24"},
        {"a frame long before the audio", timed_sidecar(times_from(7.49, 1.0 / 30.0)),
         "places frame 0 at -5.01 s, outside the 3.00 s of take.wav"},
        {"every frame at one time", timed_sidecar(times_from(12.5, 0.0)),
         "gives frame 1 the time 12.500000 s, not after frame 0's 12.500000 s"},
        {"one step back", timed_sidecar(step_back),
         "gives frame 40 the time 13.790000 s, not after frame 39's "
         "13.800000 s"},
        {"two frames at one time", timed_sidecar(one_tick),
         "gives frame 10 the time 12.800000 s, not after frame 9's 12.800000 s"},
        {"half the frames bunched", timed_sidecar(bunched),
         "places frames 0 and 1 0.000001 s apart, less than 1 % of the 0.033333 s between take.avi's frames"},
        {"fewer times than frames", timed_sidecar(times_from(12.5, 1.0 / 30.0, 50)),
         "holds 50 frame times, fewer than the 90 frames of take.avi"},
        {"the recorder's take", timed_sidecar(camera), ""},
        {"its start trimmed by the echo calibration", timed_sidecar(times_from(10.2, 1.0 / 30.0)), ""},
        {"a camera at 18 fps under a 30 fps stamp", timed_sidecar(times_from(12.5, 1.0 / 18.0)), ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        sidecar(row.text);
        const Loaded loaded = load();
        const auto& take = loaded.take;
        ASSERT_TRUE(take);
        EXPECT_EQ(take->inferred, !row.claim.empty());
        EXPECT_EQ(take->sample_rate, 48000);
        EXPECT_EQ(take->frame_size, (FrameSize{32, 24}));
        EXPECT_EQ(take->n_frames(), 90u);
        if (row.claim.empty()) {
            EXPECT_EQ(loaded.lines, "");
            EXPECT_EQ(take->sidecar_set_aside, "");
            EXPECT_EQ(take->audio_t0, 12.5);
        } else {
            expect_set_aside(loaded, row.claim);
            EXPECT_DOUBLE_EQ(take->frame_times[1], 1.0 / 30.0) << "the video's own grid";
        }
    }
    // A header's rate agreeing with times a millisecond apart bounds nothing: laid over the
    // recording at their rate (a hair under 1000 fps as written), the video's 90 frames would make
    // 2999.
    write_mjpg(dir_ / "take.avi", 90, {32, 24}, 1000.0);
    sidecar(timed_sidecar(times_from(12.5, 0.001)));
    const Loaded hurried = load();
    ASSERT_TRUE(hurried.take);
    const std::string claim =
        "spaces its frames at 1000.00 fps, which lays 2999 frames over the 3.00 s of take.wav, more than the 180 the "
        "90 frames of take.avi allow";
    EXPECT_EQ(hurried.lines, "[doa-take] sidecar take.doatake.json " + claim +
                                 " — falling back to the bare pair\n[doa-take] no sidecar for take.wav — assuming a "
                                 "uniform 30.00 fps grid over 90 frames (rate from frames / audio duration; timing is "
                                 "approximate)\n");
    EXPECT_EQ(hurried.take->sidecar_set_aside, "take.doatake.json " + claim);
    write_mjpg(dir_ / "take.avi", 90, {32, 24}, 30.0);

    // A recording that cannot be read leaves the sidecar nothing to disagree with.
    fs::remove(wav_);
    sidecar(timed_sidecar(camera, "44100"));
    const auto take = load_take(wav_);
    ASSERT_TRUE(take);
    EXPECT_FALSE(take->inferred);
    EXPECT_EQ(take->sample_rate, 44100);
}

TEST_F(TakeLoading, TheSidecarsVideoIsAFileBesideItOrTheTakeIsGone) {
    write_mjpg(dir_ / "other.avi", 90, {32, 24}, 30.0);
    sidecar(good_sidecar().replace(good_sidecar().find("\"take.avi\""), 10, "\"other.avi\""));
    auto take = load_take(wav_);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->video_path, dir_ / "other.avi");  // even with take.avi beside it

    fs::remove(dir_ / "other.avi");
    {
        CapturedStderr err;
        EXPECT_EQ(load_take(wav_), nullptr);  // no fallback to take.avi
        EXPECT_EQ(err.text(), "[doa-take] sidecar take.doatake.json names a missing video (other.avi) -- ignoring\n");
    }
    dir_.write("other.avi", "");  // 0 bytes count as missing
    EXPECT_EQ(load_take(wav_), nullptr);

    for (const char* named : {"../take.avi", "..", ".", "sub/take.avi", "sub\\\\take.avi", "a\\u0000b"}) {
        SCOPED_TRACE(named);
        std::string text = good_sidecar();
        text.replace(text.find("\"take.avi\""), 10, std::string("\"") + named + "\"");
        sidecar(text);
        EXPECT_THROW((void)load_take(wav_), TakeError);
    }
    sidecar(good_sidecar(R"(, "doa_input_gain": "loud")"));
    EXPECT_THROW((void)load_take(wav_), TakeError);
}

TEST(TakeInference, TheGridTakesTheAudioRateOnlyWhenItIsMoreThanFivePercentOff) {
    TempDir dir;
    struct Case {
        const char* name;
        int frames;
        double stamped;
        std::size_t wav_samples;  // at 1000 Hz
        std::string rate;
        std::string source;
    };
    const Case cases[] = {
        {"a 30 fps stamp over 18 fps of frames", 540, 30.0, 30000, "18.00", "frames / audio duration"},
        {"exactly 5 % off", 63, 30.0, 2000, "30.00", "the video header"},
        {"just past 5 %", 79, 30.0, 2500, "31.60", "frames / audio duration"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        write_wav(dir / "take.wav", row.wav_samples, 1000);
        write_mjpg(dir / "take.avi", row.frames, {16, 16}, row.stamped);
        CapturedStderr err;
        const auto take = infer_take(dir / "take.wav");
        ASSERT_TRUE(take);
        EXPECT_EQ(err.text(), "[doa-take] no sidecar for take.wav — assuming a uniform " + row.rate +
                                  " fps grid over " + std::to_string(row.frames) + " frames (rate from " + row.source +
                                  "; timing is approximate)\n");
        EXPECT_TRUE(take->inferred);
        EXPECT_EQ(take->sample_rate, 1000);
        EXPECT_EQ(take->audio_t0, 0.0);
        EXPECT_EQ(take->doa_input_gain, 0.0);
        EXPECT_EQ(take->frame_size, (FrameSize{16, 16}));
        ASSERT_EQ(take->n_frames(), static_cast<std::size_t>(row.frames));
        EXPECT_DOUBLE_EQ(take->frame_times[1], 1.0 / std::stod(row.rate));
    }
    // Without a readable recording: 48 kHz and the header's rate.
    fs::remove(dir / "take.wav");
    const auto take = infer_take(dir / "take.wav", dir / "take.avi");
    ASSERT_TRUE(take);
    EXPECT_EQ(take->sample_rate, 48000);
    EXPECT_DOUBLE_EQ(take->frame_times[1], 1.0 / 30.0);
}

// A sidecar places the video's frames, which the recording must be able to hold: one of more
// frame times than either is skipped with its line, before it is parsed when its size alone
// shows it (the reader's 64 MiB cap held 31 million times, 1.5 GB once parsed).
TEST_F(TakeLoading, ASidecarOfMoreFramesThanTheVideoOrTheRecordingIsSkippedWithItsLine) {
    const auto with_times = [](std::size_t n) { return timed_sidecar(times_from(12.5, 1.0 / 30.0, n)); };
    std::string at_the_cap = R"({"version": 1, "sample_rate": 48000, "frame_size": [32, 24], "frame_times": [)";
    const std::size_t cap = 64u << 20;
    while (at_the_cap.size() + 5 < cap) at_the_cap += "1.0, ";
    at_the_cap += "1.0]}";
    const std::string fallback = " — falling back to the bare pair\n" + no_sidecar_line_;
    struct Row {
        const char* name;
        std::string text;
        std::string line;  // none: the sidecar's take
    };
    const std::vector<Row> rows = {
        {"the video's frames", with_times(90), ""},
        {"one time more", with_times(91),
         "[doa-take] sidecar take.doatake.json holds 91 frame times, more than the 90 frames of take.avi" + fallback},
        {"at the reader's cap", at_the_cap,
         "[doa-take] sidecar take.doatake.json is " + std::to_string(at_the_cap.size()) +
             " bytes, too large for the 90 frames of take.avi" + fallback},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sidecar(row.text);
        const Loaded loaded = load();
        ASSERT_TRUE(loaded.take);
        EXPECT_EQ(loaded.lines, row.line);
        EXPECT_EQ(loaded.take->inferred, !row.line.empty());
        EXPECT_EQ(loaded.take->n_frames(), 90u);
    }
    const std::optional<std::uint64_t> growth = tarkel::testing::peak_rss_growth([&] { (void)load_take(wav_); });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, std::uint64_t{200} << 20) << *growth / 1048576 << " MiB";

    // A recording of 0.05 s holds 51 frames at the fastest camera: neither the 60 times nor the
    // video's 90 frames are a take of it.
    write_wav(wav_, 2400, 48000);
    sidecar(with_times(60));
    CapturedStderr err;
    EXPECT_EQ(load_take(wav_), nullptr);
    EXPECT_EQ(err.text(),
              "[doa-take] sidecar take.doatake.json holds 60 frame times, more than a recording of 0.05 s holds at "
              "1000 fps — falling back to the bare pair\n"
              "[doa-take] take.avi: 90 frames are more than a recording of 0.05 s holds at 1000 fps -- skipped\n");
}

TEST(TakeInference, NoVideoIsNoTakeAndNoLine) {
    TempDir dir;
    write_wav(dir / "take.wav", 100, 1000);
    CapturedStderr err;
    EXPECT_EQ(load_take(dir / "take.wav"), nullptr);  // no sidecar, no video
    dir.write("take.avi", "");
    EXPECT_EQ(infer_take(dir / "take.wav"), nullptr);
    EXPECT_EQ(err.text(), "");
}

// Videos that once sized a grid of hundreds of millions of frames from their header (3.3 GB and
// 25 GB), read past a frame buffer or cast a width above INT_MAX: each is named and skipped, or
// laid on the grid its index holds, with or without a sidecar.
TEST(TakeInference, AVideoThatFailsTheWalkIsNamedAndSkipped) {
    TempDir dir;
    write_wav(dir / "take.wav", 10000, 1000);
    const fs::path fixtures = fs::path(TARKEL_TEST_SOURCE_DIR) / "doa/tests/fixtures";
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"hostile_frame_count_3e9.avi", "its RIFF chunk ends at byte 14352, past the file's 5183"},
        {"hostile_read_overflow.avi", "its RIFF chunk ends at byte 14352, past the file's 11581"},
        {"hostile_width_over_int.avi", "frame size 707406378 x 539634218 is out of range"},
        {"", "not a RIFF AVI file"},
    };
    for (const auto& [file, line] : rows) {
        SCOPED_TRACE(file);
        fs::remove(dir / "take.avi");
        if (file.empty())
            dir.write("take.avi", "RIFF not really a video");
        else
            fs::copy_file(fixtures / file, dir / "take.avi");
        for (const bool with_sidecar : {false, true}) {
            fs::remove(dir / "take.doatake.json");
            if (with_sidecar)
                dir.write("take.doatake.json", R"({"version": 1, "frame_times": [0.0, 0.1], "sample_rate": 1000,)"
                                               R"( "frame_size": [64, 48]})");
            CapturedStderr err;
            EXPECT_EQ(load_take(dir / "take.wav"), nullptr);
            EXPECT_EQ(err.text(), "[doa-take] take.avi: " + line + " -- skipped\n");
        }
    }
    fs::remove(dir / "take.avi");
    fs::copy_file(fixtures / "hostile_frame_count_4e8.avi", dir / "take.avi");
    const auto take = infer_take(dir / "take.wav");
    ASSERT_TRUE(take);
    EXPECT_EQ(take->n_frames(), 5u) << "the index's five frames, not the header's 400 million";

    // More frames than the recording lasts at the fastest camera: no take of it.
    write_wav(dir / "take.wav", 2, 1000);
    CapturedStderr err;
    EXPECT_EQ(infer_take(dir / "take.wav"), nullptr);
    EXPECT_EQ(err.text(),
              "[doa-take] take.avi: 5 frames are more than a recording of 0.00 s holds at 1000 fps -- skipped\n");
}

// 200 million frames declared by an OpenDML video of 1.6 GB that takes a page on disk, beside a
// recording of 250,000 s at 1 Hz, which the fastest camera would fill with 250 million: the walk
// refuses it before a frame time is laid out, with a sidecar or without.
TEST(TakeInference, ASparseOpenDmlVideoBesideASlowRecordingIsRefusedCheaply) {
    TempDir dir;
    write_wav(dir / "take.wav", 250000, 1);
    fs::copy_file(fs::path(TARKEL_TEST_SOURCE_DIR) / "doa/tests/fixtures/hostile_sparse_opendml_2e8.avi",
                  dir / "take.avi");
    fs::resize_file(dir / "take.avi", 1'600'000'000);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "take.avi").c_str(), &info), 0);
    const auto on_disk = static_cast<std::uint64_t>(info.st_blocks) * 512;
    ASSERT_LT(on_disk, std::uint64_t{1} << 20) << "the file system keeps no holes";
    for (const bool with_sidecar : {false, true}) {
        SCOPED_TRACE(with_sidecar ? "with a sidecar" : "bare");
        if (with_sidecar)
            dir.write("take.doatake.json", R"({"version": 1, "frame_times": [0.0, 1.0], "sample_rate": 1,)"
                                           R"( "frame_size": [16, 16]})");
        CapturedStderr err;
        EXPECT_EQ(load_take(dir / "take.wav"), nullptr);
        EXPECT_EQ(err.text(), "[doa-take] take.avi: its header declares 200000000 frames; a file of " +
                                  std::to_string(on_disk) + " bytes on disk holds at most " +
                                  std::to_string(on_disk / 8) + " -- skipped\n");
        const std::optional<std::uint64_t> growth =
            tarkel::testing::peak_rss_growth([&] { (void)load_take(dir / "take.wav"); });
        ASSERT_TRUE(growth);
        EXPECT_LT(*growth, std::uint64_t{200} << 20) << *growth / 1048576 << " MiB";
    }
}

}  // namespace
}  // namespace tarkel::doa
