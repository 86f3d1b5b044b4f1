#pragma once
#include <filesystem>

class QImage;

namespace tarkel::views {

/// Writes `image` as a PNG file at `path` through a temporary sibling renamed into place
/// (foundation's write_file_atomically). Throws tarkel::Error "cannot write <path>: <reason>" when
/// the file cannot be written.
void write_png(const QImage& image, const std::filesystem::path& path);

}  // namespace tarkel::views
