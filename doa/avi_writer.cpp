/*
 * Writes a Motion JPEG AVI with optional PCM audio and cuts a recording into one slice per video
 * frame. AviWriter opens a ".part" file and writes headers whose counts and sizes are still zero;
 * add_frame encodes and passes on to add_encoded_frame, which appends the chunks and notes an
 * index entry for each. finish() writes the index, goes back to fill in the sizes and counts, and
 * renames the file to its final path, while abandon() deletes it. These steps share one file
 * position and running totals, so calls on one writer must not overlap.
 */
#include "doa/avi_writer.h"

#include "doa/opencv_bridge.h"
#include "foundation/console.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tarkel::doa {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Little-endian record fields, appended in order.
class Bytes {
public:
    // Keeps the low 16 bits without a check, unlike u32, so callers must bring a value that fits.
    Bytes& u16(std::uint32_t value) {
        for (int shift = 0; shift < 16; shift += 8) text_ += static_cast<char>((value >> shift) & 0xff);
        return *this;
    }
    Bytes& u32(std::uint64_t value) {
        // Throws instead of cutting the value: a truncated size field would make a reader look for
        // the next chunk in the wrong place.
        if (value > U32_MAX) throw AviError("the value " + std::to_string(value) + " does not fit a u32 field");
        for (int shift = 0; shift < 32; shift += 8) text_ += static_cast<char>((value >> shift) & 0xff);
        return *this;
    }
    // Goes through the unsigned type to keep the bit pattern: -1 is written as ff ff ff ff.
    Bytes& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    Bytes& i16(std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); }
    // Takes four bytes whatever the length of the code, cutting or filling with zero bytes, so the
    // fields after it keep their offsets.
    Bytes& code(std::string_view fourcc) {
        text_.append(fourcc.substr(0, 4));
        text_.append(4 - std::min<std::size_t>(fourcc.size(), 4), '\0');
        return *this;
    }
    Bytes& raw(std::string_view bytes) {
        text_.append(bytes);
        return *this;
    }
    [[nodiscard]] std::string str() const { return text_; }

private:
    std::string text_;
};

std::string u32_bytes(std::uint64_t value) { return Bytes().u32(value).str(); }

// The size counts the type code as well: 112 bytes of content give a size of 116 and 124 bytes in
// all. No pad is added, since the content is built from chunks that _chunk has already padded.
std::string list(std::string_view type, std::string_view content) {
    return Bytes().code("LIST").u32(4 + content.size()).code(type).raw(content).str();
}

// A missing, zero, negative or NaN rate becomes 30; NaN fails the comparison.
double usable_fps(std::optional<double> fps) { return fps && *fps > 0.0 ? *fps : 30.0; }

// nearbyint rounds in the default mode: to nearest, ties to even.
double us_per_frame(double fps) { return std::nearbyint(1e6 / fps); }
// The stream header stores the rate over a scale of 1000, which keeps 29.97 fps as 29970.
double rate_thousandths(double fps) { return std::nearbyint(fps * 1000.0); }

}  // namespace

// The size field leaves out the pad byte: a payload of 5 gives 8 + 5 + 1 = 14 bytes with a size of
// 5.
std::string _chunk(std::string_view fourcc, std::string_view payload) {
    std::string bytes = Bytes().code(fourcc).u32(payload.size()).raw(payload).str();
    if (payload.size() & 1u) bytes += '\0';
    return bytes;
}

// Each slice runs from its frame's sample position to the next one's, and the last takes the rest:
// positions 0, 400 and 700 in 1000 samples give 400, 300 and 300. Samples before the first
// position go to no slice. The slices are views, so the audio's storage must outlive them.
std::vector<AudioSlice> audio_slices_for_frames(const AudioSlice& audio, std::span<const double> frame_samples) {
    const auto n = static_cast<std::int64_t>(audio.frames());
    const auto clamp_to = [n](double sample, std::int64_t low) {
        const double cut = std::trunc(sample);
        if (!(cut >= static_cast<double>(low))) return low;  // also NaN
        // Compared as doubles before the cast, because converting a double beyond the int64 range
        // is undefined.
        return cut >= static_cast<double>(n) ? n : std::max(low, static_cast<std::int64_t>(cut));
    };
    std::vector<AudioSlice> slices;
    slices.reserve(frame_samples.size());
    // Samples of the channels are interleaved, so positions are multiplied by this to index the
    // span. A negative channel count is taken as 0.
    const auto width = static_cast<std::size_t>(std::max(audio.channels, 0));
    for (std::size_t i = 0; i < frame_samples.size(); ++i) {
        const std::int64_t start = clamp_to(frame_samples[i], 0);
        const std::int64_t end =
            i + 1 < frame_samples.size() ? clamp_to(frame_samples[i + 1], start) : std::max(start, n);
        slices.push_back({audio.samples.subspan(static_cast<std::size_t>(start) * width,
                                                static_cast<std::size_t>(end - start) * width),
                          audio.channels});
    }
    return slices;
}

