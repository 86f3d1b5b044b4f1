#include "audio/sound_file.h"

#include <sndfile.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>

namespace tarkel::audio {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

SndfileHandle open_for_reading(const std::filesystem::path& path, SF_INFO& info) {
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw SoundFileError(sf_strerror(nullptr));
    return SndfileHandle(file);
}

}  // namespace

SoundFileInfo sound_file_info(const std::filesystem::path& path) {
    SF_INFO info;
    auto file = open_for_reading(path, info);
    return {static_cast<std::int64_t>(info.frames), info.channels, info.samplerate};
}

kits::AudioBuffer read_sound_file(const std::filesystem::path& path, int* sample_rate) {
    SF_INFO info;
    auto file = open_for_reading(path, info);
    auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * channels);
    sf_count_t read = sf_readf_float(file.get(), samples.data(), info.frames);
    if (read != info.frames) {
        std::string reason = sf_strerror(file.get());
        throw SoundFileError(reason == "No Error." ? "the file ends before its stated length" : reason);
    }
    if (sample_rate) *sample_rate = info.samplerate;
    return kits::AudioBuffer::matrix(std::move(samples), channels);
}

void write_float_wav(const std::filesystem::path& path, kits::AudioView audio, int sample_rate) {
    if (sample_rate <= 0) throw SoundFileError("sample rate must be positive, got " + std::to_string(sample_rate));
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = static_cast<int>(audio.channels());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::filesystem::path part = path;
    part += ".part";
    SNDFILE* raw = sf_open(part.c_str(), SFM_WRITE, &info);
    if (!raw) throw SoundFileError(sf_strerror(nullptr));
    SndfileHandle file(raw);
    // The PEAK chunk holds the time of writing; leaving it out keeps the output reproducible.
    sf_command(file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    auto frames = static_cast<sf_count_t>(audio.frames());
    sf_count_t written = sf_writef_float(file.get(), audio.data(), frames);
    std::string reason = sf_strerror(file.get());
    int closed = sf_close(file.release());
    std::error_code ec;
    if (written != frames || closed != 0) {
        std::filesystem::remove(part, ec);
        throw SoundFileError("could not write " + path.string() + ": " + reason);
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        throw SoundFileError("could not write " + path.string() + ": " + ec.message());
    }
}

}  // namespace tarkel::audio
