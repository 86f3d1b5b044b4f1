#include "doa_post/doa_video.h"

#include "doa/avi_writer.h"
#include "doa/doa_take.h"
#include "doa/tests/take_fixtures.h"
#include "doa_post/recording_pair.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "foundation/text.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::doa_post {
namespace {
namespace fs = std::filesystem;
using doa::testing::run_tool;
using tarkel::testing::CapturedStderr;
using tarkel::testing::message_of;
using tarkel::testing::TempDir;

constexpr doa::FrameSize SIZE{320, 240};
constexpr int N_FRAMES = 40;
constexpr int BITS = 6;
constexpr int BAR_ROWS = 30;
constexpr int RATE = 48000;

/// Grey, with the frame's index written as BITS white or black bars across the top rows.
cv::Mat coded_frame(int index) {
    cv::Mat image(SIZE.height, SIZE.width, CV_8UC3, cv::Scalar(128, 128, 128));
    for (int bit = 0; bit < BITS; ++bit) {
        const int value = (index >> bit) & 1 ? 255 : 0;
        cv::rectangle(image, {bit * SIZE.width / BITS, 0}, {(bit + 1) * SIZE.width / BITS - 1, BAR_ROWS - 1},
                      cv::Scalar(value, value, value), cv::FILLED);
    }
    return image;
}

int decoded_index(const cv::Mat& image) {
    int index = 0;
    for (int bit = 0; bit < BITS; ++bit) {
        const cv::Vec3b px = image.at<cv::Vec3b>(BAR_ROWS / 2, bit * SIZE.width / BITS + SIZE.width / (2 * BITS));
        if (px[1] > 128) index |= 1 << bit;
    }
    return index;
}

bool is_green(const cv::Vec3b& px) { return px[0] < 80 && px[1] > 180 && px[2] < 80; }
bool is_cyan(const cv::Vec3b& px) { return px[0] > 180 && px[1] > 180 && px[2] < 80; }

/// A take over a 40-frame video of coded frames, captured at irregular times from 0.01 s on.
struct TestTake {
    TempDir dir;
    doa::DoaTake take;
    TestTake() {
        take.video_path = dir / "take.avi";
        take.audio_path = dir / "take.wav";
        take.sample_rate = RATE;
        take.frame_size = SIZE;
        cv::VideoWriter writer(take.video_path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               30.0, cv::Size(SIZE.width, SIZE.height), true);
        if (!writer.isOpened()) throw std::runtime_error("the test's video writer did not open");
        for (int i = 0; i < N_FRAMES; ++i) {
            writer.write(coded_frame(i));
            // Jitter of up to +-6 ms around a 30 fps grid.
            take.frame_times.push_back(0.01 + i / 30.0 + 0.006 * std::sin(1.7 * i));
        }
    }
};

const doa::Matrix3 MTX{{{200.0, 0.0, 160.0}, {0.0, 200.0, 120.0}, {0.0, 0.0, 1.0}}};
const doa::Distortion NO_DISTORTION{0.0, 0.0, 0.0, 0.0};
const doa::DoaTrack AHEAD{0.0f, 0.0f, 0.8f, 0.8f};
const doa::DoaTrack OFF_FRAME{0.95f, 0.0f, -0.2f, 0.97f};
const doa::Direction TALKER{-0.3, 0.2, 0.9};

/// Both tracks lit every 0.1 s over 2 s.
doa::DoaTimeline two_tracks() {
    doa::DoaTimeline timeline;
    for (std::int64_t s = 0; s < 2 * RATE; s += RATE / 10) timeline.push_back({s, {OFF_FRAME, AHEAD}});
    return timeline;
}

RenderOptions calibrated() {
    RenderOptions options;
    options.mtx = MTX;
    options.dist = NO_DISTORTION;
    options.calib_size = SIZE;
    options.n_speakers = 2;
    return options;
}

std::vector<cv::Mat> read_back(const fs::path& path) {
    cv::VideoCapture capture(path.string(), cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    for (cv::Mat frame; capture.read(frame);) frames.push_back(frame.clone());
    return frames;
}

std::string probe(const fs::path& path, const std::string& stream, const std::string& entries) {
    return run_tool("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + entries +
                    " -of default=noprint_wrappers=1 '" + path.string() + "'")
        .out;
}

TEST(DoaVideo, WithASoundtrackEachSlotTakesTheNearestFrameAndItsSliceOfSound) {
    TestTake t;
    std::vector<float> ramp(static_cast<std::size_t>(RATE + 480 + 1000));
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = -0.9f + 1.8f * static_cast<float>(i % 4000) / 4000.0f;
    std::vector<doa::Label> labels{
        {.start = 0.2, .end = 0.8, .name = "gt1", .xyz = doa::Vec3{TALKER.x, TALKER.y, TALKER.z}}};
    RenderOptions options = calibrated();
    options.soundtrack = std::span<const float>(ramp);
    std::vector<std::size_t> written_ends;
    options.soundtrack_written = [&](std::size_t end) { written_ends.push_back(end); };
    options.labels = labels;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const foundation::JobControl control(std::stop_token(),
                                         [&](std::string_view stage, std::int64_t d, std::int64_t n) {
                                             EXPECT_EQ(stage, RENDER_STAGE);
                                             reports.emplace_back(d, n);
                                         });
    const fs::path out = t.dir / "take_doa.avi";

    CapturedStderr err;
    const std::int64_t written = render_doa_video(t.take, two_tracks(), out, options, control).frames;
    const RenderGrid grid = render_grid(t.take, ramp.size(), true);
    EXPECT_EQ(grid.base, 480);
    ASSERT_GT(grid.n_out, 20);
    ASSERT_LT(grid.n_out, N_FRAMES);
    EXPECT_EQ(written, grid.n_out);
    EXPECT_EQ(err.text(), "[doa-post] rendering " + std::to_string(grid.n_out) + " frames at " +
                              foundation::format_fixed(grid.fps, 2) + " fps to match 1.02s of audio (take has 40 " +
                              "frames spanning " + foundation::format_fixed(t.take.duration_s(), 2) + "s)\n");
    EXPECT_EQ(reports.front(), std::make_pair(std::int64_t{0}, grid.n_out));
    EXPECT_EQ(reports.back(), std::make_pair(grid.n_out, grid.n_out));
    EXPECT_FALSE(fs::exists(t.dir / "take_doa.avi.part"));
    // Each slot's sound reported written after it, in order, up to the last slot's.
    ASSERT_EQ(static_cast<std::int64_t>(written_ends.size()), grid.n_out);
    EXPECT_TRUE(std::is_sorted(written_ends.begin(), written_ends.end()));
    EXPECT_EQ(written_ends.front(), static_cast<std::size_t>(grid.sample(1)));
    EXPECT_EQ(written_ends.back(), std::min(ramp.size(), static_cast<std::size_t>(grid.sample(grid.n_out))));

    const std::vector<cv::Mat> frames = read_back(out);
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), grid.n_out);
    const doa::Pixel dot = doa::project_vector(MTX, NO_DISTORTION, AHEAD.x, AHEAD.y, AHEAD.z, SIZE, SIZE);
    const auto arrow = doa::edge_arrow_points(OFF_FRAME.x, OFF_FRAME.y, OFF_FRAME.z, SIZE);
    const doa::Pixel cross = doa::project_vector(MTX, NO_DISTORTION, TALKER.x, TALKER.y, TALKER.z, SIZE, SIZE);
    ASSERT_TRUE(arrow);
    bool crossed = false;
    for (std::int64_t oi = 0; oi < grid.n_out; ++oi) {
        SCOPED_TRACE(oi);
        const cv::Mat& frame = frames[static_cast<std::size_t>(oi)];
        EXPECT_EQ(decoded_index(frame), static_cast<int>(t.take.frame_at_sample(grid.sample(oi))));
        EXPECT_TRUE(is_green(frame.at<cv::Vec3b>(dot.y, dot.x)));
        const cv::Point mid((arrow->base.x + arrow->tip.x) / 2, (arrow->base.y + arrow->tip.y) / 2);
        EXPECT_TRUE(is_green(frame.at<cv::Vec3b>(mid)));
        const double t_s = static_cast<double>(grid.sample(oi)) / RATE;
        const bool labelled = t_s >= 0.2 && t_s <= 0.8;
        EXPECT_EQ(is_cyan(frame.at<cv::Vec3b>(cross.y, cross.x)), labelled);
        crossed = crossed || labelled;
    }
    EXPECT_TRUE(crossed);