// An encoder that reports failure gives nullopt, while an OpenCV exception passes through to the
// caller.
std::optional<std::string> encode_jpeg(const BgrFrame& frame, int quality) {
    cv_bridge::quiet();
    std::vector<std::uint8_t> jpeg;
    if (!cv::imencode(".jpg", cv_bridge::frame_mat(frame), jpeg, {cv::IMWRITE_JPEG_QUALITY, quality}))
        return std::nullopt;
    return std::string(jpeg.begin(), jpeg.end());
}

// Leaves the file open with its headers written, ready for frames. The block size is the bytes of
// one sample over all channels, 4 for 16-bit stereo; its minimum of 1 keeps the division in
// header_list_content from being by zero.
AviWriter::AviWriter(fs::path path, FrameSize frame_size, std::optional<double> fps, AviOptions options)
    : path_(std::move(path)),
      part_path_(path_.string() + ".part"),
      width_(frame_size.width),
      height_(frame_size.height),
      fps_(usable_fps(fps)),
      audio_channels_(options.audio_channels),
      audio_rate_(options.audio_rate),
      audio_bits_(options.audio_bits),
      jpeg_quality_(options.jpeg_quality),
      encoder_(std::move(options.encoder)),
      block_align_(std::max(1, options.audio_channels * (options.audio_bits / 8))) {
    // The stream header's frame rectangle holds 16-bit signed values, and the i16 casts in
    // video_strh rely on this check.
    if (width_ > AVI_MAX_SIDE || height_ > AVI_MAX_SIDE || width_ < 0 || height_ < 0)
        throw AviError("a " + std::to_string(width_) + "x" + std::to_string(height_) +
                       " frame does not fit an AVI stream header (at most 32767 a side)");
    // Catches rates too low or too high for the u32 fields: 0.0001 fps would need a period of
    // 10000000000 microseconds. Written as a negated comparison, it would refuse NaN too.
    if (!(us_per_frame(fps_) <= static_cast<double>(U32_MAX)) ||
        !(rate_thousandths(fps_) <= static_cast<double>(U32_MAX)))
        throw AviError("a frame rate of " + std::to_string(fps_) + " fps does not fit an AVI header");
    if (!path_.parent_path().empty()) fs::create_directories(path_.parent_path());
    file_ = std::fopen(part_path_.string().c_str(), "wb");
    if (!file_) throw fs::filesystem_error("cannot write", part_path_, std::error_code(errno, std::generic_category()));
    // The destructor does not run for a constructor that throws, so the file is closed and removed
    // here.
    try {
        write_headers();
    } catch (...) {
        close_file();
        std::error_code ignored;
        fs::remove(part_path_, ignored);
        throw;
    }
}

// A writer destroyed without finish() still completes its file; call abandon() first to drop it.
AviWriter::~AviWriter() { close(); }

// Fourteen u32 fields, 56 bytes. header_list_content patches offsets 4, 16 and 28, so the order
// and widths here must not change without it.
std::string AviWriter::avih() const {
    return Bytes()
        .u32(static_cast<std::uint64_t>(us_per_frame(fps_)))
        .u32(0)  // maximum bytes per second: patched by close
        .u32(0)
        .u32(_AVIF_HASINDEX)
        .u32(0)  // total frames
        .u32(0)
        .u32(has_audio() ? 2 : 1)
        .u32(0)  // suggested buffer size
        .u32(static_cast<std::uint32_t>(width_))
        .u32(static_cast<std::uint32_t>(height_))
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .str();
}

