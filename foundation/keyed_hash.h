#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The hash of every table keyed by outside text (a file's record keys, a manifest's entries, the
// words of a transcript). An unkeyed hash such as std::hash lets whoever writes the file pick keys
// that share a slot, and a table of n such keys then costs n^2; this one is SipHash-1-3 under a
// 128-bit key drawn from the system's random source once per process, so no file can know which
// keys collide.
//
//     std::unordered_set<std::string, KeyedHash, std::equal_to<>> seen;
//
// Any thread.
namespace tarkel::foundation {

using HashKey = std::array<std::uint64_t, 2>;

/// SipHash-1-3 of `bytes` under `key` (its two halves k0 and k1, little-endian as the algorithm
/// reads a 16-byte key).
[[nodiscard]] std::uint64_t sip_hash_1_3(const HashKey& key, std::string_view bytes) noexcept;

/// sip_hash_1_3 under this process's key, drawn from getrandom(2) on first use.
[[nodiscard]] std::uint64_t keyed_hash(std::string_view bytes) noexcept;

/// keyed_hash as the hash of an unordered container; transparent, so a std::string table is
/// searched by std::string_view without a copy (with std::equal_to<> as its equality).
struct KeyedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return keyed_hash(text); }
};

}  // namespace tarkel::foundation
