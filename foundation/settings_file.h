#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The program's settings file, settings.ini, as both programs touch it. It is used only when it
// is a regular file, itself or at the end of its links, of at most SETTINGS_MAX_BYTES: it is read
// through a descriptor that cannot wait on a FIFO and is checked there, and looked at without being
// opened before the windowed program's settings store, which opens it itself, is handed it.
// Anything else there (a FIFO, a device, a folder, a link to one of them or to nothing, a file
// too large) stands for the default settings, with one line per process naming it, and is never
// read nor replaced: the windowed program's settings store then keeps the run's settings in a
// private file of the process instead.
//
//     const std::optional<std::string> text = read_settings_file(settings_file());   // CLI
//     QSettings settings(qt_text(settings_file_to_open(settings_file())), ...);       // GUI
//
// Any thread.
namespace tarkel::foundation {

/// The largest settings file read: the settings the windows store take a few kilobytes.
inline constexpr std::uint64_t SETTINGS_MAX_BYTES = std::uint64_t{1} << 20;

/// Why the settings file at `path` is neither read nor written: none when nothing is there, or a
/// regular file of at most SETTINGS_MAX_BYTES (itself or at the end of its links); else "not a
/// regular file", "a link to nothing" or "larger than 1 MiB". Looks at the file without opening it.
[[nodiscard]] std::optional<std::string> settings_file_refusal(const std::filesystem::path& path);

/// The settings file's bytes, read through read_regular_file; none when it is missing or cannot be
/// read, and when it is refused (found no regular file or too large once open, or a folder or a
/// link to nothing as settings_file_refusal says), which says so on standard
/// error once per process and path: "[settings] <path>: <reason>; the default settings are used
/// and the file is left as it is". Never throws.
[[nodiscard]] std::optional<std::string> read_settings_file(const std::filesystem::path& path);

/// The file the windowed program's settings store opens for `path`: `path` itself, unless it is
/// refused; then, with the line above, a file of this process's own below the temporary folder,
/// the same for every call with `path`, removed when the process ends (or, after a crash, by the
/// next process that needs one). Throws std::filesystem::filesystem_error when that file's folder
/// cannot be made.
[[nodiscard]] std::filesystem::path settings_file_to_open(const std::filesystem::path& path);

}  // namespace tarkel::foundation
