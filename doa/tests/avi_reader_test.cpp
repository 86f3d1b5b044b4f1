// Our walk of a take video's RIFF structure: what it finds in the files the writers we use make,
// and the one line it refuses the hostile files with (copies of inputs that once made the vision
// library size a grid of billions of frames, read past a frame buffer, or cast a width above
// INT_MAX).
#include "doa/avi_reader.h"

#include "doa/avi_writer.h"
#include "doa/tests/take_fixtures.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

const fs::path FIXTURES = fs::path(TARKEL_TEST_SOURCE_DIR) / "doa/tests/fixtures";

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Four frames of 16 x 12 at 20 fps with sound, from our own writer.
std::string our_video(const fs::path& path) {
    {
        AviWriter avi(path, {16, 12}, 20.0, {.audio_channels = 1, .audio_rate = 8000});
        const cv::Mat image = testing::numbered_frame(0, {16, 12});
        const std::vector<float> sound(400, 0.0f);
        for (int i = 0; i < 4; ++i) avi.add_frame(testing::view_of(image), AudioSlice{sound, 1});
        avi.close();
    }
    return foundation::read_file(path);
}

TEST(AviWalk, FindsTheVideoStreamOfEveryWriterWeUse) {
    const TempDir dir;
    (void)our_video(dir / "ours.avi");
    testing::write_mjpg(dir / "ffmpeg.avi", 7, {32, 24}, 12.5, cv::CAP_FFMPEG);
    testing::write_mjpg(dir / "mjpeg.avi", 9, {24, 16}, 30.0, cv::CAP_OPENCV_MJPEG);
    struct Row {
        const char* file;
        FrameSize size;
        double fps;
        std::int64_t frames;
    };
    for (const Row& row : {Row{"ours.avi", {16, 12}, 20.0, 4}, Row{"ffmpeg.avi", {32, 24}, 12.5, 7},
                           Row{"mjpeg.avi", {24, 16}, 30.0, 9}}) {
        SCOPED_TRACE(row.file);
        const AviVideoInfo info = probe_avi(dir / row.file);
        EXPECT_EQ(info.frame_size, row.size);
        EXPECT_DOUBLE_EQ(info.fps, row.fps);
        EXPECT_EQ(info.frames, row.frames);
    }
    // The frame count of an AVI 1.0 file is its index's: a header claiming 400 million frames
    // beside an index of five gives five.
    EXPECT_EQ(probe_avi(FIXTURES / "hostile_frame_count_4e8.avi").frames, 5);
}

TEST(AviWalk, RefusesAStructureThatDoesNotHoldTogetherWithOneLine) {
    const TempDir dir;
    const std::string good = our_video(dir / "good.avi");
    const std::size_t idx1 = good.rfind("idx1");
    ASSERT_NE(idx1, std::string::npos);
    std::string index_outside = good;
    put_u32(index_outside, idx1 + 8 + 8, 0x7fff0000);  // the first entry's offset
    std::string header_outside = good;
    put_u32(header_outside, 28, 0x00100000);  // the avih chunk's size
    struct Row {
        const char* name;
        std::string bytes;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"index", index_outside, "idx1 entry 0 points outside the movi list"},
        {"header", header_outside, "the chunk 'avih' at byte 24 runs past its parent's end"},
        {"cut", good.substr(0, good.size() - 20),
         "its RIFF chunk ends at byte " + std::to_string(good.size()) + ", past the file's " +
             std::to_string(good.size() - 20)},
        {"not riff", "RIFF not really a video", "not a RIFF AVI file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = dir.write("bad.avi", row.bytes);
        EXPECT_EQ(message_of<AviError>([&] { (void)probe_avi(path); }), "bad.avi: " + row.line);
    }
    const fs::path fifo = dir / "fifo.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(message_of<AviError>([&] { (void)probe_avi(fifo); }), "fifo.avi: not a regular file");

    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"hostile_frame_count_3e9.avi", "its RIFF chunk ends at byte 14352, past the file's 5183"},
        {"hostile_read_overflow.avi", "its RIFF chunk ends at byte 14352, past the file's 11581"},
        {"hostile_width_over_int.avi", "frame size 707406378 x 539634218 is out of range"},
    };
    for (const auto& [file, line] : hostile) {
        SCOPED_TRACE(file);
        EXPECT_EQ(message_of<AviError>([&] { (void)probe_avi(FIXTURES / file); }), file + ": " + line);
    }
}

}  // namespace
}  // namespace tarkel::doa
