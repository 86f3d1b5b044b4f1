#include "samples/sample_library.h"

#include "foundation/text.h"

#include <algorithm>

namespace tarkel::samples {
namespace {

constexpr std::size_t TOKEN_DIGITS = 64;

bool is_token_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string strip_hash_token(std::string_view name) {
    // The token can only end at the last point, and that point needs an extension behind it.
    const std::size_t last_point = name.rfind('.');
    if (last_point == std::string_view::npos || last_point + 1 == name.size()) return std::string(name);
    if (last_point < TOKEN_DIGITS + 1) return std::string(name);
    const std::size_t token_point = last_point - TOKEN_DIGITS - 1;
    if (name[token_point] != '.') return std::string(name);
    for (std::size_t i = token_point + 1; i < last_point; ++i)
        if (!is_token_digit(name[i])) return std::string(name);
    std::string stripped(name.substr(0, token_point));
    stripped += name.substr(last_point);
    return stripped;
}

bool is_cache_safe_key(std::string_view remote_path) {
    if (remote_path.starts_with('/') || remote_path.find('\\') != std::string_view::npos) return false;
    for (std::size_t at = 0; at <= remote_path.size();) {
        const std::size_t end = std::min(remote_path.find('/', at), remote_path.size());
        if (remote_path.substr(at, end - at) == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string refused_key_line(std::string_view remote_path) {
    return "[samples] manifest key refused: " + foundation::quoted(remote_path) +
           " (an absolute path, a '..' step or a backslash would leave the sample cache)\n";
}

std::optional<std::string> cache_rel_path(std::string_view remote_path) {
    if (!is_cache_safe_key(remote_path)) return std::nullopt;
    const std::size_t slash = remote_path.rfind('/');
    const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(remote_path.substr(0, name_at)) + strip_hash_token(remote_path.substr(name_at));
}

}  // namespace tarkel::samples
