/*
 * Checks sip_hash_1_3 against OpenSSL's result for the same keys and messages, then keyed_hash and
 * its use in a string set. The reference function returns no value when an OpenSSL step fails, and
 * the test stops there instead of comparing against nothing.
 */
#include "foundation/keyed_hash.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace tarkel::foundation {
namespace {

// OpenSSL's SipHash (its MAC "SIPHASH" with one compression and three finalisation rounds), an
// outside computation of the same function: the eight bytes of its tag read little-endian.
std::optional<std::uint64_t> openssl_sip_hash_1_3(const std::array<unsigned char, 16>& key, const std::string& bytes) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    if (!mac) return std::nullopt;
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    // The parameters hold pointers to the three locals, which must therefore outlive EVP_MAC_init.
    // The size is set because OpenSSL's default SipHash tag is 16 bytes, not 8.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                                 OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_END};
    unsigned char tag[8] = {};
    std::size_t written = 0;
    // The chain stops at the first failure, so a null context never reaches EVP_MAC_init, and both
    // frees below run either way.
    const bool made = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                      EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1 &&
                      EVP_MAC_final(ctx, tag, &written, sizeof tag) == 1 && written == 8;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!made) return std::nullopt;
    std::uint64_t value = 0;
    // Going from the last byte down leaves tag[0] in the lowest bits: a tag of 01 followed by
    // seven zero bytes gives 1.
    for (int i = 7; i >= 0; --i) value = value << 8 | tag[i];
    return value;
}

// Every message length up to four blocks, so each tail length is met, under two keys.
TEST(SipHash13, AgreesWithOpenSsl) {
    for (const unsigned char base : {0x00, 0xa5}) {
        std::array<unsigned char, 16> key_bytes{};
        HashKey key{};
        for (std::size_t i = 0; i < 16; ++i) {
            // The cast wraps: with base 0xa5 the last byte is 165 + 255 = 420, stored as 164.
            key_bytes[i] = static_cast<unsigned char>(base + i * 17);
            // Packs the same key little-endian into two words; byte 9 lands in bits 8 to 15 of
            // key[1].
            key[i / 8] |= static_cast<std::uint64_t>(key_bytes[i]) << (8 * (i % 8));
        }
        std::string message;
        for (int length = 0; length <= 33; ++length) {
            SCOPED_TRACE(length);
            const std::optional<std::uint64_t> reference = openssl_sip_hash_1_3(key_bytes, message);
            ASSERT_TRUE(reference) << "OpenSSL has no SipHash with these rounds";
            EXPECT_EQ(sip_hash_1_3(key, message), *reference);
            // Appending after the comparison makes the first round hash the empty message. These
            // bytes all have their top bit set, so a hash that sign-extended char would disagree.
            message.push_back(static_cast<char>(0xf0 ^ length));
        }
    }
}

TEST(KeyedHash, HasADrawnKeyAndServesTablesByView) {
    EXPECT_NE(keyed_hash("kit"), sip_hash_1_3(HashKey{}, "kit")) << "the key is drawn, not zero";
    // Looking up a string_view without building a string needs both a transparent hash and
    // std::equal_to<>; with either one missing, the contains calls below would not compile.
    std::unordered_set<std::string, KeyedHash, std::equal_to<>> seen{"a.npy", "b.npy"};
    EXPECT_TRUE(seen.contains(std::string_view("a.npy")));
    EXPECT_FALSE(seen.contains(std::string_view("c.npy")));
}

}  // namespace
}  // namespace tarkel::foundation
