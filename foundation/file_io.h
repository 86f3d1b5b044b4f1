#pragma once
#include <filesystem>
#include <string>

namespace tarkel::foundation {

/// The whole file as bytes. Throws std::filesystem::filesystem_error ("cannot read", the path and
/// the system's reason) for a folder, a file that cannot be opened, or a failed read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

}  // namespace tarkel::foundation
