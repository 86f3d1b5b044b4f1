#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// Ed25519 signatures as RFC 8032 defines them (pure Ed25519: no context, no prehash), over
// OpenSSL. The updater runs a downloaded installer only when verify() answers true for it; the
// signing half serves tests and the release tooling that signs installers. A release key may
// exist only as an expanded private key (the clamped scalar and the prefix, from which the seed
// cannot be had back), which OpenSSL has no entry for: public_from_scalar and sign_expanded work
// on libsodium's group and scalar operations instead, with SHA-512 from OpenSSL.
//
// verify() is stricter than OpenSSL alone where OpenSSL accepts what the encoding rules refuse:
// a public key whose y is not below the field prime, and the two encodings of x = 0 with the sign
// bit set. The rest (S below the group order, the cofactorless group equation, R re-encoded and
// compared) is OpenSSL's own check. Stateless; any thread may call any of these.
namespace tarkel::updater::ed25519 {

using Seed = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

/// Whether `signature` is a valid signature of `message` under `public_key`. False for a key of
/// other than 32 bytes (tested first), a signature of other than 64 bytes, a key or R that is no
/// canonical point encoding, S not below the group order, or a signature that does not hold. Never
/// throws.
[[nodiscard]] bool verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t> signature) noexcept;

/// The public key of a 32-byte seed (the RFC's private key). Throws std::invalid_argument "seed
/// must be 32 bytes" for another length; InternalError when the crypto library fails.
[[nodiscard]] PublicKey public_from_seed(std::span<const std::uint8_t> seed);

/// The signature of `message` under `seed`. Throws InternalError when the crypto library fails.
[[nodiscard]] Signature sign_seed(const Seed& seed, std::span<const std::uint8_t> message);

/// The public key [a]B of the scalar `a`, the unsigned little-endian value of its bytes (any
/// length; none is zero, whose key is the neutral point's encoding). Used as given: not clamped
/// again and not reduced (scalars congruent modulo the group order give the same key); callers
/// pass the clamped first half of an expanded private key. Throws InternalError when the crypto
/// library fails.
[[nodiscard]] PublicKey public_from_scalar(std::span<const std::uint8_t> a);

/// The signature of `message` under the expanded private key (`a`, `prefix`): RFC 8032 §5.1.6
/// with the public key derived from `a` as public_from_scalar does. For the clamped first half of
/// a seed's SHA-512 digest and its second half, the same bytes as sign_seed. Throws
/// std::invalid_argument "prefix must be 32 bytes" for another length, before any hashing;
/// InternalError when the crypto library fails.
[[nodiscard]] Signature sign_expanded(std::span<const std::uint8_t> a, std::span<const std::uint8_t> prefix,
                                      std::span<const std::uint8_t> message);

/// The bytes of a text, for the calls above.
[[nodiscard]] inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tarkel::updater::ed25519
