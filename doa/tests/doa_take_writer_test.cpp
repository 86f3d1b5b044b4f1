// The take writer on the vision library's video writer: the sidecar's exact text, frames refused
// for their size, empty takes, and the frame-rate stamp patched into the closed file, read back
// by ffprobe and by the library itself.
#include "doa/doa_take_writer.h"

#include "doa/doa_take.h"
#include "doa/tests/take_fixtures.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <opencv2/videoio.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::TempDir;
using testing::numbered_frame;
using testing::probe_video;
using testing::view_of;

// Runs takes through a writer in a temporary folder and checks what is left on disk and on stderr.
// A take goes from `args_in` to `open_take_writer`, then `feed` hands over frames with their
// capture times, and `close` settles the files: it writes the sidecar and corrects the video's
// rate, or removes the video when no frame was accepted. Frames and times must stay one to one,
// because the rate is measured from the times and the patch refuses a count that differs. The last
// two tests call that patch directly on videos made without the writer.
constexpr FrameSize SIZE{64, 48};

// Both paths share one stem, from which the expected "wav" name also comes, although no wav path
// is given. The engine block is filled so that "doa_engine" appears in the sidecar; a test that
// wants it absent replaces it.
DoaTakeWriterArgs args_in(const TempDir& dir, double fps_hint = 30.0) {
    foundation::Object engine;
    engine.set("array", "tarkel");
    engine.set("hold_latency_s", 0.25);
    return {.video_path = dir / "scratch/k_2025-01-01_120000.avi",
            .sidecar_path = dir / "scratch/k_2025-01-01_120000.doatake.json",
            .frame_size = SIZE,
            .sample_rate = 48000,
            .audio_t0 = 12.3456789,
            .kit = "Caf\xc3\xa9 Kit",
            .doa_group = "Wadrel",
            .doa_input_gain = 1.0,
            .frame_convention = "unflipped",
            .engine = engine,
            .fps_hint = fps_hint};
}

// Writes `times.size()` numbered frames at those times.
void feed(DoaTakeWriter& writer, const std::vector<double>& times, FrameSize size = SIZE) {
    // Numbering restarts at 0 on each call, so a take fed in several calls repeats frame numbers;
    // only the times tell its frames apart.
    for (std::size_t i = 0; i < times.size(); ++i) {
        const cv::Mat frame = numbered_frame(static_cast<int>(i), size);
        writer.write(view_of(frame), times[i]);
    }
}

std::vector<double> evenly(int n, double fps, double t0 = 100.0) {
    std::vector<double> times;
    // Each time is computed from its index rather than by adding a step, so rounding errors do not
    // pile up over the take.
    for (int i = 0; i < n; ++i) times.push_back(t0 + i / fps);
    return times;
}

TEST(TakeWriter, TheSidecarIsWrittenInItsLayoutAndReadsBack) {
    TempDir dir;
    const DoaTakeWriterArgs args = args_in(dir);
    const auto writer = open_take_writer(args);
    ASSERT_EQ(writer->error(), "");
    EXPECT_TRUE(writer->active());
    // The extra digits are there to be rounded: the sidecar keeps six decimals, so 100.0333333333
    // becomes 100.033333 and 100.0666666 becomes 100.066667.
    feed(*writer, {100.0, 100.0333333333, 100.0666666});
    // Set after the frames but before the close that writes the sidecar, so 99.5 replaces the
    // 12.3456789 given at opening.
    writer->set_audio_t0(99.5);
    writer->close();
    EXPECT_FALSE(writer->active());
    EXPECT_EQ(writer->error(), "");
    const std::string text = foundation::read_file(args.sidecar_path);
    // Compared as text to fix what a parser would hide: key order, indentation, whole reals kept
    // as 1.0, the accent escaped to ASCII, and no newline at the end.
    EXPECT_EQ(text, R"({
  "version": 1,
  "video": "k_2025-01-01_120000.avi",
  "wav": "k_2025-01-01_120000.wav",
  "sample_rate": 48000,
  "audio_t0": 99.5,
  "frame_size": [
    64,
    48
  ],
  "frame_times": [
    100.0,
    100.033333,
    100.066667
  ],
  "kit": "Caf\u00e9 Kit",
  "doa_group": "Wadrel",
  "doa_input_gain": 1.0,
  "frame_convention": "unflipped",
  "doa_engine": {
    "array": "tarkel",
    "hold_latency_s": 0.25
  }
})");
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_FALSE(doc.HasParseError());
    EXPECT_EQ(std::string(doc["kit"].GetString()), "Caf\xc3\xa9 Kit");
    EXPECT_EQ(doc["frame_times"][1].GetDouble(), 100.033333);

    // The loader takes the take back as written.
    const auto take = load_take(dir / "scratch/k_2025-01-01_120000.wav");
    // The take is looked up by its wav path, though this test makes no wav itself.
    ASSERT_TRUE(take);
    EXPECT_FALSE(take->inferred);
    EXPECT_EQ(take->frame_times, (std::vector<double>{100.0, 100.033333, 100.066667}));
    EXPECT_EQ(take->engine, *args.engine);
}

