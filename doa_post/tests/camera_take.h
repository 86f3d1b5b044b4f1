#pragma once
// The tracker block's plane-wave recording laid out as the tarkel board delivers it (cardioids on
// columns 1, 3, 5, 7 of eight), beside a take video and its sidecar from the take writer: the pair
// the Apply DoA pass reads.
#include "audio/sound_file.h"
#include "doa/avi_writer.h"
#include "doa/doa_take_writer.h"
#include "doa/tests/take_fixtures.h"
#include "vmblock/tarkels/tests/doa_fixtures.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarkel::doa_post::testing {

inline constexpr doa::FrameSize CAMERA_TAKE_SIZE{160, 120};

/// The take's numbered frames written again by our own AVI writer as `video`, under a header
/// of `declared` size stamped `fps`, the frames whose index is in `damaged` as bytes that are no
/// JPEG: the hostile videos of the tests.
inline void write_camera_video(const std::filesystem::path& video, int n_frames, doa::FrameSize declared, double fps,
                               const std::vector<int>& damaged = {}) {
    doa::AviWriter writer(video, declared, fps);
    for (int i = 0; i < n_frames; ++i) {
        const cv::Mat frame = doa::testing::numbered_frame(i, CAMERA_TAKE_SIZE);
        const bool bad = std::find(damaged.begin(), damaged.end(), i) != damaged.end();
        writer.add_encoded_frame(bad ? std::optional<std::string>("no JPEG")
                                     : doa::encode_jpeg(doa::testing::view_of(frame), 90));
    }
    writer.close();
}

/// Writes take.wav, take.avi and take.doatake.json into `dir`; `fixtures` holds the plane-wave
/// recording "doa_halfsphere".
inline void write_camera_take(const std::filesystem::path& dir, const std::filesystem::path& fixtures) {
    const auto rec = doa_fixtures::load(fixtures.string(), "doa_halfsphere");
    std::vector<float> board(rec.frames * 8, 0.0f);
    for (std::size_t f = 0; f < rec.frames; ++f)
        for (std::size_t k = 0; k < 4; ++k) board[f * 8 + 1 + 2 * k] = rec.audio[f * 4 + k];
    audio::write_float_sound_file(dir / "take.wav", signal::AudioView::matrix(board.data(), rec.frames, 8), 48000);
    auto writer = doa::open_take_writer({.video_path = dir / "take.avi",
                                         .sidecar_path = dir / "take.doatake.json",
                                         .frame_size = CAMERA_TAKE_SIZE,
                                         .sample_rate = 48000});
    const int n_frames = static_cast<int>(static_cast<double>(rec.frames) / 48000.0 * 15.0);
    for (int i = 0; i < n_frames; ++i) {
        const cv::Mat frame = doa::testing::numbered_frame(i, CAMERA_TAKE_SIZE);
        writer->write(doa::testing::view_of(frame), i / 15.0);
    }
    writer->close();
    if (!writer->error().empty()) throw std::runtime_error("the take writer failed: " + writer->error());
}

}  // namespace tarkel::doa_post::testing
