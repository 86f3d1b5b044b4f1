#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace tarkel::ambisonics {

/// One sound source of the measurement room: the name a recording's source schedule uses, the
/// colour its marker glows in and its legend mark shows (0xRRGGBB), and the short code the legend
/// names it by.
struct SourceStyle {
    std::string_view name;
    std::uint32_t color;
    std::string_view code;
};

/// Every sound source of the room, in the order the legend lists them.
inline constexpr std::array<SourceStyle, 6> SOURCE_STYLE{{
    {"hats", 0x43A047, "HATS"},
    {"artificial_mouth", 0xAB47BC, "MS"},
    {"front_left", 0xFB8C00, "FL"},
    {"front_right", 0xFDD835, "FR"},
    {"rear_left", 0x039BE5, "RL"},
    {"rear_right", 0xE91E63, "RR"},
}};

/// The style of the source called `name`. Throws tarkel::Error "unknown sound source '<name>'" (the name quoted) when
/// SOURCE_STYLE has no such source.
[[nodiscard]] const SourceStyle& source_style(std::string_view name);

}  // namespace tarkel::ambisonics
