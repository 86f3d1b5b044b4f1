#include "updater/ed25519.h"

#include "foundation/digest.h"
#include "foundation/error.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tarkel::updater::ed25519 {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

constexpr std::uint8_t SIGN_BIT = 0x80;

// OpenSSL wants a buffer even for an empty message.
const std::uint8_t* data_or_empty(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t nothing = 0;
    return bytes.empty() ? &nothing : bytes.data();
}

// y of a point encoding, compared with the field prime 2^255 - 19 and with P - 1, which is
// 0xec, thirty 0xff and 0x7f from the lowest byte up.
bool upper_bytes_all_ones(std::span<const std::uint8_t, 32> encoding) {
    return (encoding[31] & 0x7f) == 0x7f &&
           std::all_of(encoding.begin() + 1, encoding.begin() + 31, [](std::uint8_t b) { return b == 0xff; });
}

bool y_not_below_prime(std::span<const std::uint8_t, 32> encoding) {
    return upper_bytes_all_ones(encoding) && encoding[0] >= 0xed;
}

// x = 0 holds exactly for y = 1 and y = P - 1; its sign bit must then be clear.
bool zero_x_with_sign(std::span<const std::uint8_t, 32> encoding) {
    if ((encoding[31] & SIGN_BIT) == 0) return false;
    const bool y_is_one =
        encoding[0] == 1 && (encoding[31] & 0x7f) == 0 &&
        std::all_of(encoding.begin() + 1, encoding.begin() + 31, [](std::uint8_t b) { return b == 0; });
    const bool y_is_prime_less_one = upper_bytes_all_ones(encoding) && encoding[0] == 0xec;
    return y_is_one || y_is_prime_less_one;
}

// ---- the expanded-key half, over libsodium's scalars (reduced modulo the group order L) ----

using Scalar = std::array<std::uint8_t, 32>;

void start_sodium() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (sodium_init() < 0) throw InternalError("libsodium could not start");
    });
}

// SHA-512 of the parts one after the other.
std::array<std::uint8_t, 64> sha512(std::initializer_list<std::span<const std::uint8_t>> parts) {
    foundation::Sha512 digest;
    for (const auto& part : parts) digest.update({reinterpret_cast<const char*>(part.data()), part.size()});
    return digest.digest();
}

// A 64-byte digest read little-endian, modulo L.
Scalar reduced(const std::array<std::uint8_t, 64>& wide) {
    Scalar out{};
    crypto_core_ed25519_scalar_reduce(out.data(), wide.data());
    return out;
}

// Bytes of any length read little-endian, modulo L: Horner's rule from the most significant
// byte, every step already reduced, so each operand stays below L as libsodium wants it.
Scalar reduced(std::span<const std::uint8_t> bytes) {
    Scalar value{};
    Scalar radix{};
    radix[1] = 1;  // 256
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) {
        Scalar shifted{};
        crypto_core_ed25519_scalar_mul(shifted.data(), value.data(), radix.data());
        Scalar digit{};
        digit[0] = *byte;
        crypto_core_ed25519_scalar_add(value.data(), shifted.data(), digit.data());
    }
    return value;
}

// The encoding of [s]B for s below L; s = 0 gives the neutral point (0, 1), which libsodium
// refuses to compute.
PublicKey base_times(const Scalar& s) {
    PublicKey out{};
    if (std::all_of(s.begin(), s.end(), [](std::uint8_t b) { return b == 0; })) {
        out[0] = 1;
        return out;
    }
    if (crypto_scalarmult_ed25519_base_noclamp(out.data(), s.data()) != 0)
        throw InternalError("libsodium could not multiply the base point");
    return out;
}

PkeyPtr private_key_of(const Seed& seed) {
    PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), &EVP_PKEY_free);
    if (!key) throw InternalError("OpenSSL refused an Ed25519 seed");
    return key;
}

}  // namespace

bool verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t> signature) noexcept {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    const std::span<const std::uint8_t, 32> key(public_key.data(), 32);
    if (y_not_below_prime(key) || zero_x_with_sign(key)) return false;
    const PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!pkey) return false;
    const MdContextPtr context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data_or_empty(message),
                            message.size()) == 1;
}

PublicKey public_from_seed(std::span<const std::uint8_t> seed) {
    if (seed.size() != 32) throw std::invalid_argument("seed must be 32 bytes");
    Seed whole{};
    std::copy(seed.begin(), seed.end(), whole.begin());
    const PkeyPtr key = private_key_of(whole);
    PublicKey out{};
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != out.size())
        throw InternalError("OpenSSL gave no Ed25519 public key");
    return out;
}

Signature sign_seed(const Seed& seed, std::span<const std::uint8_t> message) {
    const PkeyPtr key = private_key_of(seed);
    const MdContextPtr context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Signature out{};
    std::size_t length = out.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), out.data(), &length, data_or_empty(message), message.size()) != 1 ||
        length != out.size())
        throw InternalError("OpenSSL could not make an Ed25519 signature");
    return out;
}

PublicKey public_from_scalar(std::span<const std::uint8_t> a) {
    start_sodium();
    return base_times(reduced(a));
}

Signature sign_expanded(std::span<const std::uint8_t> a, std::span<const std::uint8_t> prefix,
                        std::span<const std::uint8_t> message) {
    if (prefix.size() != 32) throw std::invalid_argument("prefix must be 32 bytes");
    start_sodium();
    const Scalar scalar = reduced(a);  // s = r + k·a modulo L is the same with a reduced
    const PublicKey public_key = base_times(scalar);
    const Scalar r = reduced(sha512({prefix, message}));
    const PublicKey r_enc = base_times(r);
    const Scalar k = reduced(sha512({r_enc, public_key, message}));
    Scalar ka{};
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), scalar.data());
    Scalar s{};
    crypto_core_ed25519_scalar_add(s.data(), r.data(), ka.data());
    Signature out{};
    std::copy(r_enc.begin(), r_enc.end(), out.begin());
    std::copy(s.begin(), s.end(), out.begin() + 32);
    return out;
}

}  // namespace tarkel::updater::ed25519
