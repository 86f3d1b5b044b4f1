#include "updater/ed25519.h"

#include "foundation/error.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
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
    return (encoding[31] & 0x7f) == 0x7f && std::all_of(encoding.begin() + 1, encoding.begin() + 31,
                                                        [](std::uint8_t b) { return b == 0xff; });
}

bool y_not_below_prime(std::span<const std::uint8_t, 32> encoding) {
    return upper_bytes_all_ones(encoding) && encoding[0] >= 0xed;
}

// x = 0 holds exactly for y = 1 and y = P - 1; its sign bit must then be clear.
bool zero_x_with_sign(std::span<const std::uint8_t, 32> encoding) {
    if ((encoding[31] & SIGN_BIT) == 0) return false;
    const bool y_is_one = encoding[0] == 1 && (encoding[31] & 0x7f) == 0 &&
                          std::all_of(encoding.begin() + 1, encoding.begin() + 31, [](std::uint8_t b) { return b == 0; });
    const bool y_is_prime_less_one = upper_bytes_all_ones(encoding) && encoding[0] == 0xec;
    return y_is_one || y_is_prime_less_one;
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

}  // namespace tarkel::updater::ed25519
