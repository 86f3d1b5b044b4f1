#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// WAV and RF64 files built byte for byte, for the tests of the reader's chunk walk and for the fuzz
// seeds: the 484-byte WAV whose LIST chunk holds a sub-chunk of nearly 4 GiB, on which the sound-
// file library's open never returns, and its kin.
namespace tarkel::testing {

/// `value` as four little-endian bytes.
inline std::string le32_bytes(std::uint32_t value) {
    std::string out(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

/// A RIFF chunk: its id, its size (the payload's own unless `size` is given), the payload and the
/// pad byte after an odd payload.
inline std::string wave_chunk(std::string_view id, std::string_view payload,
                              std::optional<std::uint32_t> size = std::nullopt) {
    std::string out = std::string(id) + le32_bytes(size.value_or(static_cast<std::uint32_t>(payload.size())));
    out += payload;
    if (payload.size() % 2 == 1) out += '\0';
    return out;
}

/// The format chunk of 16-bit PCM, two channels at 48 kHz.
inline std::string stereo_format_chunk() {
    using namespace std::string_literals;
    return wave_chunk("fmt ", "\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00"s);
}

/// A RIFF/WAVE file of `chunks`, its RIFF size theirs.
inline std::string riff_wave(const std::string& chunks) {
    return "RIFF" + le32_bytes(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

/// A WAV file of 100 silent frames (16-bit stereo at 48 kHz) with a LIST chunk before its data
/// chunk (after it, with `list_after_data`) whose INFO list holds one sub-chunk 'ABCD' stating
/// `sub_size` bytes where it holds 20: 484 bytes. As RF64 (`rf64`), its ds64 chunk states the
/// data's size and the data chunk 0xFFFFFFFF.
inline std::string circle_wav(std::uint32_t sub_size, bool rf64 = false, bool list_after_data = false) {
    const std::string list = wave_chunk("LIST", "INFOABCD" + le32_bytes(sub_size) + std::string(20, '\0'));
    const std::string samples(400, '\0');
    const std::string data =
        wave_chunk("data", samples, rf64 ? std::optional<std::uint32_t>(0xFFFFFFFF) : std::nullopt);
    const std::string audio = list_after_data ? data + list : list + data;
    if (!rf64) return riff_wave(stereo_format_chunk() + audio);
    std::string ds64 = std::string(8, '\0') + le32_bytes(400) + std::string(4, '\0') + le32_bytes(100);
    ds64 += std::string(8, '\0');
    return "RF64" + le32_bytes(0xFFFFFFFF) + "WAVE" + wave_chunk("ds64", ds64) + stereo_format_chunk() + audio;
}

/// circle_wav()'s RIFF form with its sizes and format big-endian (RIFX), which the library reads,
/// and loops on, alike.
inline std::string circle_rifx(std::uint32_t sub_size) {
    const auto be32 = [](std::uint32_t value) {
        std::string out(4, '\0');
        for (std::size_t i = 0; i < 4; ++i) out[3 - i] = static_cast<char>(value >> (8 * i) & 0xFF);
        return out;
    };
    using namespace std::string_literals;
    const std::string format = "\x00\x01\x00\x02\x00\x00\xbb\x80\x00\x02\xee\x00\x00\x04\x00\x10"s;
    const std::string chunks = "fmt " + be32(16) + format + "LIST" + be32(32) + "INFOABCD" + be32(sub_size) +
                               std::string(20, '\0') + "data" + be32(400) + std::string(400, '\0');
    return "RIFX" + be32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

}  // namespace tarkel::testing