    EXPECT_EQ(probe(out, "v:0", "codec_name,width,height,nb_read_frames"),
              "codec_name=mjpeg\nwidth=320\nheight=240\nnb_read_frames=" + std::to_string(grid.n_out) + "\n");
    const std::string rate = probe(out, "v:0", "r_frame_rate");
    std::int64_t num = 0, den = 1;
    ASSERT_EQ(std::sscanf(rate.c_str(), "r_frame_rate=%ld/%ld", &num, &den), 2) << rate;
    EXPECT_NEAR(static_cast<double>(num) / den, grid.fps, 1e-3);
    EXPECT_EQ(probe(out, "a:0", "codec_name,sample_rate,channels"),
              "codec_name=pcm_s16le\nsample_rate=48000\nchannels=1\n");

    const auto pcm =
        run_tool("ffmpeg -v error -i '" + out.string() + "' -map 0:a:0 -f s16le -c:a pcm_s16le - 2>/dev/null");
    ASSERT_EQ(pcm.status, 0);
    const std::int64_t end = grid.sample(grid.n_out);
    ASSERT_EQ(static_cast<std::int64_t>(pcm.out.size()), 2 * (end - grid.base));
    std::vector<std::int16_t> got(pcm.out.size() / 2);
    std::memcpy(got.data(), pcm.out.data(), pcm.out.size());
    for (std::int64_t i = grid.base; i < end; ++i) {
        const auto expected =
            static_cast<std::int16_t>(std::clamp(ramp[static_cast<std::size_t>(i)], -1.0f, 1.0f) * 32767.0f);
        ASSERT_EQ(got[static_cast<std::size_t>(i - grid.base)], expected) << i;
    }
}

