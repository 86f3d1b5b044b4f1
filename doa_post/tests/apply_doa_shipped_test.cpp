// The Apply DoA pass on the shipped kit module, over the plane-wave camera take.
#include "audio/sound_file.h"
#include "doa/doa_take.h"
#include "doa/tests/take_fixtures.h"
#include "doa_post/doa_postprocess.h"
#include "doa_post/recording_pair.h"
#include "doa_post/tests/camera_take.h"
#include "foundation/file_io.h"
#include "foundation/tests/test_support.h"
#include "vmblock/tarkels/tests/doa_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tarkel::doa_post {
namespace {
namespace fs = std::filesystem;

// Runs the pass with no substitutes for its steps and judges the values file row by row against
// the directions stored with the fixture, then probes the rendered video.
TEST(ApplyDoaShipped, ThePlaneWaveTakeGivesItsDirectionsAndAVideo) {
    const auto rec = doa_fixtures::load(DOA_FIXTURES, "doa_halfsphere");
    tarkel::testing::TempDir dir;
    testing::write_camera_take(dir.path(), DOA_FIXTURES);
    const fs::path audio = dir / "take.wav";
    const doa::FrameSize size = testing::CAMERA_TAKE_SIZE;

    // A focal length of 100 pixels with the principal point at (80, 60), the middle of the 160 x
    // 120 frame.
    const doa::Matrix3 mtx{{{100.0, 0.0, 80.0}, {0.0, 100.0, 60.0}, {0.0, 0.0, 1.0}}};
    const auto summary = apply_doa(audio, {.mtx = mtx, .dist = doa::Distortion{}, .calib_size = size});
    ASSERT_TRUE(summary);
    // write_camera_take puts a sidecar beside the pair, so the frame times come from it.
    EXPECT_FALSE(summary->inferred_timing);
    EXPECT_GT(summary->rows, 0);
    EXPECT_EQ(summary->az_error, "");
    EXPECT_TRUE(fs::exists(az_values_path_for(audio)));
    EXPECT_TRUE(fs::exists(az_video_path_for(audio)));

    std::istringstream in(foundation::read_file(values_path_for(audio)));
    int checked = 0;
    std::string worst;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.starts_with("time_s")) continue;
        double t = 0, x = 0, y = 0, z = 0;
        int track = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%d\t%lf\t%lf\t%lf", &t, &track, &x, &y, &z), 5) << line;
        for (const auto& segment : rec.segments) {
            // A row is placed 128 samples, about 2.67 ms, after its stamp before it is matched to
            // a segment.
            const double end_of_hop = t + 128.0 / 48000.0;
            // Rows in the first 0.15 s of a segment are not judged, nor those past its end. For a
            // segment from 1.0 s, checking starts at 1.15 s.
            if (end_of_hop < segment.start_s + 0.15 || end_of_hop > segment.end_s) continue;
            ++checked;
            if (doa_fixtures::nearest_deg(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                          segment.directions) > 5.0)
                worst += line + "\n";
        }
    }
    // Without this floor, a file whose rows all missed the segments would pass with nothing
    // compared.
    EXPECT_GT(checked, 50);
    EXPECT_EQ(worst, "") << "rows more than 5 degrees off";

    const auto probe = doa::testing::probe_video(video_path_for(audio));
    EXPECT_EQ(probe.status, 0);
    EXPECT_NE(probe.out.find("codec_name=mjpeg"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(summary->frames)), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace tarkel::doa_post
