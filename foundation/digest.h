#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Content digests: what names a file by its bytes and tells a damaged copy from a good one.
namespace tarkel::foundation {

/// The SHA-256 digest of `data`. Throws InternalError only when the crypto library fails.
[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::string_view data);

/// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view data);

}  // namespace tarkel::foundation
