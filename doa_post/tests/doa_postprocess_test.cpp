/*
 * Exercises the Apply DoA pass from its input checks to its summary, mostly with the costly steps
 * replaced. Pair lays a half-second recording and video in a temporary folder, and Fakes::deps()
 * supplies functions that record their calls back into the Fakes object, which must therefore
 * outlive the pass. Tests then compare the returned summary, the files on disk, the captured
 * stderr and the recorded calls. The long-take tests at the end keep the real searches and
 * soundtrack, and compare reading by blocks with reading the whole file, in results and in memory.
 */
#include "doa_post/doa_postprocess.h"

#include "audio/sound_file.h"
#include "audio/tests/flac_claims.h"
#include "doa/doa_take.h"
#include "doa/tests/doa_timeline_fixtures.h"
#include "doa/tests/take_fixtures.h"
#include "doa_post/recording_pair.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarkel::doa_post {
namespace {
namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

/// `frames` frames of `channels` columns at `rate`, a quiet tone so no hop is silent.
void write_recording(const fs::path& path, std::size_t frames, std::size_t channels, int rate) {
    std::vector<float> samples(frames * channels);
    // The index runs over interleaved samples, so values cycle from 0.01 to 0.07 across channels
    // as well as time, and no sample is zero.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.01f * static_cast<float>((i % 7) + 1);
    audio::write_float_sound_file(path, signal::AudioView::matrix(samples.data(), frames, channels), rate);
}

/// take.wav (8 channels, 0.5 s at 48 kHz) and take.avi (15 frames at 30 fps) without a sidecar.
struct Pair {
    // Declared ahead of the two paths because their initialisers use it.
    TempDir dir;
    fs::path audio = dir / "take.wav";
    fs::path video = dir / "take.avi";
    // The defaults satisfy the input checks; a test passes 2 channels or 44100 Hz to provoke a
    // refusal. The frame count stays at 24000 whatever the rate, which is 0.5 s at 48 kHz.
    explicit Pair(std::size_t channels = 8, int rate = 48000) {
        write_recording(audio, 24000, channels, rate);
        // 15 frames at 30 fps last 0.5 s, the same as the sound at the default rate.
        doa::testing::write_mjpg(video, 15, {64, 48}, 30.0);
    }
};

// The fourth value is the energy. LIT counts as a locked track, while the all-zero DARK stands for
// one that found nothing.
const doa::DoaTrack LIT{0.0f, 0.0f, 0.9f, 0.9f};
const doa::DoaTrack DARK{0.0f, 0.0f, 0.0f, 0.0f};

/// Fakes of everything the pass runs; they record what they were handed.
struct Fakes {
    // Guards the two sweep lists: when both searches are asked for, the fake sweep is entered from
    // two threads.
    std::mutex lock;
    std::vector<doa::SweepOptions> sweeps;
    std::vector<std::thread::id> sweep_threads;
    std::vector<std::pair<fs::path, int>> renders;
    int soundtracks = 0;
    // A test's way into the sweep: it can throw, block or request a stop there. The default does
    // nothing.
    std::function<void(const doa::SweepOptions&, const foundation::JobControl&)> on_sweep =
        [](const doa::SweepOptions&, const foundation::JobControl&) {};

    // The functions capture this object by pointer, so copies of the returned deps still write
    // into the same lists and counters.
    DoaPostDeps deps() {
        DoaPostDeps d;
        d.camera_lookup = [](std::string_view) { return std::optional<foundation::Object>{}; };
        d.track_timeline = [this](const doa::FrameBlocks&, const doa::SweepOptions& options,
                                  const foundation::JobControl& control) {
            {
                const std::lock_guard hold(lock);
                sweeps.push_back(options);
                sweep_threads.push_back(std::this_thread::get_id());
            }
            // Runs after the call is recorded and with the lock released, so a sweep that throws
            // is still listed and one that blocks does not hold up the other search.
            on_sweep(options, control);
            // 24000 frames hold 187 whole steps of 128 samples, the spacing of the timeline
            // returned below.
            control.progress(doa::SWEEP_STAGE, 0, 187);
            control.progress(doa::SWEEP_STAGE, 187, 187);
            // Three updates, of which the first and last hold a LIT track: the summaries built on
            // this fake report 3 updates, 2 locked and 2 rows.
            return doa::DoaTimeline{{0, {LIT, DARK}}, {128, {DARK}}, {256, {DARK, LIT}}};
        };
        d.beam_for_kit = [](std::optional<std::string_view>) { return BeamChoice{}; };
        d.soundtrack = [this](const doa::FrameBlocks& audio, int, const SoundtrackOptions&) {
            ++soundtracks;
            return std::optional(Soundtrack::of(std::vector<float>(static_cast<std::size_t>(audio.frames), 0.1f)));
        };
        d.score = [](const fs::path&, const doa::DoaTimeline&, std::int64_t, std::int64_t,
                     const doa::ScoreRecordingOptions&) { return doa::DoaScoreResult{}; };
        // Writes no file, so tests on this fake check the paths it was handed and not the disk.
        // Its one report stands at half of 300, which shows how the pass scales a video's share of
        // the bar.
        d.render = [this](const doa::DoaTake&, const doa::DoaTimeline&, const fs::path& out, const RenderOptions& o,
                          const foundation::JobControl& control) {
            renders.emplace_back(out, o.n_speakers);
            control.progress(RENDER_STAGE, 150, 300);
            return RenderedVideo{.frames = 15};
        };
        return d;
    }
};

/// The "[doa-post] " lines of a capture (the take loader reports its inferred grid too).
std::string post_lines(const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[doa-post] ")) kept += line + "\n";
    return kept;
}

// Collects the lines between the settings marker and the first bare "#", leading "# " included. A
// file without the marker gives an empty list.
std::vector<std::string> header_settings(const fs::path& values) {
    std::vector<std::string> keys;
    std::istringstream in(foundation::read_file(values));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "# --- settings this run used ---") {
            inside = true;
            continue;
        }
        if (inside && line == "#") break;
        if (inside) keys.push_back(line);
    }
    return keys;
}

