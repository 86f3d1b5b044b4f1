#pragma once
#include "doa/doa_timeline.h"  // FrameBlocks returned by value

#include <cstdint>
#include <filesystem>

// A recording on disk as the offline passes read it: a block at a time through a reader of its
// own, so that what a pass holds of it does not grow with its length. The camera pass's searches
// and soundtrack each take one, and so does the Pellow pass.
namespace tarkel::doa_post {

/// The sound file at `path`, found to hold `frames` frames (audio::sound_file_info), read in blocks
/// by a reader of its own, opened now. Its errors name the file as the whole-file read's do
/// ("<path>: <reason>"); a file whose data ends before those frames (it changed since) fails where
/// the read finds it, with "<path>: the file ends before its stated length". Throws
/// audio::SoundFileError.
[[nodiscard]] doa::FrameBlocks file_blocks(const std::filesystem::path& path, std::int64_t frames);

}  // namespace tarkel::doa_post
