#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Content digests: what names a file by its bytes and tells a damaged copy from a good one.
namespace tarkel::foundation {

/// A SHA-256 digest taken over bytes that come piece by piece (a file read in chunks):
///
///     Sha256 digest;
///     while (read(chunk)) digest.update(chunk);
///     std::string name = digest.hex();
class Sha256 {
public:
    /// Throws InternalError only when the crypto library fails (also in the members below).
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    /// The digest of everything given so far; once per object.
    [[nodiscard]] std::array<std::uint8_t, 32> digest();
    /// digest() as 64 lower-case hexadecimal digits.
    [[nodiscard]] std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

/// The SHA-256 digest of `data`. Throws InternalError only when the crypto library fails.
[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::string_view data);

/// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view data);

}  // namespace tarkel::foundation