TEST(TakeWriter, TheSidecarRecordNamesTheGivenFilesOrItsOwn) {
    TempDir dir;
    DoaTakeWriterArgs args = args_in(dir);
    args.engine = foundation::Object{};
    const auto writer = open_take_writer(args);
    feed(*writer, {1.0, 12.3456789});
    // Taken while the writer is still open: the record can be built before close, and its times
    // are already rounded as in the file.
    const foundation::Object own = writer->sidecar_dict();
    EXPECT_EQ(own.find("video")->as_text(), "k_2025-01-01_120000.avi");
    EXPECT_EQ(own.find("wav")->as_text(), "k_2025-01-01_120000.wav");
    EXPECT_EQ(own.find("frame_times")->as_array()[1].as_real(), 12.345679);
    EXPECT_FALSE(own.contains("doa_engine"));  // an empty engine block is left out

    foundation::Object renamed = writer->sidecar_dict("mine.avi", "mine.wav");
    EXPECT_EQ(renamed.find("video")->as_text(), "mine.avi");
    EXPECT_EQ(renamed.find("wav")->as_text(), "mine.wav");
    // With the two names put back, one comparison of the whole records covers every other field.
    renamed.set("video", "k_2025-01-01_120000.avi");
    renamed.set("wav", "k_2025-01-01_120000.wav");
    EXPECT_EQ(renamed, own);  // nothing else changes
    writer->close();
}

TEST(TakeWriter, FramesOfAnotherSizeAreDroppedAndReportedOnce) {
    TempDir dir;
    const DoaTakeWriterArgs args = args_in(dir);
    {
        const auto writer = open_take_writer(args);
        CapturedStderr err;
        feed(*writer, {1.0, 1.05}, SIZE);
        feed(*writer, {1.1, 1.15}, {80, 60});
        feed(*writer, {1.2}, {32, 24});
        feed(*writer, {1.25}, SIZE);
        // Read before close on purpose. The accepted times 1.0, 1.05 and 1.25 give 2 / 0.25 = 8
        // fps, far enough from 30 for close to add its re-stamp line. The 32x24 frame adds no line
        // of its own but does count among the three dropped.
        EXPECT_EQ(err.text(), "[doa-take] dropping 80x60 frames — this take was opened at 64x48\n");
        EXPECT_EQ(writer->dropped_frames(), 3);
        EXPECT_EQ(writer->frame_times().size(), 2u + 1u);
        writer->close();
    }
    {
        // Opens on the same paths as the take before it, so the missing video checked below cannot
        // be that earlier one left behind.
        const auto writer = open_take_writer(args);
        CapturedStderr err;
        feed(*writer, {1.0, 1.1, 1.2}, {80, 60});
        writer->close();
        EXPECT_EQ(err.text(),
                  "[doa-take] dropping 80x60 frames — this take was opened at 64x48\n"
                  "[doa-take] no take written — all 3 frames were the wrong size\n");
        EXPECT_FALSE(fs::exists(args.video_path));
        EXPECT_EQ(writer->bytes_written(), 0);
    }
}

TEST(TakeWriter, ATakeWithoutFramesLeavesNothing) {
    TempDir dir;
    const DoaTakeWriterArgs args = args_in(dir, -1.0);
    const auto writer = open_take_writer(args);
    EXPECT_TRUE(fs::exists(args.video_path));
    EXPECT_EQ(writer->measured_fps(), 30.0);  // a hint not above 0 opens at 30
    CapturedStderr err;
    // Closing twice must be harmless. Unlike a take whose frames were all refused, one that was
    // never fed ends without a message.
    writer->close();
    writer->close();
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(fs::exists(args.video_path));
    EXPECT_FALSE(fs::exists(args.sidecar_path));
    feed(*writer, {1.0});  // ignored once closed
    EXPECT_TRUE(writer->frame_times().empty());
}

TEST(TakeWriter, AVideoThatCannotOpenLeavesTheError) {
    TempDir dir;
    DoaTakeWriterArgs args = args_in(dir);
    // A regular file stands where the video's parent folder would be, so the path cannot be
    // created whatever the permissions.
    dir.write("blocked", "a file where the folder should be");
    args.video_path = dir / "blocked/take.avi";
    CapturedStderr err;
    // A failed open still returns a writer, which carries the reason in `error()`. The capture
    // starts first because the message is printed during opening.
    const auto writer = open_take_writer(args);
    EXPECT_FALSE(writer->active());
    EXPECT_TRUE(writer->error().find("blocked") != std::string::npos) << writer->error();
    EXPECT_TRUE(err.text().starts_with("[doa-take] video writer unavailable: ")) << err.text();
}