// Inputs with several faults show which check comes first. The 44100 Hz pair also has 2 channels
// and a bad search, and the rate is what is reported; the 48 kHz pair with 2 channels and the same
// bad search is refused for its channels. The search name is refused once the pair itself has
// passed.
TEST(ApplyDoa, ChecksTheInputsInOrderAndTheSearchOnlyAfterTheRead) {
    Fakes fakes;
    auto run = [&](const fs::path& path, std::optional<std::string> search = std::nullopt) {
        return message_of([&] { (void)apply_doa(path, {.search = std::move(search), .deps = fakes.deps()}); });
    };
    Pair slow(2, 44100);
    EXPECT_EQ(run(slow.audio, "3D"), "take.wav is 44100 Hz; the direction-of-arrival (DoA) tracker runs at 48000 Hz.");
    Pair narrow(2);
    // The video is the path handed in, yet the message names take.wav: the check runs on the
    // resolved audio half.
    EXPECT_EQ(run(narrow.video, "3D"),
              "take.wav has 2 channel(s); this recording's direction-of-arrival (DoA) tracker needs at least 8.");
    Pair broken;
    // The file exists, so pairing succeeds and the refusal has to come from reading it.
    foundation::write_file_atomically(broken.video, "not a video");
    EXPECT_EQ(run(broken.audio), "Couldn't read the video take.avi.");
    Pair pair;
    EXPECT_EQ(run(pair.audio, "3D"), "search must be '2D', '1D' or None, not '3D'");
    // The search name is matched by exact case, unlike the file extensions.
    EXPECT_EQ(run(pair.audio, "2d"), "search must be '2D', '1D' or None, not '2d'");
    EXPECT_EQ(run(pair.dir / "gone.wav"), "gone.wav doesn't exist.");
    // One Fakes object serves every run above, so an empty list shows that none of the refusals
    // got as far as a search.
    EXPECT_TRUE(fakes.sweeps.empty());
    EXPECT_FALSE(fs::exists(pair.dir / "take_doa.txt"));
}

// The pair's recording a FLAC whose STREAMINFO calls its length unknown, claims ten times it or
// fewer frames than it holds, or with zeros after its last frame: every search and the soundtrack
// read the half second it holds, and the summary carries the claim's line for the result.
TEST(ApplyDoa, AFlacIsTrackedForTheFramesItHolds) {
    struct Row {
        std::uint64_t stated;
        std::size_t zeros_after;
        std::string note;  // after the path; empty for none
    };
    // The pair always holds 24000 frames. A stated length of 0 draws no note, a wrong one in
    // either direction draws one with both counts, and a correct length followed by stray bytes
    // draws one about the bytes.
    for (const Row& row : {Row{0, 0, ""},
                           Row{240000, 0,
                               " declares 240000 frames in its header but holds 24000; reading the 24000 "
                               "frames there are"},
                           Row{1000, 0,
                               " declares 1000 frames in its header but holds 24000; reading the 24000 "
                               "frames there are"},
                           Row{24000, 4096,
                               ": 4096 bytes after its last frame are no audio of its stream; reading the "
                               "24000 frames before them"}}) {
        SCOPED_TRACE(row.note);
        Pair pair;
        const fs::path flac = pair.dir / "take.flac";
        audio::write_pcm16_sound_file(flac, audio::read_sound_file(pair.audio), 48000);
        // The encoder's file is rewritten with the stated length changed and the zeros appended;
        // the audio in between is left as encoded.
        foundation::write_file_atomically(flac,
                                          tarkel::testing::with_stated_frames(foundation::read_file(flac), row.stated) +
                                              std::string(row.zeros_after, '\0'));
        // Leaves the FLAC as the only recording beside take.avi.
        fs::remove(pair.audio);
        Fakes fakes;
        DoaPostDeps deps = fakes.deps();
        // The wrapped sweep runs on two threads here, so adding to the list of totals needs a
        // lock.
        std::mutex lock;
        std::vector<std::int64_t> read;
        const auto read_all = [&](const doa::FrameBlocks& blocks) {
            // Holds 1000 frames, so the 24000 expected ones take 24 full reads.
            std::vector<float> block(1000 * blocks.channels);
            std::int64_t total = 0;
            while (total < blocks.frames) {
                const std::int64_t n = std::min<std::int64_t>(1000, blocks.frames - total);
                // Counts the frames the reader returns and not those asked for, so the total is
                // what was really delivered.
                total += blocks.read(std::span<float>(block).first(static_cast<std::size_t>(n) * blocks.channels));
            }
            const std::lock_guard hold(lock);
            read.push_back(total);
        };
        // The fake is copied out before it is replaced; a call through deps.track_timeline inside
        // the new function would call itself.
        const auto sweep = deps.track_timeline;
        deps.track_timeline = [&](const doa::FrameBlocks& blocks, const doa::SweepOptions& options,
                                  const foundation::JobControl& control) {
            read_all(blocks);
            return sweep(blocks, options, control);
        };
        const auto soundtrack = deps.soundtrack;
        deps.soundtrack = [&](const doa::FrameBlocks& blocks, int rate, const SoundtrackOptions& options) {
            read_all(blocks);
            return soundtrack(blocks, rate, options);
        };
        const auto summary = apply_doa(flac, {.deps = deps});
        ASSERT_TRUE(summary);
        // One total each from the half-sphere search, the ring search and the soundtrack. The
        // three are equal, so the order in which the threads finish does not matter.
        EXPECT_EQ(read, (std::vector<std::int64_t>{24000, 24000, 24000}));
        EXPECT_DOUBLE_EQ(summary->duration_s, 0.5);
        // The note begins with the full path, so the expected text is put together here and not in
        // the table.
        EXPECT_EQ(summary->length_note, row.note.empty() ? std::nullopt : std::optional(flac.string() + row.note));
    }
}

