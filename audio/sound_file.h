#pragma once
#include "audio/wave_layout.h"       // WaveLayout kept for the direct reads
#include "foundation/error.h"        // SoundFileError's base
#include "foundation/job_control.h"  // JobControl taken by the block-by-block write
#include "signal/audio_buffer.h"     // AudioBuffer returned by value, AudioView taken
#include "signal/nd_array.h"         // NdArray returned by value

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Recordings on disk: WAV and FLAC of any channel count read as float32 (or double) frames x
// channels, whole or block by block (FLAC through libFLAC's own decoder, every other format
// through libsndfile), and the one writer of 32-bit float files that every export
// uses, beside a 16-bit PCM WAV writer for handing audio to outside programs. The float writer
// picks the container from the path's extension by libsndfile's own table of formats (".wav"
// WAV, ".w64" Wave64, ".caf" Core Audio, ...), and refuses a container that cannot hold float
// samples (".flac", ".oga") or an extension the table lacks. It leaves out libsndfile's PEAK
// chunk, which carries a time stamp: without it the same samples always give the same bytes, so
// a batch run compares bit for bit with a GUI export.
namespace tarkel::audio {

/// A file the sound-file library cannot open, read or write. The whole-file readers and the
/// writers name the file: "<path>: <reason>" (a writer "could not write <path>: <reason>"), the
/// reason being the library's text or the system's; reason() alone is for a caller that names the
/// file itself.
class SoundFileError : public tarkel::Error {
public:
    explicit SoundFileError(const std::string& reason) : Error(reason), reason_(reason) {}
    SoundFileError(std::string message, std::string reason) : Error(message), reason_(std::move(reason)) {}
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

/// The reason of a SoundFileError for a recording that is not there.
inline constexpr std::string_view NO_SUCH_FILE = "no such file";

/// What a header claims of a file's length, beside what the file holds: the facts behind
/// length_note().
struct LengthClaim {
    /// The frames the header states; none where it calls the length unknown (a FLAC file whose
    /// encoder streamed it, a RIFF data size of 0xFFFFFFFF).
    std::optional<std::int64_t> stated;
    /// Whether a data chunk states it (a WAV, RF64 or Wave64 file), not a header of another kind.
    bool in_data_chunk = false;
    /// The sound-file library's own count and the frames the chunks hold, where the two differ (a
    /// Wave64 file with a chunk after its audio, whose bytes the library reads on as samples).
    std::optional<std::int64_t> library;
    std::optional<std::int64_t> chunk;
    /// Bytes after the start of a data chunk that states no samples at all.
    std::uint64_t unclaimed_bytes = 0;
    /// Of an RF64 file, the frames its data chunk's own 32-bit size gives where its "ds64" chunk,
    /// whose figure holds, gives others.
    std::optional<std::int64_t> data_chunk_own;
    /// Of a FLAC file, whether the file ends inside the frame after the last whole one.
    bool cut_frame = false;
    /// Of a FLAC file, the bytes after its last frame that are neither a frame of its stream nor
    /// a known tag (an ID3v1 tag): padding, a second stream joined on, a damaged frame and what
    /// follows it.
    std::uint64_t trailing_bytes = 0;
};

struct SoundFileInfo {
    /// Frames the file holds when `length_known`; otherwise what its header states, 0 where it calls
    /// the length unknown, which only reading the file to its end can tell.
    std::int64_t frames = 0;
    int channels = 0;
    int sample_rate = 0;
    /// Every sample reads exactly as a float32: the file holds 8-, 16- or 24-bit integers or float32.
    bool float_exact = false;
    /// Whether `frames` is what the file holds: its chunks and size say so (a WAV, RF64 or Wave64
    /// file of uncompressed samples, the shorter of the chunks' and the library's count), or it was
    /// counted by reading to the end. Any other file's count (a FLAC file's) is a claim until then.
    bool length_known = true;
    LengthClaim claim;
};

/// The one line a reader says of a file whose header claims other than what it holds, "<path>
/// declares 480000 frames in its header but holds 48000; reading the 48000 frames there are" and
/// its kin (a data chunk's, a count the library reads past the chunks, a data chunk that claims no
/// samples ahead of audio, an RF64 data chunk's own size beside its ds64 chunk's, a FLAC file's
/// last frame cut short or bytes after its last frame); none for a file that holds what it
/// claims, or whose length is still to be counted. Every reader that meets a recording says it in these words, each with its own
/// prefix.
[[nodiscard]] std::optional<std::string> length_note(const std::filesystem::path& path, const SoundFileInfo& info);

/// A recording open for reading block by block, from its first frame on: the reader behind
/// read_sound_file() and the GUI's file loader. Samples come as float32 frames x channels,
/// interleaved; integer formats are scaled to [-1, 1) by libsndfile (a 16-bit 16384 reads as
/// exactly 0.5), float formats come unchanged. The file closes with close() or the reader. One
/// thread at a time.
///
/// A length the header states is a claim: the reader reads no further than a WAV, RF64 or Wave64
/// file's chunks and size hold (and the library reads), reads any other file to where its data
/// ends (a FLAC file to its last whole frame, past or short of what STREAMINFO states), and once a
/// read comes up short it knows the length (info() says what the file held).
///
/// A RIFF, RF64 or Wave64 file's chunks are walked before the library sees it, and one whose
/// chunks the library's own walk could not get past is refused (see walk_chunks()).
///
/// The library reads a few kilobytes per call and converts sample by sample, which for a long
/// recording costs more than the reading. A WAV, RF64 or Wave64 file of little-endian float32 or
/// 16-bit samples is therefore read by a descriptor of its own in large blocks (floats straight
/// into the caller's rows, 16-bit samples converted with the library's scaling, the same values
/// bit for bit), once the first float read has found the library reading its frame count,
/// channels, rate and its first and last frames alike; any other file goes through the library.
///
///     SoundFileReader reader(path);
///     while (std::int64_t got = reader.read(rows)) ...;   // 0: no more data
///     if (auto note = length_note(path, reader.info())) say(*note);
class SoundFileReader {
public:
    /// Opens `path` (format and layout from the file itself). Throws SoundFileError: NO_SUCH_FILE
    /// for a file that is not there, the system's text for one that cannot be opened or is a
    /// folder, the walk's reason for chunks it refuses, else libsndfile's text (or the FLAC
    /// reader's).
    explicit SoundFileReader(const std::filesystem::path& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    /// What the header announces, weighed against the file's chunks; once a read has found the
    /// data's end (or count_frames() has), the frames the file held.
    [[nodiscard]] const SoundFileInfo& info() const noexcept { return info_; }
    /// Reads the file to its end in blocks, counting, and starts again at its first frame, so that
    /// info() says what it holds before a caller sizes anything by it; nothing where that is known
    /// already. `after_block`, given, is called with the frames read so far after each block that
    /// read any, so that a caller may weigh the count as it grows or stop it. Throws as read(), and
    /// what `after_block` throws.
    void count_frames(const std::function<void(std::int64_t frames_so_far)>& after_block = {});
    /// Reads the next frames into `into`, at most into.size() / channels of them; returns how
    /// many it read, fewer only where the file's data ends (0 from there on; what the rest of
    /// `into` holds then is not said). Throws
    /// SoundFileError with libsndfile's text when reading fails, InternalError when `into`
    /// holds no whole number of frames or the reader is closed.
    [[nodiscard]] std::int64_t read(std::span<float> into);
    /// The same in float64, for analyses that keep the library's full precision (integer formats
    /// scaled to [-1, 1) as above).
    [[nodiscard]] std::int64_t read(std::span<double> into);
    /// How far into the file's bytes the reads have come, 0 to 1: progress for a file whose frames
    /// are not known ahead.
    [[nodiscard]] double fraction_read() const noexcept;
    /// Closes the file; a second call does nothing.
    void close() noexcept;

private:
    // Frames `samples` hold; throws as read() does.
    [[nodiscard]] std::int64_t wanted_frames(std::size_t samples) const;
    // No more than the frames the file is known to hold from here.
    [[nodiscard]] std::int64_t within_length(std::int64_t wanted) const;
    template <class Sample, class ReadFrames>
    std::int64_t read_library(Sample* into, std::int64_t wanted, ReadFrames read_frames);
    void seek_library(std::int64_t frame);
    void try_direct();
    // A read of `wanted` frames gave `got`: fewer is where the data ends.
    void note_end(std::int64_t wanted, std::int64_t got);

    struct Open;    // the library's handle
    struct Direct;  // the file's own descriptor and where its samples lie
    std::filesystem::path path_;
    std::unique_ptr<Open> file_;
    std::optional<WaveLayout> direct_layout_;  // where the chunks put samples the direct reads take
    std::unique_ptr<Direct> direct_;
    bool direct_checked_ = false;  // whether the first float read has looked for the direct way
    std::int64_t position_ = 0;    // frames read so far, either way
    std::uint64_t file_bytes_ = 0;
    SoundFileInfo info_;
};

/// The reason a block reader gives for a file that ends before the frames it was found to hold
/// when it was opened: it changed since.
inline constexpr std::string_view FILE_ENDS_EARLY = "the file ends before its stated length";

/// What `read` returns, a SoundFileError it throws made to name `path` as the whole-file readers'
/// errors do: "<path>: <reason>", the reason kept. For callers that read a file block by block.
template <class Read>
auto naming_the_file(const std::filesystem::path& path, Read read) {
    try {
        return read();
    } catch (const SoundFileError& error) {
        throw SoundFileError(path.string() + ": " + error.reason(), error.reason());
    }
}

/// The file's frame count, channel count and rate, without reading its samples where its chunks
/// say what it holds; any other file is read to its end once to count its frames (length_known
/// always true).
[[nodiscard]] SoundFileInfo sound_file_info(const std::filesystem::path& path);

/// What the header says, counting nothing: cheap enough for the GUI thread, length_known false for
/// a file whose length only reading can tell.
[[nodiscard]] SoundFileInfo sound_file_header(const std::filesystem::path& path);

/// The whole file as float32 frames x channels (a mono file as one column), as long as the file
/// holds (a file shorter than its header says, or of unknown length, read to its end); what the
/// file was found to hold in `read_info` when given. Throws SoundFileError naming the path, and
/// signal::OutOfMemory naming the file when its samples, or the room they grow into, do not fit
/// into what the process may take ("not enough memory for f.flac: it needs more than 1.1 GB as
/// samples, 0.9 GB is free", signal::require_memory).
[[nodiscard]] signal::AudioBuffer read_sound_file(const std::filesystem::path& path, int* sample_rate = nullptr,
                                                  SoundFileInfo* read_info = nullptr);

/// The whole file as float64 [frames, channels] (a mono file as one column), at the file's rate
/// (in `sample_rate` when given). Reads and throws as read_sound_file().
[[nodiscard]] signal::NdArray<double> read_sound_file_f64(const std::filesystem::path& path, int* sample_rate = nullptr,
                                                          SoundFileInfo* read_info = nullptr);
/// The same as float32, at half the memory.
[[nodiscard]] signal::NdArray<float> read_sound_file_f32(const std::filesystem::path& path, int* sample_rate = nullptr,
                                                         SoundFileInfo* read_info = nullptr);

/// Throws SoundFileError, saying why, unless `path`'s extension (any letter case) names a
/// container in libsndfile's table that holds 32-bit float samples. Touches no file, so a caller
/// can check a destination before the work that fills it.
void check_float_container(const std::filesystem::path& path);

/// The extensions, lower case with their dot, that check_float_container() accepts, ascending.
[[nodiscard]] std::vector<std::string> float_container_extensions();

/// Writes `audio` (a plain vector as one channel) as 32-bit float samples at `sample_rate`, in
/// the container that `path`'s extension names (see check_float_container), through a temporary
/// sibling renamed over `path`: a failed write leaves the destination as it was, a file it
/// replaces keeps its permission bits, and the written file is flushed to the disk. Throws
/// SoundFileError.
void write_float_sound_file(const std::filesystem::path& path, signal::AudioView audio, int sample_rate);

/// The stage the block-by-block write_float_sound_file() reports under.
inline constexpr std::string_view WRITE_STAGE = "write";

/// write_float_sound_file() block by block from `audio`'s own samples (a strided column copied a
/// block at a time, never whole), the same bytes: after each block `control` hears (WRITE_STAGE,
/// frames written, frames), and then a stop asked of it ends the write with tarkel::Cancelled. A
/// stop, like any failure, leaves no file and no temporary sibling; a file already at `path` stays
/// as it was. Throws SoundFileError otherwise.
void write_float_sound_file(const std::filesystem::path& path, const signal::AudioBuffer& audio, int sample_rate,
                            const foundation::JobControl& control);

/// A 32-bit float file written block by block, as write_float_sound_file() writes it whole (the
/// same bytes for the same samples): into a temporary sibling of the path, renamed over it by
/// commit(); a writer destroyed uncommitted removes the sibling, so a failed run leaves the file
/// already there as it was. A run whose output is longer than memory writes as it goes.
///
///     FloatSoundFileWriter out(path, 1, 16000);
///     out.write(block);  ...  out.commit();
class FloatSoundFileWriter {
public:
    /// Opens the sibling for `channels` channels at `sample_rate`. Throws SoundFileError as
    /// write_float_sound_file(), for a container or a rate it refuses too.
    FloatSoundFileWriter(const std::filesystem::path& path, int channels, int sample_rate);
    ~FloatSoundFileWriter();
    FloatSoundFileWriter(const FloatSoundFileWriter&) = delete;
    FloatSoundFileWriter& operator=(const FloatSoundFileWriter&) = delete;

    /// Appends the frames of `block`, which has the writer's channels. Throws SoundFileError
    /// (the system's own text for a full disk or a size limit); the file is not to be committed then.
    void write(signal::AudioView block);
    /// Closes the file, gives it the mode of the file it replaces and renames it over the path,
    /// flushed to the disk. Throws SoundFileError.
    void commit();

    struct Open;  // the library's handle on the sibling

private:
    std::unique_ptr<Open> open_;
};

/// Writes `audio` as a 16-bit PCM WAV file, whatever `path`'s extension, converting by
/// libsndfile's float-to-PCM scaling (1.0 to 32767; samples past full scale clip at the limit),
/// through a temporary sibling as write_float_sound_file. Throws SoundFileError.
void write_pcm16_wav(const std::filesystem::path& path, signal::AudioView audio, int sample_rate);

/// The same samples as 16-bit PCM in the container that `path`'s extension names in libsndfile's
/// table (".wav" a WAV file, ".flac" a FLAC file, ...). Throws SoundFileError for an extension
/// that names no container holding 16-bit PCM, before any file is made.
void write_pcm16_sound_file(const std::filesystem::path& path, signal::AudioView audio, int sample_rate);

}  // namespace tarkel::audio
