#pragma once
#include "foundation/error.h"  // SoundFileError's base
#include "signal/audio_buffer.h"  // AudioBuffer returned by value, AudioView taken

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Recordings on disk: WAV and FLAC of any channel count read as float32 frames x channels, and
// the one writer of 32-bit float files that every export uses. The writer picks the container
// from the path's extension by libsndfile's own table of formats (".wav" WAV, ".w64" Wave64,
// ".caf" Core Audio, ...), and refuses a container that cannot hold float samples (".flac",
// ".oga") or an extension the table lacks. It leaves out libsndfile's PEAK chunk, which carries
// a time stamp: without it the same samples always give the same bytes, so a batch run compares
// bit for bit with a GUI export.
namespace tarkel::audio {

/// A file the sound-file library cannot open, read or write; the message is the library's text.
class SoundFileError : public tarkel::Error {
public:
    using Error::Error;
};

struct SoundFileInfo {
    std::int64_t frames = 0;
    int channels = 0;
    int sample_rate = 0;
};

/// The file's frame count, channel count and rate, without reading its samples.
[[nodiscard]] SoundFileInfo sound_file_info(const std::filesystem::path& path);

/// The whole file as float32 frames x channels (a mono file as one column). Throws SoundFileError.
[[nodiscard]] signal::AudioBuffer read_sound_file(const std::filesystem::path& path, int* sample_rate = nullptr);

/// Throws SoundFileError, saying why, unless `path`'s extension (any letter case) names a
/// container in libsndfile's table that holds 32-bit float samples. Touches no file, so a caller
/// can check a destination before the work that fills it.
void check_float_container(const std::filesystem::path& path);

/// The extensions, lower case with their dot, that check_float_container() accepts, ascending.
[[nodiscard]] std::vector<std::string> float_container_extensions();

/// Writes `audio` (a plain vector as one channel) as 32-bit float samples at `sample_rate`, in
/// the container that `path`'s extension names (see check_float_container), through a temporary
/// sibling renamed over `path`: a failed write leaves the destination as it was. Throws
/// SoundFileError.
void write_float_sound_file(const std::filesystem::path& path, signal::AudioView audio, int sample_rate);

}  // namespace tarkel::audio