// A key the settings already have takes the note's value in its own place, as "kit" does on the
// first line; a new key such as "note" goes after the standard ones, and search_grid still ends
// the block.
TEST(ApplyDoa, TheSettingsRecordTheRunWithTheNoteMergedAndTheGridLast) {
    Pair pair;
    Fakes fakes;
    SettingsBlock note;
    note.set("kit", "X");
    note.set("note", "Y");
    // A hold latency of 5 s is brought down to 1 s, and both the settings text and the spec handed
    // to each sweep have to show the reduced value.
    const auto summary = apply_doa(pair.audio, {.hold_latency_s = 5.0, .settings_note = note, .deps = fakes.deps()});
    ASSERT_TRUE(summary);
    EXPECT_EQ(header_settings(pair.dir / "take_doa.txt"),
              (std::vector<std::string>{
                  "# kit                     : X",
                  "# abi_group               : (unrecorded)",
                  "# array                   : tarkel_cardioid",
                  "# rnnoise_model           : mini",
                  "# mic_spacing_mm          : 48 x 48",
                  "# cardioid_columns        : 0-7 (8-channel W/Y feed)",
                  "# input_gain              : 10",
                  "# vad                     : on",
                  "# speakers                : 1",
                  "# hold_latency            : 1 s",
                  "# trim_deg                : azimuth +0.00, elevation +0.00",
                  "# calibration_measured_at : 640x480",
                  "# frame_size              : 64x48",
                  "# frame_timing            : inferred (no sidecar)",
                  "# note                    : Y",
                  "# search_grid             : 2D -- azimuth + elevation (half-sphere)",
              }));
    // The ring's values file carries a settings block of its own, ending in its own grid label.
    auto ring = header_settings(pair.dir / "take_doa_1d.txt");
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.back(), "# search_grid             : 1D -- azimuth only (horizon ring)");
    ASSERT_EQ(fakes.sweeps.size(), 2u);
    for (const auto& sweep : fakes.sweeps) {
        EXPECT_DOUBLE_EQ(sweep.spec->hold_latency_s, 1.0);
        EXPECT_DOUBLE_EQ(sweep.gain, 10.0);
    }
}

TEST(ApplyDoa, TheSummaryNamesWhatEachSearchWrote) {
    // Expected names per search. The az_ fields are filled when both searches run; a lone "1D" run
    // puts the ring's files in the main fields and leaves the az_ ones empty.
    struct Case {
        std::optional<std::string> search;
        const char* values;
        std::optional<const char*> az_values;
        const char* video;
        std::optional<const char*> az_video;
        std::vector<std::string> grids;
    };
    const Case cases[] = {
        {std::nullopt, "take_doa.txt", "take_doa_1d.txt", "take_doa.avi", "take_doa_1d.avi", {"halfsphere", "ring"}},
        {"2D", "take_doa.txt", std::nullopt, "take_doa.avi", std::nullopt, {"halfsphere"}},
        {"1D", "take_doa_1d.txt", std::nullopt, "take_doa_1d.avi", std::nullopt, {"ring"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.value_or("None"));
        Pair pair;
        Fakes fakes;
        CapturedStderr err;
        // The pass is handed the video here, so the audio path in the summary has to come from
        // pairing.
        const auto summary = apply_doa(pair.video, {.n_speakers = 2, .search = c.search, .deps = fakes.deps()});
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->audio, pair.audio);
        EXPECT_EQ(summary->video_in, pair.video);
        EXPECT_EQ(summary->search, c.search);
        EXPECT_EQ(summary->values_out, pair.dir / c.values);
        EXPECT_EQ(summary->az_values_out, c.az_values ? std::optional(pair.dir / *c.az_values) : std::nullopt);
        EXPECT_TRUE(summary->az_score.empty());
        EXPECT_EQ(summary->az_error, "");
        EXPECT_EQ(summary->video_out, pair.dir / c.video);
        EXPECT_EQ(summary->az_video_out, c.az_video ? std::optional(pair.dir / *c.az_video) : std::nullopt);
        EXPECT_EQ(summary->updates, 3);
        EXPECT_EQ(summary->locked, 2);
        EXPECT_EQ(summary->rows, 2);
        // Each fake render returns 15 frames. With two videos the summary still says 15, so the
        // count is not a sum over the videos.
        EXPECT_EQ(summary->frames, 15);
        EXPECT_TRUE(summary->inferred_timing);
        EXPECT_TRUE(summary->has_soundtrack);
        EXPECT_DOUBLE_EQ(summary->duration_s, 0.5);
        EXPECT_TRUE(summary->score.empty());
        EXPECT_EQ(summary->score_out, std::nullopt);
        EXPECT_EQ(summary->unreadable_labels, std::nullopt);
        std::vector<std::string> grids;
        for (const auto& sweep : fakes.sweeps) grids.push_back(sweep.spec->search_grid);
        // Two searches may be recorded in either order, so the names are sorted before they are
        // compared.
        std::sort(grids.begin(), grids.end());
        EXPECT_EQ(grids, c.grids);
        EXPECT_EQ(fakes.renders.size(), c.az_video ? 2u : 1u);
        // The soundtrack is made once, even when two videos use it.
        EXPECT_EQ(fakes.soundtracks, 1);
        for (const auto& [out, speakers] : fakes.renders) EXPECT_EQ(speakers, 2);
        // With both searches, neither runs on the calling thread; a single search runs on the
        // caller's own.
        if (!c.search) {
            EXPECT_NE(fakes.sweep_threads[0], std::this_thread::get_id());
            EXPECT_NE(fakes.sweep_threads[1], std::this_thread::get_id());
        } else {
            EXPECT_EQ(fakes.sweep_threads[0], std::this_thread::get_id());
        }
        // The whole pass leaves one line of its own, with the second video joined by " + " when
        // there is one.
        EXPECT_EQ(post_lines(err.text()), std::string("[doa-post] take.wav: 3 updates (2 locked), 2 rows -> ") +
                                              c.values + ", 15 frames -> " + c.video +
                                              (c.az_video ? std::string(" + ") + *c.az_video : "") + "\n");
    }
}

