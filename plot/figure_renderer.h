#pragma once
#include <filesystem>
#include <string>

// The seam between code that builds figures and the painter that draws them. Qt-free code (the
// score figure, the polar figures) takes a FigureRenderer; the windowed program hands it the
// QPainter renderer of views/, tests hand it a recording fake.
namespace tarkel::plot {

struct Figure;

/// Draws figures into PNG files' bytes. An implementation may be used from any one thread at a
/// time; it keeps no state between calls that changes what it draws.
class FigureRenderer {
public:
    virtual ~FigureRenderer() = default;
    /// The PNG file of `figure` (already validated), at its size in pixels.
    [[nodiscard]] virtual std::string render_png(const Figure& figure) = 0;
};

/// Validates `figure`, renders it and writes the PNG to `path` through a temporary sibling
/// renamed into place, so an existing file is replaced whole or left untouched. Creates no
/// folder. Throws FigureError with the path for an invalid figure, a renderer that fails or a
/// file that cannot be written.
void write_png(FigureRenderer& renderer, const Figure& figure, const std::filesystem::path& path);

}  // namespace tarkel::plot
