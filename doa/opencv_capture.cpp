// The camera seam's real side: the vision library's VideoCapture.
#include "audio/platform_support.h"
#include "doa/camera_canvas.h"
#include "doa/opencv_bridge.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace tarkel::doa {

namespace {

int property_id(CaptureProperty property) {
    switch (property) {
        case CaptureProperty::frame_width:
            return cv::CAP_PROP_FRAME_WIDTH;
        case CaptureProperty::frame_height:
            return cv::CAP_PROP_FRAME_HEIGHT;
        case CaptureProperty::fourcc:
            return cv::CAP_PROP_FOURCC;
        case CaptureProperty::frame_rate:
            return cv::CAP_PROP_FPS;
    }
    // Reached only by a value outside the enumerators, which then acts as the frame width.
    return cv::CAP_PROP_FRAME_WIDTH;
}

class OpenCvCapture final : public CameraCapture {
public:
    explicit OpenCvCapture(cv::VideoCapture capture) : capture_(std::move(capture)) {}
    bool opened() const override { return capture_.isOpened(); }
    bool set(CaptureProperty property, double value) override { return capture_.set(property_id(property), value); }
    double get(CaptureProperty property) const override { return capture_.get(property_id(property)); }
    bool read(DecodedFrame& frame) override {
        // A successful read can still leave an empty matrix; both cases return false before
        // `frame` is touched, so the caller's last picture stays intact.
        if (!capture_.read(image_) || image_.empty()) return false;
        // Frames of another layout than 8-bit BGR are converted by the library's own reader.
        frame.size = {image_.cols, image_.rows};
        // Rows are packed without padding: a 640-pixel row takes 1920 bytes, and 480 of them
        // 921600.
        frame.stride = static_cast<std::size_t>(image_.cols) * 3;
        frame.pixels.resize(frame.stride * static_cast<std::size_t>(image_.rows));
        // The destination is a header over the frame's own vector, already of the right size, so
        // the copy lands there and also drops any row padding of the source.
        image_.copyTo(cv::Mat(image_.rows, image_.cols, CV_8UC3, frame.pixels.data(), frame.stride));
        return true;
    }
    void release() override { capture_.release(); }

private:
    cv::VideoCapture capture_;
    // Kept between reads so that the library can reuse its buffer; callers get a copy and never a
    // view of it.
    cv::Mat image_;
};

}  // namespace

std::shared_ptr<CameraCapture> open_opencv_camera(int index, int backend) {
    cv_bridge::quiet();
    return std::make_shared<OpenCvCapture>(cv::VideoCapture(index, backend));
}

CaptureFactory platform_capture_factory() {
    // The backend is looked up once, when the factory is made, and each later call opens with that
    // same value.
    return [backend = audio::opencv_capture_backend()](int index) { return open_opencv_camera(index, backend); };
}

std::shared_ptr<CameraCapture> open_file_as_camera(const std::filesystem::path& video) {
    return std::make_shared<OpenCvCapture>(cv_bridge::open_video_capture(video));
}

}  // namespace tarkel::doa