// A sidecar whose timing lies about the pair is set aside for the pair's own: the video comes out
// at the video's size and rate with the recording's sound, as long as the recording, and the
// summary says what did not hold. Each lie once gave a video sized from it (4,000,000 frames for
// times a microsecond apart, 1,920,000 for a rate of 1 Hz, headers of 32767 x 32767 around
// 64 x 48 pictures, a soundtrack stamped 44.1 kHz), all reported as written.
TEST(ApplyDoa, ASidecarThatLiesAboutThePairGivesThePairsOwnTimingAndSaysWhy) {
    // Builds a sidecar as text. std::to_string keeps six decimals, so times a microsecond apart
    // stay distinct: 100.000000, then 100.000001.
    const auto listed = [](const std::vector<double>& given, const std::string& rate, const std::string& size) {
        std::string times;
        for (std::size_t i = 0; i < given.size(); ++i) times += (i ? ", " : "") + std::to_string(given[i]);
        return R"({"version": 1, "video": "take.avi", "sample_rate": )" + rate +
               R"(, "audio_t0": 100.0, "frame_size": )" + size + R"(, "frame_times": [)" + times + "]}";
    };
    // Times start at 100.0, the audio_t0 written above, which puts frame 0 at the start of the
    // sound.
    const auto stepped = [](double step, int n = 15) {
        std::vector<double> times;
        for (int i = 0; i < n; ++i) times.push_back(100.0 + step * i);
        return times;
    };
    const auto sidecar = [&](double step, const std::string& rate, const std::string& size) {
        return listed(stepped(step), rate, size);
    };
    struct Case {
        const char* name;
        std::string text;
        std::string claim;
        double video_fps = 30.0;
    };
    const double camera = 1.0 / 30.0;
    std::vector<double> back = stepped(camera);
    // Frame 7 lies at 100 + 7/30 = 100.233333 s, so frame 8 lands at 100.232333 s, the two figures
    // in the expected message.
    back[8] = back[7] - 0.001;
    // Seven frames inside 7 microseconds, eight at 20 fps after them: 31 fps on the mean.
    std::vector<double> bunched = stepped(1e-6, 7);
    // These run from 100.1 to 100.45 s, so the 14 intervals average about 31 a second, close to
    // the video's 30. The bunching shows in the gap between neighbours, not in the mean.
    for (int i = 0; i < 8; ++i) bunched.push_back(100.1 + i / 20.0);
    // In the 1000 fps case the header and the times agree with each other, so the refusal rests on
    // the count: 0.5 s at 1000 fps is 500 frames, against the 30 allowed, twice the 15 in the
    // video.
    const Case cases[] = {
        {"a step back", listed(back, "48000", "[64, 48]"),
         "gives frame 8 the time 100.232333 s, not after frame 7's 100.233333 s"},
        {"fewer times than frames", listed(stepped(camera, 10), "48000", "[64, 48]"),
         "holds 10 frame times, fewer than the 15 frames of take.avi"},
        {"half the times bunched", listed(bunched, "48000", "[64, 48]"),
         "places frames 0 and 1 0.000001 s apart, less than 1 % of the 0.033333 s between take.avi's frames"},
        {"a 1000 fps header and times 1 ms apart", sidecar(0.001, "48000", "[64, 48]"),
         "spaces its frames at 1000.00 fps, which lays 500 frames over the 0.50 s of take.wav, more than the 30 the 15 "
         "frames of take.avi allow",
         1000.0},
        {"frames a microsecond apart", sidecar(1e-6, "48000", "[64, 48]"),
         "spaces its frames at 1000000.00 fps, but take.avi runs at 30.00 fps"},
        {"a rate of 1 Hz", sidecar(camera, "1", "[64, 48]"), "gives a sample rate of 1 Hz, but take.wav is 48000 Hz"},
        {"a rate of 1 GHz", sidecar(camera, "1e9", "[64, 48]"),
         "gives a sample rate of 1000000000 Hz, but take.wav is 48000 Hz"},
        {"frames 100 s apart", sidecar(100.0, "48000", "[64, 48]"),
         "places frame 1 at 100.00 s, outside the 0.50 s of take.wav"},
        {"another recording's rate", sidecar(camera, "44100", "[64, 48]"),
         "gives a sample rate of 44100 Hz, but take.wav is 48000 Hz"},
        {"frames of 32767 x 32767", sidecar(camera, "48000", "[32767, 32767]"),
         "gives frames of 32767 x 32767, but take.avi holds 64 x 48"},
        {"frames smaller than the video's", sidecar(camera, "48000", "[16, 12]"),
         "gives frames of 16 x 12, but take.avi holds 64 x 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        // Rewrites the video where a case asks for another header rate; the frames and their size
        // stay the same.
        if (c.video_fps != 30.0) doa::testing::write_mjpg(pair.video, 15, {64, 48}, c.video_fps);
        foundation::write_file_atomically(pair.dir / "take.doatake.json", c.text);
        Fakes fakes;
        DoaPostDeps deps = fakes.deps();
        // The real renderer, because the checks below probe the finished file.
        deps.render = render_doa_video;
        CapturedStderr err;
        const auto summary = apply_doa(pair.audio, {.search = "2D", .deps = deps});
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->inferred_timing);
        EXPECT_EQ(summary->sidecar_set_aside, "take.doatake.json " + c.claim);
        // 15 frames over 0.5 s come to 30 fps, and the case whose video header says 1000 fps has
        // to reach the same result.
        EXPECT_EQ(summary->frames, 15) << "0.5 s of sound at the video's 30 fps";
        // The same claim appears twice, in the summary and in the take loader's own stderr line,
        // and the two must agree.
        EXPECT_NE(err.text().find("[doa-take] sidecar take.doatake.json " + c.claim), std::string::npos) << err.text();
        // Asks ffprobe for chosen fields of one stream. -count_frames makes it read the frames
        // through, so nb_read_frames does not depend on what the header states. The path is quoted
        // for the shell.
        const auto probe = [&](const std::string& stream, const std::string& entries) {
            return doa::testing::run_tool("ffprobe -v error -count_frames -select_streams " + stream +
                                          " -show_entries stream=" + entries + " -of default=noprint_wrappers=1 '" +
                                          (pair.dir / "take_doa.avi").string() + "'")
                .out;
        };
        EXPECT_EQ(probe("v:0", "width,height,r_frame_rate,nb_read_frames"),
                  "width=64\nheight=48\nr_frame_rate=30/1\nnb_read_frames=15\n");
        EXPECT_EQ(probe("a:0", "sample_rate"), "sample_rate=48000\n");
    }
}

