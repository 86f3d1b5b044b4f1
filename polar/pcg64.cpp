/*
 * Hashes a 64-bit seed into four 64-bit words and draws numbers from a 128-bit linear congruential
 * state built from them. The constructor joins the first two words into the starting state and the
 * last two into the increment, which then stays fixed while each draw advances the state once.
 * next_double draws through next_u64, so mixing the two calls consumes one shared sequence. All
 * arithmetic relies on unsigned wrap-around.
 */
#include "polar/pcg64.h"

#include <array>
#include <vector>

namespace tarkel::polar {
namespace {

// SeedSequence's hashing constants and its pool of four 32-bit words.
constexpr std::uint32_t INIT_A = 0x43b0d7e5u;
constexpr std::uint32_t MULT_A = 0x931e8875u;
constexpr std::uint32_t INIT_B = 0x8b51f9ddu;
constexpr std::uint32_t MULT_B = 0x58f38dedu;
constexpr std::uint32_t MIX_MULT_L = 0xca01f9ddu;
constexpr std::uint32_t MIX_MULT_R = 0x4973f715u;
constexpr int XSHIFT = 16;
constexpr std::size_t POOL_SIZE = 4;

// C++ has no 128-bit integer literal, so the constant is joined from two 64-bit halves.
constexpr unsigned __int128 MULTIPLIER =
    (static_cast<unsigned __int128>(0x2360ed051fc65da4ull) << 64) | 0x4385df649fccf645ull;

// Advances hash_const for the caller, so equal values hash differently at each call and the calls
// cannot be reordered.
std::uint32_t hashmix(std::uint32_t value, std::uint32_t& hash_const) {
    value ^= hash_const;
    hash_const *= MULT_A;
    value *= hash_const;
    value ^= value >> XSHIFT;
    return value;
}

std::uint32_t mix(std::uint32_t x, std::uint32_t y) {
    std::uint32_t result = MIX_MULT_L * x - MIX_MULT_R * y;
    result ^= result >> XSHIFT;
    return result;
}

// The four 64-bit words SeedSequence(seed).generate_state(4, uint64) gives.
std::array<std::uint64_t, 4> seed_state(std::uint64_t seed) {
    // The seed as 32-bit words, least significant first; zero is one word.
    std::vector<std::uint32_t> entropy = {static_cast<std::uint32_t>(seed)};
    if (seed >> 32) entropy.push_back(static_cast<std::uint32_t>(seed >> 32));
    std::array<std::uint32_t, POOL_SIZE> pool{};
    std::uint32_t hash_const = INIT_A;
    for (std::size_t i = 0; i < POOL_SIZE; ++i) pool[i] = hashmix(i < entropy.size() ? entropy[i] : 0u, hash_const);
    // The pool changes in place: later sources are read already mixed, so the loop order is part
    // of the result.
    for (std::size_t src = 0; src < POOL_SIZE; ++src)
        for (std::size_t dst = 0; dst < POOL_SIZE; ++dst)
            if (src != dst) pool[dst] = mix(pool[dst], hashmix(pool[src], hash_const));
    for (std::size_t src = POOL_SIZE; src < entropy.size(); ++src)
        for (std::size_t dst = 0; dst < POOL_SIZE; ++dst) pool[dst] = mix(pool[dst], hashmix(entropy[src], hash_const));

    std::array<std::uint32_t, 8> words{};
    std::uint32_t out_const = INIT_B;
    // Each pool word is read twice, but out_const has moved on, so words 0 and 4 differ.
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t value = pool[i % POOL_SIZE];
        value ^= out_const;
        out_const *= MULT_B;
        value *= out_const;
        value ^= value >> XSHIFT;
        words[i] = value;
    }
    std::array<std::uint64_t, 4> state{};
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint64_t>(words[2 * i]) | (static_cast<std::uint64_t>(words[2 * i + 1]) << 32);
    return state;
}

}  // namespace

Pcg64::Pcg64(std::uint64_t seed) {
    const std::array<std::uint64_t, 4> words = seed_state(seed);
    const unsigned __int128 initial = (static_cast<unsigned __int128>(words[0]) << 64) | words[1];
    const unsigned __int128 sequence = (static_cast<unsigned __int128>(words[2]) << 64) | words[3];
    // The low bit keeps the increment odd, which the generator's full period needs; the shift
    // drops the sequence's top bit.
    inc_ = (sequence << 1u) | 1u;
    state_ = inc_;  // one step from zero
    state_ += initial;
    state_ = state_ * MULTIPLIER + inc_;
}

std::uint64_t Pcg64::next_u64() {
    state_ = state_ * MULTIPLIER + inc_;
    const auto high = static_cast<std::uint64_t>(state_ >> 64);
    const auto low = static_cast<std::uint64_t>(state_);
    const auto rotation = static_cast<unsigned>(state_ >> 122);
    const std::uint64_t x = high ^ low;
    // The mask turns a left shift of 64, undefined when rotation is 0, into a shift of 0.
    return (x >> rotation) | (x << ((64u - rotation) & 63u));
}

// 53 bits convert to double exactly, so the largest result is 1 - 2^-53, never 1.
double Pcg64::next_double() { return static_cast<double>(next_u64() >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace tarkel::polar
