#include "views/plot_painter.h"

#include "plot/colormap.h"
#include "plot/layout.h"

#include <QtCore/QLineF>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace tarkel::views {
namespace {

using plot::Axis;
using plot::Range;
using plot::Scale;
using plot::TickLevel;

// Measures of the axes and decorations, in points so that a 200 dpi figure keeps the proportions
// of the screen.
constexpr double MAJOR_TICK_PT = 3.0;
constexpr double MINOR_TICK_PT = 1.5;
constexpr double TICK_PAD_PT = 1.5;  // tick mark to its label
constexpr double AXIS_TITLE_PAD_PT = 3.0;
constexpr double OUTER_PAD_PT = 2.0;  // a measured axis keeps this much to its cell's edge
constexpr double RULE_PT = 0.8;       // axis lines, tick marks, grid lines, the legend's frame
// Automatic ticks: at most one major tick per this many font heights (x: label widths, y: rows).
constexpr double X_TICK_SPACING_EM = 6.0;
constexpr double Y_TICK_SPACING_EM = 2.5;
constexpr int MAX_AUTO_TICKS = 10;
// Pixel coordinates are kept this far around the data view: QPainter's rasteriser works in
// fixed point, and a point a zoom has thrown millions of pixels away would overflow it.
constexpr double PIXEL_REACH = 1e5;

double px_of(double points, double dpi) { return points * dpi / 72.0; }

QColor qcolor(const plot::Color& c) {
    return QColor(c.r, c.g, c.b, static_cast<int>(std::lround(std::clamp(c.alpha, 0.0, 1.0) * 255.0)));
}

QColor with_opacity(const plot::Color& c, double opacity) {
    return qcolor(c.with_alpha(c.alpha * std::clamp(opacity, 0.0, 1.0)));
}

QString qtext(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Fonts get a whole pixel size: the text then measures and draws the same on a widget, on a
// QImage of any resolution and on any thread.
QFont font_of(const plot::TextStyle& style, double dpi) {
    QFont font;
    if (!style.families.empty()) {
        QStringList families;
        for (const std::string& family : style.families) families << qtext(family);
        font.setFamilies(families);
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px_of(style.points, dpi)))));
    font.setBold(style.bold);
    return font;
}

QColor text_color(const plot::TextStyle& text, const PlotStyle& style) {
    return qcolor(text.color.value_or(style.foreground));
}

