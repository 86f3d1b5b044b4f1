#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The long recordings the open and read benches share: hours cost the disk nothing.
namespace tarkel::bench {

enum class SparseSamples { pcm16, float32 };

/// Writes `wav`: `minutes` of `channels` at `rate`, all zeros but for a second of tone at the
/// start of each minute, sparse on disk, then reads it once through so every reader finds its
/// pages cached alike, as a file just copied or recorded would be. A length past the WAV format's
/// 4 GiB is refused.
inline void write_sparse_recording(const std::filesystem::path& wav, int minutes, int channels, int rate,
                                   SparseSamples samples) {
    const int width = samples == SparseSamples::pcm16 ? 2 : 4;
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * static_cast<std::uint64_t>(rate);
    const std::uint64_t data = frames * static_cast<std::uint64_t>(channels * width);
    if (data + 44 > 0xFFFFFFFFu)
        throw std::runtime_error(std::to_string(minutes) + " minutes are too long for a WAV file");
    std::string header = "RIFF";
    const auto le = [&header](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    le(36 + data, 4);
    header += "WAVEfmt ";
    le(16, 4);
    le(samples == SparseSamples::pcm16 ? 1 : 3, 2);  // PCM or IEEE float
    le(static_cast<std::uint64_t>(channels), 2);
    le(static_cast<std::uint64_t>(rate), 4);
    le(static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(channels * width), 4);
    le(static_cast<std::uint64_t>(channels * width), 2);
    le(static_cast<std::uint64_t>(8 * width), 2);
    header += "data";
    le(data, 4);

    const std::size_t tone_samples = static_cast<std::size_t>(rate) * static_cast<std::size_t>(channels);
    std::vector<char> tone(tone_samples * static_cast<std::size_t>(width));
    for (std::size_t k = 0; k < tone_samples; ++k) {
        if (samples == SparseSamples::pcm16) {
            const auto v = static_cast<std::int16_t>(9000.0 * std::sin(0.003 * static_cast<double>(2 * k)));
            tone[2 * k] = static_cast<char>(v & 0xFF);
            tone[2 * k + 1] = static_cast<char>((v >> 8) & 0xFF);
        } else {
            const float v = 0.25f * static_cast<float>(std::sin(0.003 * static_cast<double>(k)));
            std::memcpy(&tone[4 * k], &v, sizeof v);
        }
    }
    std::ofstream out(wav, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    const std::uint64_t minute = 60 * static_cast<std::uint64_t>(rate);
    for (std::uint64_t at = 0; at + static_cast<std::uint64_t>(rate) <= frames; at += minute) {
        out.seekp(static_cast<std::streamoff>(header.size() + at * static_cast<std::uint64_t>(channels * width)));
        out.write(tone.data(), static_cast<std::streamsize>(tone.size()));
    }
    out.seekp(static_cast<std::streamoff>(header.size() + data - 1));
    out.put('\0');
    out.close();
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> block(std::size_t{8} << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

}  // namespace tarkel::bench
