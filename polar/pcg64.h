#pragma once
#include <cstdint>

// The seeded generator of the synthetic noise's random phases: PCG64 (128-bit linear congruential
// state, XSL-RR output) with its state derived from an integer seed by SeedSequence hashing, as
// the dense-array library's default generator does it. Any seeded generator would keep the noise's
// spectrum and its determinism; this one also draws exactly the library's numbers for a seed, so
// the synthesised noise can be checked against it sample for sample.
//
//     Pcg64 rng(seed);
//     double u = rng.next_double();  // in [0, 1)
namespace tarkel::polar {

class Pcg64 {
public:
    /// The generator the library's default_rng(seed) makes.
    explicit Pcg64(std::uint64_t seed);
    [[nodiscard]] std::uint64_t next_u64();
    /// A uniform double in [0, 1) from the top 53 bits of the next 64.
    [[nodiscard]] double next_double();

private:
    unsigned __int128 state_ = 0;
    unsigned __int128 inc_ = 0;
};

}  // namespace tarkel::polar