// Players divide the rate by the scale of 1000. The length at offset 32 and the buffer size at
// offset 36 are patched by position, as in avih.
std::string AviWriter::video_strh() const {
    return Bytes()
        .code("vids")
        .code("MJPG")
        .u32(0)
        .u16(0)
        .u16(0)
        .u32(0)
        .u32(1000)
        .u32(static_cast<std::uint64_t>(rate_thousandths(fps_)))
        .u32(0)
        .u32(0)  // length: patched by close
        .u32(0)  // suggested buffer size: patched by close
        .i32(-1)
        .u32(0)
        .i16(0)
        .i16(0)
        .i16(static_cast<std::int16_t>(width_))
        .i16(static_cast<std::int16_t>(height_))
        .str();
}

// A 40-byte bitmap header. The image size is multiplied in 64 bits: 32767 x 32767 x 3 is
// 3221028867, too large for an int but within the u32 field.
std::string AviWriter::video_strf() const {
    return Bytes()
        .u32(40)
        .i32(width_)
        .i32(height_)
        .u16(1)
        .u16(24)
        .code("MJPG")
        .u32(static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) * 3)
        .i32(0)
        .i32(0)
        .u32(0)
        .u32(0)
        .str();
}

// Scale and rate both carry the block size, so their quotient is the sample rate: 48000 Hz in
// 16-bit stereo gives 192000 over 4. The length is then counted in blocks, not bytes.
std::string AviWriter::audio_strh() const {
    return Bytes()
        .code("auds")
        .code("")
        .u32(0)
        .u16(0)
        .u16(0)
        .u32(0)
        .u32(static_cast<std::uint64_t>(block_align_))
        .u32(static_cast<std::uint64_t>(audio_rate_) * static_cast<std::uint64_t>(block_align_))
        .u32(0)
        .u32(0)  // length: patched by close
        .u32(0)
        .i32(-1)
        .u32(static_cast<std::uint64_t>(block_align_))
        .i16(0)
        .i16(0)
        .i16(0)
        .i16(0)
        .str();
}

// Format tag 1 stands for PCM, and the closing zero says that no extra format bytes follow.
std::string AviWriter::audio_strf() const {
    return Bytes()
        .u16(1)
        .u16(static_cast<std::uint32_t>(audio_channels_))
        .u32(static_cast<std::uint64_t>(audio_rate_))
        .u32(static_cast<std::uint64_t>(audio_rate_) * static_cast<std::uint64_t>(block_align_))
        .u16(static_cast<std::uint32_t>(block_align_))
        .u16(static_cast<std::uint32_t>(audio_bits_))
        .u16(0)
        .str();
}

// Called once with placeholders and once with the final figures. Both results must have the same
// length, because the second overwrites the first in place; each replace therefore swaps four
// bytes for four.
std::string AviWriter::header_list_content(bool final) const {
    std::string main = avih();
    std::string video = video_strh();
    std::string audio = has_audio() ? audio_strh() : std::string();
    if (final) {
        // Without frames the duration is 0 and the audio rate stays 0, which avoids a division by
        // zero. 90 frames at 30 fps last 3 s, so 576000 audio bytes give 192000 a second.
        const double duration = n_frames_ ? static_cast<double>(n_frames_) / fps_ : 0.0;
        const double audio_bps = duration != 0.0 ? static_cast<double>(n_audio_bytes_) / duration : 0.0;
        // A rate beyond the field saturates it: players read it as a hint only.
        const double max_bps = std::min(std::floor(static_cast<double>(max_frame_bytes_) * fps_ + audio_bps),
                                        static_cast<double>(U32_MAX));
        main.replace(4, 4, u32_bytes(static_cast<std::uint64_t>(max_bps)));
        main.replace(16, 4, u32_bytes(static_cast<std::uint64_t>(n_frames_)));
        main.replace(28, 4, u32_bytes(static_cast<std::uint64_t>(max_frame_bytes_)));
        video.replace(32, 4, u32_bytes(static_cast<std::uint64_t>(n_frames_)));
        video.replace(36, 4, u32_bytes(static_cast<std::uint64_t>(max_frame_bytes_)));
        // Bytes turned into blocks, the unit that the stream's scale and rate imply.
        if (has_audio()) audio.replace(32, 4, u32_bytes(static_cast<std::uint64_t>(n_audio_bytes_ / block_align_)));
    }
    std::string content = _chunk("avih", main) + list("strl", _chunk("strh", video) + _chunk("strf", video_strf()));
    if (has_audio()) content += list("strl", _chunk("strh", audio) + _chunk("strf", audio_strf()));
    return content;
}