QPen pixel_pen(const QColor& color, double width_px, bool dashed = false) {
    QPen pen(color);
    pen.setWidthF(std::max(width_px, 0.0));
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setStyle(dashed ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

QPen pen_of(const plot::Pen& pen, double dpi) { return pixel_pen(qcolor(pen.color), pen.width_px(dpi), pen.dashed); }

bool drawable(Range range, Scale scale) {
    return std::isfinite(range.lo) && std::isfinite(range.hi) && range.lo < range.hi &&
           (scale == Scale::linear || range.lo > 0.0);
}

double bounded(double px, double lo_edge, double hi_edge) {
    return std::clamp(px, lo_edge - PIXEL_REACH, hi_edge + PIXEL_REACH);
}

// Axis lines, ticks and grid lines are whole pixels wide: one on screen, two in a 200 dpi figure.
double rule_px(double dpi) { return std::max(1.0, std::round(px_of(RULE_PT, dpi))); }

// Where a line `width` whole pixels wide is drawn so that it lights exactly `width` columns (or
// rows) around `px`, with or without antialiasing: an odd width on a pixel's centre, an even one
// on a pixel edge. Kept inside [first, last_edge) so that a tick on the view's far edge shows.
double pixel_centre(double px, double width, double first, double last_edge) {
    const double w = std::max(1.0, std::round(width));
    const double lowest = first + std::floor(w / 2.0);
    const double highest = std::max(lowest, last_edge - std::ceil(w / 2.0));
    if (static_cast<long long>(w) % 2 == 1) return std::clamp(std::floor(px), lowest, highest) + 0.5;
    return std::clamp(std::round(px), lowest, highest);
}

const Axis& x_axis_of(const plot::Panel& panel, const PanelRanges& ranges) {
    return ranges.x_axis ? *ranges.x_axis : panel.x;
}

// The tick levels an axis shows over `range` along `length_px` pixels: its explicit levels, or
// automatic ones spaced for labels in `font_px` text.
std::vector<TickLevel> ticks_of(const Axis& axis, Range range, double length_px, double font_px, bool along_x) {
    if (axis.explicit_ticks()) return *axis.explicit_ticks();
    if (!drawable(range, axis.scale())) return {};
    const double spacing = font_px * (along_x ? X_TICK_SPACING_EM : Y_TICK_SPACING_EM);
    const int max_major = std::clamp(static_cast<int>(length_px / std::max(spacing, 1.0)), 2, MAX_AUTO_TICKS);
    return plot::auto_ticks(axis.scale(), range, max_major);
}

bool inside(double value, Range range) { return value >= range.lo && value <= range.hi; }

struct AxisMeasures {
    double major_tick = 0.0;
    double minor_tick = 0.0;
    double tick_pad = 0.0;
    double title_pad = 0.0;
    QFont tick_font;
    QFont title_font;
};

AxisMeasures measures_of(const Axis& axis, double dpi) {
    return {px_of(MAJOR_TICK_PT, dpi),     px_of(MINOR_TICK_PT, dpi),     px_of(TICK_PAD_PT, dpi),
            px_of(AXIS_TITLE_PAD_PT, dpi), font_of(axis.tick_style, dpi), font_of(axis.title_style, dpi)};
}

// The widest labelled tick of the levels, in pixels of `font`.
double widest_label(const std::vector<TickLevel>& levels, const QFont& font) {
    const QFontMetricsF metrics(font);
    double widest = 0.0;
    for (const TickLevel& level : levels) {
        for (const plot::Tick& tick : level) {
            if (!tick.label.empty()) widest = std::max(widest, metrics.horizontalAdvance(qtext(tick.label)));
        }
    }
    return widest;
}

double title_block_height(const std::string& title, const QFont& font) {
    if (title.empty()) return 0.0;
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, qtext(title))
        .height();
}

// The room a y axis (left) or x axis (below) needs when it has no fixed extent.
double measured_extent(const Axis& axis, const std::vector<TickLevel>& levels, bool along_x, double dpi) {
    const AxisMeasures m = measures_of(axis, dpi);
    double room = rule_px(dpi) + m.major_tick + px_of(OUTER_PAD_PT, dpi);
    if (axis.tick_values) {
        const double labels = along_x ? QFontMetricsF(m.tick_font).height() : widest_label(levels, m.tick_font);
        if (labels > 0.0) room += m.tick_pad + labels;
    }
    if (!axis.title.empty()) room += m.title_pad + title_block_height(axis.title, m.title_font);
    return room;
}

double panel_title_height(const plot::Panel& panel, double dpi) {
    if (panel.title.empty()) return 0.0;
    return title_block_height(panel.title, font_of(panel.title_style, dpi)) + px_of(panel.title_pad_pt, dpi);
}

// ---- axes and grid ----

struct PanelTicks {
    std::vector<TickLevel> x;
    std::vector<TickLevel> y;
};

void paint_grid(QPainter& painter, const plot::Panel& panel, const QRectF& data, const PanelMaps& maps,
                const PanelTicks& ticks, const PlotStyle& style) {
    auto lines = [&](const plot::Grid& grid, const std::vector<TickLevel>& levels, bool vertical) {
        if (!grid.major && !grid.minor) return;
        const double width = rule_px(style.dpi);
        painter.setPen(pixel_pen(with_opacity(style.foreground, grid.opacity), width));
        const plot::ScaleMap& map = vertical ? maps.x : maps.y;
        for (std::size_t level = 0; level < levels.size(); ++level) {
            if (level == 0 ? !grid.major : !grid.minor) continue;
            for (const plot::Tick& tick : levels[level]) {
                if (!inside(tick.position, map.range())) continue;
                const double px = map.to_pixel(tick.position);
                if (vertical) {
                    const double x = pixel_centre(px, width, data.left(), data.right());
                    painter.drawLine(QLineF(x, data.top(), x, data.bottom()));
                } else {
                    const double y = pixel_centre(px, width, data.top(), data.bottom());
                    painter.drawLine(QLineF(data.left(), y, data.right(), y));
                }
            }
        }
    };
    lines(panel.x.grid, ticks.x, true);
    lines(panel.y.grid, ticks.y, false);
}

// The left axis (`along_x` false) or the bottom axis, with `extent` pixels of room beside the
// data view; `map` is none when its range cannot be shown (bare axis line and title).
void paint_axis(QPainter& painter, const Axis& axis, const QRectF& data, const plot::ScaleMap* map,
                const std::vector<TickLevel>& levels, bool along_x, double extent, const PlotStyle& style) {
    const AxisMeasures m = measures_of(axis, style.dpi);
    const QColor ink = qcolor(style.foreground);
    const double rule = rule_px(style.dpi);
    const QPen rule_pen = pixel_pen(ink, rule);
    painter.setPen(rule_pen);
    // The axis line lies on the first pixels outside the data view; it runs on under the other
    // axis's line so that the two meet in a corner.
    const double line = along_x ? data.bottom() + rule / 2.0 : data.left() - rule / 2.0;
    if (along_x) {
        painter.drawLine(QLineF(data.left() - rule, line, data.right(), line));
    } else {
        painter.drawLine(QLineF(line, data.top(), line, data.bottom() + rule));
    }
    const double outside = along_x ? data.bottom() + rule : data.left() - rule;  // where ticks end

    double labels_room = 0.0;
    // A hair of slack: font heights are fractional, clips whole pixels.
    const std::optional<QRectF> room =
        painter.hasClipping() ? std::optional(painter.clipBoundingRect().adjusted(-0.5, -0.5, 0.5, 0.5)) : std::nullopt;
    if (map) {
        painter.setFont(m.tick_font);
        const QFontMetricsF metrics(m.tick_font);
        for (std::size_t level = 0; level < levels.size(); ++level) {
            const double tick_length = level == 0 ? m.major_tick : m.minor_tick;
            for (const plot::Tick& tick : levels[level]) {
                if (!inside(tick.position, map->range())) continue;
                const double px = map->to_pixel(tick.position);
                painter.setPen(rule_pen);
                if (along_x) {
                    const double x = pixel_centre(px, rule, data.left(), data.right());
                    painter.drawLine(QLineF(x, outside, x, outside + tick_length));
                } else {
                    const double y = pixel_centre(px, rule, data.top(), data.bottom());
                    painter.drawLine(QLineF(outside - tick_length, y, outside, y));
                }
                if (!axis.tick_values || tick.label.empty()) continue;
                const QString label = qtext(tick.label);
                const double width = metrics.horizontalAdvance(label);
                const double height = metrics.height();
                painter.setPen(ink);
                const QRectF box =
                    along_x ? QRectF(px - width / 2.0, outside + m.major_tick + m.tick_pad, width, height)
                            : QRectF(outside - m.major_tick - m.tick_pad - width, px - height / 2.0, width, height);
                labels_room = std::max(labels_room, m.tick_pad + (along_x ? height : width));
                // A label the clip would cut (the top label of a lane without a margin above it)
                // is left out rather than shown in part.
                if (room && !room->contains(box)) continue;
                painter.drawText(box.adjusted(-1.0, 0.0, 1.0, 0.0), Qt::AlignCenter, label);
            }
        }
    }

    if (axis.title.empty()) return;
    painter.setFont(m.title_font);
    painter.setPen(text_color(axis.title_style, style));
    const QString title = qtext(axis.title);
    const double title_height = title_block_height(axis.title, m.title_font);
    if (along_x) {
        // Below the labels; with a fixed extent at its lower edge at the latest.
        double top = outside + m.major_tick + labels_room + m.title_pad;
        if (axis.extent_px) top = std::min(top, data.bottom() + extent - title_height);
        painter.drawText(QRectF(data.left(), top, data.width(), title_height), Qt::AlignHCenter | Qt::AlignTop, title);
    } else {
        // Turned a quarter left, left of the labels; with a fixed extent at its left edge at the latest.
        double centre_x = outside - m.major_tick - labels_room - m.title_pad - title_height / 2.0;
        if (axis.extent_px) centre_x = std::max(centre_x, data.left() - extent + title_height / 2.0);
        painter.save();
        painter.translate(centre_x, data.center().y());
        painter.rotate(-90.0);
        painter.drawText(QRectF(-data.height() / 2.0, -title_height / 2.0, data.height(), title_height),
                         Qt::AlignCenter, title);
        painter.restore();
    }
}

// ---- items ----

// The pen a curve draws with: its own, with the colour of its panel's cycle when it leaves its
// colour to the cycle (`cycled`: plot::cycle_colors of the panel).
plot::Pen curve_pen(const plot::Panel& panel, const std::vector<std::optional<plot::Color>>& cycled,
                    const plot::Curve& curve) {
    plot::Pen pen = curve.pen;
    for (std::size_t i = 0; i < panel.items.size() && i < cycled.size(); ++i)
        if (std::get_if<plot::Curve>(&panel.items[i]) == &curve && cycled[i]) pen.color = *cycled[i];
    return pen;
}

// Strokes denser than the pixels, one per pixel column, from the lowest to the highest end of every
// stroke whose bucket reaches into the column (`spacing` pixels wide, centred on its stroke): drawn
// one by one, a column showed only the strokes whose middles it held, and where those missed the
// crest of a wave that the column's samples reach, a notch of background cut into the band.
std::vector<QLineF> by_pixel_column(const std::vector<QLineF>& strokes, double spacing) {
    std::vector<QLineF> columns;
    columns.reserve(static_cast<std::size_t>(static_cast<double>(strokes.size()) * spacing) + 2);
    const auto reach = [&](double column, double top, double bottom) {
        const double x = column + 0.5;
        // The strokes come in order of time, so a column is one of the last two made or a new one.
        for (std::size_t back = 1; back <= 2 && back <= columns.size(); ++back) {
            QLineF& line = columns[columns.size() - back];
            if (line.x1() != x) continue;
            line.setP1({x, std::min(line.y1(), top)});
            line.setP2({x, std::max(line.y2(), bottom)});
            return;
        }
        columns.emplace_back(x, top, x, bottom);
    };
    for (const QLineF& stroke : strokes) {
        const double top = std::min(stroke.y1(), stroke.y2());
        const double bottom = std::max(stroke.y1(), stroke.y2());
        const double from = std::floor(stroke.x1() - 0.5 * spacing);
        const double to = std::floor(stroke.x1() + 0.5 * spacing);
        for (double column = from; column <= to; column += 1.0) reach(column, top, bottom);
    }
    return columns;
}

struct ItemPainter {
    QPainter& painter;
    const QRectF& data;
    const PanelMaps& maps;
    const PlotStyle& style;
    ImageCache* cache;
    const plot::Panel& panel;
    const std::vector<std::optional<plot::Color>>& cycled;

    [[nodiscard]] QPointF to_pixels(double x, double y) const {
        return {bounded(maps.x.to_pixel(x), data.left(), data.right()),
                bounded(maps.y.to_pixel(y), data.top(), data.bottom())};
    }
    [[nodiscard]] double x_px(double x) const { return bounded(maps.x.to_pixel(x), data.left(), data.right()); }
    [[nodiscard]] double y_px(double y) const { return bounded(maps.y.to_pixel(y), data.top(), data.bottom()); }

    void operator()(const plot::Curve& curve) const {
        const std::size_t n = curve.drawn_points();
        if (n == 0 || !curve.x) return;
        const std::vector<double>& xs = *curve.x;
        const bool pairs = curve.mode == plot::CurveMode::pairs;
        // Only what lies in the visible x span (and one point beyond each end, so that a line
        // runs on to the edge) reaches the rasteriser.
        std::size_t first = 0;
        std::size_t last = n;
        const auto begin = xs.begin();
        const auto end = xs.begin() + static_cast<std::ptrdiff_t>(n);
        if (std::is_sorted(begin, end)) {
            const Range span = maps.x.range();
            first = static_cast<std::size_t>(std::lower_bound(begin, end, span.lo) - begin);
            last = static_cast<std::size_t>(std::upper_bound(begin, end, span.hi) - begin);
            first = first > 0 ? first - 1 : 0;
            last = std::min(n, last + 1);
            if (pairs) {
                first -= first % 2;
                if ((last - first) % 2 != 0) last = std::min(n, last + 1);
            }
        }
        painter.setPen(pen_of(curve_pen(panel, cycled, curve), style.dpi));
        painter.setBrush(Qt::NoBrush);
        auto point_at = [&](std::size_t i, QPointF& out) {
            const double x = xs[i];
            const double y = curve.y_at(i);
            const double px = maps.x.to_pixel(x);
            const double py = maps.y.to_pixel(y);
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(px) || !std::isfinite(py)) return false;
            out = {bounded(px, data.left(), data.right()), bounded(py, data.top(), data.bottom())};
            return true;
        };
        if (pairs) {
            // Vertical strokes (a waveform's envelope) stand each for its bucket of samples: each is
            // as wide as the buckets are apart, so strokes a little more than a pixel apart (a
            // zoom into a long take) leave no slits of background between them.
            double spacing = 0.0;
            if (last - first >= 4 && xs[first] == xs[first + 1]) {
                spacing = std::abs(maps.x.to_pixel(xs[first + 2]) - maps.x.to_pixel(xs[first]));
                QPen pen = painter.pen();
                if (std::isfinite(spacing) && spacing > pen.widthF()) {
                    pen.setWidthF(spacing);
                    pen.setCapStyle(Qt::FlatCap);
                    painter.setPen(pen);
                }
            }
            std::vector<QLineF> segments;
            segments.reserve((last - first) / 2);
            QPointF a, b;
            for (std::size_t i = first; i + 1 < last; i += 2) {
                if (point_at(i, a) && point_at(i + 1, b)) segments.emplace_back(a, b);
            }
            if (std::isfinite(spacing) && spacing > 0.0 && spacing < 1.0) segments = by_pixel_column(segments, spacing);
            painter.drawLines(segments.data(), static_cast<int>(segments.size()));
            return;
        }
        QPolygonF run;
        run.reserve(static_cast<qsizetype>(last - first));
        auto flush = [&] {
            if (run.size() >= 2) painter.drawPolyline(run);
            run.clear();
        };
        QPointF p;
        for (std::size_t i = first; i < last; ++i) {
            if (point_at(i, p)) {
                run.append(p);
            } else {
                flush();  // a non-finite point breaks the line
            }
        }
        flush();
    }

    void operator()(const plot::Image& image) const {
        const QImage picture = cache ? cache->picture(image) : image_picture(image);
        if (picture.isNull()) return;
        const plot::DataRect& r = image.rect;
        const double left = x_px(r.x);
        const double right = x_px(r.x + r.width);
        const double bottom = y_px(r.y);
        const double top = y_px(r.y + r.height);
        const QRectF target(QPointF(std::min(left, right), std::min(top, bottom)),
                            QPointF(std::max(left, right), std::max(top, bottom)));
        const QRectF shown = target.intersected(data);
        if (shown.isEmpty() || target.isEmpty()) return;
        // Only the visible part of the picture is scaled, so a deep zoom scales a few source
        // pixels rather than a picture millions of pixels wide.
        const double sx = picture.width() / target.width();
        const double sy = picture.height() / target.height();
        const QRectF source((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy, shown.width() * sx,
                            shown.height() * sy);
        painter.drawImage(shown, picture, source);
    }

    // A cell edge in pixels; an edge at or below zero on a log axis lies at the view's low end.
    [[nodiscard]] static double edge_px(const plot::ScaleMap& map, double edge, double lo_edge, double hi_edge) {
        if (map.scale() == Scale::log10 && !(edge > 0.0)) edge = map.range().lo;
        return bounded(map.to_pixel(edge), lo_edge, hi_edge);
    }

    void operator()(const plot::Mesh& mesh) const {
        if (!mesh.values || !mesh.x || !mesh.y || mesh.table.size() != 256) return;
        if (mesh.values->size() != mesh.rows * mesh.columns || mesh.x->size() != mesh.columns ||
            mesh.y->size() != mesh.rows)
            return;
        std::vector<double> xs;
        for (double edge : plot::mesh_edges(*mesh.x)) xs.push_back(edge_px(maps.x, edge, data.left(), data.right()));
        std::vector<double> ys;
        for (double edge : plot::mesh_edges(*mesh.y)) ys.push_back(edge_px(maps.y, edge, data.top(), data.bottom()));
        // Cells meet edge to edge without antialiasing, so no seam shows the face between them.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        const std::vector<float>& values = *mesh.values;
        for (std::size_t row = 0; row < mesh.rows; ++row) {
            for (std::size_t column = 0; column < mesh.columns; ++column) {
                const auto entry = plot::table_index(values[row * mesh.columns + column], mesh.levels);
                if (!entry) continue;  // a NaN cell shows what lies beneath
                const QRectF cell(QPointF(std::min(xs[column], xs[column + 1]), std::min(ys[row], ys[row + 1])),
                                  QPointF(std::max(xs[column], xs[column + 1]), std::max(ys[row], ys[row + 1])));
                painter.fillRect(cell, qcolor(mesh.table[*entry]));
            }
        }
        painter.restore();
    }

    void operator()(const plot::VLine& line) const {
        const double px = maps.x.to_pixel(line.x);
        if (!std::isfinite(px) || px < data.left() || px > data.right()) return;
        const QPen pen = pen_of(line.pen, style.dpi);
        painter.setPen(pen);
        const double x = pixel_centre(px, pen.widthF(), data.left(), data.right());
        painter.drawLine(QLineF(x, data.top(), x, data.bottom()));
    }

    void operator()(const plot::Text& text) const {
        if (text.text.empty()) return;
        QPointF at;
        switch (text.coords) {
            case plot::TextCoords::data:
                at = {maps.x.to_pixel(text.x), maps.y.to_pixel(text.y)};
                break;
            case plot::TextCoords::axes_fraction:
                at = {data.left() + text.x * data.width(), data.bottom() - text.y * data.height()};
                break;
            case plot::TextCoords::pixels:
                at = {data.left() + text.x, data.top() + text.y};
                break;
        }
        if (!std::isfinite(at.x()) || !std::isfinite(at.y())) return;
        const QFont font = font_of(text.style, style.dpi);
        const QString body = qtext(text.text);
        const QSizeF size =
            QFontMetricsF(font).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, body).size();
        using plot::TextAnchor;
        const TextAnchor a = text.anchor;
        const bool left_edge = a == TextAnchor::top_left || a == TextAnchor::left || a == TextAnchor::bottom_left;
        const bool right_edge = a == TextAnchor::top_right || a == TextAnchor::right || a == TextAnchor::bottom_right;
        const bool top_edge = a == TextAnchor::top_left || a == TextAnchor::top || a == TextAnchor::top_right;
        const bool bottom_edge =
            a == TextAnchor::bottom_left || a == TextAnchor::bottom || a == TextAnchor::bottom_right;
        const double x = left_edge ? at.x() : right_edge ? at.x() - size.width() : at.x() - size.width() / 2.0;
        const double y = top_edge ? at.y() : bottom_edge ? at.y() - size.height() : at.y() - size.height() / 2.0;
        const Qt::Alignment horizontal = left_edge ? Qt::AlignLeft : right_edge ? Qt::AlignRight : Qt::AlignHCenter;
        painter.setFont(font);
        painter.setPen(text_color(text.style, style));
        painter.drawText(QRectF(QPointF(x, y), size), horizontal | Qt::AlignTop, body);
    }

    void operator()(const plot::HBars& bars) const {
        const QColor fill = qcolor(bars.color);
        const double top = y_px(bars.row + bars.height / 2.0);
        const double bottom = y_px(bars.row - bars.height / 2.0);
        if (!std::isfinite(top) || !std::isfinite(bottom)) return;
        for (const auto& [start, end] : bars.spans) {
            const double x0 = x_px(start);
            const double x1 = x_px(end);
            if (!std::isfinite(x0) || !std::isfinite(x1)) continue;
            const QRectF bar(QPointF(std::min(x0, x1), std::min(top, bottom)),
                             QPointF(std::max(x0, x1), std::max(top, bottom)));
            if (bars.corner_radius_px <= 0.0) {
                painter.fillRect(bar, fill);
                continue;
            }
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(bar, bars.corner_radius_px, bars.corner_radius_px);
            painter.restore();
        }
    }

    void operator()(const plot::VSpan& span) const {
        const double x0 = x_px(span.x0);
        const double x1 = x_px(span.x1);
        if (!std::isfinite(x0) || !std::isfinite(x1)) return;
        painter.fillRect(QRectF(QPointF(std::min(x0, x1), data.top()), QPointF(std::max(x0, x1), data.bottom())),
                         qcolor(span.color));
    }
};

