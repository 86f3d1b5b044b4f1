#pragma once
#include "foundation/error.h"  // FigureError derives from tarkel::Error

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What a figure shows, as plain values: panels in one column or one row, each a data view framed
// by an x and a y axis (or a polar disc), holding items drawn in insertion order (lower z first). Nothing here draws:
// a FigureRenderer (figure_renderer.h) paints a Figure, on screen or into a PNG file, and Qt-free
// code builds one without knowing who paints it.
//
//     Figure figure;
//     figure.size = FigureSize::inches(14.0, 5.5, 200.0);
//     Panel& panel = figure.panels.emplace_back();
//     Curve trace;
//     trace.x = std::make_shared<const std::vector<double>>(times);
//     trace.y = std::make_shared<const std::vector<float>>(errors);
//     panel.items.emplace_back(std::move(trace));
//     validate(figure);  // throws FigureError naming the item at fault
//
// Large arrays (a 300 s buffer, a 4096-column image) are held by shared_ptr<const>, so copying a
// figure or repainting it never copies them.
namespace tarkel::plot {

/// A figure that cannot be drawn as described. The message names the item and the value.
class FigureError : public Error {
public:
    using Error::Error;
};

/// An sRGB colour with an opacity from 0 (transparent) to 1 (opaque).
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    double alpha = 1.0;

    /// The colour of a "#rrggbb" text (either case of hex digit). Throws FigureError otherwise.
    [[nodiscard]] static Color hex(std::string_view text, double alpha = 1.0);
    /// The same colour at another opacity.
    [[nodiscard]] Color with_alpha(double opacity) const { return {r, g, b, opacity}; }
    /// "#rrggbb", lower case; the opacity is not part of it.
    [[nodiscard]] std::string hex_text() const;
    friend bool operator==(const Color&, const Color&) = default;
};

/// The unit of a line width: screen pixels (a cosmetic pen, the same at every resolution) or
/// typographic points (1/72 inch, scaled with the figure's resolution).
enum class WidthUnit { pixels, points };

struct Pen {
    Color color;
    double width = 1.0;
    WidthUnit unit = WidthUnit::pixels;
    bool dashed = false;

    /// The width in pixels at `dpi` dots per inch.
    [[nodiscard]] double width_px(double dpi) const { return unit == WidthUnit::points ? width * dpi / 72.0 : width; }
};

/// A font: the families tried in order, the size in points, the weight.
/// Without a colour the text takes the figure's foreground colour.
struct TextStyle {
    std::vector<std::string> families;
    double points = 9.0;
    bool bold = false;
    std::optional<Color> color;
};

/// The base font size of figures drawn for files, and the named size "xx-small" as a share of it.
inline constexpr double BASE_FONT_PT = 10.0;
inline constexpr double XX_SMALL = 0.579;
/// The font of figures drawn for files: DejaVu Sans at `points`.
[[nodiscard]] TextStyle figure_font(double points = BASE_FONT_PT);

/// The colours curves take in turn when they leave their colour to their panel, first to last and
/// round again, one step per drawn curve, afresh on every panel.
[[nodiscard]] const std::vector<Color>& color_cycle();

enum class Scale { linear, log10 };

/// One tick: its position in the axis's data units and its label ("" for an unlabelled tick).
struct Tick {
    double position = 0.0;
    std::string label;
    friend bool operator==(const Tick&, const Tick&) = default;
};
using TickLevel = std::vector<Tick>;

/// An interval of data values, lo < hi.
struct Range {
    double lo = 0.0;
    double hi = 1.0;
    [[nodiscard]] double span() const { return hi - lo; }
    friend bool operator==(const Range&, const Range&) = default;
};

/// Bounds on the visible range: it may reach neither below `lowest` nor above `highest`, and its
/// span may not exceed `largest_span`. Each bound is optional.
struct AxisLimits {
    std::optional<double> lowest;
    std::optional<double> highest;
    std::optional<double> largest_span;
    friend bool operator==(const AxisLimits&, const AxisLimits&) = default;
};

/// `range` moved inside `limits`: first narrowed about its centre to the largest span, then
/// shifted up to the lowest or down to the highest value; a range wider than the room between
/// them becomes that room.
[[nodiscard]] Range limited(Range range, const AxisLimits& limits);

/// Grid lines at an axis's ticks, across the data view.
struct Grid {
    bool major = false;
    bool minor = false;
    double opacity = 1.0;
};

