#pragma once
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

// Test-side writer of the old binary container, as the device calibrator lays it out.
namespace tarkel::calibration::testing {

inline void put_le32(std::string& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>(v >> (8 * b) & 0xFF);
}

inline std::string f32_bytes(const std::vector<float>& values) {
    std::string out;
    for (float f : values) put_le32(out, std::bit_cast<std::uint32_t>(f));
    return out;
}

/// "DOD1", H, the header padded with spaces to a multiple of 8, the data region, and the CRC-32
/// of everything before it.
inline std::string container(const std::string& header_json, const std::string& data) {
    std::string header = header_json;
    header.append((8 - header.size() % 8) % 8, ' ');
    std::string out = "DOD1";
    put_le32(out, static_cast<std::uint32_t>(header.size()));
    out += header + data;
    put_le32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()))));
    return out;
}

}  // namespace tarkel::calibration::testing
