#pragma once
#include "plot/figure.h"  // Figure, Panel, Item, Range held by value

#include <cstddef>
#include <optional>
#include <vector>

// Where a figure's pieces go, worked out without a display: the frames of the column or row of
// panels, the ranges their axes show and the order their items are drawn in, a polar panel's disc,
// a mesh's cells, a colour bar's room, a legend's box and the tight layout. A painter reads these
// and draws; it decides only what needs font metrics (axis extents left automatic, text boxes,
// the room decorations take), which it measures and hands back here.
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

/// A point in pixels from the figure's top left, y growing downwards.
struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

/// The frame of each panel, in panel order; none for a hidden panel, which takes no space. With
/// the figure's margins a frame is the panel's axes box (its axes and titles lie outside it) and
/// the gap is a fraction of the mean panel height (width, in a row); without margins a frame is
/// the panel's whole cell and the gap is in pixels.
[[nodiscard]] std::vector<std::optional<PixelRect>> panel_frames(const Figure& figure);

/// How far a panel's decorations (tick labels, axis titles, title, colour bar, legend) reach out
/// of its axes box on each side, in pixels; 0 where they stay inside.
struct Reach {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

/// The padding of a tight layout: around the figure's edge and between neighbours, in points.
inline constexpr double TIGHT_PAD_PT = 1.08 * BASE_FONT_PT;

/// The axes boxes of a tight layout, in panel order (none for a hidden panel): the panels of the
/// figure's column or row, of equal width (a row) or heights by ratio (a column), moved and shrunk
/// so that each one's decorations, reaching as far as `reach` (one per panel) says, lie inside the
/// figure `pad_px` from its edge and `pad_px` from their neighbours'. Boxes never get a negative
/// size.
[[nodiscard]] std::vector<std::optional<PixelRect>> tight_frames(const Figure& figure, const std::vector<Reach>& reach,
                                                                 double pad_px);

/// The largest square centred in `box`.
[[nodiscard]] PixelRect square_in(const PixelRect& box);

/// What a panel's axes box holds: its data view, less the room of a colour bar, squared for a
/// polar panel; and the colour bar's own box.
struct PanelBoxes {
    PixelRect data;
    std::optional<PixelRect> colorbar;
};
[[nodiscard]] PanelBoxes panel_boxes(const Panel& panel, const PixelRect& axes_box);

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

/// The colour each item of `panel` (by index) takes from the colour cycle: the visible curves
/// that leave theirs to the cycle, in insertion order, one step each from the first colour; none
/// for every other item.
[[nodiscard]] std::vector<std::optional<Color>> cycle_colors(const Panel& panel);

/// The cell edges of a mesh along one dimension from its increasing centres: halfway between
/// neighbours and half a step beyond the outer ones, in data units; a single centre c gets the
/// edges c - 0.5 and c + 0.5; no centres, no edges.
[[nodiscard]] std::vector<double> mesh_edges(const std::vector<double>& centres);

/// Where angle `theta_rad` at radius value `r` of a polar panel lies when its data view is `view`
/// (square): on the disc inscribed in it, (r - lo) / (hi - lo) of the way from the centre to the
/// rim, in the direction polar.zero_deg plus (or, clockwise, minus) the angle. None for a radius
/// outside the radial range or a value that is not finite.
[[nodiscard]] std::optional<PixelPoint> polar_point(const Polar& polar, const PixelRect& view, double theta_rad,
                                                    double r);

/// The parts of a polar curve (angles, radii) that show: runs of at least two points, each
/// segment kept where its radius lies inside the radial range (linear in angle and radius between
/// its points), so that a run ends and begins at the exact point where it crosses the centre's or
/// the rim's value; a point that is not finite breaks the curve.
[[nodiscard]] std::vector<std::vector<PixelPoint>> polar_runs(const Polar& polar, const PixelRect& view,
                                                              const std::vector<double>& theta_rad,
                                                              const std::vector<double>& r);

/// The box of a legend `width` × `height` pixels for a panel whose data view is `view`: with an
/// anchor, the point of the box that its location names at the anchor; else at that location
/// inside the view, `pad` from its edges; `best` takes the first of upper right, upper left,
/// lower left, lower right, right, center left, center right, lower center, upper center and
/// center that holds the fewest of `drawn`, the panel's drawn points.
[[nodiscard]] PixelRect legend_box(const Legend& legend, const PixelRect& view, double width, double height, double pad,
                                   const std::vector<PixelPoint>& drawn);

}  // namespace tarkel::plot