// ---- legend and title ----

plot::PixelRect pixel_rect(const QRectF& r) { return {r.left(), r.top(), r.width(), r.height()}; }
QRectF qrect(const plot::PixelRect& r) { return {r.left, r.top, r.width, r.height}; }

// A legend's entries, measures and box, as painted and as the tight layout counts it.
struct LegendLayout {
    std::vector<const plot::Curve*> entries;
    QFont font;
    double pad = 0.0;
    double handle = 0.0;
    double handle_pad = 0.0;
    double spacing = 0.0;
    double row = 0.0;
    double widest = 0.0;
    QRect box;
};

// None when the legend is hidden or lists nothing. `drawn` gives the panel's drawn points, which
// only "best" placement reads: it is asked for no more than that, since it maps every point of
// every curve and a curve may hold millions.
std::optional<LegendLayout> legend_layout(const plot::Panel& panel, const QRectF& data, const PlotStyle& style,
                                          const std::function<std::vector<plot::PixelPoint>()>& drawn) {
    if (!panel.legend.shown) return std::nullopt;
    LegendLayout layout;
    for (const plot::Item* item : plot::drawing_order(panel)) {
        if (const auto* curve = std::get_if<plot::Curve>(item); curve && !curve->label.empty())
            layout.entries.push_back(curve);
    }
    if (layout.entries.empty()) return std::nullopt;
    plot::TextStyle text_style = panel.x.tick_style;
    text_style.points = panel.legend.font_points;
    text_style.bold = false;
    layout.font = font_of(text_style, style.dpi);
    const QFontMetricsF metrics(layout.font);
    const double em = layout.font.pixelSize();
    layout.pad = 0.4 * em;
    layout.handle = 2.0 * em;
    layout.handle_pad = 0.8 * em;
    layout.spacing = 0.5 * em;
    layout.row = metrics.height();
    for (const plot::Curve* curve : layout.entries)
        layout.widest = std::max(layout.widest, metrics.horizontalAdvance(qtext(curve->label)));
    const auto count = static_cast<double>(layout.entries.size());
    const double width = layout.pad + layout.handle + layout.handle_pad + layout.widest + layout.pad;
    const double height = 2.0 * layout.pad + count * layout.row + (count - 1.0) * layout.spacing;
    const bool placed_best = !panel.legend.anchor && panel.legend.location == plot::LegendLocation::best;
    layout.box = qrect(plot::legend_box(panel.legend, pixel_rect(data), width, height, 0.5 * em,
                                        placed_best ? drawn() : std::vector<plot::PixelPoint>{}))
                     .toRect();
    return layout;
}