// The caller's take is the pass's: the loader's lines are written once, where the caller loaded it.
TEST(ApplyDoa, ATakeHandedInIsNotLoadedAgain) {
    Pair pair;
    // A sidecar of another version is set aside at load, which gives the loader something to say
    // and the take a reason to carry.
    foundation::write_file_atomically(pair.dir / "take.doatake.json", R"({"version": 2, "frame_times": [1.0]})");
    std::shared_ptr<const doa::DoaTake> take;
    {
        // Takes up the loader's lines and ends with this scope, before the capture that watches
        // the pass begins.
        const CapturedStderr loading;
        take = doa::load_take(pair.audio);
    }
    ASSERT_TRUE(take);
    Fakes fakes;
    CapturedStderr err;
    const auto summary = apply_doa(pair.audio, {.take = take, .search = "2D", .deps = fakes.deps()});
    ASSERT_TRUE(summary);
    EXPECT_EQ(err.text().find("[doa-take]"), std::string::npos) << err.text();
    // The reason is found at loading, so the summary has to take it from the take it was handed.
    EXPECT_EQ(summary->sidecar_set_aside, "take.doatake.json is version 2, this build reads 1");
}

// A video that cannot be made once the values files are on disk says which files were written
// and which video was not, with the render's reason on one line; its refusal of the take is told
// apart from a failure.
TEST(ApplyDoa, AVideoThatCannotBeRenderedNamesWhatWasWrittenAndWhatWasNot) {
    // failing_video is the index of the render call that throws: the main video is rendered first
    // and the ring's second. Hence a ring failure lists take_doa.avi among the written files.
    struct Case {
        const char* name;
        std::optional<std::string> search;
        int failing_video;  // 0: the main video, 1: the ring video
        std::function<void()> fail;
        std::vector<std::string> written;
        std::string video, reason;
        bool refused;
    };
    const Case cases[] = {
        {"the main video refused",
         "2D",
         0,
         [] {
             throw MissingPairError(
                 "Couldn't render take_doa.avi: none of the 15 frames of take.avi could be decoded.");
         },
         {"take_doa.txt"},
         "take_doa.avi",
         "Couldn't render take_doa.avi: none of the 15 frames of take.avi could be decoded.",
         true},
        {"the ring video failed",
         std::nullopt,
         1,
         [] { throw std::runtime_error("disk full\nwhile writing\n"); },
         {"take_doa.txt", "take_doa_1d.txt", "take_doa.avi"},
         "take_doa_1d.avi",
         "disk full while writing",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        Fakes fakes;
        DoaPostDeps deps = fakes.deps();
        int video = 0;
        // Counts its calls and writes nothing; a call that does not fail reports success.
        deps.render = [&](const doa::DoaTake&, const doa::DoaTimeline&, const fs::path&, const RenderOptions&,
                          const foundation::JobControl&) {
            if (video++ == c.failing_video) c.fail();
            return RenderedVideo{.frames = 15};
        };
        const CapturedStderr err;
        // The catch names VideoNotWrittenError alone. The original exception coming out of the
        // pass would miss it and fail the test.
        try {
            (void)apply_doa(pair.audio, {.search = c.search, .deps = deps});
            ADD_FAILURE() << "the pass returned";
        } catch (const VideoNotWrittenError& error) {
            std::vector<std::string> written;
            for (const fs::path& file : error.written()) written.push_back(file.filename().string());
            EXPECT_EQ(written, c.written);
            EXPECT_EQ(error.video(), pair.dir / c.video);
            // The reason fits on one line: "disk full\nwhile writing\n" becomes "disk full while
            // writing", with the last line break gone.
            EXPECT_EQ(error.reason(), c.reason);
            // A MissingPairError from the render counts as a refusal of the take, a runtime_error
            // as a failure.
            EXPECT_EQ(error.refused(), c.refused);
            std::string names;
            for (const std::string& name : c.written) names += (names.empty() ? "" : ", ") + name;
            EXPECT_EQ(std::string(error.what()), "Wrote " + names + ", but not " + c.video + ": " + c.reason);
        }
        // Names ending in .avi are excused because the fake render creates no file; the values
        // files have to be on disk.
        for (const std::string& name : c.written)
            EXPECT_TRUE(fs::exists(pair.dir / name) || name.ends_with(".avi")) << name;
        EXPECT_EQ(post_lines(err.text()).find("updates ("), std::string::npos) << "no account of a run that failed";
    }
}

TEST(ApplyDoa, AFailedRingSearchCostsOnlyTheRingOutputs) {
    Pair pair;
    Fakes fakes;
    // Fails the ring search alone, so the half-sphere search and its outputs can be checked as
    // unharmed.
    fakes.on_sweep = [](const doa::SweepOptions& o, const foundation::JobControl&) {
        if (o.spec->search_grid == "ring") throw std::runtime_error("no ring today");
    };
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> reports;
    // Reports may come from both search threads, so the list is locked.
    std::mutex reports_lock;
    CapturedStderr err;
    const auto summary = apply_doa(
        pair.audio, {.deps = fakes.deps()},
        foundation::JobControl(std::stop_token(), [&](std::string_view stage, std::int64_t d, std::int64_t t) {
            const std::lock_guard hold(reports_lock);
            reports.emplace_back(std::string(stage), d, t);
        }));
    ASSERT_TRUE(summary);
    // The error is kept as its kind and its message, the same text that follows "1D search
    // skipped: " on stderr.
    EXPECT_EQ(summary->az_error, "runtime_error: no ring today");
    EXPECT_EQ(summary->az_values_out, std::nullopt);
    EXPECT_EQ(summary->az_video_out, std::nullopt);
    EXPECT_FALSE(fs::exists(pair.dir / "take_doa_1d.txt"));
    EXPECT_TRUE(post_lines(err.text()).starts_with("[doa-post] 1D search skipped: runtime_error: no ring today\n"));
    // One video: the render bar runs its whole length; the ring's total still counts in analyze.
    EXPECT_EQ(reports.back(), std::make_tuple(std::string("render"), std::int64_t{150}, std::int64_t{300}));
    // The first report already has the total for two searches, 2 * 187 = 374, though one of them
    // is about to fail.
    EXPECT_EQ(reports.front(), std::make_tuple(std::string("analyze"), std::int64_t{0}, std::int64_t{187 * 2}));
}

// The main search throws while the ring is still working. The pass has to ask the ring to stop,
// wait for it to end and then let the main search's error through, leaving no values file.
TEST(ApplyDoa, AFailedMainSearchStopsTheRingAndEndsOnlyAfterBoth) {
    Pair pair;
    Fakes fakes;
    // Atomic because the ring's thread writes it and the test's thread reads it.
    std::atomic<bool> ring_ended{false};
    fakes.on_sweep = [&](const doa::SweepOptions& o, const foundation::JobControl& control) {
        if (o.spec->search_grid == "halfsphere") throw std::runtime_error("tracker missing");
        // The ring runs until it is asked to stop.
        (void)tarkel::testing::eventually([&] { return control.stop_requested(); }, std::chrono::seconds(20));
        ring_ended = true;
    };
    EXPECT_EQ(message_of<std::runtime_error>([&] { (void)apply_doa(pair.audio, {.deps = fakes.deps()}); }),
              "tracker missing");
    // True straight after the exception, which shows that the pass waited for the ring's thread
    // before it rethrew.
    EXPECT_TRUE(ring_ended);
    EXPECT_FALSE(fs::exists(pair.dir / "take_doa.txt"));
}

TEST(ApplyDoa, ProgressSumsBothSearchesAndSplitsTheRenderBar) {
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> reports;
    const foundation::JobControl record(std::stop_token(), [&](std::string_view stage, std::int64_t d, std::int64_t t) {
        reports.emplace_back(std::string(stage), d, t);
    });
    // Two searches of 1200 share one bar of 2400. Each stage keeps its own count and a report
    // carries their sum.
    AnalyzeProgress both(record, 1200, 2);
    std::stop_source search_stop;
    const foundation::JobControl first = both.stage(0, search_stop.get_token());
    const foundation::JobControl second = both.stage(1, search_stop.get_token());
    first.progress(doa::SWEEP_STAGE, 0, 1200);
    second.progress(doa::SWEEP_STAGE, 0, 1200);
    first.progress(doa::SWEEP_STAGE, 500, 1200);
    second.progress(doa::SWEEP_STAGE, 500, 1200);
    first.progress(doa::SWEEP_STAGE, 1200, 1200);
    second.progress(doa::SWEEP_STAGE, 1200, 1200);
    using R = std::tuple<std::string, std::int64_t, std::int64_t>;
    // After both reach 500 the sum is 1000; the first at 1200 gives 1200 + 500 = 1700, and the
    // second brings it to 2400.
    EXPECT_EQ(reports, (std::vector<R>{{"analyze", 0, 2400},
                                       {"analyze", 0, 2400},
                                       {"analyze", 500, 2400},
                                       {"analyze", 1000, 2400},
                                       {"analyze", 1700, 2400},
                                       {"analyze", 2400, 2400}}));
    reports.clear();
    // A recording with no steps still reports a total of 1, so a progress bar never has to divide
    // by zero.
    AnalyzeProgress one(record, 0, 1);
    one.stage(0, std::stop_token()).progress(doa::SWEEP_STAGE, 0, 0);
    EXPECT_EQ(reports, (std::vector<R>{{"analyze", 0, 1}}));
    // A search stops on the token it was given.
    EXPECT_FALSE(first.stop_requested());
    search_stop.request_stop();
    // Both stages were built on the same token, so one request reaches them together.
    EXPECT_TRUE(second.stop_requested());

    reports.clear();
    // The arguments after the control are the video's index and the number of videos. Half of the
    // second of two is 300 + 150 = 450 out of 600, while a single video keeps its own 150 of 300.
    _render_stage(record, 0, 2).progress(RENDER_STAGE, 150, 300);
    _render_stage(record, 1, 2).progress(RENDER_STAGE, 150, 300);
    _render_stage(record, 0, 1).progress(RENDER_STAGE, 150, 300);
    EXPECT_EQ(reports, (std::vector<R>{{"render", 150, 600}, {"render", 450, 600}, {"render", 150, 300}}));
}

TEST(ApplyDoa, TheStageStepsKeepTheSpecCountLockedUpdatesAndFoldTheTrim) {
    const doa::EngineSpec spec{.search_grid = "halfsphere", .grid_points = 720};
    // Asking for the grid the spec already has changes nothing, the point count included.
    EXPECT_EQ(_grid_spec(spec, "halfsphere"), spec);
    doa::EngineSpec ring = spec;
    ring.search_grid = "ring";
    // 720 points belong to the half-sphere, so moving to the ring drops the count and does not
    // carry it over.
    ring.grid_points.reset();
    EXPECT_EQ(_grid_spec(spec, "ring"), ring);

    // One update with an unlit track, one with a lit and an unlit track, and one with no tracks,
    // so a single update counts as locked.
    const doa::DoaTimeline timeline{{0, {DARK}}, {128, {{0.1f, 0.0f, 0.9f, 0.906f}, DARK}}, {256, {}}};
    EXPECT_EQ(locked_update_count(timeline), 1);
    // Without a trim the timeline comes back unchanged.
    EXPECT_EQ(_fold_trim(timeline, std::nullopt), timeline);
    const auto trim = doa::angle_trim_rotation(10.0, 5.0);
    const doa::DoaTimeline folded = _fold_trim(timeline, trim);
    ASSERT_EQ(folded.size(), 3u);
    // An all-zero track has no direction to turn and stays as it was.
    EXPECT_EQ(folded[0].tracks[0], DARK);
    EXPECT_EQ(folded[1].sample_index, 128);
    const doa::Direction turned = doa::trimmed_direction(0.1, 0.0, 0.9, trim);
    // The direction is turned in double precision and stored as float. The sample index and the
    // energy keep their values, and an update without tracks stays empty.
    EXPECT_FLOAT_EQ(folded[1].tracks[0].x, static_cast<float>(turned.x));
    EXPECT_FLOAT_EQ(folded[1].tracks[0].z, static_cast<float>(turned.z));
    EXPECT_EQ(folded[1].tracks[0].energy, 0.906f);
    EXPECT_TRUE(folded[2].tracks.empty());
}

TEST(ApplyDoa, ACancelledPassIsNeverPresentedAsComplete) {
    // During the analysis: nothing is written and an earlier values file stays.
    {
        Pair pair;
        Fakes fakes;
        std::stop_source stop;
        // The stop is requested from inside the sweep. Both search threads may do so; request_stop
        // is safe to call from either and repeat calls have no effect.
        fakes.on_sweep = [&](const doa::SweepOptions&, const foundation::JobControl&) { stop.request_stop(); };
        // Text that no run would write, so any overwriting of the earlier file shows.
        foundation::write_file_atomically(pair.dir / "take_doa.txt", "earlier");
        EXPECT_EQ(apply_doa(pair.audio, {.deps = fakes.deps()}, foundation::JobControl(stop.get_token())),
                  std::nullopt);
        EXPECT_EQ(foundation::read_file(pair.dir / "take_doa.txt"), "earlier");
        EXPECT_FALSE(fs::exists(pair.dir / "take_doa_1d.txt"));
        EXPECT_TRUE(fakes.renders.empty());
    }
    // During the render, with the real renderer: the values stay, the video cut short does not.
    {
        Pair pair;
        Fakes fakes;
        std::stop_source stop;
        DoaPostDeps deps = fakes.deps();
        deps.render = render_doa_video;
        // Requests the stop once the searches are over and before a video exists, and returns no
        // soundtrack. The two values files must survive this.
        deps.soundtrack = [&](const doa::FrameBlocks&, int, const SoundtrackOptions&) {
            stop.request_stop();
            return std::optional<Soundtrack>{};
        };
        EXPECT_EQ(apply_doa(pair.audio, {.deps = deps}, foundation::JobControl(stop.get_token())), std::nullopt);
        EXPECT_TRUE(fs::exists(pair.dir / "take_doa.txt"));
        EXPECT_TRUE(fs::exists(pair.dir / "take_doa_1d.txt"));
        EXPECT_FALSE(fs::exists(pair.dir / "take_doa.avi"));
        // The temporary name is checked too, so a cancelled render leaves no partial file under
        // either name.
        EXPECT_FALSE(fs::exists(pair.dir / "take_doa.avi.part"));
        EXPECT_FALSE(fs::exists(pair.dir / "take_doa_1d.avi"));
    }
}

}  // namespace
}  // namespace tarkel::doa_post

