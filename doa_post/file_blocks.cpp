/*
 * Opens the sound file once and wraps its reader in a read function that counts down the frames
 * still owed, so that a short read is told apart from the ordinary end of the data.
 */
#include "doa_post/file_blocks.h"

#include "audio/sound_file.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>

namespace tarkel::doa_post {

doa::FrameBlocks file_blocks(const std::filesystem::path& path, std::int64_t frames) {
    auto reader = audio::naming_the_file(path, [&] { return std::make_shared<audio::SoundFileReader>(path); });
    const auto channels = static_cast<std::size_t>(reader->info().channels);
    return {.frames = frames,
            .channels = channels,
            .read = [reader, path, channels, left = frames](std::span<float> into) mutable {
                const std::int64_t got = audio::naming_the_file(path, [&] {
                    const std::int64_t n = reader->read(into);
                    // The last block may be shorter than the span: with 100 frames left and room
                    // for 480, 100 are enough and 99 throw.
                    if (n < std::min(left, static_cast<std::int64_t>(into.size() / channels)))
                        throw audio::SoundFileError(std::string(audio::FILE_ENDS_EARLY));
                    return n;
                });
                left -= got;
                return got;
            }};
}

}  // namespace tarkel::doa_post