void paint_legend(QPainter& painter, const LegendLayout& layout, const plot::Panel& panel,
                  const std::vector<std::optional<plot::Color>>& cycled, const PlotStyle& style) {
    const QRect box = layout.box;
    // The frame as filled whole-pixel bands, so it is crisp and never doubles its opacity where
    // a stroke would overlap the fill.
    const double opacity = panel.legend.frame_opacity;
    const int rule = static_cast<int>(rule_px(style.dpi));
    const QColor edge = with_opacity(style.foreground, opacity);
    painter.fillRect(box.adjusted(rule, rule, -rule, -rule), with_opacity(style.background, opacity));
    painter.fillRect(QRect(box.left(), box.top(), box.width(), rule), edge);
    painter.fillRect(QRect(box.left(), box.bottom() + 1 - rule, box.width(), rule), edge);
    painter.fillRect(QRect(box.left(), box.top() + rule, rule, box.height() - 2 * rule), edge);
    painter.fillRect(QRect(box.right() + 1 - rule, box.top() + rule, rule, box.height() - 2 * rule), edge);
    painter.setFont(layout.font);
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const double top = box.top() + layout.pad + static_cast<double>(i) * (layout.row + layout.spacing);
        const QPen pen = pen_of(curve_pen(panel, cycled, *layout.entries[i]), style.dpi);
        const double middle = pixel_centre(top + layout.row / 2.0, pen.widthF(), box.top(), box.bottom());
        painter.setPen(pen);
        painter.drawLine(QLineF(box.left() + layout.pad, middle, box.left() + layout.pad + layout.handle, middle));
        painter.setPen(qcolor(style.foreground));
        painter.drawText(
            QRectF(box.left() + layout.pad + layout.handle + layout.handle_pad, top, layout.widest + 1.0, layout.row),
            Qt::AlignLeft | Qt::AlignVCenter, qtext(layout.entries[i]->label));
    }
}

