#pragma once
#include <filesystem>
#include <string>
#include <string_view>

class QImage;

namespace tarkel::views {

/// The PNG file of `image`, as bytes. Throws tarkel::Error with Qt's reason when it cannot be
/// encoded. Any thread.
[[nodiscard]] std::string png_bytes(const QImage& image);

/// Writes `image` as a PNG file at `path` through a temporary sibling renamed into place
/// (foundation's write_file_atomically). Throws tarkel::Error "cannot write <path>: <reason>" when
/// the file cannot be written.
void write_png(const QImage& image, const std::filesystem::path& path);

/// Writes `bytes` (a file already encoded, such as a rendered figure) at `path` as write_png does,
/// with its error "cannot write <path>: <reason>"; an existing file is replaced whole or untouched.
void write_file_bytes(std::string_view bytes, const std::filesystem::path& path);

}  // namespace tarkel::views
