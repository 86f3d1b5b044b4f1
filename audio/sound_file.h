#pragma once
#include "foundation/error.h"        // SoundFileError's base
#include "foundation/job_control.h"  // JobControl taken by the block-by-block write
#include "signal/audio_buffer.h"     // AudioBuffer returned by value, AudioView taken
#include "signal/nd_array.h"         // NdArray returned by value

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Recordings on disk: WAV and FLAC of any channel count read as float32 (or double) frames x
// channels, whole or block by block, and the one writer of 32-bit float files that every export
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

struct SoundFileInfo {
    std::int64_t frames = 0;
    int channels = 0;
    int sample_rate = 0;
    /// Every sample reads exactly as a float32: the file holds 8-, 16- or 24-bit integers or float32.
    bool float_exact = false;
};

/// A recording open for reading block by block, from its first frame on: the reader behind
/// read_sound_file() and the GUI's file loader, which fills a buffer allocated beforehand in
/// place. Samples come as float32 frames x channels, interleaved; integer formats are scaled to
/// [-1, 1) by libsndfile (a 16-bit 16384 reads as exactly 0.5), float formats come unchanged.
/// The file closes with close() or the reader. One thread at a time.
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
class SoundFileReader {
public:
    /// Opens `path` (format and layout from the file itself). Throws SoundFileError: NO_SUCH_FILE
    /// for a file that is not there, the system's text for one that cannot be opened or is a
    /// folder, else libsndfile's text.
    explicit SoundFileReader(const std::filesystem::path& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    /// What the file's header announces.
    [[nodiscard]] const SoundFileInfo& info() const noexcept { return info_; }
    /// Reads the next frames into `into`, at most into.size() / channels of them; returns how
    /// many it read, fewer only where the file's data ends (0 from there on; what the rest of
    /// `into` holds then is not said). Throws
    /// SoundFileError with libsndfile's text when reading fails, InternalError when `into`
    /// holds no whole number of frames or the reader is closed.
    [[nodiscard]] std::int64_t read(std::span<float> into);
    /// The same in float64, for analyses that keep the library's full precision (integer formats
    /// scaled to [-1, 1) as above).
    [[nodiscard]] std::int64_t read(std::span<double> into);
    /// Closes the file; a second call does nothing.
    void close() noexcept;

private:
    // Frames `samples` hold; throws as read() does.
    [[nodiscard]] std::int64_t wanted_frames(std::size_t samples) const;
    template <class Sample, class ReadFrames>
    std::int64_t read_library(Sample* into, std::int64_t wanted, ReadFrames read_frames);
    void seek_library(std::int64_t frame);
    void try_direct();

    struct Open;    // the library's handle
    struct Direct;  // the file's own descriptor and where its samples lie
    std::filesystem::path path_;
    std::unique_ptr<Open> file_;
    std::unique_ptr<Direct> direct_;
    bool direct_checked_ = false;  // whether the first float read has looked for the direct way
    std::int64_t position_ = 0;    // frames read so far, either way
    SoundFileInfo info_;
};

/// The reason a read gives for a file whose data ends before its header's frame count.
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

/// The file's frame count, channel count and rate, without reading its samples.
[[nodiscard]] SoundFileInfo sound_file_info(const std::filesystem::path& path);

/// The whole file as float32 frames x channels (a mono file as one column). Throws SoundFileError
/// naming the path, also for a file whose data ends before its header's frame count.
[[nodiscard]] signal::AudioBuffer read_sound_file(const std::filesystem::path& path, int* sample_rate = nullptr);

/// The whole file as float64 [frames, channels] (a mono file as one column), at the file's rate
/// (in `sample_rate` when given). Throws as read_sound_file().
[[nodiscard]] signal::NdArray<double> read_sound_file_f64(const std::filesystem::path& path,
                                                          int* sample_rate = nullptr);
/// The same as float32, at half the memory.
[[nodiscard]] signal::NdArray<float> read_sound_file_f32(const std::filesystem::path& path, int* sample_rate = nullptr);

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
