// The burned-in DoA video's picture: one frame of a rendered video, decoded as a player shows it.
#include "doa/avi_writer.h"
#include "doa/doa_take.h"
#include "doa/take_frame_reader.h"
#include "doa_post/doa_video.h"
#include "foundation/tests/test_support.h"
#include "tools/gui_screenshots/scenes.h"

#include <cstdint>
#include <vector>

namespace tarkel::tools {
namespace {

constexpr doa::FrameSize SIZE{640, 480};

/// A take of ten frames of a soft vertical gradient, the camera looking at a plain wall.
doa::DoaTake wall_take(const std::filesystem::path& dir) {
    doa::DoaTake take;
    take.video_path = dir / "take.avi";
    take.audio_path = dir / "take.wav";
    take.sample_rate = 48000;
    take.frame_size = SIZE;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(SIZE.width * SIZE.height * 3));
    for (int y = 0; y < SIZE.height; ++y)
        for (int x = 0; x < SIZE.width; ++x) {
            std::uint8_t* px = &pixels[static_cast<std::size_t>((y * SIZE.width + x) * 3)];
            px[0] = static_cast<std::uint8_t>(70 + y / 8);
            px[1] = static_cast<std::uint8_t>(60 + y / 10);
            px[2] = static_cast<std::uint8_t>(55 + x / 16);
        }
    doa::AviWriter writer(take.video_path, SIZE, 30.0);
    for (int i = 0; i < 10; ++i) {
        writer.add_frame({SIZE, pixels.data(), static_cast<std::size_t>(SIZE.width * 3)});
        take.frame_times.push_back(i / 30.0);
    }
    writer.close();
    return take;
}

}  // namespace

std::vector<PictureScene> doa_post_scenes() {
    return {
        // A frame of a burned-in DoA video (mirrored, as the camera window shows it): a strong
        // talker's dot right of centre with the cyan cross of its label just below, a weaker
        // talker's dot low on the left, and an arrow at the top edge toward a third above and
        // behind the camera.
        {"doa_burned_in_frame",
         [] {
             const tarkel::testing::TempDir dir;
             const doa::DoaTake take = wall_take(dir.path());
             const doa::DoaTimeline timeline{
                 {0, {{-0.25f, 0.05f, 0.85f, 0.9f}, {0.3f, -0.1f, 0.5f, 0.6f}, {0.0f, 0.4f, -0.3f, 0.5f}}}};
             doa_post::RenderOptions options;
             options.mtx = doa::Matrix3{{{420.0, 0.0, 320.0}, {0.0, 420.0, 240.0}, {0.0, 0.0, 1.0}}};
             options.dist = doa::Distortion{0.0, 0.0, 0.0, 0.0};
             options.calib_size = SIZE;
             options.n_speakers = 3;
             options.labels =
                 std::vector<doa::Label>{{.start = 0.0, .end = 1.0, .name = "gt1", .xyz = doa::Vec3{-0.3, 0.0, 0.95}}};
             const auto out = dir.path() / "take_doa.avi";
             (void)doa_post::render_doa_video(take, timeline, out, options);
             doa::VideoFrameReader reader(out);
             const auto frame = reader.frame(0);
             if (!frame) throw tarkel::Error("the burned-in video has no frame: " + reader.error());
             return QImage(frame->pixels.data(), frame->size.width, frame->size.height,
                           static_cast<qsizetype>(frame->stride), QImage::Format_BGR888)
                 .copy();
         }},
    };
}

}  // namespace tarkel::tools
