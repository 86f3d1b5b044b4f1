#pragma once
#include "tarkel_test_paths.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The committed recordings whose headers claim other than they hold, or that hold bytes past their
// audio (fixtures/, written by fixtures/make_length_fixtures.py, every count checked there against
// ffmpeg's decoding): what each holds, two channels at 16 kHz, the first frames of the script's
// tones, and the line of the length rule that every reader says of it, for the tests of each
// reader.
namespace tarkel::testing {

struct LengthFixture {
    std::filesystem::path path;
    /// The frames it holds.
    std::int64_t frames = 0;
    /// The line after the file's path; empty for a file whose claim says nothing past what it holds.
    std::string note;
    [[nodiscard]] bool is_flac() const { return path.extension() == ".flac"; }
    /// The whole line (audio::length_note), empty where there is none.
    [[nodiscard]] std::string line() const { return note.empty() ? std::string() : path.string() + note; }
};

inline std::vector<LengthFixture> length_fixtures() {
    const std::filesystem::path folder = std::filesystem::path(TARKEL_TEST_SOURCE_DIR) / "audio/tests/fixtures";
    return {
        {folder / "unknown_length.flac", 16000, ""},
        {folder / "declares_ten_times.flac", 16000,
         " declares 160000 frames in its header but holds 16000; reading the 16000 frames there are"},
        {folder / "declares_2p36.flac", 16000,
         " declares 68719476735 frames in its header but holds 16000; reading the 16000 frames there are"},
        {folder / "cut_last_frame.flac", 14976,
         " declares 16000 frames in its header but holds 14976; reading the 14976 frames there are"},
        {folder / "cut_unknown_length.flac", 14976,
         ": its last frame is cut short; reading the 14976 frames before it"},
        {folder / "joined.flac", 16000,
         ": 22066 bytes after its last frame are no audio of its stream; reading the 16000 frames before them"},
        {folder / "padded_zeros.flac", 16000,
         ": 4096 bytes after its last frame are no audio of its stream; reading the 16000 frames before them"},
        {folder / "declares_half.flac", 16000,
         " declares 8000 frames in its header but holds 16000; reading the 16000 frames there are"},
        {folder / "tagged_id3v1.flac", 16000, ""},
        {folder / "declares_one.flac", 16000,
         " declares 1 frame in its header but holds 16000; reading the 16000 frames there are"},
        {folder / "trailing_chunk.w64", 4800,
         ": the sound-file library reads 5830 frames where its data chunk holds 4800; reading the 4800"},
        {folder / "zero_data.wav", 0, ": its data chunk claims no samples, though 19200 bytes follow it; reading none"},
    };
}

/// The FLAC files among them: unknown length, ten times the frames held, 2^36 - 1, cut inside
/// their last frame, bytes after their last frame (a second stream, zeros, an ID3v1 tag), half the
/// frames held and one; the last holds 16,000 frames.
inline std::vector<LengthFixture> flac_length_fixtures() {
    std::vector<LengthFixture> flacs;
    for (const LengthFixture& fixture : length_fixtures())
        if (fixture.is_flac()) flacs.push_back(fixture);
    return flacs;
}

}  // namespace tarkel::testing
