#pragma once
#include <filesystem>
#include <string>

namespace tarkel::views::testing {

/// Which files of a 3QUEST take write_take_folder writes.
struct TakeParts {
    bool dut = true;
    bool reference = true;
    bool labels = true;
};

/// Writes a short take into `folder` (made when missing): "<stem>_dut.wav" of `channels` channels
/// and a mono "<stem>_reference.wav" (16-bit, 1000 frames of silence, through libsndfile) and a
/// "<stem>_labels.txt" of one label row; only the parts asked for. Returns `folder`.
std::filesystem::path write_take_folder(const std::filesystem::path& folder, const std::string& stem, int channels,
                                        TakeParts parts = {});

}  // namespace tarkel::views::testing
