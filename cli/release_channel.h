#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The release channel as the batch program decides it, without the GUI toolkit: the
// VMR_UPDATE_CHANNEL variable, else update_channel in [General] of the GUI's settings.ini read
// as plain INI text, else stable.
namespace tarkel::cli {

/// True on the development channel. Reads the environment and the settings file afresh; any
/// failure to read the file means stable. Never throws.
[[nodiscard]] bool dev_channel();

/// The same rule over given inputs: the variable's value (none when unset) and the settings file.
[[nodiscard]] bool dev_channel(std::optional<std::string_view> env_value, const std::filesystem::path& settings);

/// update_channel of section [General] in INI text, none when missing. Throws tarkel::Error for
/// text that is not valid INI (a key before any section, a line that is no section, key,
/// comment or blank). Section names match exactly, keys without regard to case, later values win,
/// indented lines continue the previous value.
[[nodiscard]] std::optional<std::string> ini_general_update_channel(std::string_view text);

}  // namespace tarkel::cli
