#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Content digests: what names a file by its bytes and tells a damaged copy from a good one.
namespace tarkel::foundation {

/// The digest algorithms the program checks files with.
enum class DigestAlgorithm {
    sha1,    ///< the published digests of the speech engine's model files
    sha256,  ///< everything the program names or signs itself
    sha512,  ///< the hashes inside an Ed25519 signature
    md5,     ///< what a board's ROM loader reports of its flash, never a safety check of ours
};

/// A digest taken over bytes that come piece by piece (a file read in chunks):
///
///     Digest digest(DigestAlgorithm::sha256);
///     while (read(chunk)) digest.update(chunk);
///     std::string name = digest.hex();
class Digest {
public:
    /// Throws InternalError only when the crypto library fails (also in the members below).
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    void update(std::string_view data);
    /// The digest of everything given so far (20, 32, 64 or 16 bytes); once per object.
    [[nodiscard]] std::vector<std::uint8_t> bytes();
    /// bytes() as lower-case hexadecimal digits.
    [[nodiscard]] std::string hex();
    [[nodiscard]] DigestAlgorithm algorithm() const noexcept { return algorithm_; }

private:
    struct Context;
    std::unique_ptr<Context> context_;
    DigestAlgorithm algorithm_;
};

/// The name of an algorithm as messages show it: "SHA-1", "SHA-256", "SHA-512", "MD5".
[[nodiscard]] std::string_view digest_name(DigestAlgorithm algorithm);

/// A SHA-256 digest taken piece by piece.
class Sha256 : public Digest {
public:
    Sha256() : Digest(DigestAlgorithm::sha256) {}
    /// The 32 bytes of the digest; once per object.
    [[nodiscard]] std::array<std::uint8_t, 32> digest();
};

/// A SHA-512 digest taken piece by piece.
class Sha512 : public Digest {
public:
    Sha512() : Digest(DigestAlgorithm::sha512) {}
    /// The 64 bytes of the digest; once per object.
    [[nodiscard]] std::array<std::uint8_t, 64> digest();
};

/// A SHA-1 digest taken piece by piece.
class Sha1 : public Digest {
public:
    Sha1() : Digest(DigestAlgorithm::sha1) {}
    /// The 20 bytes of the digest; once per object.
    [[nodiscard]] std::array<std::uint8_t, 20> digest();
};

/// The SHA-256 digest of `data`. Throws InternalError only when the crypto library fails.
[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::string_view data);

/// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view data);

/// The SHA-1 digest of `data` as 40 lower-case hexadecimal digits: content keys that must match
/// those other tools compute (a cache shared with them), never a safety check.
[[nodiscard]] std::string sha1_hex(std::string_view data);

/// The MD5 digest of `data` as 32 lower-case hexadecimal digits: comparing with what a device
/// computes over its own copy, never a safety check.
[[nodiscard]] std::string md5_hex(std::string_view data);

}  // namespace tarkel::foundation
