#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tarkel::foundation {

/// The whole file as bytes. Throws std::filesystem::filesystem_error ("cannot read", the path and
/// the system's reason) for a folder, a file that cannot be opened, or a failed read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

/// Writes `bytes` to `path` through a temporary sibling renamed into place, so a reader never sees
/// a half-written file and a failed write leaves an existing file untouched. Creates no folder.
/// Throws std::filesystem::filesystem_error ("cannot write" the sibling, or "cannot replace" the
/// target); on failure the sibling is removed.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// What a read_file failure means to a user, for messages that name the file themselves:
/// "cannot be read" when the file opened but its bytes did not come (a folder, an I/O error),
/// "cannot be opened" otherwise.
[[nodiscard]] std::string read_failure(const std::filesystem::filesystem_error& error);

/// Whether a file name ends with `suffix` as the platform's file system compares names: ASCII
/// letters in any case on Windows, byte for byte elsewhere.
[[nodiscard]] bool file_name_ends_with(std::string_view name, std::string_view suffix);

/// The final component of a path as a user names it: trailing slashes do not make it empty
/// ("kits/a.zip/" gives "a.zip"); the root alone gives the empty text.
[[nodiscard]] std::string final_component(const std::filesystem::path& path);

/// A file name's suffix: from its last dot on, unless that dot is the name's first or last
/// character, so ".vmp" and "kit." have none (the empty text). Case is kept.
[[nodiscard]] std::string_view file_name_suffix(std::string_view name);

}  // namespace tarkel::foundation
