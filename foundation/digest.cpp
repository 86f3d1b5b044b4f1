/*
 * Computes SHA-1, SHA-256, SHA-512 and MD5 digests through OpenSSL's EVP interface, whose context
 * stays hidden in this file. The constructor starts the context, update() feeds it and bytes()
 * finishes it. Both hex() and the fixed-size digest() methods go through bytes(), so one object
 * can give its result in only one of these forms, once. The free functions run that whole sequence
 * on a single buffer.
 */
#include "foundation/digest.h"

#include "foundation/error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tarkel::foundation {

struct Digest::Context {
    EVP_MD_CTX* md = nullptr;
};

namespace {

[[noreturn]] void digest_failed(DigestAlgorithm algorithm) {
    throw InternalError(std::string(digest_name(algorithm)) + " digest failed");
}

// N must be at least the number of bytes given, as the copy checks no bound. Each caller's class
// fixes the algorithm whose length matches its N.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::vector<std::uint8_t> bytes) {
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

}  // namespace

std::string_view digest_name(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::sha1:
            return "SHA-1";
        case DigestAlgorithm::sha256:
            return "SHA-256";
        case DigestAlgorithm::sha512:
            return "SHA-512";
        case DigestAlgorithm::md5:
            return "MD5";
    }
    throw InternalError("unknown digest algorithm");
}

Digest::Digest(DigestAlgorithm algorithm) : context_(std::make_unique<Context>()), algorithm_(algorithm) {
    // Without the library's clean-up at exit: a worker thread still taking a digest while the
    // process ends must not find the library torn down under it.
    static std::once_flag initialised;
    // Must run before the first EVP call, since OpenSSL would otherwise initialise itself with its
    // exit handler registered.
    std::call_once(initialised, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
    context_->md = EVP_MD_CTX_new();
    const EVP_MD* md = algorithm == DigestAlgorithm::sha1     ? EVP_sha1()
                       : algorithm == DigestAlgorithm::sha256 ? EVP_sha256()
                       : algorithm == DigestAlgorithm::sha512 ? EVP_sha512()
                                                              : EVP_md5();
    if (!context_->md || EVP_DigestInit_ex(context_->md, md, nullptr) != 1) {
        // A constructor that throws never reaches the destructor, so the context is freed here;
        // freeing null does nothing.
        EVP_MD_CTX_free(context_->md);
        digest_failed(algorithm);
    }
}

Digest::~Digest() { EVP_MD_CTX_free(context_->md); }

void Digest::update(std::string_view data) {
    if (EVP_DigestUpdate(context_->md, data.data(), data.size()) != 1) digest_failed(algorithm_);
}

std::vector<std::uint8_t> Digest::bytes() {
    // Room for the longest digest OpenSSL can produce, cut down afterwards to the length it
    // reports, e.g. 20 for SHA-1.
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1) digest_failed(algorithm_);
    digest.resize(length);
    return digest;
}

std::string Digest::hex() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : bytes()) {
        // High half first, and always two digits: 0xA7 gives "a7" and 0x0B gives "0b".
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

std::array<std::uint8_t, 32> Sha256::digest() { return fixed<32>(bytes()); }

std::array<std::uint8_t, 20> Sha1::digest() { return fixed<20>(bytes()); }

std::array<std::uint8_t, 64> Sha512::digest() { return fixed<64>(bytes()); }

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    Sha256 digest;
    digest.update(data);
    return digest.digest();
}

std::string sha256_hex(std::string_view data) {
    Sha256 digest;
    digest.update(data);
    return digest.hex();
}

std::string sha1_hex(std::string_view data) {
    Sha1 digest;
    digest.update(data);
    return digest.hex();
}

std::string md5_hex(std::string_view data) {
    Digest digest(DigestAlgorithm::md5);
    digest.update(data);
    return digest.hex();
}

}  // namespace tarkel::foundation
