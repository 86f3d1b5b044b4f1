/*
 * Computes SipHash-1-3 over a byte string: the key seeds four words of state, whole eight-byte
 * words are absorbed in order, then one last word with the leftover bytes and the length, and
 * three closing rounds are folded into 64 bits. keyed_hash runs this under a key that drawn_key
 * makes on the first call and that stays fixed until the process ends, so its values must not be
 * stored or compared between runs.
 */
#include "foundation/keyed_hash.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <random>

namespace tarkel::foundation {
namespace {

// Reads eight bytes, which the caller must have; memcpy allows any alignment.
std::uint64_t little_endian_word(const char* bytes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
    void absorb(std::uint64_t word) noexcept {
        v3 ^= word;
        round();  // one compression round: the "1" of SipHash-1-3
        v0 ^= word;
    }
};

HashKey drawn_key() noexcept {
    HashKey key{};
    auto* bytes = reinterpret_cast<unsigned char*>(key.data());
    std::size_t got = 0;
    while (got < sizeof key) {
        const ssize_t n = ::getrandom(bytes + got, sizeof key - got, 0);
        // A short read only advances `got`; an interrupted call is retried, and other errors leave
        // the loop.
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof key) {
        // A kernel without getrandom(2): the library's device reads the same pool.
        std::random_device device;
        for (std::uint64_t& half : key)
            half = (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
    }
    return key;
}

}  // namespace

std::uint64_t sip_hash_1_3(const HashKey& key, std::string_view bytes) noexcept {
    SipState s{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL, key[0] ^ 0x6c7967656e657261ULL,
               key[1] ^ 0x7465646279746573ULL};
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) s.absorb(little_endian_word(bytes.data() + at));
    // The length modulo 256 fills the top byte: 11 bytes leave three in bits 0 to 23 and 11 in
    // bits 56 to 63. Without it, inputs differing only in trailing zero bytes could hash alike.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
    for (std::size_t i = whole; i < bytes.size(); ++i)
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
    s.absorb(last);
    s.v2 ^= 0xff;
    for (int round = 0; round < 3; ++round) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t keyed_hash(std::string_view bytes) noexcept {
    static const HashKey key = drawn_key();
    return sip_hash_1_3(key, bytes);
}

}  // namespace tarkel::foundation