/// One axis of a panel. Its visible range is explicit (both ends, or one end with the other
/// automatic) or automatic over the panel's items with a margin; limits always apply. Ticks are
/// automatic (1-2-5 steps, decades on a log axis) or explicit levels, major first then minor.
/// On a log10 axis every value (range, limits, ticks, item data) is in the data's own units,
/// never in their logarithms.
class Axis {
public:
    std::string title;
    TextStyle title_style;
    TextStyle tick_style;
    bool tick_values = true;
    /// Fixed width of a y axis or height of an x axis, in pixels; none lets the painter choose.
    std::optional<double> extent_px;
    Grid grid;

    [[nodiscard]] Scale scale() const { return scale_; }
    /// Switches between linear and log10. An explicit range or limit that a log axis cannot show
    /// (zero or below) is dropped, so the axis falls back to its automatic range.
    void set_scale(Scale scale);

    /// Shows exactly lo .. hi, clamped by the limits. Throws FigureError for a non-finite end, a
    /// range of no width, a reversed one or one whose width overflows a double, or an end at or
    /// below 0 on a log axis; the previous range stays.
    void set_range(double lo, double hi);
    /// Fixes the lower end only; the upper end stays automatic (or explicit, if it was).
    /// Throws FigureError as set_range does.
    void set_low(double lo);
    /// Drops the explicit range: both ends follow the items again, widened by `margin` (a fraction
    /// of the data's span on each side, in log10 units on a log axis). Throws FigureError for a
    /// negative or non-finite margin.
    void set_auto_range(double margin = 0.05);
    [[nodiscard]] std::optional<double> explicit_low() const { return low_; }
    [[nodiscard]] std::optional<double> explicit_high() const { return high_; }
    [[nodiscard]] double auto_margin() const { return margin_; }

    /// Throws FigureError for a non-finite bound, a non-positive span, or lowest >= highest; the
    /// previous limits stay. An explicit range is clamped to the new limits.
    void set_limits(const AxisLimits& limits);
    [[nodiscard]] const AxisLimits& limits() const { return limits_; }

    /// Explicit tick levels (major, then minor), drawn as given.
    void set_ticks(std::vector<TickLevel> levels) { ticks_ = std::move(levels); }
    void set_auto_ticks() { ticks_.reset(); }
    /// The explicit levels, or none for automatic ticks.
    [[nodiscard]] const std::optional<std::vector<TickLevel>>& explicit_ticks() const { return ticks_; }

private:
    [[nodiscard]] std::string describe() const;
    void check_end(double value, std::string_view which) const;
    void check_span(double lo, double hi) const;
    void clamp_explicit();

    Scale scale_ = Scale::linear;
    std::optional<double> low_;
    std::optional<double> high_;
    double margin_ = 0.05;
    AxisLimits limits_;
    std::optional<std::vector<TickLevel>> ticks_;
};

/// How a curve's points are joined: in order, or in pairs (points 2k and 2k + 1 form one segment,
/// nothing joins one pair to the next). A non-finite point leaves a gap.
enum class CurveMode { connected, pairs };

using DoubleArray = std::shared_ptr<const std::vector<double>>;
using FloatArray = std::shared_ptr<const std::vector<float>>;

/// A line through (x[i], y[i]). A null array counts as empty.
struct Curve {
    DoubleArray x;
    std::variant<FloatArray, DoubleArray> y;
    /// Draw only the first `points` points of both arrays; none draws them all.
    std::optional<std::size_t> points;
    CurveMode mode = CurveMode::connected;
    Pen pen;
    /// Leaves the pen's colour to the panel's colour cycle (color_cycle()).
    bool cycle_color = false;
    /// The legend entry; "" for none.
    std::string label;
    bool visible = true;
    double z = 0.0;

    [[nodiscard]] std::size_t x_size() const { return x ? x->size() : 0; }
    [[nodiscard]] std::size_t y_size() const;
    /// The y value of point i as a double.
    [[nodiscard]] double y_at(std::size_t i) const;
    /// How many points are drawn: the first `points`, never more than both arrays hold (a figure
    /// painted on screen is not validated, so a mismatch draws the common prefix).
    [[nodiscard]] std::size_t drawn_points() const;
};

/// The two data values that take the first and the last colour of an image's table.
struct Levels {
    double lo = 0.0;
    double hi = 1.0;
    friend bool operator==(const Levels&, const Levels&) = default;
};

/// A rectangle in data coordinates: from (x, y) to (x + width, y + height).
struct DataRect {
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;
};

/// A colour image of values: `rows` × `columns` floats, row-major, row 0 at the bottom of `rect`
/// (lowest y), column 0 at its left. Colours come from a 256-entry table (colormap.h): at or below
/// levels.lo the first entry, at or above levels.hi the last, linear between; NaN is transparent.
struct Image {
    FloatArray data;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<Color> table;
    Levels levels;
    DataRect rect;
    bool visible = true;
    double z = 0.0;

