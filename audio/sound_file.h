#pragma once
#include "foundation/error.h"  // SoundFileError's base
#include "kits/audio_buffer.h"  // AudioBuffer returned by value, AudioView taken

#include <cstdint>
#include <filesystem>

// Recordings on disk: WAV and FLAC of any channel count read as float32 frames x channels, and
// the one writer of 32-bit float WAV files that every export uses. The writer leaves out
// libsndfile's PEAK chunk, which carries a time stamp: without it the same samples always give
// the same bytes, so a batch run compares bit for bit with a GUI export.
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
[[nodiscard]] kits::AudioBuffer read_sound_file(const std::filesystem::path& path, int* sample_rate = nullptr);

/// Writes `audio` (a plain vector as one channel) as a 32-bit float WAV file at `sample_rate`,
/// through a temporary sibling renamed over `path`: a failed write leaves the destination as it
/// was. Throws SoundFileError.
void write_float_wav(const std::filesystem::path& path, kits::AudioView audio, int sample_rate);

}  // namespace tarkel::audio
