#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The release channel both programs run on, one rule without the GUI toolkit: the
// VMR_UPDATE_CHANNEL variable, stripped, when it is not blank, else the stored update_channel,
// else stable; only the exact word "development" selects the development channel. The windowed
// program reads the stored value through its settings store; the batch program reads [General]
// of the GUI's settings.ini as plain INI text.
namespace tarkel::foundation {

/// The environment variable that overrides the stored channel.
inline constexpr const char* UPDATE_CHANNEL_VARIABLE = "VMR_UPDATE_CHANNEL";

/// The channel text in force: `env_value` stripped when that is not empty, else `stored_value`
/// as it is, else "stable".
[[nodiscard]] std::string release_channel(std::optional<std::string_view> env_value,
                                          std::optional<std::string_view> stored_value);
/// Whether release_channel() is exactly "development".
[[nodiscard]] bool is_dev_channel(std::optional<std::string_view> env_value,
                                  std::optional<std::string_view> stored_value);
/// The value of UPDATE_CHANNEL_VARIABLE now, none when unset.
[[nodiscard]] std::optional<std::string> update_channel_variable();

/// True on the development channel as the batch program sees it: the variable now, else the
/// settings file's [General] update_channel. Reads both afresh; any failure to read the file, or a
/// file that is no regular one (read_settings_file), means stable. Never throws.
[[nodiscard]] bool dev_channel();

/// The same over given inputs: the variable's value (none when unset) and the settings file.
[[nodiscard]] bool dev_channel(std::optional<std::string_view> env_value, const std::filesystem::path& settings);

/// The value of `key` in section [General] of INI text, none when missing. Throws tarkel::Error
/// for text that is not valid INI (a key before any section, a line that is no section, key,
/// comment or blank). Section names match exactly, keys without regard to case, later values win,
/// indented lines continue the previous value.
[[nodiscard]] std::optional<std::string> ini_general_value(std::string_view text, std::string_view key);

/// ini_general_value(text, "update_channel").
[[nodiscard]] std::optional<std::string> ini_general_update_channel(std::string_view text);

/// The value of `key` in [General] of the settings file as both programs read it (plain INI, the
/// file the windowed program's settings store writes, through read_settings_file); none when the
/// key, the file or a home folder is missing, or the file is unreadable, refused or no valid INI.
/// Reads afresh; never throws.
[[nodiscard]] std::optional<std::string> stored_general_setting(std::string_view key);

}  // namespace tarkel::foundation
