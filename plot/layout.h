#pragma once
#include "plot/figure.h"  // Figure, Panel, Item, Range held by value

#include <cstddef>
#include <optional>
#include <vector>

// Where a figure's pieces go, worked out without a display: the frames of the column of panels,
// the ranges their axes show and the order their items are drawn in. A painter reads these and
// draws; it decides only what needs font metrics (axis extents left automatic, text boxes).
namespace tarkel::plot {

/// A rectangle in pixels from the figure's top left, y growing downwards.
struct PixelRect {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    [[nodiscard]] double right() const { return left + width; }
    [[nodiscard]] double bottom() const { return top + height; }
};

/// The frame of each panel, top first; none for a hidden panel, which takes no space. With the
/// figure's margins a frame is the panel's data view (its axes and titles lie outside it) and the
/// gap is a fraction of the mean panel height; without margins a frame is the panel's whole cell
/// and the gap is in pixels.
[[nodiscard]] std::vector<std::optional<PixelRect>> panel_frames(const Figure& figure);

/// The data view inside a cell frame (the figure has no margins): the frame less the panel's
/// inner margins, its title's `title_height_px` and its axes' fixed extents (an axis without a
/// fixed extent takes none here: the painter that measures its labels takes their room).
[[nodiscard]] PixelRect data_view(const Panel& panel, PixelRect frame, double title_height_px = 0.0);

enum class Dimension { x, y };

/// What the visible items of `panel` cover along one dimension, for an automatic range: the
/// finite points of curves (positive ones only on a log axis), image rectangles, bars with their
/// height, spans and vertical lines along x. Texts take no part. None when nothing counts.
[[nodiscard]] std::optional<Range> data_extent(const Panel& panel, Dimension dimension, Scale scale);

/// The range panel `index` of `figure` shows along x: its own x axis's, or with shared_x the
/// bottom visible panel's x axis over the items of every panel.
[[nodiscard]] Range x_view_range(const Figure& figure, std::size_t index);
/// The range panel `index` shows along y.
[[nodiscard]] Range y_view_range(const Figure& figure, std::size_t index);
/// The axis whose scale, range, limits and ticks panel `index`'s x dimension follows.
[[nodiscard]] const Axis& x_axis_in_charge(const Figure& figure, std::size_t index);

/// The visible items of `panel` in drawing order: by rising z, items of equal z in insertion order.
[[nodiscard]] std::vector<const Item*> drawing_order(const Panel& panel);

}  // namespace tarkel::plot
