#include "views/png_figure_renderer.h"

#include "plot/figure.h"
#include "views/image_file.h"
#include "views/plot_painter.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace tarkel::views {
namespace {

// The most pixels a figure may have (16384 × 16384, 1 GiB of pixels). A larger request may still
// be granted on a system that overcommits memory, and then fail page by page while it is painted,
// where no error can report it; no figure of the program comes near (the score figure is 3 Mpx).
constexpr double MOST_PIXELS = 16384.0 * 16384.0;

}  // namespace

std::string PngFigureRenderer::render_png(const plot::Figure& figure) {
    // Fonts and the raster engine's glyph caches belong to the GUI application; without one Qt
    // would abort the process rather than fail.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        throw plot::FigureError("figures can only be drawn inside TarkelStudio (no Qt application)");
    }
    plot::validate(figure);
    const int width = figure.size.width_px();
    const int height = figure.size.height_px();
    // An opaque face needs no alpha channel, which keeps the file small.
    const bool opaque = figure.face.alpha >= 1.0;
    const std::string too_large =
        "figure of " + std::to_string(width) + " × " + std::to_string(height) + " pixels is too large to draw";
    if (static_cast<double>(width) * height > MOST_PIXELS) throw plot::FigureError(too_large);
    QImage image(width, height, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throw plot::FigureError(too_large);
    const int dots_per_meter = static_cast<int>(std::lround(std::min(figure.size.dpi / 0.0254, 1e9)));
    image.setDotsPerMeterX(dots_per_meter);
    image.setDotsPerMeterY(dots_per_meter);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint_figure(painter, figure);
    }
    try {
        return png_bytes(image);
    } catch (const Error& error) {
        throw plot::FigureError(std::string("figure could not be encoded: ") + error.what());
    }
}

}  // namespace tarkel::views
