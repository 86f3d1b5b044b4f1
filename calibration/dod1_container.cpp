/*
 * Builds and takes apart the container framing byte by byte, so the host's byte order does not
 * matter, and reports failures as false or none. The views it returns point into the caller's
 * buffer. has_magic comes first for a reader, because checksum_intact and sections subtract from
 * the size without testing it.
 */
#include "calibration/dod1_container.h"

#include <zlib.h>

#include <algorithm>

namespace tarkel::calibration::dod1 {

std::uint32_t read_le32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(b)]);
    return v;
}

void append_le32(std::string& out, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) out += static_cast<char>(value >> (8 * b) & 0xFF);
}

std::uint32_t crc32_of(std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(0L, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

bool has_magic(std::string_view raw) { return raw.size() >= MIN_SIZE && raw.substr(0, MAGIC.size()) == MAGIC; }

bool checksum_intact(std::string_view raw) {
    const std::size_t body = raw.size() - 4;
    return crc32_of(raw.substr(0, body)) == read_le32(raw, body);
}

void pad_to_8(std::string& out, char fill, std::size_t base) {
    while ((base + out.size()) % 8 != 0) out += fill;
}

Sections sections(std::string_view raw) {
    const std::size_t body = raw.size() - 4;
    // Held in 64 bits so 8 + h cannot wrap. With H = 16 in a 40-byte container, body is 36, the
    // header is bytes 8 to 23 and data the 12 bytes from 24.
    const std::uint64_t h = read_le32(raw, 4);
    Sections out;
    out.header = raw.substr(8, static_cast<std::size_t>(std::min<std::uint64_t>(h, body - 8)));
    if (8 + h < body) out.data = raw.substr(static_cast<std::size_t>(8 + h), static_cast<std::size_t>(body - 8 - h));
    return out;
}

std::optional<std::string_view> array_bytes(std::string_view data, std::uint64_t offset, std::uint64_t nbytes) {
    // Subtracting after the first test avoids offset + nbytes, which could wrap.
    if (offset > data.size() || nbytes > data.size() - offset) return std::nullopt;
    return data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(nbytes));
}

}  // namespace tarkel::calibration::dod1