// Where the title stands: centred over the data view, its last line the title pad above it.
QRectF title_rect(const plot::Panel& panel, const QRectF& data, const PlotStyle& style) {
    if (panel.title.empty()) return {};
    const QFont font = font_of(panel.title_style, style.dpi);
    const QString text = qtext(panel.title);
    const QSizeF size =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignHCenter | Qt::AlignTop, text).size();
    const double bottom = data.top() - px_of(panel.title_pad_pt, style.dpi);
    return {data.center().x() - size.width() / 2.0, bottom - size.height(), size.width(), size.height()};
}

void paint_title(QPainter& painter, const plot::Panel& panel, const QRectF& data, const PlotStyle& style) {
    if (panel.title.empty()) return;
    painter.setFont(font_of(panel.title_style, style.dpi));
    painter.setPen(text_color(panel.title_style, style));
    painter.drawText(title_rect(panel, data, style).adjusted(-1.0, 0.0, 1.0, 0.0), Qt::AlignHCenter | Qt::AlignBottom,
                     qtext(panel.title));
}

// ---- polar panels ----

constexpr double DEG = std::numbers::pi / 180.0;

struct PolarLabel {
    QRectF box;
    QString text;
};

// The angle labels outside the rim: each centred on its spoke's direction, a tick pad beyond the
// rim, the nearer edge of its box towards the disc.
std::vector<PolarLabel> angle_labels(const plot::Polar& polar, const QRectF& data, const PlotStyle& style) {
    const QFont font = font_of(polar.angle_label_style, style.dpi);
    const QFontMetricsF metrics(font);
    const double radius = data.width() / 2.0 + px_of(MAJOR_TICK_PT + TICK_PAD_PT, style.dpi);
    std::vector<PolarLabel> labels;
    for (const plot::Tick& tick : polar.angle_ticks) {
        if (tick.label.empty()) continue;
        const QString text = qtext(tick.label);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        const double angle = polar.zero_deg * DEG + (polar.clockwise ? -tick.position : tick.position) * DEG;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // The box's centre moved out by half its extent along the direction, so its inner side
        // stays clear of the rim whatever the angle.
        const double reach = radius + 0.5 * (std::abs(c) * size.width() + std::abs(s) * size.height());
        const QPointF centre(data.center().x() + reach * c, data.center().y() - reach * s);
        labels.push_back({QRectF(centre - QPointF(size.width() / 2.0, size.height() / 2.0), size), text});
    }
    return labels;
}

// The radial labels, centred on their circles along the label direction.
std::vector<PolarLabel> radial_labels(const plot::Polar& polar, const QRectF& data, const PlotStyle& style) {
    const QFontMetricsF metrics(font_of(polar.radial_label_style, style.dpi));
    std::vector<PolarLabel> labels;
    for (const plot::Tick& tick : polar.radial_ticks) {
        if (tick.label.empty()) continue;
        const auto at = plot::polar_point(polar, pixel_rect(data), polar.radial_label_deg * DEG, tick.position);
        if (!at) continue;
        const QString text = qtext(tick.label);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        labels.push_back({QRectF(QPointF(at->x - size.width() / 2.0, at->y - size.height() / 2.0), size), text});
    }
    return labels;
}

// Every curve of a polar panel as the runs that show, with its pen.
struct PolarCurve {
    const plot::Curve* curve;
    std::vector<std::vector<plot::PixelPoint>> runs;
};

