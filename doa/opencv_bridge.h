#pragma once
#include "doa/avi_reader.h"    // AviVideoInfo handed out
#include "doa/camera_frame.h"  // BgrFrame taken and made

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <exception>
#include <filesystem>
#include <string>

// What the camera library's own sources share about the vision library. Only those sources
// include this header: no public header of the library carries OpenCV.
namespace tarkel::doa::cv_bridge {

/// The frame's pixels as a matrix header over them, without a copy. Throws cv::Exception for a
/// stride shorter than a row and tarkel::Error for a frame with a size but no pixels.
[[nodiscard]] cv::Mat frame_mat(const BgrFrame& frame);

/// A (blue, green, red) colour as the library's drawing calls take it.
[[nodiscard]] inline cv::Scalar bgr_scalar(const std::array<int, 3>& bgr) {
    return {double(bgr[0]), double(bgr[1]), double(bgr[2])};
}

/// A view of an 8-bit, three-channel matrix's pixels; valid while the matrix's data lives.
[[nodiscard]] BgrFrame frame_view(const cv::Mat& image);

/// The kind of an error as report lines name it: "cv::Exception" for the vision library's,
/// foundation::error_kind for any other.
[[nodiscard]] std::string error_kind(const std::exception& error);

/// The error's message on one line (the vision library ends its messages with a line break).
[[nodiscard]] std::string message(const std::exception& error);

/// "<kind>: <message>".
[[nodiscard]] std::string describe(const std::exception& error);

/// A capture on a video file of any container the file readers know (AVI, MP4, Matroska, …)
/// through those readers only, the FFmpeg one first, then the library's own MJPEG reader (which
/// refuses AVI files with sound). Opening with any backend would also let camera drivers look for
/// a camera named by the file: gphoto2 scans the USB bus for half a second and leaks what it found
/// on every file that does not open. Check isOpened(): a file that is missing or that no reader
/// takes gives a capture that is not opened.
[[nodiscard]] cv::VideoCapture open_video_capture(const std::filesystem::path& path);

/// A take's RIFF AVI video opened as open_video_capture does, walked by probe_avi first, so the
/// library never decodes a file whose structure does not hold together: throws AviError as
/// probe_avi does (a file that cannot be read gives a capture that is not opened); `walked`, when
/// given, receives what the walk found.
[[nodiscard]] cv::VideoCapture open_file_capture(const std::filesystem::path& path, AviVideoInfo* walked = nullptr);

/// The library's own MJPEG reader on a walked take video, for where the FFmpeg reader cannot be
/// trusted: that one takes the header's frame size for the picture's (a JPEG under three quarters
/// of the declared height becomes one field of a frame, paired with the next JPEG) and loses count
/// when it seeks over a frame that does not decode, while this one decodes each frame its index
/// holds by itself, at the JPEG's own size, seeks exactly and fails a damaged frame alone, at a
/// third of the speed. Not opened for a video with sound or of another codec; of an OpenDML file
/// it sees the part its idx1 index covers alone.
[[nodiscard]] cv::VideoCapture open_mjpeg_capture(const std::filesystem::path& path);

/// Silences the vision library's own log, which would print its warnings and caught errors
/// beside the one-line reports of our own. Idempotent; call before the library's first use.
void quiet();

}  // namespace tarkel::doa::cv_bridge