TEST(DoaVideo, WithoutASoundtrackEachSourceFrameIsUsedOnceInOrder) {
    TestTake t;
    RenderOptions options = calibrated();
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const foundation::JobControl control(
        std::stop_token(), [&](std::string_view, std::int64_t d, std::int64_t n) { reports.emplace_back(d, n); });
    const fs::path out = t.dir / "silent.avi";
    CapturedStderr err;
    EXPECT_EQ(render_doa_video(t.take, {}, out, options, control).frames, N_FRAMES);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {10, 40}, {20, 40}, {30, 40}, {40, 40}}));
    const std::vector<cv::Mat> frames = read_back(out);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(N_FRAMES));
    for (int i = 0; i < N_FRAMES; ++i) EXPECT_EQ(decoded_index(frames[static_cast<std::size_t>(i)]), i);
    EXPECT_EQ(probe(out, "a", "codec_name"), "");
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pool draws and encodes slots out of order in time: the file must not depend on how many
// threads ran, over several rounds of slots, with frames shown twice or skipped (the soundtrack's
// grid) and with slots past the video's last frame, which show the frame decoded last.
TEST(DoaVideo, TheFileIsTheSameOnAnyNumberOfThreads) {
    TestTake t;
    std::vector<float> sound(static_cast<std::size_t>(RATE + 480 + 1000), 0.25f);
    doa::DoaTake longer = t.take;  // six capture times more than the video holds frames
    for (int i = N_FRAMES; i < N_FRAMES + 6; ++i) longer.frame_times.push_back(0.01 + i / 30.0);
    // Sound for one slot per capture time: 46 slots of 1600 samples after the first frame's 480.
    std::vector<float> longer_sound(480 + 1600 * (N_FRAMES + 6), 0.25f);
    struct Case {
        const char* name;
        const doa::DoaTake& take;
        const std::vector<float>& sound;
    };
    for (const Case& c : {Case{"soundtrack", t.take, sound}, Case{"past the video", longer, longer_sound}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files;
        for (const std::size_t threads : {1u, 3u, 8u}) {
            RenderOptions options = calibrated();
            options.soundtrack = std::span<const float>(c.sound);
            options.threads = threads;
            const fs::path out = t.dir / ("threads" + std::to_string(threads) + ".avi");
            CapturedStderr err;
            (void)render_doa_video(c.take, two_tracks(), out, options);
            files.push_back(file_bytes(out));
        }
        ASSERT_GT(files[0].size(), 10000u);
        EXPECT_TRUE(files[1] == files[0]);
        EXPECT_TRUE(files[2] == files[0]);
    }
    const std::vector<cv::Mat> frames = read_back(t.dir / "threads3.avi");
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(N_FRAMES + 6));
    for (int i = 0; i < N_FRAMES + 6; ++i)
        EXPECT_EQ(decoded_index(frames[static_cast<std::size_t>(i)]), std::min(i, N_FRAMES - 1)) << i;
}