std::vector<PolarCurve> polar_curves(const plot::Panel& panel, const QRectF& data) {
    std::vector<PolarCurve> curves;
    for (const plot::Item* item : plot::drawing_order(panel)) {
        const auto* curve = std::get_if<plot::Curve>(item);
        if (!curve || !curve->x) continue;
        const std::size_t n = curve->drawn_points();
        std::vector<double> theta(curve->x->begin(), curve->x->begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<double> r(n);
        for (std::size_t i = 0; i < n; ++i) r[i] = curve->y_at(i);
        curves.push_back({curve, plot::polar_runs(*panel.polar, pixel_rect(data), theta, r)});
    }
    return curves;
}

void paint_polar(QPainter& painter, const plot::Panel& panel, const QRectF& data, const PlotStyle& style,
                 const std::vector<std::optional<plot::Color>>& cycled, const std::vector<PolarCurve>& curves) {
    const plot::Polar& polar = *panel.polar;
    const QPointF centre = data.center();
    const double radius = data.width() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(qcolor(panel.face.value_or(style.background)));
    painter.drawEllipse(centre, radius, radius);
    painter.setBrush(Qt::NoBrush);

    const double rule = rule_px(style.dpi);
    painter.setPen(pixel_pen(with_opacity(style.foreground, polar.grid_opacity), rule));
    const double span = polar.radial.hi - polar.radial.lo;
    for (const plot::Tick& tick : polar.radial_ticks) {
        const double fraction = (tick.position - polar.radial.lo) / span;
        if (fraction > 0.0 && fraction < 1.0) painter.drawEllipse(centre, fraction * radius, fraction * radius);
    }
    for (const plot::Tick& tick : polar.angle_ticks) {
        if (const auto rim = plot::polar_point(polar, pixel_rect(data), tick.position * DEG, polar.radial.hi))
            painter.drawLine(QLineF(centre, QPointF(rim->x, rim->y)));
    }
    painter.setPen(pixel_pen(qcolor(style.foreground), rule));
    painter.drawEllipse(centre, radius, radius);

    for (const PolarCurve& polar_curve : curves) {
        painter.setPen(pen_of(curve_pen(panel, cycled, *polar_curve.curve), style.dpi));
        for (const auto& run : polar_curve.runs) {
            QPolygonF line;
            for (const plot::PixelPoint& p : run) line.append(QPointF(p.x, p.y));
            painter.drawPolyline(line);
        }
    }

    for (const auto& [labels, text_style] : {std::pair{radial_labels(polar, data, style), polar.radial_label_style},
                                             std::pair{angle_labels(polar, data, style), polar.angle_label_style}}) {
        painter.setFont(font_of(text_style, style.dpi));
        painter.setPen(text_color(text_style, style));
        for (const PolarLabel& label : labels)
            painter.drawText(label.box.adjusted(-1.0, 0.0, 1.0, 0.0), Qt::AlignCenter, label.text);
    }
}

// ---- colour bars ----

const plot::Mesh* followed_mesh(const plot::Panel& panel) {
    std::size_t seen = 0;
    for (const plot::Item& item : panel.items) {
        if (const auto* mesh = std::get_if<plot::Mesh>(&item)) {
            if (seen++ == panel.colorbar->mesh) return mesh;
        }
    }
    return nullptr;
}

// A colour bar's ticks, their labels' boxes and its label's box, right of the bar.
struct ColorBarLayout {
    std::vector<TickLevel> ticks;
    std::vector<PolarLabel> tick_labels;
    QRectF label;
};

ColorBarLayout colorbar_layout(const plot::ColorBar& bar, const plot::Mesh& mesh, const QRectF& box,
                               const PlotStyle& style) {
    ColorBarLayout layout;
    const Range levels{mesh.levels.lo, mesh.levels.hi};
    const QFont font = font_of(bar.tick_style, style.dpi);
    const QFontMetricsF metrics(font);
    const double spacing = metrics.height() * Y_TICK_SPACING_EM;
    const int most = std::clamp(static_cast<int>(box.height() / std::max(spacing, 1.0)), 2, MAX_AUTO_TICKS);
    layout.ticks = plot::auto_ticks(Scale::linear, levels, most);
    const plot::ScaleMap map(Scale::linear, levels, box.bottom(), box.top());
    const double left = box.right() + rule_px(style.dpi) + px_of(MAJOR_TICK_PT + TICK_PAD_PT, style.dpi);
    double widest = 0.0;
    for (const plot::Tick& tick : layout.ticks.front()) {
        if (!inside(tick.position, levels) || tick.label.empty()) continue;
        const QString text = qtext(tick.label);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        widest = std::max(widest, size.width());
        layout.tick_labels.push_back(
            {QRectF(QPointF(left, map.to_pixel(tick.position) - size.height() / 2.0), size), text});
    }
    if (!bar.label.empty()) {
        const double height = title_block_height(bar.label, font_of(bar.label_style, style.dpi));
        layout.label = QRectF(left + widest + px_of(AXIS_TITLE_PAD_PT, style.dpi), box.top(), height, box.height());
    }
    return layout;
}

void paint_colorbar(QPainter& painter, const plot::Panel& panel, const QRectF& box, const PlotStyle& style) {
    const plot::Mesh* mesh = followed_mesh(panel);
    if (!mesh || mesh->table.size() != 256 || box.isEmpty()) return;
    const plot::ColorBar& bar = *panel.colorbar;
    // The table from its first colour at the bottom to its last at the top, one band per entry.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int entry = 0; entry < 256; ++entry) {
        const double lower = box.bottom() - box.height() * entry / 256.0;
        const double upper = box.bottom() - box.height() * (entry + 1) / 256.0;
        painter.fillRect(QRectF(QPointF(box.left(), upper), QPointF(box.right(), lower)), qcolor(mesh->table[entry]));
    }
    painter.restore();
    const ColorBarLayout layout = colorbar_layout(bar, *mesh, box, style);
    const double rule = rule_px(style.dpi);
    const QPen rule_pen = pixel_pen(qcolor(style.foreground), rule);
    painter.setPen(rule_pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box.adjusted(-rule / 2.0, -rule / 2.0, rule / 2.0, rule / 2.0));
    const plot::ScaleMap map(Scale::linear, {mesh->levels.lo, mesh->levels.hi}, box.bottom(), box.top());
    const double outside = box.right() + rule;
    for (std::size_t level = 0; level < layout.ticks.size(); ++level) {
        const double length = px_of(level == 0 ? MAJOR_TICK_PT : MINOR_TICK_PT, style.dpi);
        for (const plot::Tick& tick : layout.ticks[level]) {
            if (!inside(tick.position, {mesh->levels.lo, mesh->levels.hi})) continue;
            const double y = pixel_centre(map.to_pixel(tick.position), rule, box.top(), box.bottom());
            painter.drawLine(QLineF(outside, y, outside + length, y));
        }
    }
    painter.setFont(font_of(bar.tick_style, style.dpi));
    painter.setPen(text_color(bar.tick_style, style));
    for (const PolarLabel& label : layout.tick_labels)
        painter.drawText(label.box.adjusted(-1.0, 0.0, 1.0, 0.0), Qt::AlignLeft | Qt::AlignVCenter, label.text);
    if (!bar.label.empty()) {
        // Turned a quarter left, reading upwards, as a y axis title does.
        painter.setFont(font_of(bar.label_style, style.dpi));
        painter.setPen(text_color(bar.label_style, style));
        painter.save();
        painter.translate(layout.label.center());
        painter.rotate(-90.0);
        painter.drawText(QRectF(-layout.label.height() / 2.0, -layout.label.width() / 2.0, layout.label.height(),
                                layout.label.width()),
                         Qt::AlignCenter, qtext(bar.label));
        painter.restore();
    }
}

QRectF snapped(const plot::PixelRect& r) {
    const double left = std::round(r.left);
    const double top = std::round(r.top);
    return {left, top, std::round(r.right()) - left, std::round(r.bottom()) - top};
}

PlotStyle& process_style() {
    static PlotStyle style;
    return style;
}

}  // namespace

void set_plot_defaults() {
    PlotStyle& style = process_style();
    style.background = plot::Color::hex("#1e1e1e");
    style.foreground = plot::Color::hex("#cccccc");
    style.antialias = false;
}

const PlotStyle& plot_defaults() { return process_style(); }

std::optional<PanelMaps> panel_maps(const plot::Panel& panel, const QRectF& data_rect, const PanelRanges& ranges) {
    const Scale x_scale = x_axis_of(panel, ranges).scale();
    const Scale y_scale = panel.y.scale();
    if (!(data_rect.width() > 0.0) || !(data_rect.height() > 0.0)) return std::nullopt;
    if (!drawable(ranges.x, x_scale) || !drawable(ranges.y, y_scale)) return std::nullopt;
    return PanelMaps{plot::ScaleMap(x_scale, ranges.x, data_rect.left(), data_rect.right()),
                     plot::ScaleMap(y_scale, ranges.y, data_rect.bottom(), data_rect.top())};
}

