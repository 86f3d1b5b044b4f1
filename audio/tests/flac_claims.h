#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

// A FLAC file's own claim of its length, rewritten: STREAMINFO's 36-bit total of samples per
// channel set to what a test or a fuzz seed needs (0 for "unknown", as an encoder streaming to a
// pipe leaves it, or more than the file holds). The committed fixtures beside this header
// (fixtures/make_length_fixtures.py) are made the same way.
namespace tarkel::testing {

/// `flac`, the bytes of a FLAC file whose first metadata block is its STREAMINFO, with that
/// block's total samples set to `total` (below 2^36). Throws std::invalid_argument otherwise.
inline std::string with_stated_frames(std::string flac, std::uint64_t total) {
    constexpr std::size_t TOTAL_AT = 18;  // "fLaC", the block header, then 10 bytes before the field
    constexpr std::uint64_t FIELD = (std::uint64_t{1} << 36) - 1;
    if (flac.size() < TOTAL_AT + 8 || flac.compare(0, 4, "fLaC") != 0 || (flac[4] & 0x7F) != 0 || total > FIELD)
        throw std::invalid_argument("no FLAC STREAMINFO to state a length in");
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) word = word << 8 | static_cast<unsigned char>(flac[TOTAL_AT + i]);
    word = (word & ~FIELD) | total;
    for (std::size_t i = 0; i < 8; ++i) flac[TOTAL_AT + 7 - i] = static_cast<char>(word >> (8 * i) & 0xFF);
    return flac;
}

}  // namespace tarkel::testing