TEST(DoaVideo, ACancelAtTheFirstCheckLeavesAValidEmptyFile) {
    TestTake t;
    RenderOptions options = calibrated();
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    std::stop_source stopped;
    stopped.request_stop();
    const foundation::JobControl control(
        stopped.get_token(), [&](std::string_view, std::int64_t d, std::int64_t n) { reports.emplace_back(d, n); });
    const fs::path out = t.dir / "cancelled.avi";
    EXPECT_EQ(render_doa_video(t.take, two_tracks(), out, options, control).frames, 0);
    EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{40, 40}}));
    EXPECT_EQ(probe(out, "v:0", "codec_name,width,height"), "codec_name=mjpeg\nwidth=320\nheight=240\n");
}

// A take that places no frame renders no slot, and nothing stopped it: its file is finished,
// empty, where a stopped render's would be abandoned.
TEST(DoaVideo, ATakeOfNoFramesFinishesAValidEmptyFileThatAStopWouldAbandon) {
    TestTake t;
    doa::DoaTake take = t.take;
    take.frame_times.clear();
    RenderOptions options = calibrated();
    options.abandon_on_cancel = true;
    const fs::path out = t.dir / "no_frames.avi";
    EXPECT_EQ(render_doa_video(take, two_tracks(), out, options).frames, 0);
    EXPECT_FALSE(fs::exists(out.string() + ".part"));
    EXPECT_EQ(probe(out, "v:0", "codec_name,width,height"), "codec_name=mjpeg\nwidth=320\nheight=240\n");
}

// A stop asked for in the middle, while the pool is at work on the rounds after the one being
// written: the render ends at the next slot on any number of threads, the file finished with the
// slots written so far (or removed when asked to be).
TEST(DoaVideo, AStopInTheMiddleEndsAtTheNextSlot) {
    TestTake t;
    for (const std::size_t threads : {1u, 3u, 8u}) {
        for (const bool abandon : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (abandon ? " threads, abandoned" : " threads"));
            RenderOptions options = calibrated();
            options.threads = threads;
            options.abandon_on_cancel = abandon;
            std::stop_source stop;
            std::vector<std::int64_t> reports;
            const foundation::JobControl control(stop.get_token(), [&](std::string_view, std::int64_t d, std::int64_t) {
                reports.push_back(d);
                if (d == 10) stop.request_stop();
            });
            const fs::path out = t.dir / ("stopped" + std::to_string(threads) + (abandon ? "a" : "") + ".avi");
            EXPECT_EQ(render_doa_video(t.take, two_tracks(), out, options, control).frames, 11);
            EXPECT_EQ(reports, (std::vector<std::int64_t>{0, 10, N_FRAMES}));
            EXPECT_FALSE(fs::exists(out.string() + ".part"));
            if (abandon) {
                EXPECT_FALSE(fs::exists(out));
                continue;
            }
            const std::vector<cv::Mat> frames = read_back(out);
            ASSERT_EQ(frames.size(), 11u);
            for (int i = 0; i < 11; ++i) EXPECT_EQ(decoded_index(frames[static_cast<std::size_t>(i)]), i);
        }
    }
}

TEST(DoaVideo, AnUnreadableVideoNamesItAndWritesNothing) {
    TestTake t;
    doa::DoaTake take = t.take;
    take.video_path = t.dir / "nothing.avi";
    const fs::path out = t.dir / "never.avi";
    EXPECT_EQ(message_of<MissingPairError>([&] { (void)render_doa_video(take, {}, out, calibrated()); }),
              "Couldn't read nothing.avi: couldn't open nothing.avi");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(t.dir / "never.avi.part"));
}