QRectF data_rect_in_cell(const plot::Panel& panel, const QRectF& cell, const PlotStyle& style,
                         const PanelRanges& ranges) {
    const plot::PixelRect frame{cell.left(), cell.top(), cell.width(), cell.height()};
    plot::PixelRect inner = plot::data_view(panel, frame, panel_title_height(panel, style.dpi));
    if (panel.polar) {
        // No axes: the disc keeps room for its angle labels on every side.
        const QFontMetricsF metrics(font_of(panel.polar->angle_label_style, style.dpi));
        const double room =
            widest_label({panel.polar->angle_ticks}, font_of(panel.polar->angle_label_style, style.dpi)) +
            px_of(MAJOR_TICK_PT + TICK_PAD_PT, style.dpi);
        const double side = std::max(room, metrics.height() + px_of(MAJOR_TICK_PT + TICK_PAD_PT, style.dpi));
        return {inner.left + side, inner.top + side, std::max(0.0, inner.width - 2.0 * side),
                std::max(0.0, inner.height - 2.0 * side)};
    }
    // Axes without a fixed extent take the room their labels and titles need.
    const double font_guess = px_of(panel.y.tick_style.points, style.dpi);
    if (!panel.y.extent_px) {
        const auto levels = ticks_of(panel.y, ranges.y, inner.height, font_guess, false);
        const double room = std::min(inner.width, measured_extent(panel.y, levels, false, style.dpi));
        inner.left += room;
        inner.width -= room;
    }
    if (!panel.x.extent_px) {
        // A label row is one line of text high whatever the ticks say.
        const double room = std::min(inner.height, measured_extent(panel.x, {}, true, style.dpi));
        inner.height -= room;
    }
    return {inner.left, inner.top, std::max(0.0, inner.width), std::max(0.0, inner.height)};
}

// ---- ImageCache ----

QImage image_picture(const plot::Image& image) {
    if (!image.drawable()) return {};
    QImage picture(static_cast<int>(image.columns), static_cast<int>(image.rows), QImage::Format_ARGB32);
    if (picture.isNull()) return {};
    const std::vector<float>& values = *image.data;
    for (std::size_t row = 0; row < image.rows; ++row) {
        // Data row 0 is the lowest y, the picture's bottom line.
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(static_cast<int>(image.rows - 1 - row)));
        plot::map_to_argb(std::span<const float>(values.data() + row * image.columns, image.columns), image.table,
                          image.levels, std::span<std::uint32_t>(line, image.columns));
    }
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ImageCache::picture(const plot::Image& image) {
    if (!image.data) return {};
    std::erase_if(entries_, [](const Entry& entry) { return entry.data.expired(); });
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return entry.data.lock() == image.data; });
    if (found == entries_.end()) {
        Entry fresh;
        fresh.data = image.data;
        fresh.rows = image.rows + 1;  // forces the conversion below
        found = entries_.insert(entries_.end(), std::move(fresh));
    }
    Entry& entry = *found;
    entry.used = true;
    if (entry.rows != image.rows || entry.columns != image.columns || entry.levels != image.levels ||
        entry.table != image.table) {
        entry.rows = image.rows;
        entry.columns = image.columns;
        entry.levels = image.levels;
        entry.table = image.table;
        entry.picture = image_picture(image);
        ++conversions_;
    }
    return entry.picture;
}

void ImageCache::sweep() {
    std::erase_if(entries_, [](const Entry& entry) { return !entry.used; });
    for (Entry& entry : entries_) entry.used = false;
}

// ---- painting ----

namespace {

// The points a cartesian panel's curves draw, in pixels, for a legend placed where it hides the
// fewest of them.
std::vector<plot::PixelPoint> drawn_points(const plot::Panel& panel, const QRectF& data, const PanelMaps& maps) {
    std::vector<plot::PixelPoint> points;
    for (const plot::Item* item : plot::drawing_order(panel)) {
        const auto* curve = std::get_if<plot::Curve>(item);
        if (!curve) continue;
        for (std::size_t i = 0; i < curve->drawn_points(); ++i) {
            const double x = maps.x.to_pixel((*curve->x)[i]);
            const double y = maps.y.to_pixel(curve->y_at(i));
            if (std::isfinite(x) && std::isfinite(y) && data.contains(QPointF(x, y))) points.push_back({x, y});
        }
    }
    return points;
}

std::vector<plot::PixelPoint> drawn_points(const std::vector<PolarCurve>& curves) {
    std::vector<plot::PixelPoint> points;
    for (const PolarCurve& curve : curves)
        for (const auto& run : curve.runs) points.insert(points.end(), run.begin(), run.end());
    return points;
}

// The data view and the colour bar's box inside a panel's axes box, on whole pixels.
struct Boxes {
    QRectF data;
    std::optional<QRectF> colorbar;
};

Boxes boxes_of(const plot::Panel& panel, const QRectF& axes_box) {
    if (!panel.polar && !panel.colorbar) return {axes_box, std::nullopt};
    const plot::PanelBoxes boxes = plot::panel_boxes(panel, pixel_rect(axes_box));
    Boxes out{snapped(boxes.data), std::nullopt};
    if (boxes.colorbar) out.colorbar = snapped(*boxes.colorbar);
    return out;
}

// How far the decorations of a panel drawn in `axes_box` reach out of it.
plot::Reach reach_of(const plot::Panel& panel, const QRectF& axes_box, const PanelRanges& ranges,
                     const PlotStyle& style) {
    const Boxes boxes = boxes_of(panel, axes_box);
    const QRectF& data = boxes.data;
    QRectF all = data;
    const auto take = [&all](const QRectF& r) {
        if (!r.isEmpty()) all = all.united(r);
    };
    take(title_rect(panel, data, style));
    std::function<std::vector<plot::PixelPoint>()> drawn = [] { return std::vector<plot::PixelPoint>{}; };
    if (panel.polar) {
        for (const PolarLabel& label : angle_labels(*panel.polar, data, style)) take(label.box);
        drawn = [&] { return drawn_points(polar_curves(panel, data)); };
    } else {
        const Axis& x_axis = x_axis_of(panel, ranges);
        const double y_font = px_of(panel.y.tick_style.points, style.dpi);
        const double x_font = px_of(panel.x.tick_style.points, style.dpi);
        const auto y_levels = ticks_of(panel.y, ranges.y, data.height(), y_font, false);
        const auto x_levels = ticks_of(x_axis, ranges.x, data.width(), x_font, true);
        const double left = panel.y.extent_px.value_or(measured_extent(panel.y, y_levels, false, style.dpi));
        const double below = panel.x.extent_px.value_or(measured_extent(panel.x, {}, true, style.dpi));
        // Tick labels stand out half their size past the ends of their axis.
        const double half_row = QFontMetricsF(font_of(panel.y.tick_style, style.dpi)).height() / 2.0;
        take(QRectF(QPointF(data.left() - left, data.top() - half_row), QPointF(data.left(), data.bottom() + below)));
        if (const auto maps = panel_maps(panel, data, ranges)) {
            if (panel.x.tick_values) {
                const QFontMetricsF metrics(font_of(panel.x.tick_style, style.dpi));
                for (const plot::Tick& tick : x_levels.empty() ? TickLevel{} : x_levels.front()) {
                    if (tick.label.empty() || !inside(tick.position, maps->x.range())) continue;
                    const double width = metrics.horizontalAdvance(qtext(tick.label));
                    const double x = maps->x.to_pixel(tick.position);
                    take(QRectF(x - width / 2.0, data.bottom(), width, 1.0));
                }
            }
            drawn = [&panel, &data, maps = *maps] { return drawn_points(panel, data, maps); };
        }
    }
    if (const auto layout = legend_layout(panel, data, style, drawn)) take(layout->box);
    if (boxes.colorbar) {
        take(*boxes.colorbar);
        if (const plot::Mesh* mesh = followed_mesh(panel)) {
            const ColorBarLayout layout = colorbar_layout(*panel.colorbar, *mesh, *boxes.colorbar, style);
            for (const PolarLabel& label : layout.tick_labels) take(label.box);
            take(layout.label);
        }
    }
    return {std::max(0.0, axes_box.left() - all.left()), std::max(0.0, axes_box.top() - all.top()),
            std::max(0.0, all.right() - axes_box.right()), std::max(0.0, all.bottom() - axes_box.bottom())};
}

PanelRanges ranges_of(const plot::Figure& figure, std::size_t i) {
    return {plot::x_view_range(figure, i), plot::y_view_range(figure, i), &plot::x_axis_in_charge(figure, i)};
}

// The panels' axes boxes of a tight layout: decorations measured where the figure's own layout
// puts the panels, laid out, then measured and laid out once more where the first pass put them,
// as tick labels and a colour bar's width follow the boxes' sizes.
std::vector<std::optional<plot::PixelRect>> tight_boxes(const plot::Figure& figure, const PlotStyle& style) {
    std::vector<std::optional<plot::PixelRect>> frames = plot::panel_frames(figure);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<plot::Reach> reach(figure.panels.size());
        for (std::size_t i = 0; i < figure.panels.size(); ++i)
            if (frames[i]) reach[i] = reach_of(figure.panels[i], snapped(*frames[i]), ranges_of(figure, i), style);
        frames = plot::tight_frames(figure, reach, px_of(plot::TIGHT_PAD_PT, style.dpi));
    }
    return frames;
}

}  // namespace