    /// Whether the data holds rows × columns values and the levels are finite and rising: what a
    /// painter needs to read it safely (validate() says which of them is wrong).
    [[nodiscard]] bool drawable() const;
};

/// A colour mesh: `rows` × `columns` cells, row-major, row 0 at the lowest y, centred on the
/// increasing centres `y` (one per row) and `x` (one per column). Cell edges lie halfway between
/// neighbouring centres and half a step beyond the outer ones, in data units also on a log axis
/// (mesh_edges() in layout.h). Colours come from a 256-entry table as an image's do; a NaN cell
/// is left unfilled.
struct Mesh {
    DoubleArray x;
    DoubleArray y;
    FloatArray values;
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<Color> table;
    Levels levels;
    bool visible = true;
    double z = 0.0;
};

/// A vertical line across the whole data view at x.
struct VLine {
    double x = 0.0;
    Pen pen;
    bool visible = true;
    double z = 0.0;
};

/// Where a text's (x, y) is measured: data coordinates; fractions of the data view (0, 0 at its
/// lower left, 1, 1 at its upper right); or pixels right and down from the data view's top left.
enum class TextCoords { data, axes_fraction, pixels };
/// Which point of the text's box sits at (x, y).
enum class TextAnchor { top_left, top, top_right, left, center, right, bottom_left, bottom, bottom_right };

struct Text {
    std::string text;
    TextCoords coords = TextCoords::data;
    double x = 0.0;
    double y = 0.0;
    TextAnchor anchor = TextAnchor::top_left;
    TextStyle style;
    bool visible = true;
    double z = 0.0;
};

/// Horizontal bars on one row: each span [start, end) in x, `height` tall, centred on y = `row`,
/// with corners rounded by `corner_radius_px` pixels (0: square).
struct HBars {
    double row = 0.0;
    double height = 0.8;
    std::vector<std::pair<double, double>> spans;
    Color color;
    double corner_radius_px = 0.0;
    bool visible = true;
    double z = 0.0;
};

/// A shaded band from x0 to x1 over the data view's full height, beneath the other items.
struct VSpan {
    double x0 = 0.0;
    double x1 = 0.0;
    Color color;
    bool visible = true;
    double z = -1.0;
};

/// Every kind of item a panel holds. A painter handles each alternative.
using Item = std::variant<Curve, Image, VLine, Text, HBars, VSpan, Mesh>;

/// Where a legend sits in its data view; `best` is the place of the nine that covers fewest of
/// the panel's drawn points.
enum class LegendLocation {
    upper_right,
    upper_left,
    lower_left,
    lower_right,
    center_left,
    center_right,
    lower_center,
    upper_center,
    center,
    best
};

/// A point in fractions of a panel's data view: (0, 0) its lower left, (1, 1) its upper right;
/// values beyond reach outside it.
struct AxesPoint {
    double x = 0.0;
    double y = 0.0;
};

/// A box listing the labelled curves in drawing order; nothing when none is labelled.
struct Legend {
    bool shown = false;
    LegendLocation location = LegendLocation::upper_right;
    double font_points = 8.0;
    double frame_opacity = 0.8;
    /// With an anchor, the box's point that `location` names (its upper-right corner for
    /// upper_right, its centre for center, the upper right for best) sits at this point, inside
    /// the data view or out of it.
    std::optional<AxesPoint> anchor{};
};

/// The settings of a polar panel. Its curves' x values are angles in radians and their y values
/// radii; the square data view holds a disc whose centre shows `radial.lo` and whose rim
/// `radial.hi`, so a radius lies (r - lo) / (hi - lo) of the way out. What falls outside that
/// range is not drawn: a curve breaks off at the exact point it crosses either end.
struct Polar {
    /// The screen direction of angle 0, counter-clockwise from east, in degrees.
    double zero_deg = 0.0;
    bool clockwise = false;
    Range radial{};
    /// Grid circles with their labels, placed along `radial_label_deg`.
    std::vector<Tick> radial_ticks{};
    double radial_label_deg = 22.5;
    TextStyle radial_label_style{};
    /// Spokes at positions in degrees, labelled outside the rim.
    std::vector<Tick> angle_ticks{};
    TextStyle angle_label_style{};
    /// Of the circles and spokes; the rim is drawn opaque.
    double grid_opacity = 1.0;
};