// What a take claims cannot size the output past its video: a silent render shows each frame of
// the video once, and one with sound makes at most twice its frames (a take of frames a
// microsecond apart once asked for 4,000,000 frames of a 4 s recording).
TEST(DoaVideo, AGridBeyondItsVideoOrItsSoundIsRefusedBeforeAFileExists) {
    TestTake t;
    doa::DoaTake longer = t.take;
    for (int i = N_FRAMES; i < N_FRAMES + 6; ++i) longer.frame_times.push_back(0.01 + i / 30.0);
    doa::DoaTake hurried = t.take;  // 2^20 frames a second, exact in binary
    for (int i = 0; i < N_FRAMES; ++i) hurried.frame_times[static_cast<std::size_t>(i)] = std::ldexp(i, -20);
    const std::vector<float> second(RATE, 0.25f);
    struct Case {
        const char* name;
        const doa::DoaTake& take;
        bool with_sound;
        std::string message;
    };
    const Case cases[] = {
        {"more frames than the video, silent", longer, false,
         "Couldn't render over.avi: its take places 46 frames, but take.avi holds 40."},
        {"frames a microsecond apart, with sound", hurried, true,
         "Couldn't render over.avi: its take lays 1048576 frames at 1048576.00 fps over 1.00 s of audio, more than "
         "the 80 the 40 frames of take.avi allow."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options = calibrated();
        if (c.with_sound) options.soundtrack = std::span<const float>(second);
        const fs::path out = t.dir / "over.avi";
        EXPECT_EQ(message_of<MissingPairError>([&] { (void)render_doa_video(c.take, {}, out, options); }), c.message);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(t.dir / "over.avi.part"));
    }
}

// A video whose index holds together but none of whose frames decodes: once an empty video of
// 334 bytes and the usual "Wrote: ...".
TEST(DoaVideo, AVideoNoneOfWhoseFramesDecodesIsAFailureThatKeepsAnEarlierFile) {
    TestTake t;
    doa::DoaTake take = t.take;
    take.video_path = t.dir / "garbled.avi";
    {
        doa::AviWriter garbled(take.video_path, SIZE, 30.0, {.encoder = [](const doa::BgrFrame&, int) {
                                   return std::optional<std::string>("no JPEG");
                               }});
        const cv::Mat frame = coded_frame(0);
        for (int i = 0; i < N_FRAMES; ++i) garbled.add_frame(doa::testing::view_of(frame));
        garbled.close();
    }
    const std::vector<float> sound(RATE, 0.25f);
    for (const bool with_sound : {false, true}) {
        SCOPED_TRACE(with_sound ? "with sound" : "silent");
        const fs::path out = t.dir / "take_doa.avi";
        foundation::write_file_atomically(out, "earlier");
        RenderOptions options = calibrated();
        if (with_sound) options.soundtrack = std::span<const float>(sound);
        std::vector<std::int64_t> reports;
        const foundation::JobControl control(
            std::stop_token(), [&](std::string_view, std::int64_t d, std::int64_t) { reports.push_back(d); });
        CapturedStderr err;
        EXPECT_EQ(
            message_of<MissingPairError>([&] { (void)render_doa_video(take, two_tracks(), out, options, control); }),
            "Couldn't render take_doa.avi: none of the 40 frames of garbled.avi could be decoded.");
        EXPECT_EQ(foundation::read_file(out), "earlier");
        EXPECT_FALSE(fs::exists(t.dir / "take_doa.avi.part"));
        EXPECT_TRUE(reports.empty()) << "no final report after a failure";
    }
}

/// The test take's coded frames written by our own AVI writer under a header of `declared` size,
/// the frames in `damaged` as bytes that are no JPEG.
void write_coded_video(const fs::path& path, doa::FrameSize declared, const std::vector<int>& damaged = {}) {
    doa::AviWriter writer(path, declared, 30.0);
    for (int i = 0; i < N_FRAMES; ++i) {
        const cv::Mat frame = coded_frame(i);
        const bool bad = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
        writer.add_encoded_frame(bad ? std::optional<std::string>("no JPEG")
                                     : doa::encode_jpeg(doa::testing::view_of(frame), 90));
    }
    writer.close();
}

doa::DoaTimeline ahead_only() {
    doa::DoaTimeline timeline;
    for (std::int64_t s = 0; s < 2 * RATE; s += RATE / 10) timeline.push_back({s, {AHEAD}});
    return timeline;
}

