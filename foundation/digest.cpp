#include "foundation/digest.h"

#include "foundation/error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <mutex>

namespace tarkel::foundation {

std::array<std::uint8_t, 32> sha256(std::string_view data) {
    // Without the library's clean-up at exit: a worker thread still taking a digest while the
    // process ends must not find the library torn down under it.
    static std::once_flag initialised;
    std::call_once(initialised, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw InternalError("SHA-256 digest failed");
    return digest;
}

std::string sha256_hex(std::string_view data) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : sha256(data)) {
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

}  // namespace tarkel::foundation
