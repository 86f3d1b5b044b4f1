#pragma once
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The long recordings the benches feed the programs as a user would: noise in every sample,
// written densely through libsndfile. A sparse file of zeros is no recording: a hole costs no read,
// and silence lets a sweep skip its hops.
namespace tarkel::bench {

enum class NoiseSamples { pcm16, float32 };

/// Writes `wav`: `minutes` of `channels` at `rate`, uniform noise of `amplitude` (seeded per 10 s
/// chunk, so every run writes the same file), then syncs it, so its pages are in the page cache and
/// clean, as a file just recorded would be. Throws std::runtime_error naming the file.
inline void write_noise_recording(const std::filesystem::path& wav, int minutes, int channels, int rate,
                                  NoiseSamples samples, float amplitude) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (samples == NoiseSamples::pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(wav.c_str(), SFM_WRITE, &info), &sf_close);
    if (!file) throw std::runtime_error(wav.string() + ": " + sf_strerror(nullptr));
    const auto chunk = static_cast<sf_count_t>(10) * rate;
    for (int k = 0; k < minutes * 6; ++k) {
        const std::vector<float> noise = lcg_noise(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels),
                                                   static_cast<std::uint32_t>(k + 1), amplitude);
        if (sf_writef_float(file.get(), noise.data(), chunk) != chunk)
            throw std::runtime_error(wav.string() + ": " + sf_strerror(file.get()));
    }
    file.reset();  // the header's lengths are written on closing
    const int fd = ::open(wav.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) throw std::runtime_error("cannot sync " + wav.string());
}

}  // namespace tarkel::bench
