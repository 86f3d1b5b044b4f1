/*
 * Builds small audio fixtures on disk for tests, making the folder before the writers run and
 * letting each flag decide over one file.
 */
#include "views/tests/take_folder.h"

#include "audio/sound_file.h"
#include "signal/audio_buffer.h"

#include <fstream>

namespace tarkel::views::testing {

std::filesystem::path write_take_folder(const std::filesystem::path& folder, const std::string& stem, int channels,
                                        TakeParts parts) {
    constexpr std::size_t FRAMES = 1000;
    std::filesystem::create_directories(folder);
    if (parts.dut) {
        const auto audio = signal::AudioBuffer::matrix(FRAMES, static_cast<std::size_t>(channels));
        audio::write_pcm16_wav(folder / (stem + "_dut.wav"), audio.view(), 48000);
    }
    if (parts.reference)
        audio::write_pcm16_wav(folder / (stem + "_reference.wav"), signal::AudioBuffer::vector(FRAMES).view(), 48000);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on return.
    if (parts.labels) std::ofstream(folder / (stem + "_labels.txt")) << "0.000000\t0.500000\tclean\n";
    return folder;
}

}  // namespace tarkel::views::testing
