#pragma once
#include "calibration/dod1_container.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// Test-side maker of DOD1 containers around any header text, valid or crafted, framed as the
// container's own helpers frame it.
namespace tarkel::calibration::testing {

inline void put_le32(std::string& out, std::uint32_t v) { dod1::append_le32(out, v); }

inline std::string f32_bytes(const std::vector<float>& values) {
    std::string out;
    for (float f : values) put_le32(out, std::bit_cast<std::uint32_t>(f));
    return out;
}

/// "DOD1", H, the header padded with spaces so 8 + H is a multiple of 8, the data region, and the
/// CRC-32 of everything before it.
inline std::string container(const std::string& header_json, const std::string& data) {
    std::string header = header_json;
    dod1::pad_to_8(header, ' ');
    std::string out(dod1::MAGIC);
    put_le32(out, static_cast<std::uint32_t>(header.size()));
    out += header + data;
    put_le32(out, dod1::crc32_of(out));
    return out;
}

/// `raw` with another header length in its second word and its checksum made right again.
inline std::string with_header_length(std::string raw, std::uint32_t length) {
    raw.resize(raw.size() - 4);
    for (int b = 0; b < 4; ++b) raw[4 + b] = static_cast<char>(length >> (8 * b) & 0xFF);
    put_le32(raw, dod1::crc32_of(raw));
    return raw;
}

}  // namespace tarkel::calibration::testing
