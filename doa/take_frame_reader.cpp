#include "doa/take_frame_reader.h"

#include "doa/opencv_bridge.h"
#include "foundation/console.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

// A seek this far forward or less reads on instead: the FFmpeg reader seeks by decoding up to 16
// frames before the target and loses count where one of them does not decode, while reading on
// counts each frame, decoded or not.
constexpr std::int64_t READ_ON_FRAMES = 16;

// Reads through the FFmpeg reader, three times the speed of the library's own MJPEG reader, while
// it can be trusted, and through the MJPEG reader (cv_bridge::open_mjpeg_capture) from where it
// cannot: once a frame decodes at another size than the header's (the header's word taken for
// the picture) and once a frame does not decode (a seek over it would lose count). A video the
// MJPEG reader cannot read (one with sound, an OpenDML file) stays with FFmpeg's.
class CaptureSource final : public VideoSource {
public:
    explicit CaptureSource(const fs::path& path)
        : path_(path), capture_(cv_bridge::open_file_capture(path, &walked_)) {}
    bool is_opened() const override { return capture_.isOpened(); }
    void seek(std::int64_t index) override {
        if (index == position_) return;
        if (index > position_ && index - position_ <= READ_ON_FRAMES) {
            for (; position_ < index; ++position_) (void)capture_.grab();
            return;
        }
        capture_.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index));
        position_ = index;
    }
    std::optional<DecodedFrame> read() override {
        // A fresh frame each time: the capture decodes into the one it is handed, which would
        // change a frame a caller still holds.
        DecodedFrame frame;
        if (!read_into(frame)) return std::nullopt;
        return frame;
    }
    bool read_into(DecodedFrame& frame) override {
        // Where the FFmpeg reader cannot be trusted the MJPEG reader reads the same frame again:
        // one that did not decode may be the first of two JPEGs it took for the fields of one.
        const std::int64_t index = position_;
        if (!read_next(frame)) return index < walked_.frames && read_exactly_from(index) && read_next(frame);
        if (frame.size != walked_.frame_size && read_exactly_from(index)) return read_next(frame);
        return true;
    }
    // The walk's count, not the library's: that one is the header's word, which may be anything.
    std::int64_t frame_count() const override { return walked_.frames; }
    void release() override { capture_.release(); }

private:
    // The frame at position_ into `frame`. A read that fails has passed its frame too (one past
    // the end it has not; a seek back finds it all the same). Past the frames the walk counted
    // there is none: the MJPEG reader would give its last one for any index beyond.
    bool read_next(DecodedFrame& frame) {
        if (position_++ >= walked_.frames) return false;
        // Sized as the decoder gave the frame before, the frame's own storage takes the capture's
        // one copy out of its decoder; the first frame, or one of another size, gets storage of
        // its own and is copied once more. Never sized from the header, which may claim anything:
        // 32 frames of a header's 8000 x 8000 once took 6 GB for a video of 640 x 480.
        cv::Mat image;
        if (decoded_) {
            frame.size = *decoded_;
            frame.stride = static_cast<std::size_t>(decoded_->width) * 3;
            frame.pixels.resize(frame.stride * static_cast<std::size_t>(decoded_->height));
            image = cv::Mat(decoded_->height, decoded_->width, CV_8UC3, frame.pixels.data(), frame.stride);
        }
        if (!capture_.read(image) || image.empty()) return false;
        if (image.type() != CV_8UC3)
            throw cv::Exception(cv::Error::StsUnsupportedFormat, "not a BGR frame", __func__, __FILE__, __LINE__);
        decoded_ = FrameSize{image.cols, image.rows};
        if (image.data == frame.pixels.data()) return true;
        frame.size = {image.cols, image.rows};
        frame.stride = static_cast<std::size_t>(image.cols) * 3;
        frame.pixels.resize(frame.stride * static_cast<std::size_t>(image.rows));
        for (int row = 0; row < image.rows; ++row)
            std::memcpy(frame.pixels.data() + frame.stride * static_cast<std::size_t>(row), image.ptr(row),
                        frame.stride);
        return true;
    }

    // Reads on through the MJPEG reader from frame `index`, where it can read the video; false
    // (the FFmpeg reader kept) where it cannot or reads already.
    bool read_exactly_from(std::int64_t index) {
        if (exact_ || walked_.open_dml) return false;
        exact_ = true;
        cv::VideoCapture exact = cv_bridge::open_mjpeg_capture(path_);
        if (!exact.isOpened()) return false;
        exact.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(index));
        capture_.release();
        capture_ = std::move(exact);
        position_ = index;
        decoded_.reset();
        return true;
    }

    fs::path path_;
    AviVideoInfo walked_;
    cv::VideoCapture capture_;
    /// The frame the capture reads next, as far as this source has moved it.
    std::int64_t position_ = 0;
    std::optional<FrameSize> decoded_;
    /// Whether the MJPEG reader reads, or was tried and cannot.
    bool exact_ = false;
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
        // Unknown until a read lands: the source knows where a failed seek or read left it.
        if (std::exchange(next_idx_, -1) != idx) source_->seek(idx);
        std::optional<DecodedFrame> decoded = source_->read();
        if (!decoded) return last_frame_;
        last_frame_ = std::make_shared<const DecodedFrame>(std::move(*decoded));
        last_idx_ = idx;
        next_idx_ = idx + 1;
    } catch (const std::exception& failure) {
        error_ = cv_bridge::describe(failure);
    }
    return last_frame_;
}

bool VideoFrameReader::frame_into(std::int64_t frame_idx, DecodedFrame& into) {
    if (!source_) return false;
    const std::int64_t idx = std::max<std::int64_t>(frame_idx, 0);
    try {
        if (std::exchange(next_idx_, -1) != idx) source_->seek(idx);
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
