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
    if (document.size() % 2) bytes += '\0';
    bytes.replace(4, 4, le32(static_cast<std::uint32_t>(bytes.size() - 8)));
    write_bytes(wav, bytes);
}

std::filesystem::path write_huge_flac(const std::filesystem::path& path) {
    write_recording(path, 8, 16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string bytes = read_bytes(path);
    // STREAMINFO comes first; its 36-bit total sample count set to its largest value.
    if (bytes.substr(0, 4) != "fLaC" || (bytes[4] & 0x7f) != 0) throw Error("libsndfile wrote no STREAMINFO first");
    bytes[21] = static_cast<char>(bytes[21] | 0x0f);
    for (int i = 22; i < 26; ++i) bytes[static_cast<std::size_t>(i)] = '\xff';
    write_bytes(path, bytes);
    return path;
}

}  // namespace tarkel::gui::testing
