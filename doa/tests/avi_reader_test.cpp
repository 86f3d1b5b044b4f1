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
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>((value >> (8 * i)) & 0xff);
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

std::string u32(std::uint32_t value) {
    std::string out(4, '\0');
    put_u32(out, 0, value);
    return out;
}
std::string chunk(std::string_view id, const std::string& payload) {
    return std::string(id) + u32(static_cast<std::uint32_t>(payload.size())) + payload +
           (payload.size() % 2 ? std::string(1, '\0') : "");
}
std::string list(std::string_view type, const std::string& body) { return chunk("LIST", std::string(type) + body); }

// A 16 x 16 MJPG video of one frame at 30 fps whose stream header declares `declared` frames,
// with an OpenDML super index giving the standard indexes `durations`, and an idx1 index of its
// frame when `idx1` is set.
std::string open_dml_video(std::uint32_t declared, const std::vector<std::uint32_t>& durations, bool idx1) {
    std::string avih;
    for (const std::uint32_t v : {33333u, 0u, 0u, 0x10u, declared, 0u, 1u, 0u, 16u, 16u, 0u, 0u, 0u, 0u})
        avih += u32(v);
    std::string strh = "vidsMJPG";
    for (const std::uint32_t v : {0u, 0u, 0u, 1u, 30u, 0u, declared, 0u, 0xffffffffu, 0u, 0u, 0u}) strh += u32(v);
    std::string strf;
    for (const std::uint32_t v : {40u, 16u, 16u, 0x00180001u, 0x47504a4du, 768u, 0u, 0u, 0u, 0u}) strf += u32(v);
    std::string indx = std::string("\x04\x00\x00\x00", 4) + u32(static_cast<std::uint32_t>(durations.size())) + "00dc" +
                       u32(0) + u32(0) + u32(0);
    for (const std::uint32_t duration : durations) indx += u32(0) + u32(0) + u32(24) + u32(duration);
    const std::string hdrl = list(
        "hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf) + chunk("indx", indx)));
    std::string body = "AVI " + hdrl + list("movi", chunk("00dc", "\xff\xd8\xff\xd9"));
    if (idx1) body += chunk("idx1", "00dc" + u32(0x10) + u32(4) + u32(4));
    return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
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

// An OpenDML file's frames are its header's, as far as what it takes on disk can hold them and
// its indexes place them: a sparse file's holes and an empty super index vouch for none.
TEST(AviWalk, OpenDmlFramesAreWhatTheFileHoldsAndItsIndexesPlace) {
    const TempDir dir;
    struct Row {
        const char* name;
        std::string bytes;
        std::int64_t frames;  // -1: refused
        std::string line;
    };
    const std::string past_the_file = open_dml_video(400, {400}, false);
    const std::vector<Row> rows = {
        {"super index", open_dml_video(7, {3, 4}, false), 7, ""},
        {"header past the super index", open_dml_video(9, {3, 4}, false), 7, ""},
        {"idx1 of a file of one part", open_dml_video(1, {}, true), 1, ""},
        {"header past idx1", open_dml_video(5, {}, true), 1, ""},
        {"no index", open_dml_video(5, {}, false), -1, "its header declares 5 frames and its indexes hold none"},
        {"header past the file", past_the_file, -1,
         "its header declares 400 frames; a file of " + std::to_string(past_the_file.size()) +
             " bytes on disk holds at most " + std::to_string(past_the_file.size() / 8)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = dir.write("odml.avi", row.bytes);
        if (row.frames >= 0) {
            const AviVideoInfo info = probe_avi(path);
            EXPECT_EQ(info.frames, row.frames);
            EXPECT_EQ(info.frame_size, (FrameSize{16, 16}));
            EXPECT_DOUBLE_EQ(info.fps, 30.0);
        } else {
            EXPECT_EQ(message_of<AviError>([&] { (void)probe_avi(path); }), "odml.avi: " + row.line);
        }
    }

    // 200 million frames declared in a file of 1.6 GB that takes a page on disk.
    const fs::path sparse = dir / "hostile_sparse_opendml_2e8.avi";
    fs::copy_file(FIXTURES / sparse.filename(), sparse);
    fs::resize_file(sparse, 1'600'000'000);
    struct stat info {};
    ASSERT_EQ(::stat(sparse.c_str(), &info), 0);
    const auto on_disk = static_cast<std::uint64_t>(info.st_blocks) * 512;
    ASSERT_LT(on_disk, std::uint64_t{1} << 20) << "the file system keeps no holes";
    EXPECT_EQ(message_of<AviError>([&] { (void)probe_avi(sparse); }),
              "hostile_sparse_opendml_2e8.avi: its header declares 200000000 frames; a file of " +
                  std::to_string(on_disk) + " bytes on disk holds at most " + std::to_string(on_disk / 8));
}

}  // namespace
}  // namespace tarkel::doa
