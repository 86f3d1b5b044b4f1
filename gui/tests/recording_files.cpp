/*
 * Writes sound files through libsndfile and then changes their bytes directly where a test needs
 * something added or claimed that the plain recording does not have. The editing helpers share one
 * path: read the whole file into a string, append or overwrite chunks there, set the size in the
 * header again and write the whole string back. They address fixed byte offsets, so they expect a
 * file that already begins with a RIFF-style header, as write_recording leaves it by default.
 */
#include "gui/tests/recording_files.h"

#include "foundation/error.h"

#include <sndfile.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace tarkel::gui::testing {

std::filesystem::path write_recording(const std::filesystem::path& path, int channels, int frames, int format,
                                      int sample_rate) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format ? format : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw Error(std::string("cannot write the fixture: ") + sf_strerror(nullptr));
    const std::vector<short> pcm(static_cast<std::size_t>(frames * channels), 1000);
    sf_writef_short(file, pcm.data(), frames);
    sf_close(file);
    return path;
}

ReadBack read_back(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw Error(path.string() + ": " + sf_strerror(nullptr));
    ReadBack back{info.format, info.samplerate, info.channels, static_cast<std::int64_t>(info.frames), {}};
    back.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, back.samples.data(), info.frames);
    sf_close(file);
    return back;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
            static_cast<char>(v >> 24)};
}

void append_ixml(const std::filesystem::path& wav, const std::string& document) {
    std::string bytes = read_bytes(wav);
    bytes += "iXML" + le32(static_cast<std::uint32_t>(document.size())) + document;
    // RIFF chunks start on even offsets, so an odd payload gets a pad byte that the chunk's own
    // size leaves out: 5 bytes of text are stored as 6 under a size of 5.
    if (document.size() % 2) bytes += '\0';
    // The size at byte 4 counts what follows the first 8 bytes, so it is set after the payload and
    // its padding are in place.
    bytes.replace(4, 4, le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    write_bytes(wav, bytes);
}

void append_empty_chunks(const std::filesystem::path& wav, std::size_t count) {
    std::string bytes = read_bytes(wav);
    bytes.reserve(bytes.size() + 8 * count);
    for (std::size_t i = 0; i < count; ++i) bytes += "junk" + le32(0);
    bytes.replace(4, 4, le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    write_bytes(wav, bytes);
}

std::filesystem::path write_huge_recording(const std::filesystem::path& path) {
    write_recording(path, 8, 16, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    std::string bytes = read_bytes(path);
    // The ds64 chunk comes first, its RIFF and data sizes at bytes 20 and 28; the data chunk's own
    // size says "see ds64".
    const std::size_t data = bytes.find("data");
    if (bytes.substr(0, 4) != "RF64" || bytes.substr(12, 4) != "ds64" || data == std::string::npos)
        throw Error("libsndfile wrote no ds64 chunk first");
    // 2^40 data bytes / (8 channels x 2 bytes a sample) = 2^36 frames.
    const std::uint64_t data_bytes = std::uint64_t{1} << 40;
    const std::uint64_t end = data + 8 + data_bytes;
    bytes.replace(20, 8, le32(static_cast<std::uint32_t>(end - 8)) + le32(static_cast<std::uint32_t>((end - 8) >> 32)));
    bytes.replace(28, 8, le32(0) + le32(static_cast<std::uint32_t>(data_bytes >> 32)));
    // Cut right behind the data chunk's id and size; the resize then stretches the file to the
    // claimed length without writing samples.
    write_bytes(path, bytes.substr(0, data + 8));
    std::filesystem::resize_file(path, end);
    return path;
}

}  // namespace tarkel::gui::testing
