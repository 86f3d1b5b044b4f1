#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Every published sample clip carries the SHA-256 of its own bytes as a content token in its file
// name: stem, ".", 64 lower-case hexadecimal digits, ".", extension (Kit.<token>.flac). The token
// is the clip's version and the digest its download must reproduce; wherever a sample's name is
// shown or matched (track headers, menus, the label sidecar lookup) the token is removed first.
namespace tarkel::samples {

/// One entry of the shipped sample manifest: the published key (a relative path whose file name
/// carries the content token) and the file's SHA-256 as 64 lower-case hexadecimal digits.
/// Immutable; equal when both fields are equal. Validates nothing: the manifest reader does.
class RemoteSample {
public:
    RemoteSample(std::string path, std::string sha256) : path_(std::move(path)), sha256_(std::move(sha256)) {}
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& sha256() const { return sha256_; }
    friend bool operator==(const RemoteSample&, const RemoteSample&) = default;

private:
    std::string path_;
    std::string sha256_;
};

/// `name` (one path component) without its content token: a "." and exactly 64 digits 0-9 or a-f
/// standing directly before the final extension (the last "." and one or more characters after
/// it) are removed, so Kit.<token>.flac gives Kit.flac. Any other name comes back unchanged: a
/// token with an upper-case digit, 63 or 65 digits, or no extension behind it. At most one token is
/// removed. Never fails; any thread.
[[nodiscard]] std::string strip_hash_token(std::string_view name);

/// The manifest folder of the echo-reference clips (and, without its slash, their subfolder of
/// the shipped sample folder).
inline constexpr std::string_view AEC_PLAYBACK_PREFIX = "aec_playback/";

/// Whether a manifest key stays inside the cache once joined to it: a manifest comes from the
/// network, so a key that is absolute, has a ".." step or holds a backslash (a separator on
/// Windows) would place a download anywhere. Any thread.
[[nodiscard]] bool is_cache_safe_key(std::string_view remote_path);

/// The one line that reports a refused key: "[samples] manifest key refused: '<key>' ...".
[[nodiscard]] std::string refused_key_line(std::string_view remote_path);

/// Where the cache keeps the clip of a manifest key: the same folders, the content token removed
/// from the last component ("aec_playback/Speech.<token>.wav" gives "aec_playback/Speech.wav");
/// none for a key that is_cache_safe_key refuses.
[[nodiscard]] std::optional<std::string> cache_rel_path(std::string_view remote_path);

}  // namespace tarkel::samples

/// Entries key maps and sets; the hash covers both fields.
template <>
struct std::hash<tarkel::samples::RemoteSample> {
    std::size_t operator()(const tarkel::samples::RemoteSample& sample) const noexcept {
        const std::size_t path = std::hash<std::string>()(sample.path());
        return path ^ (std::hash<std::string>()(sample.sha256()) + 0x9e3779b97f4a7c15ULL + (path << 6) + (path >> 2));
    }
};