// A header claiming another frame size than the frames decode at: the render lays the picture out
// as they decode, says so, and writes that size in its own header (8000 x 8000 around 640 x 480
// once cost 6 GB, kept the header's size and wrote 80 of 99 frames; 320 x 240 around them drew
// the straight-ahead dot at a quarter of the picture).
TEST(DoaVideo, AHeaderThatLiesAboutTheFrameSizeIsLaidOutAsTheFramesDecode) {
    TestTake t;
    for (const doa::FrameSize declared : {doa::FrameSize{8000, 8000}, doa::FrameSize{80, 60}}) {
        const std::string claimed = std::to_string(declared.width) + " x " + std::to_string(declared.height);
        SCOPED_TRACE(claimed);
        doa::DoaTake take = t.take;
        take.video_path = t.dir / "lying.avi";
        take.frame_size = declared;  // as a take inferred from the header gives it
        write_coded_video(take.video_path, declared);
        const fs::path out = t.dir / "take_doa.avi";
        CapturedStderr err;
        const RenderedVideo video = render_doa_video(take, ahead_only(), out, calibrated());
        EXPECT_EQ(err.text(), "[doa-post] lying.avi declares frames of " + claimed +
                                  ", but they decode at 320 x 240: the video is laid out at 320 x 240\n");
        EXPECT_EQ(video.frames, N_FRAMES);
        EXPECT_EQ(video.frame_size, SIZE);
        EXPECT_EQ(video.undecoded, 0);
        EXPECT_EQ(probe(out, "v:0", "width,height,nb_read_frames"),
                  "width=320\nheight=240\nnb_read_frames=" + std::to_string(N_FRAMES) + "\n");
        const std::vector<cv::Mat> frames = read_back(out);
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(N_FRAMES));
        const doa::Pixel dot = doa::project_vector(MTX, NO_DISTORTION, AHEAD.x, AHEAD.y, AHEAD.z, SIZE, SIZE);
        for (int i = 0; i < N_FRAMES; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(decoded_index(frames[static_cast<std::size_t>(i)]), i);
            EXPECT_TRUE(is_green(frames[static_cast<std::size_t>(i)].at<cv::Vec3b>(dot.y, dot.x)));
        }
    }
    // What the render holds follows the frames, not the header: its 32 slots sized from a header
    // of 2000 x 2000 took 384 MB.
    doa::DoaTake take = t.take;
    take.video_path = t.dir / "large.avi";
    take.frame_size = {2000, 2000};
    write_coded_video(take.video_path, take.frame_size);
    RenderOptions options = calibrated();
    options.threads = RENDER_THREADS;
    const std::optional<std::uint64_t> growth = tarkel::testing::fresh_rss_growth([&] {
        const CapturedStderr quiet;
        (void)render_doa_video(take, ahead_only(), t.dir / "large_doa.avi", options);
    });
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, std::uint64_t{120} << 20) << *growth / 1048576 << " MiB";
}