void paint_panel(QPainter& painter, const plot::Panel& panel, const QRectF& axes_box, const PanelRanges& ranges,
                 const PlotStyle& style, ImageCache* cache) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, style.antialias);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const Boxes boxes = boxes_of(panel, axes_box);
    const QRectF& data_rect = boxes.data;
    const std::vector<std::optional<plot::Color>> cycled = plot::cycle_colors(panel);

    if (panel.polar) {
        const std::vector<PolarCurve> curves = polar_curves(panel, data_rect);
        paint_polar(painter, panel, data_rect, style, cycled, curves);
        if (const auto layout = legend_layout(panel, data_rect, style, [&] { return drawn_points(curves); }))
            paint_legend(painter, *layout, panel, cycled, style);
        paint_title(painter, panel, data_rect, style);
        painter.restore();
        return;
    }

    painter.fillRect(data_rect, qcolor(panel.face.value_or(style.background)));
    const Axis& x_axis = x_axis_of(panel, ranges);
    const std::optional<PanelMaps> maps = panel_maps(panel, data_rect, ranges);
    PanelTicks ticks;
    if (maps) {
        const double x_font = px_of(panel.x.tick_style.points, style.dpi);
        const double y_font = px_of(panel.y.tick_style.points, style.dpi);
        ticks.x = ticks_of(x_axis, ranges.x, data_rect.width(), x_font, true);
        ticks.y = ticks_of(panel.y, ranges.y, data_rect.height(), y_font, false);
    }

    if (maps) {
        painter.save();
        painter.setClipRect(data_rect, Qt::IntersectClip);
        const ItemPainter items{painter, data_rect, *maps, style, cache, panel, cycled};
        // Meshes lie beneath the grid, as images of values do in a chart; every other item over it.
        for (const plot::Item* item : plot::drawing_order(panel))
            if (const auto* mesh = std::get_if<plot::Mesh>(item)) items(*mesh);
        painter.restore();
        paint_grid(painter, panel, data_rect, *maps, ticks, style);
    }

    // The x axis shown is the panel's own (values switch, title, fonts) on the scale in charge.
    const double x_extent = panel.x.extent_px.value_or(0.0);
    const double y_extent = panel.y.extent_px.value_or(0.0);
    paint_axis(painter, panel.y, data_rect, maps ? &maps->y : nullptr, ticks.y, false, y_extent, style);
    paint_axis(painter, panel.x, data_rect, maps ? &maps->x : nullptr, ticks.x, true, x_extent, style);

    if (maps) {
        painter.save();
        painter.setClipRect(data_rect, Qt::IntersectClip);
        const ItemPainter items{painter, data_rect, *maps, style, cache, panel, cycled};
        for (const plot::Item* item : plot::drawing_order(panel)) {
            if (std::holds_alternative<plot::Text>(*item) || std::holds_alternative<plot::Mesh>(*item)) continue;
            std::visit(items, *item);
        }
        painter.restore();
        // Texts are not clipped: a caption may sit beside the data view.
        for (const plot::Item* item : plot::drawing_order(panel)) {
            if (const auto* text = std::get_if<plot::Text>(item)) items(*text);
        }
        if (const auto layout =
                legend_layout(panel, data_rect, style, [&] { return drawn_points(panel, data_rect, *maps); }))
            paint_legend(painter, *layout, panel, cycled, style);
    }
    if (boxes.colorbar) paint_colorbar(painter, panel, *boxes.colorbar, style);
    paint_title(painter, panel, data_rect, style);
    painter.restore();
}

void paint_figure(QPainter& painter, const plot::Figure& figure) {
    const double width = figure.size.width_px();
    const double height = figure.size.height_px();
    painter.fillRect(QRectF(0.0, 0.0, width, height), qcolor(figure.face));
    const PlotStyle style{figure.face, figure.foreground, figure.antialias, figure.size.dpi};
    const auto frames = figure.tight_layout ? tight_boxes(figure, style) : plot::panel_frames(figure);
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        if (!frames[i]) continue;
        const plot::Panel& panel = figure.panels[i];
        const PanelRanges ranges = ranges_of(figure, i);
        const QRectF cell = snapped(*frames[i]);
        const bool boxed = figure.margins || figure.tight_layout;
        paint_panel(painter, panel, boxed ? cell : data_rect_in_cell(panel, cell, style, ranges), ranges, style);
    }
}

}  // namespace tarkel::views
