#include "doa/take_frame_reader.h"

#include "doa/opencv_bridge.h"
#include "foundation/console.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstring>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

class CaptureSource final : public VideoSource {
public:
    explicit CaptureSource(const fs::path& path) : capture_(cv_bridge::open_file_capture(path, &walked_)) {}
    bool is_opened() const override { return capture_.isOpened(); }
    void seek(std::int64_t index) override { capture_.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index)); }
    std::optional<DecodedFrame> read() override {
        // A fresh frame each time: the capture decodes into the one it is handed, which would
        // change a frame a caller still holds.
        DecodedFrame frame;
        if (!read_into(frame)) return std::nullopt;
        return frame;
    }
    bool read_into(DecodedFrame& frame) override {
        // Sized as the walk found the stream, the frame's own storage takes the capture's one copy
        // out of its decoder; a frame of another size gets storage of its own, copied once more.
        const FrameSize size = walked_.frame_size;
        frame.size = size;
        frame.stride = static_cast<std::size_t>(std::max(0, size.width)) * 3;
        frame.pixels.resize(frame.stride * static_cast<std::size_t>(std::max(0, size.height)));
        cv::Mat image;
        if (!frame.pixels.empty()) image = cv::Mat(size.height, size.width, CV_8UC3, frame.pixels.data(), frame.stride);
        if (!capture_.read(image) || image.empty()) return false;
        if (image.type() != CV_8UC3)
            throw cv::Exception(cv::Error::StsUnsupportedFormat, "not a BGR frame", __func__, __FILE__, __LINE__);
        if (image.data == frame.pixels.data()) return true;
        frame.size = {image.cols, image.rows};
        frame.stride = static_cast<std::size_t>(image.cols) * 3;
        frame.pixels.resize(frame.stride * static_cast<std::size_t>(image.rows));
        for (int row = 0; row < image.rows; ++row)
            std::memcpy(frame.pixels.data() + frame.stride * static_cast<std::size_t>(row), image.ptr(row),
                        frame.stride);
        return true;
    }
    // The walk's count, not the library's: that one is the header's word, which may be anything.
    std::int64_t frame_count() const override { return walked_.frames; }
    void release() override { capture_.release(); }

private:
    AviVideoInfo walked_;
    cv::VideoCapture capture_;
};

}  // namespace

bool VideoSource::read_into(DecodedFrame& frame) {
    std::optional<DecodedFrame> next = read();
    if (!next) return false;
    frame = std::move(*next);
    return true;
}

std::unique_ptr<VideoSource> open_video_source(const fs::path& path) { return std::make_unique<CaptureSource>(path); }

VideoFrameReader::VideoFrameReader(fs::path video_path) : video_path_(std::move(video_path)) {
    open(open_video_source);
}

VideoFrameReader::VideoFrameReader(fs::path video_path,
                                   const std::function<std::unique_ptr<VideoSource>(const fs::path&)>& opener)
    : video_path_(std::move(video_path)) {
    open(opener);
}

void VideoFrameReader::open(const std::function<std::unique_ptr<VideoSource>(const fs::path&)>& opener) {
    try {
        std::unique_ptr<VideoSource> source = opener(video_path_);
        if (!source || !source->is_opened()) {
            error_ = "couldn't open " + video_path_.filename().string();
            if (source) source->release();
            return;
        }
        source_ = std::move(source);
    } catch (const std::exception& failure) {
        source_.reset();
        error_ = cv_bridge::describe(failure);
        foundation::write_err("[doa-take] video reader unavailable: " + error_ + "\n");
    }
}

std::int64_t VideoFrameReader::n_frames() const {
    if (!source_) return 0;
    try {
        return std::max<std::int64_t>(0, source_->frame_count());
    } catch (const std::exception&) {
        return 0;
    }
}

std::shared_ptr<const DecodedFrame> VideoFrameReader::frame(std::int64_t frame_idx) {
    if (!source_) return nullptr;
    const std::int64_t idx = std::max<std::int64_t>(frame_idx, 0);
    if (idx == last_idx_ && last_frame_) return last_frame_;
    try {
        if (idx != next_idx_) {
            source_->seek(idx);
            next_idx_ = idx;
        }
        std::optional<DecodedFrame> decoded = source_->read();
        if (!decoded) return last_frame_;
        next_idx_ = idx + 1;
        last_idx_ = idx;
        last_frame_ = std::make_shared<const DecodedFrame>(std::move(*decoded));
    } catch (const std::exception& failure) {
        error_ = cv_bridge::describe(failure);
    }
    return last_frame_;
}

bool VideoFrameReader::frame_into(std::int64_t frame_idx, DecodedFrame& into) {
    if (!source_) return false;
    const std::int64_t idx = std::max<std::int64_t>(frame_idx, 0);
    try {
        if (idx != next_idx_) {
            source_->seek(idx);
            next_idx_ = idx;
        }
        if (!source_->read_into(into)) return false;
        next_idx_ = idx + 1;
        return true;
    } catch (const std::exception& failure) {
        error_ = cv_bridge::describe(failure);
        return false;
    }
}

void VideoFrameReader::close() {
    if (!source_) return;
    const std::unique_ptr<VideoSource> source = std::move(source_);
    try {
        source->release();
    } catch (const std::exception&) {
        // Nothing is left to read either way.
    }
}

}  // namespace tarkel::doa