// Frames that do not decode, the first two among them: every slot is still written, in step with
// its sound, showing the frame decoded before it (the first that decodes, before that); they are
// counted and said (the render once skipped every slot after them, 22 of 99 written).
TEST(DoaVideo, FramesThatDoNotDecodeAreShownAsTheFrameBeforeThemAndCounted) {
    TestTake t;
    doa::DoaTake take = t.take;
    take.video_path = t.dir / "damaged.avi";
    write_coded_video(take.video_path, SIZE, {0, 1, 7, 20, 21});
    const std::vector<float> sound(static_cast<std::size_t>(RATE + 480 + 1000), 0.25f);
    for (const bool with_sound : {false, true}) {
        SCOPED_TRACE(with_sound ? "with sound" : "silent");
        RenderOptions options = calibrated();
        if (with_sound) options.soundtrack = std::span<const float>(sound);
        const RenderGrid grid = render_grid(take, sound.size(), with_sound);
        const fs::path out = t.dir / "take_doa.avi";
        CapturedStderr err;
        const RenderedVideo video = render_doa_video(take, ahead_only(), out, options);
        EXPECT_EQ(video.frames, grid.n_out);
        EXPECT_EQ(video.video_frames, N_FRAMES);
        // The two frames before the first that decodes, and every other the slots ask for.
        std::set<std::int64_t> asked;
        for (std::int64_t oi = 0; oi < grid.n_out; ++oi)
            asked.insert(with_sound ? static_cast<std::int64_t>(take.frame_at_sample(grid.sample(oi))) : oi);
        const auto expected = static_cast<std::int64_t>(2 + asked.count(7) + asked.count(20) + asked.count(21));
        EXPECT_EQ(video.undecoded, expected);
        EXPECT_TRUE(err.text().ends_with("[doa-post] " + std::to_string(expected) +
                                         " of the 40 frames of damaged.avi could not be decoded; the frame before "
                                         "each is shown in its place\n"))
            << err.text();
        const std::vector<cv::Mat> frames = read_back(out);
        ASSERT_EQ(static_cast<std::int64_t>(frames.size()), grid.n_out);
        for (std::int64_t oi = 0; oi < grid.n_out; ++oi) {
            SCOPED_TRACE(oi);
            int shown = with_sound ? static_cast<int>(take.frame_at_sample(grid.sample(oi))) : static_cast<int>(oi);
            if (shown < 2) shown = 2;
            if (shown == 7) shown = 6;
            if (shown == 20 || shown == 21) shown = 19;
            EXPECT_EQ(decoded_index(frames[static_cast<std::size_t>(oi)]), shown);
        }
        if (with_sound) {
            EXPECT_EQ(probe(out, "a:0", "codec_name"), "codec_name=pcm_s16le\n");
        }
    }
}

// A render that fails part-way never leaves its slots so far over the earlier video: the ".part"
// is abandoned as a stop's is (it was finished and renamed over take_doa.avi, 2.2 MB becoming a
// 5-frame 108 KB file under "Apply DoA failed").
TEST(DoaVideo, ARenderThatFailsPartWayKeepsTheEarlierVideo) {
    TestTake t;
    const fs::path out = t.dir / "take_doa.avi";
    foundation::write_file_atomically(out, "earlier");
    const std::vector<float> sound(static_cast<std::size_t>(RATE + 480 + 1000), 0.25f);
    RenderOptions options = calibrated();
    options.soundtrack = std::span<const float>(sound);
    int slots = 0;
    options.soundtrack_written = [&](std::size_t) {
        if (++slots == 5) throw std::runtime_error("the soundtrack's owner failed");
    };
    std::vector<std::int64_t> reports;
    const foundation::JobControl control(std::stop_token(),
                                         [&](std::string_view, std::int64_t d, std::int64_t) { reports.push_back(d); });
    EXPECT_EQ(
        message_of<std::runtime_error>([&] { (void)render_doa_video(t.take, two_tracks(), out, options, control); }),
        "the soundtrack's owner failed");
    EXPECT_EQ(foundation::read_file(out), "earlier");
    EXPECT_FALSE(fs::exists(t.dir / "take_doa.avi.part"));
    EXPECT_EQ(reports, std::vector<std::int64_t>{0}) << "no final report after a failure";
}

TEST(DoaVideo, TheGridRoundsHalvesToEvenAndKeepsOneSlotForAShortSound) {
    doa::DoaTake take;
    take.sample_rate = RATE;
    for (int i = 0; i < 301; ++i) take.frame_times.push_back(i / 30.0);
    RenderGrid grid = render_grid(take, 0, false);
    EXPECT_DOUBLE_EQ(grid.fps, 30.0);
    EXPECT_DOUBLE_EQ(grid.spf, 1600.0);
    EXPECT_EQ(grid.n_out, 301);
    EXPECT_EQ(render_grid(take, 479520, true).n_out, 299);
    EXPECT_EQ(render_grid(take, 10, true).n_out, 1);
    grid.base = 0;
    grid.spf = 2.5;
    EXPECT_EQ(grid.sample(1), 2);
    grid.spf = 3.5;
    EXPECT_EQ(grid.sample(1), 4);
    take.frame_times.resize(1);
    EXPECT_DOUBLE_EQ(render_grid(take, 0, false).fps, 30.0);
    take.frame_times.clear();
    EXPECT_EQ(render_grid(take, 0, false).n_out, 0);
}

}  // namespace
}  // namespace tarkel::doa_post
