/*
 * Wraps the vision library for the camera sources: frames pass as views that copy no pixels,
 * errors become one-line texts, and video files open through an explicit list of readers. The
 * openers meet in one helper, which silences the library's log before it tries the readers in
 * order. The AVI route walks the file's structure first and goes on to the general opener only
 * when that walk succeeds.
 */
#include "doa/opencv_bridge.h"

#include "foundation/error.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"

#include <opencv2/core/utils/logger.hpp>

#include <initializer_list>

namespace tarkel::doa::cv_bridge {

cv::Mat frame_mat(const BgrFrame& frame) {
    // A frame with a zero width or height passes without pixels and gives an empty matrix.
    if (!frame.pixels && frame.size.width > 0 && frame.size.height > 0)
        throw Error("a " + std::to_string(frame.size.width) + "x" + std::to_string(frame.size.height) +
                    " frame came without pixels");
    // The matrix only reads through this header; the const is the caller's promise, kept by us.
    return cv::Mat(frame.size.height, frame.size.width, CV_8UC3, const_cast<std::uint8_t*>(frame.pixels), frame.stride);
}

BgrFrame frame_view(const cv::Mat& image) {
    return BgrFrame{.size = {image.cols, image.rows}, .pixels = image.data, .stride = image.step[0]};
}

std::string error_kind(const std::exception& error) {
    if (dynamic_cast<const cv::Exception*>(&error)) return "cv::Exception";
    return foundation::error_kind(error);
}

std::string message(const std::exception& error) {
    // Stripping comes before the replacement, so a final line break vanishes instead of turning
    // into a trailing space: "bad\narg\n" gives "bad arg".
    std::string text(foundation::strip(error.what()));
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string describe(const std::exception& error) { return error_kind(error) + ": " + message(error); }

namespace {

cv::VideoCapture first_that_opens(const std::filesystem::path& path, std::initializer_list<int> backends) {
    quiet();
    for (const int backend : backends) {
        cv::VideoCapture capture(path.string(), backend);
        if (capture.isOpened()) return capture;
    }
    return {};
}

}  // namespace

cv::VideoCapture open_file_capture(const std::filesystem::path& path, AviVideoInfo* walked) {
    try {
        const AviVideoInfo info = probe_avi(path);
        // Written only after a complete walk; when probe_avi throws, the caller's record keeps its
        // old contents.
        if (walked) *walked = info;
    } catch (const std::filesystem::filesystem_error&) {
        return {};  // missing or unreadable: no capture, as the library's own open would give
    }
    return open_video_capture(path);
}

cv::VideoCapture open_video_capture(const std::filesystem::path& path) {
    return first_that_opens(path, {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG});
}

cv::VideoCapture open_mjpeg_capture(const std::filesystem::path& path) {
    return first_that_opens(path, {cv::CAP_OPENCV_MJPEG});
}

void quiet() {
    // A function-local static is initialised once even when several threads arrive together, so
    // later calls cost only a check.
    static const bool silenced = [] {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        return true;
    }();
    (void)silenced;
}

}  // namespace tarkel::doa::cv_bridge
