#pragma once
#include "doa/doa_timeline.h"  // FrameBlocks returned by value

#include <filesystem>

// A recording on disk as the offline passes read it: a block at a time through a reader of its
// own, so that what a pass holds of it does not grow with its length. The camera pass's searches
// and soundtrack each take one, and so does the Pellow pass.
namespace tarkel::doa_post {

/// The sound file at `path` read in blocks by a reader of its own, opened now. Its errors name the
/// file as the whole-file read's do ("<path>: <reason>"); a file whose data ends before its
/// header's frame count fails where the read finds it, with "<path>: the file ends before its
/// stated length". Throws audio::SoundFileError.
[[nodiscard]] doa::FrameBlocks file_blocks(const std::filesystem::path& path);

}  // namespace tarkel::doa_post
