#include "doa/doa_projection.h"

#include "foundation/text.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tarkel::doa {
namespace {

constexpr double DEG_PER_RAD = 180.0 / std::numbers::pi;

bool is_bracket(char32_t c) { return c == U'(' || c == U')' || c == U'[' || c == U']'; }

}  // namespace

DirectionAngles azimuth_elevation(double x, double y, double z) {
    // atan2(0, -0) is 180: a vertical direction's azimuth would depend on the sign of a zero.
    const double azimuth = (x == 0.0 && z == 0.0) ? 0.0 : std::atan2(x, z) * DEG_PER_RAD;
    return {azimuth, std::atan2(y, std::hypot(x, z)) * DEG_PER_RAD};
}

std::optional<Direction> parse_direction(std::string_view text) {
    std::u32string rest = foundation::code_points(foundation::strip_unicode(text));
    std::size_t begin = 0;
    std::size_t end = rest.size();
    while (begin < end && is_bracket(rest[begin])) ++begin;
    while (end > begin && is_bracket(rest[end - 1])) --end;

    std::vector<std::string> tokens;
    std::u32string token;
    const auto end_token = [&] {
        if (!token.empty()) tokens.push_back(foundation::encode_utf8(token));
        token.clear();
    };
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = rest[i];
        if (c == U',' || foundation::is_unicode_space(c)) {
            end_token();
        } else {
            token += c;
        }
    }
    end_token();
    if (tokens.size() != 3) return std::nullopt;

    double values[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const std::optional<double> value = foundation::parse_real(tokens[k]);
        if (!value) return std::nullopt;
        values[k] = *value;
    }
    return Direction{values[0], values[1], values[2]};
}

}  // namespace tarkel::doa
