// The Apply DoA pass on the shipped kit module, over the tracker block's plane-wave recording laid
// out as the tarkel board delivers it, beside a take video written by the take writer.
#include "audio/sound_file.h"
#include "doa/doa_take.h"
#include "doa/doa_take_writer.h"
#include "doa/tests/take_fixtures.h"
#include "doa_post/doa_postprocess.h"
#include "doa_post/recording_pair.h"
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

TEST(ApplyDoaShipped, ThePlaneWaveTakeGivesItsDirectionsAndAVideo) {
    const auto rec = doa_fixtures::load(DOA_FIXTURES, "doa_halfsphere");
    tarkel::testing::TempDir dir;
    const fs::path audio = dir / "take.wav";
    // The cardioids on columns 1, 3, 5, 7 of eight.
    std::vector<float> board(rec.frames * 8, 0.0f);
    for (std::size_t f = 0; f < rec.frames; ++f)
        for (std::size_t k = 0; k < 4; ++k) board[f * 8 + 1 + 2 * k] = rec.audio[f * 4 + k];
    audio::write_float_sound_file(audio, signal::AudioView::matrix(board.data(), rec.frames, 8), 48000);
    const doa::FrameSize size{160, 120};
    auto writer = doa::open_take_writer({.video_path = dir / "take.avi",
                                         .sidecar_path = dir / "take.doatake.json",
                                         .frame_size = size,
                                         .sample_rate = 48000});
    const int n_frames = static_cast<int>(static_cast<double>(rec.frames) / 48000.0 * 15.0);
    for (int i = 0; i < n_frames; ++i) {
        const cv::Mat frame = doa::testing::numbered_frame(i, size);
        writer->write(doa::testing::view_of(frame), i / 15.0);
    }
    writer->close();
    ASSERT_EQ(writer->error(), "");

    const doa::Matrix3 mtx{{{100.0, 0.0, 80.0}, {0.0, 100.0, 60.0}, {0.0, 0.0, 1.0}}};
    const auto summary = apply_doa(audio, {.mtx = mtx, .dist = doa::Distortion{}, .calib_size = size});
    ASSERT_TRUE(summary);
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
            const double end_of_hop = t + 128.0 / 48000.0;
            if (end_of_hop < segment.start_s + 0.15 || end_of_hop > segment.end_s) continue;
            ++checked;
            if (doa_fixtures::nearest_deg(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                          segment.directions) > 5.0)
                worst += line + "\n";
        }
    }
    EXPECT_GT(checked, 50);
    EXPECT_EQ(worst, "") << "rows more than 5 degrees off";

    const auto probe = doa::testing::probe_video(video_path_for(audio));
    EXPECT_EQ(probe.status, 0);
    EXPECT_NE(probe.out.find("codec_name=mjpeg"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(summary->frames)), std::string::npos) << probe.out;
}

}  // namespace
}  // namespace tarkel::doa_post
