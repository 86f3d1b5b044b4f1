#pragma once
#include "plot/figure.h"  // Color, Panel, Range held by value
#include "plot/scale.h"   // ScaleMap held by value

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// The one painter of plot::Figure and plot::Panel: the plot widget's lanes on screen and the PNG
// figures (score figure, polar figures) go through it, so each look is built and tested once. It
// paints what plot/ decided (frames, ranges, ticks, drawing order) and decides only what needs
// font metrics: the room of an axis without a fixed extent, text boxes, the legend.
//
//     set_plot_defaults();  // once, before the first plot
//     PlotStyle style = plot_defaults();
//     style.dpi = widget->logicalDpiY();
//     const PanelRanges ranges{x_range, y_range};
//     paint_panel(painter, panel, data_rect_in_cell(panel, cell, style, ranges), ranges, style, &cache);
//
// Points (fonts, pen widths in points) become pixels at the style's resolution; pixel pens are
// cosmetic. A painter is a QPainter on any paint device; on a QImage any thread may paint, given
// the program's QGuiApplication exists.
namespace tarkel::views {

/// What a panel is painted with beyond its own settings: the face behind panels without a face
/// of their own, the colour of axes, tick labels and default text, antialiasing of lines and
/// shapes (text is always smoothed), and the resolution that turns points into pixels.
struct PlotStyle {
    plot::Color background{255, 255, 255};
    plot::Color foreground{0, 0, 0};
    bool antialias = true;
    double dpi = 96.0;
};

/// Sets the process-wide style of on-screen plots: background "#1e1e1e", foreground "#cccccc",
/// antialiasing off. Called once before the first plot exists; until then the style is that of a
/// default plot::Figure (white, black, antialiased). GUI thread.
void set_plot_defaults();
/// The process-wide style of on-screen plots (dpi 96; a widget puts its own resolution in).
/// GUI thread.
[[nodiscard]] const PlotStyle& plot_defaults();

/// The visible range of each dimension of a panel, in data units.
struct PanelRanges {
    plot::Range x;
    plot::Range y;
    /// The axis whose scale and ticks the x dimension follows, for a shared x axis; none for the
    /// panel's own x axis. Must outlive the call it is passed to.
    const plot::Axis* x_axis = nullptr;
};

/// The mapping of a panel's data onto its data view, both ways.
struct PanelMaps {
    plot::ScaleMap x;
    plot::ScaleMap y;
};

/// The maps of `panel` shown with `ranges` in `data_rect` (x from its left edge, y up from its
/// bottom edge); none when the rectangle has no area or a range cannot be shown (not finite, of
/// no width, at or below 0 on a log axis).
[[nodiscard]] std::optional<PanelMaps> panel_maps(const plot::Panel& panel, const QRectF& data_rect,
                                                  const PanelRanges& ranges);

/// The data view inside a panel's cell: the cell less the panel's inner margins, its title and
/// its axes (their fixed extents, or the room their tick labels at `ranges` and their titles need
/// in the style's fonts); for a polar panel, less the room of its angle labels on every side.
[[nodiscard]] QRectF data_rect_in_cell(const plot::Panel& panel, const QRectF& cell, const PlotStyle& style,
                                       const PanelRanges& ranges);

/// Images as QImages, converted once per data array, levels and colour table and kept while they
/// are drawn. One per widget, on the GUI thread; a painter given none converts on every paint.
class ImageCache {
public:
    /// The picture of `image` (row 0 of the data as the bottom row), converting it when its data
    /// array, shape, levels or table differ from the kept one. Null for an image without data.
    [[nodiscard]] QImage picture(const plot::Image& image);
    /// Drops every picture not asked for since the previous sweep.
    void sweep();
    /// How many conversions ran since the cache was made.
    [[nodiscard]] std::size_t conversions() const { return conversions_; }

private:
    struct Entry {
        std::weak_ptr<const std::vector<float>> data;  // identity: the array, not its address alone
        std::size_t rows = 0;
        std::size_t columns = 0;
        plot::Levels levels;
        std::vector<plot::Color> table;
        QImage picture;
        bool used = false;
    };
    std::vector<Entry> entries_;
    std::size_t conversions_ = 0;
};

/// The picture of an image's values through its table and levels, row 0 at the bottom. Null for
/// an image without data.
[[nodiscard]] QImage image_picture(const plot::Image& image);

/// Paints `panel` in its axes box `axes_box`, which is its data view unless it has a colour bar
/// (which takes its room from the box) or is polar (its view the square centred in the box). A
/// cartesian panel: the face, its meshes, grid lines at the ticks with their opacity, the left and
/// bottom axes outside the data view (tick marks, labels in the tick font when values are shown,
/// titles), the other items in drawing order clipped to the data view (texts excepted), the
/// legend, the colour bar with its ticks and label, and the title above the data view; curves that
/// leave their colour to the cycle take it from plot::cycle_colors. Where panel_maps() has none,
/// only the face and the bare axes. A polar panel: its disc with circles, spokes, rim and labels,
/// its curves as plot::polar_runs, the legend and the title. `cache` keeps image conversions
/// between paints.
void paint_panel(QPainter& painter, const plot::Panel& panel, const QRectF& axes_box, const PanelRanges& ranges,
                 const PlotStyle& style, ImageCache* cache = nullptr);

/// Paints a whole (validated) figure at its pixel size from the painter's origin: its face, then
/// its column or row of panels (plot::panel_frames: height ratios, gap, shared x, margins; or
/// with a tight layout plot::tight_frames over the decorations measured here), in the figure's
/// colours, antialiasing and resolution.
void paint_figure(QPainter& painter, const plot::Figure& figure);

}  // namespace tarkel::views
