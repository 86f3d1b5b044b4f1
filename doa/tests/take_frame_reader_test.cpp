// The frame reader's cache and seek rules through a source that counts what it is asked, over a
// real MJPG file written by the vision library.
#include "doa/take_frame_reader.h"

#include "doa/avi_writer.h"
#include "doa/tests/take_fixtures.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace tarkel::doa {
namespace {

namespace fs = std::filesystem;
using tarkel::testing::CapturedStderr;
using tarkel::testing::TempDir;

struct Counts {
    int seeks = 0;
    int reads = 0;
    bool fail_reads = false;
    bool throw_on_read = false;
};

// The real capture, counted, and made to fail on request.
class CountingSource final : public VideoSource {
public:
    CountingSource(std::unique_ptr<VideoSource> inner, Counts& counts) : inner_(std::move(inner)), counts_(counts) {}
    bool is_opened() const override { return inner_->is_opened(); }
    void seek(std::int64_t index) override {
        ++counts_.seeks;
        inner_->seek(index);
    }
    std::optional<DecodedFrame> read() override {
        ++counts_.reads;
        if (counts_.throw_on_read) throw Error("the decoder broke");
        if (counts_.fail_reads) return std::nullopt;
        return inner_->read();
    }
    std::int64_t frame_count() const override { return inner_->frame_count(); }
    void release() override { inner_->release(); }

private:
    std::unique_ptr<VideoSource> inner_;
    Counts& counts_;
};

class FrameReading : public ::testing::Test {
protected:
    FrameReading() { testing::write_mjpg(video_, 12, {32, 24}, 30.0); }
    VideoFrameReader counted() {
        return VideoFrameReader(video_, [this](const fs::path& path) {
            return std::make_unique<CountingSource>(open_video_source(path), counts_);
        });
    }
    std::pair<int, int> since(std::pair<int, int>& last) {
        const std::pair<int, int> now{counts_.seeks, counts_.reads};
        const std::pair<int, int> step{now.first - last.first, now.second - last.second};
        last = now;
        return step;
    }

    TempDir dir_;
    fs::path video_ = dir_ / "take.avi";
    Counts counts_;
};

TEST_F(FrameReading, RepeatsComeFromTheCacheTheNextFrameWithoutASeekOthersWithOne) {
    VideoFrameReader reader = counted();
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.n_frames(), 12);
    struct Step {
        std::int64_t index;
        std::pair<int, int> seeks_reads;
    };
    const Step steps[] = {
        {0, {0, 1}},                             // a fresh reader starts at frame 0
        {0, {0, 0}},                             // the same frame again: nothing decoded
        {-4, {0, 0}},                            // a negative index is frame 0
        {1, {0, 1}},                             // the next frame: no seek
        {5, {1, 1}},                             // forward past the next
        {6, {0, 1}},  {9, {1, 1}}, {5, {1, 1}},  // backward
        {5, {0, 0}},
    };
    std::pair<int, int> last{0, 0};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        const auto frame = reader.frame(step.index);
        ASSERT_TRUE(frame);
        EXPECT_EQ(since(last), step.seeks_reads);
    }
    // The pixels are the frame asked for: the bar of frame 5 against a sequential decode.
    VideoFrameReader plain(video_);
    for (int i = 0; i < 5; ++i) (void)plain.frame(i);
    EXPECT_TRUE(plain.frame(5)->pixels == reader.frame(5)->pixels);
    EXPECT_FALSE(plain.frame(6)->pixels == reader.frame(5)->pixels);
}

