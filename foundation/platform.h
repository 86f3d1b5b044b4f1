#pragma once
#include <string_view>

// The platform the program is built for, fixed at compile time and never detected at run time,
// and the few facts about it that layers below the audio device rules need (the plug-in hosts).
// Everything else that differs between platforms is decided in audio/platform_support.h.
namespace tarkel::foundation {

#if defined(_WIN32)
inline constexpr bool LINUX = false;
inline constexpr bool WINDOWS = true;
inline constexpr bool MACOS = false;
inline constexpr std::string_view OS_LABEL = "Windows";
#elif defined(__APPLE__)
inline constexpr bool LINUX = false;
inline constexpr bool WINDOWS = false;
inline constexpr bool MACOS = true;
inline constexpr std::string_view OS_LABEL = "macOS";
#else
inline constexpr bool LINUX = true;
inline constexpr bool WINDOWS = false;
inline constexpr bool MACOS = false;
inline constexpr std::string_view OS_LABEL = "Linux";
#endif

/// True where native kit modules (".vmp") can be loaded: Linux and Windows, not macOS.
[[nodiscard]] constexpr bool supports_dll_plugins() noexcept { return !MACOS; }

}  // namespace tarkel::foundation
