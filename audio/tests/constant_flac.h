#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// A FLAC file far smaller than its samples: every frame is one CONSTANT subframe a channel, the
// largest block FLAC allows, so 24 hours of 8 channels at 48 kHz (132.7 GB as float samples) take
// about 2.3 MB. Written here byte by byte, as the format sets it out; STREAMINFO states the true
// length. What a reader sized from such a file is refused on, without the memory it would take.
namespace tarkel::testing {

namespace detail {

// The frame header's check: CRC-8, polynomial x^8 + x^2 + x + 1.
inline std::uint8_t flac_crc8(const std::string& bytes) {
    std::uint8_t crc = 0;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The frame's check: CRC-16, polynomial x^16 + x^15 + x^2 + 1.
inline std::uint16_t flac_crc16(const std::string& bytes) {
    std::uint16_t crc = 0;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A frame number as FLAC codes it: the UTF-8 form of the number, stretched to 36 bits.
inline std::string flac_frame_number(std::uint64_t n) {
    if (n < 0x80) return std::string(1, static_cast<char>(n));
    int count = 2;
    while (n >= (std::uint64_t{1} << (5 * count + 1))) ++count;
    std::string tail;
    for (int i = 0; i < count - 1; ++i) {
        tail.insert(tail.begin(), static_cast<char>(0x80 | (n & 0x3F)));
        n >>= 6;
    }
    return static_cast<char>(((0xFF << (8 - count)) & 0xFF) | n) + tail;
}

inline void put_big_endian(std::string& bytes, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace detail

/// Writes `frames` frames of `channels` (1 to 8) 16-bit channels at `rate` (48000, 44100 or 16000)
/// to `path`, each channel holding 1000 throughout, in blocks of 65,535 frames.
inline std::filesystem::path write_constant_flac(const std::filesystem::path& path, std::uint64_t frames, int channels,
                                                 int rate = 48000) {
    constexpr std::uint64_t BLOCK = 65535;
    const int rate_code = rate == 48000 ? 0b1010 : rate == 44100 ? 0b1001 : 0b0101;
    std::string bytes = "fLaC";
    bytes += std::string("\x80\x00\x00\x22", 4);  // the last metadata block: STREAMINFO, 34 bytes
    detail::put_big_endian(bytes, BLOCK, 2);
    detail::put_big_endian(bytes, BLOCK, 2);
    bytes += std::string(6, '\0');  // frame sizes unknown
    detail::put_big_endian(bytes,
                           (static_cast<std::uint64_t>(rate) << 44) | (static_cast<std::uint64_t>(channels - 1) << 41) |
                               (std::uint64_t{15} << 36) | frames,
                           8);
    bytes += std::string(16, '\0');  // no MD5 of the samples
    const std::uint64_t blocks = (frames + BLOCK - 1) / BLOCK;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::uint64_t size = i + 1 < blocks ? BLOCK : frames - BLOCK * (blocks - 1);
        std::string frame;
        frame += '\xFF';
        frame += '\xF8';                                                   // sync, fixed block size
        frame += static_cast<char>((0b0111 << 4) | rate_code);             // the block size follows in 16 bits
        frame += static_cast<char>(((channels - 1) << 4) | (0b100 << 1));  // independent channels, 16-bit
        frame += detail::flac_frame_number(i);
        detail::put_big_endian(frame, size - 1, 2);
        frame += static_cast<char>(detail::flac_crc8(frame));
        for (int c = 0; c < channels; ++c) {
            frame += '\0';  // a CONSTANT subframe
            detail::put_big_endian(frame, 1000, 2);
        }
        detail::put_big_endian(frame, detail::flac_crc16(frame), 2);
        bytes += frame;
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

/// 24 hours of 8 channels at 48 kHz: 4,147,200,000 frames, 132.7 GB as float samples.
inline constexpr std::uint64_t DAY_OF_FRAMES = std::uint64_t{24} * 3600 * 48000;

}  // namespace tarkel::testing