TEST_F(FrameReading, AHeldFrameKeepsItsPixelsAndAFailedReadGivesTheLastFrame) {
    VideoFrameReader reader = counted();
    const auto held = reader.frame(3);
    const std::vector<std::uint8_t> pixels = held->pixels;
    EXPECT_EQ(reader.frame(3), held);  // the very same frame
    (void)reader.frame(4);
    EXPECT_TRUE(held->pixels == pixels);

    std::pair<int, int> last{counts_.seeks, counts_.reads};
    EXPECT_EQ(reader.frame(40), reader.frame(4));  // past the end: the frame decoded last
    (void)since(last);
    counts_.fail_reads = true;
    const auto before = reader.frame(4);
    EXPECT_EQ(reader.frame(10), before);
    EXPECT_EQ(since(last), (std::pair<int, int>{1, 1}));
    // Read again from where the source stands: a frame that does not decode is passed by its read,
    // and the read after it would be the next frame's.
    EXPECT_EQ(reader.frame(10), before);
    EXPECT_EQ(since(last), (std::pair<int, int>{1, 1}));
    counts_.fail_reads = false;
    counts_.throw_on_read = true;
    EXPECT_EQ(reader.frame(11), before);
    EXPECT_TRUE(reader.error().ends_with(": the decoder broke")) << reader.error();
    EXPECT_TRUE(reader.ok());

    reader.close();
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.frame(4), nullptr);  // also the cached index
    reader.close();
}

// A take video written by our own AVI writer: numbered 160 x 120 frames under a header of
// `declared` size, with the frames in `damaged` written as bytes that are no JPEG, and a sound
// stream when asked (which sends the file to the FFmpeg reader).
constexpr FrameSize REAL{160, 120};
void write_take(const fs::path& path, int frames, FrameSize declared, const std::vector<int>& damaged,
                bool sound = false) {
    AviWriter writer(path, declared, 15.0, {.audio_channels = sound ? 1 : 0});
    const std::vector<float> tick(3200, 0.1f);
    for (int i = 0; i < frames; ++i) {
        const cv::Mat image = testing::numbered_frame(i, REAL);
        const bool bad = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
        const std::optional<AudioSlice> audio = sound ? std::optional(AudioSlice{tick, 1}) : std::nullopt;
        writer.add_encoded_frame(
            bad ? std::optional<std::string>("no JPEG at all") : encode_jpeg(testing::view_of(image), 90), audio);
    }
    writer.close();
}

// Frame `n` as the JPEG library decodes the writer's encoding of it, beside the reader's decode:
// within a few levels (FFmpeg's decoder rounds its own way), and far from any other frame's.
bool shows_frame(const DecodedFrame& frame, int n) {
    if (frame.size != REAL) return false;
    const cv::Mat image = testing::numbered_frame(n, REAL);
    const std::optional<std::string> jpeg = encode_jpeg(testing::view_of(image), 90);
    const cv::Mat expected = cv::imdecode(std::vector<std::uint8_t>(jpeg->begin(), jpeg->end()), cv::IMREAD_COLOR);
    const cv::Mat got(REAL.height, REAL.width, CV_8UC3, const_cast<std::uint8_t*>(frame.pixels.data()), frame.stride);
    return cv::norm(got, expected, cv::NORM_L1) / static_cast<double>(got.total() * 3) < 3.0;
}

// A header that claims 8000 x 8000 around frames of 160 x 120: each frame decodes by itself at
// its own size, into storage of that size (32 render slots once took 6 GB sized from the header,
// and the FFmpeg reader paired every two JPEGs as the fields of one 160 x 240 frame).
TEST(FrameReader, FramesAreSizedAsTheyDecodeWhateverTheHeaderClaims) {
    TempDir dir;
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound (the FFmpeg reader)" : "silent (the MJPEG reader)");
        const fs::path video = dir / (sound ? "loud.avi" : "silent.avi");
        write_take(video, 8, {160, 120}, {}, sound);
        VideoFrameReader reader(video);
        ASSERT_TRUE(reader.ok()) << reader.error();
        for (int i = 0; i < 8; ++i) {
            DecodedFrame frame;
            ASSERT_TRUE(reader.frame_into(i, frame)) << i;
            EXPECT_TRUE(shows_frame(frame, i)) << i;
            EXPECT_EQ(frame.pixels.size(), std::size_t{160 * 120 * 3});
        }
    }
    const fs::path lying = dir / "lying.avi";
    write_take(lying, 8, {8000, 8000}, {});
    VideoFrameReader reader(lying);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(reader.n_frames(), 8);
    std::vector<DecodedFrame> slots(4);
    for (int i = 0; i < 8; ++i) {
        DecodedFrame& frame = slots[static_cast<std::size_t>(i) % slots.size()];
        ASSERT_TRUE(reader.frame_into(i, frame)) << i;
        EXPECT_TRUE(shows_frame(frame, i)) << i;
        EXPECT_EQ(frame.pixels.size(), std::size_t{160 * 120 * 3}) << i;
    }
    const auto cached = reader.frame(2);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(shows_frame(*cached, 2));
}

