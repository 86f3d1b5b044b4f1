#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The byte framing of the DOD1 calibration container, shared by its writer and its two readers:
//
//     "DOD1" | u32 H | H bytes of header, space padded so 8 + H is a multiple of 8 | data | u32 CRC-32
//
// every integer little-endian, the CRC-32 (zlib's) taken over every byte before it. Each reader
// keeps its own messages; these helpers only answer.
namespace tarkel::calibration::dod1 {

inline constexpr std::string_view MAGIC = "DOD1";
/// The shortest container: magic, header length and trailer.
inline constexpr std::size_t MIN_SIZE = 12;

[[nodiscard]] std::uint32_t read_le32(std::string_view bytes, std::size_t at);
void append_le32(std::string& out, std::uint32_t value);
/// The CRC-32 of zlib, gzip and PNG.
[[nodiscard]] std::uint32_t crc32_of(std::string_view bytes);

/// At least MIN_SIZE bytes starting with MAGIC.
[[nodiscard]] bool has_magic(std::string_view raw);
/// The trailer equals the CRC-32 of every byte before it; `raw` holds at least MIN_SIZE bytes.
[[nodiscard]] bool checksum_intact(std::string_view raw);
/// Appends `fill` bytes until `out`'s length plus `base` is a multiple of 8.
void pad_to_8(std::string& out, char fill, std::size_t base = 0);

/// The header and data area of a container whose magic and checksum passed: the H bytes behind
/// the length (cut at the trailer when H runs past it) and the bytes from 8 + H up to the trailer.
struct Sections {
    std::string_view header;
    std::string_view data;
};
[[nodiscard]] Sections sections(std::string_view raw);

/// The `nbytes` bytes of `data` from `offset`, or none when they do not lie inside it.
[[nodiscard]] std::optional<std::string_view> array_bytes(std::string_view data, std::uint64_t offset,
                                                          std::uint64_t nbytes);

}  // namespace tarkel::calibration::dod1
