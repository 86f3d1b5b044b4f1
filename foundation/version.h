#pragma once
#include <string_view>

namespace tarkel::foundation {

/// The application version: window title, log banner, update query, CLI reports and plug-in dumps.
inline constexpr std::string_view VERSION = "2026.11.6";

}  // namespace tarkel::foundation
