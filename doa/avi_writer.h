#pragma once
#include "doa/camera_frame.h"  // BgrFrame taken, FrameSize held
#include "foundation/error.h"  // AviError's base

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rendered tracking videos with sound: a RIFF AVI 1.0 file with one MJPG video stream, one
// optional PCM audio stream and an idx1 index, written one frame at a time (the vision library's
// video writer cannot write audio). The whole head goes to disk at construction with placeholder
// counts; every frame appends a "00dc" JPEG chunk and, with audio, one "01wb" PCM chunk; close()
// writes the index and patches the counts and sizes in place. Neither frames nor the soundtrack
// are ever held whole: only the index grows, 16 bytes per chunk.
//
//     AviWriter avi(out, {640, 480}, 18.25, {.audio_channels = 1, .audio_rate = 48000});
//     const auto slices = audio_slices_for_frames(audio, starts);
//     for (std::size_t i = 0; i < frames.size(); ++i) avi.add_frame(frames[i], slices[i]);
//     avi.close();   // the destructor closes too; abandon() drops a cancelled render
//
// The file is written as "<path>.part" beside the target and renamed onto it by a successful
// close, so a failed or abandoned render keeps any earlier file at the path. One thread at a time.
namespace tarkel::doa {

/// A frame or a file the format cannot hold, or a call the writer's state refuses.
class AviError : public tarkel::Error {
public:
    using Error::Error;
};

/// The largest frame side an AVI stream header holds: its frame rectangle is signed 16-bit.
inline constexpr int AVI_MAX_SIDE = 32767;

inline constexpr std::uint32_t _AVIF_HASINDEX = 0x10;
inline constexpr std::uint32_t _AVIIF_KEYFRAME = 0x10;
inline constexpr std::string_view _VIDEO_CKID = "00dc";
inline constexpr std::string_view _AUDIO_CKID = "01wb";

/// The padded length of an n-byte chunk payload: n + (n AND 1).
[[nodiscard]] constexpr std::uint64_t _pad(std::uint64_t n) { return n + (n & 1u); }
/// A chunk: the code, the u32 payload length, the payload and a zero pad byte for an odd length.
[[nodiscard]] std::string _chunk(std::string_view fourcc, std::string_view payload);

/// Interleaved float samples, `channels` per sample frame. A view: the caller owns the samples.
struct AudioSlice {
    std::span<const float> samples;
    int channels = 1;
    [[nodiscard]] std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

/// One slice per video frame from the frames' start samples: frame i takes the sample frames
/// from its start up to the next frame's start (the last frame: to the end). Starts are cut toward
/// zero and kept within the audio, and no slice ends before it starts, so a start past the audio
/// gives an empty slice and decreasing starts give the earlier frame an empty one.
[[nodiscard]] std::vector<AudioSlice> audio_slices_for_frames(const AudioSlice& audio,
                                                              std::span<const double> frame_samples);

/// Encodes a BGR frame as a JPEG file at a quality 0..100; none when the encoder reports failure.
using JpegEncoder = std::function<std::optional<std::string>(const BgrFrame& frame, int quality)>;
/// The vision library's JPEG encoder.
[[nodiscard]] std::optional<std::string> encode_jpeg(const BgrFrame& frame, int quality);

struct AviOptions {
    /// 0: no audio stream.
    int audio_channels = 0;
    int audio_rate = 48000;
    /// 16 or 32 when audio is written; another value is declared but refused on the first audio.
    int audio_bits = 16;
    int jpeg_quality = 90;
    JpegEncoder encoder = encode_jpeg;
};

class AviWriter {
public:
    /// Opens "<path>.part" (creating missing folders) and writes the head. `fps`: 30 when absent or
    /// not above 0. Throws AviError for a side above 32767 or a rate whose microseconds per frame
    /// or thousandths do not fit a u32 (before anything is written), std::filesystem errors for
    /// the file.
    AviWriter(std::filesystem::path path, FrameSize frame_size, std::optional<double> fps, AviOptions options = {});
    /// Closes: a writer left by an error still leaves a finished file.
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    [[nodiscard]] bool has_audio() const { return audio_channels_ > 0; }
    [[nodiscard]] int block_align() const { return block_align_; }
    [[nodiscard]] double fps() const { return fps_; }
    [[nodiscard]] std::int64_t n_frames() const { return n_frames_; }
    [[nodiscard]] std::int64_t n_audio_bytes() const { return n_audio_bytes_; }
    [[nodiscard]] std::int64_t max_frame_bytes() const { return max_frame_bytes_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    /// Appends the frame as one key-frame JPEG chunk, then its audio as one PCM chunk when the file
    /// has audio and `audio` holds a sample frame. Throws AviError "JPEG encode failed for an AVI
    /// frame" or "AVI file would exceed 4 GiB" before writing anything, and, after the frame's
    /// chunk is written and counted, "audio has N channel(s), stream declares M" or "unsupported
    /// audio_bits B". Throws AviError once closed, changing nothing.
    void add_frame(const BgrFrame& frame_bgr, const std::optional<AudioSlice>& audio = std::nullopt);
    /// The writer's encoding of a frame at its quality, for a caller that encodes frames on
    /// threads of its own and hands them to add_encoded_frame() in order; none when the encoder
    /// fails. Any thread, several at once where the encoder allows it (the vision library's does).
    [[nodiscard]] std::optional<std::string> encode(const BgrFrame& frame_bgr) const {
        return encoder_(frame_bgr, jpeg_quality_);
    }
    /// add_frame() for a frame encode() made (none: its failure), with the same checks and errors.
    void add_encoded_frame(const std::optional<std::string>& jpeg,
                           const std::optional<AudioSlice>& audio = std::nullopt);

    /// Writes the index, patches the sizes and counts and renames the file onto the path. Reports a
    /// failure as "[avi] finalize failed: <type>: <message>" and removes the partial file. Never
    /// throws; a second call does nothing.
    void close();
    /// close() for a caller that reports a failure itself: throws what finishing the file threw
    /// (std::filesystem errors), the partial file removed and an earlier file at the path kept.
    void finish();
    /// Closes the file without finishing it and removes it (a cancelled render).
    void abandon();

    /// The PCM bytes of one slice (clipped to +-1, scaled by 32767 or 2147483647, cut toward zero,
    /// little-endian, NaN as 0); adds their count to n_audio_bytes.
    [[nodiscard]] std::string _pcm_bytes(const AudioSlice& audio);
    /// For tests: pretend the file is already `offset` bytes further on, to reach the 4 GiB limit.
    void _advance_position_for_test(std::uint64_t offset) { virtual_offset_ += offset; }

private:
    struct IndexEntry {
        std::string ckid;
        std::uint32_t flags;
        std::uint32_t offset;
        std::uint32_t length;
    };
    [[nodiscard]] std::string avih() const;
    [[nodiscard]] std::string video_strh() const;
    [[nodiscard]] std::string video_strf() const;
    [[nodiscard]] std::string audio_strh() const;
    [[nodiscard]] std::string audio_strf() const;
    [[nodiscard]] std::string header_list_content(bool final) const;
    void write_headers();
    [[nodiscard]] std::uint64_t position() const { return written_ + virtual_offset_; }
    void append_chunk(std::string_view ckid, std::string_view payload, std::uint32_t flags);
    void write_bytes(std::string_view bytes);
    void write_at(std::uint64_t at, std::string_view bytes);
    void finalize();
    void close_file() noexcept;

    std::filesystem::path path_;
    std::filesystem::path part_path_;
    int width_;
    int height_;
    double fps_;
    int audio_channels_;
    int audio_rate_;
    int audio_bits_;
    int jpeg_quality_;
    JpegEncoder encoder_;
    int block_align_;
    std::int64_t n_frames_ = 0;
    std::int64_t n_audio_bytes_ = 0;
    std::int64_t max_frame_bytes_ = 0;
    std::vector<IndexEntry> index_;
    bool closed_ = false;
    std::FILE* file_ = nullptr;
    std::uint64_t written_ = 0;
    std::uint64_t virtual_offset_ = 0;
    std::uint64_t riff_size_pos_ = 0;
    std::uint64_t hdrl_pos_ = 0;
    std::uint64_t movi_size_pos_ = 0;
    std::uint64_t movi_data_start_ = 0;
};

}  // namespace tarkel::doa
