#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Recording files the GUI tests write for themselves: 16-bit WAV or FLAC files of a given shape, an
// iXML chunk of channel names or empty chunks added to a WAV, and a (sparse) recording that holds more frames than
// any machine holds. Every function throws Error when it cannot write.
namespace tarkel::gui::testing {

/// A 16-bit file of `frames` frames x `channels` at `sample_rate` Hz in libsndfile's `format`
/// (WAV by default), every sample 1000/32768.
std::filesystem::path write_recording(const std::filesystem::path& path, int channels, int frames, int format = 0,
                                      int sample_rate = 48000);
[[nodiscard]] std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
/// `v` as four little-endian bytes.
[[nodiscard]] std::string le32(std::uint32_t v);
/// Appends an iXML chunk holding `document` to the WAV file, its RIFF size kept true.
void append_ixml(const std::filesystem::path& wav, const std::string& document);
/// Appends `count` chunks of no payload to the WAV file, its RIFF size kept true: the padding some
/// writers leave after the audio.
void append_empty_chunks(const std::filesystem::path& wav, std::size_t count);
/// A sound file as libsndfile reads it back.
struct ReadBack {
    int format = 0;
    int rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<float> samples;  // interleaved
};
[[nodiscard]] ReadBack read_back(const std::filesystem::path& path);
/// An 8-channel 16-bit RF64 file that holds 2^36 frames (1 TiB of samples, 2.2 TB as floats), its
/// data a hole of the file system that takes no room on the disk.
std::filesystem::path write_huge_recording(const std::filesystem::path& path);

}  // namespace tarkel::gui::testing