// Builds the head in memory to learn the positions that finalize() patches later. Without audio
// the header content starts at 24, the movi size lies at 216 and the movi type code at 220.
void AviWriter::write_headers() {
    std::string head = Bytes().code("RIFF").u32(0).code("AVI ").str();
    riff_size_pos_ = 4;
    const std::string content = header_list_content(false);
    head += Bytes().code("LIST").u32(4 + content.size()).code("hdrl").str();
    hdrl_pos_ = head.size();
    head += content;
    head += "LIST";
    movi_size_pos_ = head.size();
    head += u32_bytes(0);
    // Taken before the type code is added, because idx1 offsets count from that code; the first
    // chunk thus gets offset 4.
    movi_data_start_ = head.size();
    head += "movi";
    write_bytes(head);
}

void AviWriter::write_bytes(std::string_view bytes) {
    if (!file_) throw AviError("the AVI file is closed");
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw fs::filesystem_error("cannot write", part_path_, std::error_code(errno, std::generic_category()));
    // Counted only after a complete write.
    written_ += bytes.size();
}

// Overwrites bytes already counted, so written_ stays as it is. It moves the file position, so
// nothing may be appended after it.
void AviWriter::write_at(std::uint64_t at, std::string_view bytes) {
    if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw fs::filesystem_error("cannot write", part_path_, std::error_code(errno, std::generic_category()));
}

void AviWriter::append_chunk(std::string_view ckid, std::string_view payload, std::uint32_t flags) {
    // Must be taken before the writes below, since it marks the start of the chunk's head.
    const std::uint64_t offset = position() - movi_data_start_;
    // The chunk's head, payload and pad as _chunk() lays them out, without copying the payload.
    write_bytes(Bytes().code(ckid).u32(payload.size()).str());
    write_bytes(payload);
    // The explicit length is needed: built from the literal alone, the view would stop at the zero
    // byte and be empty.
    if (payload.size() % 2 != 0) write_bytes(std::string_view("\0", 1));
    // Added after the writes, so a chunk that failed gets no entry. The casts lose nothing because
    // add_encoded_frame has checked the total size beforehand; the length leaves out the pad.
    index_.push_back(
        {std::string(ckid), flags, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(payload.size())});
}

// Turns float samples into little-endian integers and adds their size to n_audio_bytes_ before
// they are written; the caller must undo that if the write fails.
std::string AviWriter::_pcm_bytes(const AudioSlice& audio) {
    if (audio.channels != audio_channels_)
        throw AviError("audio has " + std::to_string(audio.channels) + " channel(s), stream declares " +
                       std::to_string(audio_channels_));
    if (audio_bits_ != 16 && audio_bits_ != 32) throw AviError("unsupported audio_bits " + std::to_string(audio_bits_));
    const std::size_t n = audio.frames() * static_cast<std::size_t>(audio.channels);
    std::string bytes;
    bytes.reserve(n * static_cast<std::size_t>(audio_bits_ / 8));
    for (std::size_t i = 0; i < n; ++i) {
        const float sample = audio.samples[i];
        // clamp would let NaN through, and converting NaN to an integer is undefined, so it
        // becomes silence.
        const float clipped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
        if (audio_bits_ == 16) {
            // In float, as the samples come: 0.5 gives 16383.5, cut to 16383.
            const auto value = static_cast<std::int16_t>(clipped * 32767.0f);
            bytes += static_cast<char>(value & 0xff);
            bytes += static_cast<char>((value >> 8) & 0xff);
        } else {
            // In double: in float 1.0 x 2147483647 rounds to 2^31, which no int32 holds.
            const auto value = static_cast<std::uint32_t>(static_cast<std::int32_t>(clipped * 2147483647.0));
            for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xff);
        }
    }
    n_audio_bytes_ += static_cast<std::int64_t>(bytes.size());
    return bytes;
}

void AviWriter::add_frame(const BgrFrame& frame_bgr, const std::optional<AudioSlice>& audio) {
    // Also checked in add_encoded_frame; testing here spares a closed writer the encoding.
    if (closed_ || !file_) throw AviError("the AVI file is closed");
    add_encoded_frame(encode(frame_bgr), audio);
}