TEST(TakeWriter, TheCapturedRateIsStampedWhenItIsMoreThanFivePercentOff) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double measured;
        std::string line;
        std::string r_frame_rate;
    };
    // 28.6 is about 4.7% below 30 and 28.4 about 5.3%, so the first two rows sit on either side of
    // the limit. The rate counts gaps, not frames: ten frames over 0.5 s are 9 / 0.5 = 18 fps, not
    // 20. With one frame, or no time between frames, there is nothing to divide and the hint of 30
    // stands.
    const Case cases[] = {
        {"28.6 fps keeps the stamp", evenly(20, 28.6), 28.6, "", "30/1"},
        {"28.4 fps is stamped", evenly(20, 28.4), 28.4, "[doa-take] video re-stamped 30.0 -> 28.40 fps (as captured)\n",
         "142/5"},
        {"10 frames over 0.5 s", evenly(10, 18.0), 18.0,
         "[doa-take] video re-stamped 30.0 -> 18.00 fps (as captured)\n", "18/1"},
        {"one frame", {5.0}, 30.0, "", "30/1"},
        {"no time between frames", {5.0, 5.0, 5.0}, 30.0, "", "30/1"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const DoaTakeWriterArgs args = args_in(dir);
        const auto writer = open_take_writer(args);
        feed(*writer, row.times);
        // The tolerance is tight enough to require the unrounded times: six-decimal times would
        // move the 28.6 row by about 1e-5.
        EXPECT_NEAR(writer->measured_fps(), row.measured, 1e-9);
        CapturedStderr err;
        writer->close();
        EXPECT_EQ(err.text(), row.line);
        const testing::ToolResult probe = probe_video(args.video_path);
        EXPECT_EQ(probe.out, "codec_name=mjpeg\nwidth=64\nheight=48\nr_frame_rate=" + row.r_frame_rate +
                                 "\nnb_read_frames=" + std::to_string(row.times.size()) + "\n");
    }
}

TEST(TakeWriter, TheStampIsPatchedInPlaceOnBothOfTheLibrarysWriters) {
    // Each backend writes its own AVI headers, so the patch has to find its fields in both
    // layouts.
    for (const int backend : {static_cast<int>(cv::CAP_FFMPEG), static_cast<int>(cv::CAP_OPENCV_MJPEG)}) {
        SCOPED_TRACE(backend);
        TempDir dir;
        const fs::path video = dir / "take.avi";
        testing::write_mjpg(video, 40, {640, 480}, 30.0, backend);
        const std::string before = foundation::read_file(video);
        // 18.25 is exactly 73/4, so the stamp can be checked as a fraction without rounding.
        ASSERT_TRUE(_restamp_avi_frame_rate(video, 18.25, 40));
        const std::string after = foundation::read_file(video);
        // Equal sizes also keep the byte-by-byte loop below within both strings.
        ASSERT_EQ(after.size(), before.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        EXPECT_LE(changed, 12u);  // three u32 fields of the headers; every frame's bytes as they were
        const std::size_t movi = before.find("movi");
        ASSERT_NE(movi, std::string::npos);
        // From the frame list's tag to the end of the file nothing may differ, which covers
        // whatever follows the frames too.
        EXPECT_EQ(after.substr(movi), before.substr(movi));

        const testing::ToolResult probe = probe_video(video);
        EXPECT_EQ(probe.out, "codec_name=mjpeg\nwidth=640\nheight=480\nr_frame_rate=73/4\nnb_read_frames=40\n");
        cv::VideoCapture capture(video.string());
        ASSERT_TRUE(capture.isOpened());
        EXPECT_NEAR(capture.get(cv::CAP_PROP_FPS), 18.25, 1e-9);
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), 40.0);
    }
}

TEST(TakeWriter, AFileTheWalkCannotReadOrCountKeepsItsStamp) {
    TempDir dir;
    const fs::path video = dir / "take.avi";
    testing::write_mjpg(video, 12, {64, 48}, 30.0);
    const std::string whole = foundation::read_file(video);
    {
        CapturedStderr err;
        // A readable file with the wrong count is refused with false and a message; a file that
        // cannot be walked throws instead.
        EXPECT_FALSE(_restamp_avi_frame_rate(video, 18.25, 13));
        EXPECT_EQ(err.text(), "[doa-take] restamp read 12 frames but recorded 13 timestamps — keeping the original\n");
        EXPECT_EQ(foundation::read_file(video), whole);
    }
    const std::string truncated = whole.substr(0, whole.size() / 2);
    dir.write("take.avi", truncated);
    // The count given is the right one, so the cut is what makes this fail. The unchanged bytes
    // show that the walk fails before anything is written.
    EXPECT_THROW(_restamp_avi_frame_rate(video, 18.25, 12), Error);
    EXPECT_EQ(foundation::read_file(video), truncated);
    // The length is passed because the text holds zero bytes, which would otherwise end the string
    // after five characters. The size field of 4 covers just "WAVE": a well-formed RIFF file that
    // is not an AVI.
    dir.write("take.avi", std::string("RIFF\x04\0\0\0WAVE", 12));
    EXPECT_THROW(_restamp_avi_frame_rate(video, 18.25, 12), Error);
}

}  // namespace
}  // namespace tarkel::doa