// Frames that do not decode fail alone: each read counts its frame, decoded or not, so the frames
// after them and a step forward over them are still the frames asked for (the FFmpeg reader's
// seek lost count over them, and every later frame failed or came from another index).
TEST(FrameReader, AFrameThatDoesNotDecodeFailsAloneAndTheFramesAfterItAreTheirOwn) {
    TempDir dir;
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound (the FFmpeg reader)" : "silent (the MJPEG reader)");
        const fs::path video = dir / (sound ? "loud.avi" : "silent.avi");
        write_take(video, 14, REAL, {3, 4, 8}, sound);
        VideoFrameReader reader(video);
        ASSERT_TRUE(reader.ok()) << reader.error();
        DecodedFrame frame;
        // In order, as a render without sound asks; then skipping frames, as one with sound does.
        for (int i = 0; i < 14; ++i) {
            const bool decoded = reader.frame_into(i, frame);
            EXPECT_EQ(decoded, i != 3 && i != 4 && i != 8) << i;
            if (decoded) {
                EXPECT_TRUE(shows_frame(frame, i)) << i;
            }
        }
        VideoFrameReader skipping(video);
        for (const int i : {0, 2, 5, 7, 9, 12, 13}) {
            ASSERT_TRUE(skipping.frame_into(i, frame)) << i;
            EXPECT_TRUE(shows_frame(frame, i)) << i;
        }
        if (sound) continue;
        // Back over a frame that does not decode, which the FFmpeg reader cannot count its way
        // through: its video is one with sound or past a gigabyte.
        EXPECT_FALSE(skipping.frame_into(8, frame));
        ASSERT_TRUE(skipping.frame_into(9, frame));
        EXPECT_TRUE(shows_frame(frame, 9));
        ASSERT_TRUE(skipping.frame_into(6, frame));
        EXPECT_TRUE(shows_frame(frame, 6));
    }
}

TEST(FrameReader, AMissingFileIsNotOpenedAndSaysSoWithoutALine) {
    TempDir dir;
    CapturedStderr err;
    VideoFrameReader reader(dir / "gone.avi");
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.error(), "couldn't open gone.avi");
    EXPECT_EQ(reader.frame(0), nullptr);
    EXPECT_EQ(err.text(), "");

    VideoFrameReader broken(dir / "take.avi",
                            [](const fs::path&) -> std::unique_ptr<VideoSource> { throw Error("no video library"); });
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().ends_with(": no video library")) << broken.error();
    EXPECT_EQ(err.text(), "[doa-take] video reader unavailable: " + broken.error() + "\n");
}

// A crafted AVI once made the vision library read 6,144 bytes past a frame buffer: our own walk
// refuses it first, so the library never sees it.
TEST(FrameReader, AVideoThatFailsTheWalkNeverReachesTheVisionLibrary) {
    const fs::path hostile = fs::path(TARKEL_TEST_SOURCE_DIR) / "doa/tests/fixtures/hostile_read_overflow.avi";
    CapturedStderr err;
    VideoFrameReader reader(hostile);
    EXPECT_FALSE(reader.ok());
    EXPECT_TRUE(reader.error().ends_with(
        ": hostile_read_overflow.avi: its RIFF chunk ends at byte 14352, past the file's 11581"))
        << reader.error();
    EXPECT_EQ(reader.frame(0), nullptr);
    EXPECT_EQ(err.text(), "[doa-take] video reader unavailable: " + reader.error() + "\n");
}

}  // namespace
}  // namespace tarkel::doa