// Checks the state, the picture and the size limit before the first byte is written, so a refusal
// for one of these leaves the file as it was.
void AviWriter::add_encoded_frame(const std::optional<std::string>& jpeg, const std::optional<AudioSlice>& audio) {
    if (closed_ || !file_) throw AviError("the AVI file is closed");
    if (!jpeg) throw AviError("JPEG encode failed for an AVI frame");
    // Audio handed to a writer without an audio stream is dropped, and an empty slice writes no
    // chunk.
    const bool with_audio = audio && has_audio() && audio->frames() > 0;
    // Both chunks, then the index with their entries and its head, must still fit the u32 sizes.
    std::uint64_t end = position() + 8 + _pad(jpeg->size());
    std::size_t entries = index_.size() + 1;
    if (with_audio) {
        end += 8 + _pad(static_cast<std::uint64_t>(audio->frames()) * static_cast<std::uint64_t>(block_align_));
        ++entries;
    }
    // The idx1 head's 8 bytes need no term: the RIFF size leaves out the file's first 8 bytes, so
    // it comes to exactly end + 16 x entries.
    if (end + 16 * static_cast<std::uint64_t>(entries) > U32_MAX) throw AviError("AVI file would exceed 4 GiB");

    // Each JPEG decodes without its neighbours, so each frame is marked as a key frame.
    append_chunk(_VIDEO_CKID, *jpeg, _AVIIF_KEYFRAME);
    ++n_frames_;
    max_frame_bytes_ = std::max<std::int64_t>(max_frame_bytes_, static_cast<std::int64_t>(jpeg->size()));
    if (with_audio) {
        const std::int64_t before = n_audio_bytes_;
        const std::string pcm = _pcm_bytes(*audio);
        try {
            append_chunk(_AUDIO_CKID, pcm, 0);
        } catch (...) {
            // Takes back what _pcm_bytes added, so the header's audio length counts only chunks
            // that have an index entry. The video chunk written before stays.
            n_audio_bytes_ = before;
            throw;
        }
    }
}

// The index is appended first, while the file position is still at the end; then the sizes and
// headers are overwritten, and the rename comes last, so a file at the final path is complete.
void AviWriter::finalize() {
    // Noted before the index is written, since the movi list ends where idx1 begins.
    const std::uint64_t movie_end = position();
    Bytes entries;
    for (const IndexEntry& entry : index_)
        entries.code(entry.ckid).u32(entry.flags).u32(entry.offset).u32(entry.length);
    write_bytes(_chunk("idx1", entries.str()));
    const std::uint64_t file_end = position();
    write_at(movi_size_pos_, u32_bytes(movie_end - movi_data_start_));
    // The size counts what follows the field itself, the file's length less 8.
    write_at(riff_size_pos_, u32_bytes(file_end - riff_size_pos_ - 4));
    write_at(hdrl_pos_, header_list_content(true));
    // The member is cleared first because fclose ends the stream even when it fails; close_file()
    // must not close it again.
    std::FILE* file = std::exchange(file_, nullptr);
    // Buffered data may reach the disk only here, so a full disk can show up at this point and
    // must stop the rename.
    if (std::fclose(file) != 0)
        throw fs::filesystem_error("cannot write", part_path_, std::error_code(errno, std::generic_category()));
    fs::rename(part_path_, path_);
}

void AviWriter::finish() {
    if (closed_) return;
    // Set before the work starts, so a failed finish is not tried again: later calls, the
    // destructor's included, return at once.
    closed_ = true;
    if (!file_) return;
    try {
        finalize();
    } catch (...) {
        close_file();
        std::error_code ignored;
        fs::remove(part_path_, ignored);
        throw;
    }
}

// Reports a failure on the error stream instead of throwing, as the destructor needs.
void AviWriter::close() {
    try {
        finish();
    } catch (const std::exception& error) {
        foundation::write_err("[avi] finalize failed: " + cv_bridge::describe(error) + "\n");
    }
}

// Marking the writer closed keeps the destructor from finalizing. After a successful finish() the
// part file has been renamed, so nothing is removed and the video stays.
void AviWriter::abandon() {
    closed_ = true;
    close_file();
    std::error_code ignored;
    fs::remove(part_path_, ignored);
}

void AviWriter::close_file() noexcept {
    // The exchange leaves a null pointer behind, which makes repeated calls harmless.
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

}  // namespace tarkel::doa
