#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A FLAC recording read through libFLAC's own stream decoder, frame after frame, for as long as
// its frames go on: the sound-file library stops at the count STREAMINFO states, so a stream
// that states too few frames lost the rest without a word, and it fails a whole read on the
// first byte after the last frame. Here the frames end where the stream's do, as other players
// end them: at the end of the file, at bytes that are no frame of the stream (a tag, padding, a
// second stream joined on), or before a frame the file cuts short; how they ended is kept for the
// length line. Samples scale as the sound-file library scales them (a 16-bit 16384 reads 0.5).
//
// The decoder holds one frame at a time (at most 65,535 frames of 8 channels), whatever the file
// holds, so no memory here grows with the file.
//
//     FlacStream stream(fd, file_bytes);
//     while (std::int64_t got = stream.read(rows, frames)) ...;
//     if (stream.ending()) ...;   // what followed the last frame
namespace tarkel::audio {

/// Whether the file open on `fd` holds a native FLAC stream: "fLaC" at its start, or after an
/// ID3v2 tag there.
[[nodiscard]] bool holds_flac(int fd, std::uint64_t file_size);

class FlacStream {
public:
    /// What ended the frames, where something other than the file's end or a known tag (an ID3v1
    /// tag) came after the last whole frame.
    struct Ending {
        /// The bytes from the end of the last whole frame to the file's end.
        std::uint64_t bytes = 0;
        /// They are the start of a frame the file's end cuts short.
        bool cut_frame = false;
    };

    /// Reads the stream's metadata from `fd` (a regular file of `file_size` bytes, read with
    /// pread() from its start; the caller keeps it open). Throws SoundFileError for a stream
    /// whose STREAMINFO cannot be read.
    FlacStream(int fd, std::uint64_t file_size);
    ~FlacStream();
    FlacStream(const FlacStream&) = delete;
    FlacStream& operator=(const FlacStream&) = delete;

    [[nodiscard]] int channels() const noexcept;
    [[nodiscard]] int sample_rate() const noexcept;
    [[nodiscard]] int bits_per_sample() const noexcept;
    /// The frames STREAMINFO states; none where it calls them unknown (0).
    [[nodiscard]] std::optional<std::int64_t> stated_frames() const noexcept;

    /// Decodes the next frames into `into`, interleaved, at most `frames` of them: fewer only
    /// where the stream's frames end (0 from there on). Throws SoundFileError where the file
    /// cannot be read or the decoder fails for want of memory.
    [[nodiscard]] std::int64_t read(float* into, std::int64_t frames);
    [[nodiscard]] std::int64_t read(double* into, std::int64_t frames);
    /// Back to the first frame.
    void rewind();

    /// Once read() has come short: what followed the last frame, none for nothing or a known tag.
    [[nodiscard]] const std::optional<Ending>& ending() const noexcept { return ending_; }
    /// The file's bytes the decoder has taken in so far.
    [[nodiscard]] std::uint64_t bytes_read() const noexcept;

    struct Decoder;  // libFLAC's decoder and what its callbacks see

private:
    template <class Sample>
    std::int64_t read_frames(Sample* into, std::int64_t frames);
    // Decodes one more frame into the decoder's pending rows; false where the frames end.
    bool next_frame();
    void find_ending();

    std::unique_ptr<Decoder> decoder_;
    std::optional<Ending> ending_;
};

}  // namespace tarkel::audio
