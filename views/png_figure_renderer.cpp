#include "views/png_figure_renderer.h"

#include "plot/figure.h"
#include "views/image_file.h"
#include "views/plot_painter.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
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

// The box of every pixel that is not the face, or an empty rectangle when only the face shows.
QRect drawn_box(const QImage& image, QRgb face) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == face) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// `image` cut to what is drawn on its face plus `margin` pixels of face on every side, also where
// the drawing touches the figure's edge; the whole image when nothing is drawn.
QImage cropped(const QImage& image, QRgb face, int margin) {
    const QRect drawn = drawn_box(image, face);
    if (drawn.isEmpty()) return image;
    const QRect kept = drawn.adjusted(-margin, -margin, margin, margin);
    QImage out(kept.size(), image.format());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.fill(face);
    QPainter painter(&out);
    painter.drawImage(-kept.topLeft(), image);
    return out;
}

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
    if (figure.crop_margin_in) {
        const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb face = QColor(figure.face.r, figure.face.g, figure.face.b,
                                 static_cast<int>(std::lround(std::clamp(figure.face.alpha, 0.0, 1.0) * 255.0)))
                              .rgba();
        const int margin = static_cast<int>(std::lround(*figure.crop_margin_in * figure.size.dpi));
        image = cropped(converted, opaque ? (face | 0xFF000000u) : face, margin).convertToFormat(image.format());
    }
    try {
        return png_bytes(image);
    } catch (const Error& error) {
        throw plot::FigureError(std::string("figure could not be encoded: ") + error.what());
    }
}

}  // namespace tarkel::views
