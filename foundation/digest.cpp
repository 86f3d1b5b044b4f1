#include "foundation/digest.h"

#include "foundation/error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <mutex>

namespace tarkel::foundation {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Without the library's clean-up at exit: a worker thread still taking a digest while the
    // process ends must not find the library torn down under it.
    static std::once_flag initialised;
    std::call_once(initialised, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
    context_->md = EVP_MD_CTX_new();
    if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_->md);
        throw InternalError("SHA-256 digest failed");
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->md); }

void Sha256::update(std::string_view data) {
    if (EVP_DigestUpdate(context_->md, data.data(), data.size()) != 1) throw InternalError("SHA-256 digest failed");
}

std::array<std::uint8_t, 32> Sha256::digest() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size())
        throw InternalError("SHA-256 digest failed");
    return digest;
}

std::string Sha256::hex() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : digest()) {
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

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

}  // namespace tarkel::foundation
