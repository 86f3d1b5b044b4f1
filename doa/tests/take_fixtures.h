#pragma once
// Fixtures of the take-file tests: small videos made by the vision library's own writer, plain
// recordings, and the outside tools that read the AVI files back.
#include "audio/sound_file.h"
#include "doa/camera_frame.h"
#include "doa/tests/video_probe.h"  // the outside tools, for every includer
#include "foundation/file_io.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::doa::testing {

/// A frame whose pixels tell its number apart: a gradient shifted by `n`, and a bar n pixels in.
inline cv::Mat numbered_frame(int n, FrameSize size) {
    cv::Mat image(size.height, size.width, CV_8UC3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<std::uint8_t>((x + 7 * n) & 0xff), static_cast<std::uint8_t>((y * 2 + n) & 0xff),
                          static_cast<std::uint8_t>((n * 37) & 0xff));
    return image;
}

inline BgrFrame view_of(const cv::Mat& image) { return {{image.cols, image.rows}, image.data, image.step[0]}; }

/// `n` numbered MJPG frames stamped `fps`, written by the vision library's writer on `backend`.
inline void write_mjpg(const std::filesystem::path& path, int n, FrameSize size, double fps,
                       int backend = cv::CAP_ANY) {
    cv::VideoWriter writer(path.string(), backend, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           cv::Size(size.width, size.height), true);
    if (!writer.isOpened()) throw std::runtime_error("the test's video writer did not open " + path.string());
    for (int i = 0; i < n; ++i) writer.write(numbered_frame(i, size));
    writer.release();
}

/// A silent mono recording of `frames` samples at `rate`.
inline void write_wav(const std::filesystem::path& path, std::size_t frames, int rate) {
    const std::vector<float> silence(frames, 0.0f);
    audio::write_float_sound_file(path, signal::AudioView::vector(silence), rate);
}

}  // namespace tarkel::doa::testing
