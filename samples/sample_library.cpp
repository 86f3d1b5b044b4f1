#include "samples/sample_library.h"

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

std::string cache_rel_path(std::string_view remote_path) {
    const std::size_t slash = remote_path.rfind('/');
    const std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(remote_path.substr(0, name_at)) + strip_hash_token(remote_path.substr(name_at));
}

}  // namespace tarkel::samples