// ---- a long take, its searches and soundtrack read from the file ----

namespace tarkel::doa_post {
namespace {

/// `seconds` of a 12-channel capture at 48 kHz as 16-bit PCM, with take.avi beside it: a burst of
/// hiss 0.3 s long every 3 s from straight ahead (the same on every channel), silence between.
struct LongTake {
    TempDir dir;
    fs::path audio = dir / "take.wav";
    explicit LongTake(double seconds) {
        // 60 s make 2,880,000 frames, and twelve float channels of them take about 138 MB while
        // the file is being written.
        const auto frames = static_cast<std::size_t>(seconds * 48000);
        std::vector<float> samples(frames * 12, 0.0f);
        // A fixed seed, so takes of the same length have the same samples in every run.
        std::uint32_t seed = 3;
        // 144000 frames are 3 s and 14400 are 0.3 s. The generator steps once per frame and not
        // once per channel, which gives the twelve columns the same value. Its upper 24 bits are
        // scaled to the range -1 to 1 and then to 0.02.
        for (std::size_t f = 0; f < frames; ++f)
            if (f % 144000 < 14400) {
                seed = seed * 1664525u + 1013904223u;
                for (std::size_t c = 0; c < 12; ++c)
                    samples[f * 12 + c] = 0.02f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
        audio::write_pcm16_sound_file(audio, signal::AudioView::matrix(samples.data(), frames, 12), 48000);
        // Half a second of video beside a much longer recording is enough, since LongRun replaces
        // the render.
        doa::testing::write_mjpg(dir / "take.avi", 15, {64, 48}, 30.0);
    }
};

/// The real searches and soundtrack; the rest faked, the soundtrack each video got kept when asked.
struct LongRun {
    bool keep_soundtracks = true;
    std::vector<std::vector<float>> soundtracks;
    // track_timeline and soundtrack are left as DoaPostDeps sets them, which keeps the real
    // searches and the real beam in the run.
    DoaPostDeps deps() {
        DoaPostDeps d;
        d.camera_lookup = [](std::string_view) { return std::optional<foundation::Object>{}; };
        d.beam_for_kit = [](std::optional<std::string_view>) { return BeamChoice{}; };
        d.score = [](const fs::path&, const doa::DoaTimeline&, std::int64_t, std::int64_t,
                     const doa::ScoreRecordingOptions&) { return doa::DoaScoreResult{}; };
        d.render = [this](const doa::DoaTake&, const doa::DoaTimeline&, const fs::path&, const RenderOptions& o,
                          const foundation::JobControl&) {
            // The option is a view of samples the pass owns, so they are copied to be compared
            // after it returns. A video without sound adds an empty vector.
            const std::span<const float> sound = o.soundtrack.value_or(std::span<const float>{});
            if (keep_soundtracks) soundtracks.emplace_back(sound.begin(), sound.end());
            return RenderedVideo{.frames = 15};
        };
        return d;
    }
};

/// A values file less its "# generated:" line, the time of the run.
std::string rows_of(const fs::path& values) {
    // The time of the run is the one line expected to differ between two otherwise equal runs.
    std::string kept;
    std::istringstream in(foundation::read_file(values));
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("# generated: ")) kept += line + "\n";
    return kept;
}

TEST(ApplyDoaLongTake, ReadFromTheFileTheSearchesAndTheSoundtrackAreThoseOfTheWholeBuffer) {
    const LongTake take(60.0);
    CapturedStderr err;
    LongRun blocks;
    const auto from_file = apply_doa(take.audio, {.vad = false, .deps = blocks.deps()});
    ASSERT_TRUE(from_file);
    // Read now because the second run writes to the same two paths.
    const std::string values = rows_of(take.dir / "take_doa.txt");
    const std::string ring_values = rows_of(take.dir / "take_doa_1d.txt");

    // Each search over a whole-buffer read of the file, as the pass once made them.
    LongRun whole;
    DoaPostDeps deps = whole.deps();
    // Ignores the block reader it is given and loads the file whole, so the two runs differ in how
    // the samples arrive and not in the search itself.
    deps.track_timeline = [&](const doa::FrameBlocks&, const doa::SweepOptions& o, const foundation::JobControl& c) {
        const signal::AudioBuffer buffer = audio::read_sound_file(take.audio);
        return doa::track_timeline(buffer.view(), o, c);
    };
    // The same replacement for the sound: the real soundtrack_for, fed from a buffer in memory.
    deps.soundtrack = [&](const doa::FrameBlocks&, int rate, const SoundtrackOptions& o) {
        const signal::AudioBuffer buffer = audio::read_sound_file(take.audio);
        return soundtrack_for(doa::frame_blocks(buffer.view()), rate, o);
    };
    const auto from_buffer = apply_doa(take.audio, {.vad = false, .deps = deps});
    ASSERT_TRUE(from_buffer);
    // Keeps the comparison from passing on two runs that both found nothing.
    EXPECT_GT(from_file->locked, 100);
    EXPECT_EQ(from_file->updates, from_buffer->updates);
    EXPECT_EQ(from_file->locked, from_buffer->locked);
    EXPECT_EQ(from_file->rows, from_buffer->rows);
    EXPECT_EQ(values, rows_of(take.dir / "take_doa.txt"));
    EXPECT_EQ(ring_values, rows_of(take.dir / "take_doa_1d.txt"));
    // One entry for each of the two videos, each with one sample per frame of the minute.
    ASSERT_EQ(blocks.soundtracks.size(), 2u);
    EXPECT_EQ(blocks.soundtracks[0].size(), 60u * 48000u);
    // Compared sample for sample with no tolerance: the size of the blocks must not change a
    // single value.
    EXPECT_EQ(blocks.soundtracks, whole.soundtracks);
}

TEST(ApplyDoaLongTake, WhatThePassHoldsBesideItsResultsDoesNotGrowWithTheRecording) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps what the pass frees resident in its quarantine, and how much of it a
    // longer take leaves there varies with the machine's load (14 to 160 MB apart in runs here):
    // bench_apply_doa_memory measures the growth with the quarantine off.
    GTEST_SKIP() << "peak memory means nothing under the address sanitizer's quarantine";
#endif
    // Two lengths are compared so that costs common to both runs cancel out, leaving what a
    // further minute adds.
    const LongTake one_minute(60.0);
    const LongTake two_minutes(120.0);
    LongRun fakes;
    // The modules compiled here, not in each child.
    (void)apply_doa(one_minute.audio, {.vad = false, .search = "2D", .deps = fakes.deps()});
    auto run = [&](const fs::path& audio) {
        return doa::testing::growth_with_ballast([&] {
            // The soundtrack copies are turned off here, since they would grow with the recording
            // and be counted against the pass.
            LongRun run_fakes{.keep_soundtracks = false, .soundtracks = {}};
            // Aborts the measured process, so a pass that gave up early cannot be mistaken for one
            // that used little memory.
            if (!apply_doa(audio, {.vad = false, .deps = run_fakes.deps()})) std::abort();
        });
    };
    const std::uint64_t one = run(one_minute.audio);
    const std::uint64_t two = run(two_minutes.audio);
    // A minute more of the file read whole would weigh 138 MB, each search's copy of the eight
    // columns it takes 92 MB; the soundtrack's own output 11.5 MB, which the videos need.
    EXPECT_LT(static_cast<double>(two) - static_cast<double>(one), 48e6)
        << "one minute: " << one / 1000000 << " MB, two: " << two / 1000000 << " MB (with the ballast)";
}

}  // namespace
}  // namespace tarkel::doa_post
