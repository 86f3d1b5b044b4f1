#pragma once
#include "plot/figure_renderer.h"  // base of PngFigureRenderer

#include <string>

// The FigureRenderer of the windowed program: a figure painted by views/plot_painter onto a
// QImage of its own and encoded as PNG.
namespace tarkel::views {

/// Draws plot::Figure into PNG bytes. Touches only objects it creates, so any thread may call it
/// (the score figure and polar figures render on their workers while the GUI thread paints), as
/// long as the program's QGuiApplication exists: text needs it.
class PngFigureRenderer final : public plot::FigureRenderer {
public:
    /// The PNG file of `figure` at its size in pixels (14 × 5.5 in at 200 dpi is 2800 × 1100),
    /// filled with its face, with the figure's resolution recorded in the file; with a crop
    /// margin, cut to the box of every pixel not of the face plus that margin of face. Throws
    /// plot::FigureError for a figure that fails validation (nothing is drawn), "figures can only
    /// be drawn inside TarkelStudio (no Qt application)" without a QGuiApplication, and "figure of
    /// <w> × <h> pixels is too large to draw" when its image cannot be allocated.
    [[nodiscard]] std::string render_png(const plot::Figure& figure) override;
};

}  // namespace tarkel::views
