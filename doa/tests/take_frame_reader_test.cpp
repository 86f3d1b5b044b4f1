// The frame reader's cache and seek rules through a source that counts what it is asked, over a
// real MJPG file written by the vision library.
#include "doa/take_frame_reader.h"

#include "doa/tests/take_fixtures.h"
#include "foundation/tests/test_support.h"
#include "tarkel_test_paths.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(reader.frame(10), before);  // read again, no second seek
    EXPECT_EQ(since(last), (std::pair<int, int>{0, 1}));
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
