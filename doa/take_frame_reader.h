#pragma once
#include "doa/camera_frame.h"  // BgrFrame returned

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A take's camera video read by frame index, for renderers that ask for the frame nearest each
// audio position: the same index again is served from a one-frame cache, the next index is decoded
// without a seek, any other index costs one seek (exact: every MJPG frame is a key frame) and one
// decode. A read that fails (a frame that does not decode, one past the end) leaves the source
// where it left it, so the next index is sought from there. Every buffer is sized from a decoded
// frame, never from what the file's header claims.
//
//     VideoFrameReader reader(take.video_path);
//     if (!reader.ok()) report(reader.error());
//     if (auto frame = reader.frame(take.frame_at_sample(s))) draw_on(copy_of(*frame));
//
// Nothing raises once constructed; a failure is kept in error(). One thread at a time.
namespace tarkel::doa {

/// One decoded frame: 8-bit BGR rows, owned.
struct DecodedFrame {
    FrameSize size;
    std::vector<std::uint8_t> pixels;
    std::size_t stride = 0;
    [[nodiscard]] BgrFrame view() const { return {size, pixels.data(), stride}; }
};

/// Where the frames come from: the vision library's capture in production, a counting fake in tests.
class VideoSource {
public:
    virtual ~VideoSource() = default;
    [[nodiscard]] virtual bool is_opened() const = 0;
    /// Positions the next read at frame `index`.
    virtual void seek(std::int64_t index) = 0;
    /// The next frame, or none at the end or for a frame that does not decode (which the read
    /// passes all the same).
    [[nodiscard]] virtual std::optional<DecodedFrame> read() = 0;
    /// read() into `frame`, reusing its pixel storage where the source can; false (with `frame`
    /// left unspecified) where read() gives none.
    [[nodiscard]] virtual bool read_into(DecodedFrame& frame);
    /// The frame count the file's header states.
    [[nodiscard]] virtual std::int64_t frame_count() const = 0;
    virtual void release() = 0;
};

/// A capture over the video file through the library's file readers (the FFmpeg one first). May
/// throw the library's errors.
[[nodiscard]] std::unique_ptr<VideoSource> open_video_source(const std::filesystem::path& path);

class VideoFrameReader {
public:
    /// Opens the video at once. A file that does not open leaves ok() false and error() "couldn't
    /// open NAME"; a failure of the library "<type>: <message>" after "[doa-take] video reader
    /// unavailable: ..." on stderr.
    explicit VideoFrameReader(std::filesystem::path video_path);
    /// Over a source a test or another caller opened; `open` may throw as open_video_source does.
    VideoFrameReader(std::filesystem::path video_path,
                     const std::function<std::unique_ptr<VideoSource>(const std::filesystem::path&)>& open);

    [[nodiscard]] bool ok() const { return source_ != nullptr; }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::filesystem::path& video_path() const { return video_path_; }
    /// The frame count of the file's header; 0 when closed or not opened.
    [[nodiscard]] std::int64_t n_frames() const;

    /// The frame at `frame_idx` (a negative index is 0), or null when nothing can be returned; after
    /// a failed read the frame decoded last (error() set when the read raised). The same index
    /// again gives the very same frame; a later read never changes a frame handed out.
    [[nodiscard]] std::shared_ptr<const DecodedFrame> frame(std::int64_t frame_idx);
    /// Decodes the frame at `frame_idx` (a negative index is 0) straight into the caller's
    /// `into`, past the cache, for a caller that draws on the frame it owns: no copy beside the
    /// decoder's own. False when it cannot (error() set when the read raised), `into` left
    /// unspecified.
    [[nodiscard]] bool frame_into(std::int64_t frame_idx, DecodedFrame& into);
    /// Releases the video; frame() returns null from here on. A second call does nothing.
    void close();

private:
    void open(const std::function<std::unique_ptr<VideoSource>(const std::filesystem::path&)>& open);

    std::filesystem::path video_path_;
    std::unique_ptr<VideoSource> source_;
    std::int64_t next_idx_ = 0;
    std::shared_ptr<const DecodedFrame> last_frame_;
    std::int64_t last_idx_ = -1;
    std::string error_;
};

}  // namespace tarkel::doa