/// A vertical colour bar at the right of its panel showing one of the panel's meshes' table and
/// levels. It takes its room from the panel's box: the panel keeps 1 - fraction - pad of the
/// width, and the bar, of height / aspect width, stands at 1 - fraction, as tall as the panel.
struct ColorBar {
    /// Which of the panel's meshes it follows, counted from 0 in item order.
    std::size_t mesh = 0;
    std::string label{};
    TextStyle label_style{};
    TextStyle tick_style{};
    double fraction = 0.15;
    double pad = 0.05;
    double aspect = 20.0;
};

/// Space in pixels between a panel's frame and what it holds (axes, title, data view).
struct InnerMargins {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

/// One panel: a data view with its axes, items and decorations. Without a face colour the panel
/// shows the figure's face.
struct Panel {
    Axis x;
    Axis y;
    std::vector<Item> items;
    /// One line or several, separated by "\n", centred above the data view.
    std::string title;
    TextStyle title_style;
    /// Between the title's last line and the data view.
    double title_pad_pt = 6.0;
    std::optional<Color> face;
    InnerMargins inner_margins;
    Legend legend;
    /// A polar panel: square, its axes replaced by the disc of these settings.
    std::optional<Polar> polar;
    std::optional<ColorBar> colorbar;
    /// A hidden panel takes no space in the figure's column or row.
    bool visible = true;
};

/// A figure's size: in pixels, or in inches at a resolution. `dpi` also converts points (fonts,
/// pen widths) to pixels.
struct FigureSize {
    double width = 640.0;
    double height = 480.0;
    bool in_inches = false;
    double dpi = 96.0;

    [[nodiscard]] static FigureSize pixels(double width, double height, double dpi = 96.0) {
        return {width, height, false, dpi};
    }
    [[nodiscard]] static FigureSize inches(double width, double height, double dpi) {
        return {width, height, true, dpi};
    }
    /// The size in whole pixels (rounded).
    [[nodiscard]] int width_px() const;
    [[nodiscard]] int height_px() const;
};

/// Where the column or row of panels' data views sits, as fractions of the figure: left and right
/// edge from the left, bottom and top edge from the bottom. Axes and titles lie outside in the
/// margins.
struct FigureMargins {
    double left = 0.125;
    double right = 0.9;
    double bottom = 0.11;
    double top = 0.88;
};

/// How a figure lines up its visible panels: one column, top first, or one row, left first.
enum class Arrangement { column, row };

/// A whole figure: a column or a row of panels.
struct Figure {
    FigureSize size;
    Color face{255, 255, 255};
    /// Axes, tick labels and the default text colour.
    Color foreground{0, 0, 0};
    bool antialias = true;
    std::vector<Panel> panels;
    Arrangement arrangement = Arrangement::column;
    /// One positive ratio per panel, top first; empty for equal heights. Hidden panels' ratios
    /// are skipped. A row's panels are of equal width.
    std::vector<double> height_ratios;
    /// Space between neighbouring panels: a fraction of the mean panel height (width, in a row)
    /// with margins, in pixels without them. The pixel meaning is deliberate: without margins the
    /// panels are cells holding their own axes, laid out like the windows' lane columns, whose
    /// spacing is in pixels.
    double gap = 0.0;
    /// Every panel shows one x range: the bottom visible panel's x axis decides scale, range (an
    /// automatic one covers the items of every panel), limits and ticks; each panel keeps its own
    /// tick values switch, title and grid.
    bool shared_x = false;
    /// With margins, the panels' data views fill the box they leave; without them, the panels
    /// fill the whole figure and each lays out its axes inside its own frame.
    std::optional<FigureMargins> margins;
    /// Moves and shrinks the panels so that their titles, tick labels, axis titles, colour bars
    /// and legends fit inside the figure, a pad apart (margins and gap are then not used).
    bool tight_layout = false;
    /// Cuts a PNG of the figure to the box of everything drawn on its face plus this margin in
    /// inches (0.1 is customary); none keeps the whole figure.
    std::optional<double> crop_margin_in;
};

/// Checks that `figure` can be drawn. Throws FigureError with one line naming the item at fault:
/// a non-positive size or resolution, height ratios that do not match the panels, curve arrays
/// of different lengths, image or mesh data that is not rows × columns, mesh centres that do not
/// match its shape or do not increase, a colour table not of 256 entries, levels that are not
/// finite and rising, an empty radial range, a colour bar without its mesh or its room, a
/// negative crop margin.
void validate(const Figure& figure);

/// The name of item `index` (from 0) of panel `panel` (from 0) in messages: "curve 'Azimuth'"
/// for a labelled curve, else the kind and numbers from 1, as in "image 2 of panel 1".
[[nodiscard]] std::string item_name(const Item& item, std::size_t panel, std::size_t index);

}  // namespace tarkel::plot
