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
constexpr double PANEL_TITLE_PAD_PT = 6.0;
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
    return title_block_height(panel.title, font_of(panel.title_style, dpi)) + px_of(PANEL_TITLE_PAD_PT, dpi);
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

struct ItemPainter {
    QPainter& painter;
    const QRectF& data;
    const PanelMaps& maps;
    const PlotStyle& style;
    ImageCache* cache;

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
        painter.setPen(pen_of(curve.pen, style.dpi));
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
            std::vector<QLineF> segments;
            segments.reserve((last - first) / 2);
            QPointF a, b;
            for (std::size_t i = first; i + 1 < last; i += 2) {
                if (point_at(i, a) && point_at(i + 1, b)) segments.emplace_back(a, b);
            }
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

QRectF place_box(plot::LegendLocation location, const QRectF& data, QSizeF size, double pad) {
    using L = plot::LegendLocation;
    const bool left = location == L::upper_left || location == L::lower_left || location == L::center_left;
    const bool right = location == L::upper_right || location == L::lower_right || location == L::center_right;
    const bool upper = location == L::upper_left || location == L::upper_right || location == L::upper_center;
    const bool lower = location == L::lower_left || location == L::lower_right || location == L::lower_center;
    const double x = left    ? data.left() + pad
                     : right ? data.right() - pad - size.width()
                             : data.center().x() - size.width() / 2.0;
    const double y = upper   ? data.top() + pad
                     : lower ? data.bottom() - pad - size.height()
                             : data.center().y() - size.height() / 2.0;
    return {QPointF(x, y), size};
}

void paint_legend(QPainter& painter, const plot::Panel& panel, const QRectF& data, const PlotStyle& style) {
    if (!panel.legend.shown) return;
    std::vector<const plot::Curve*> entries;
    for (const plot::Item* item : plot::drawing_order(panel)) {
        if (const auto* curve = std::get_if<plot::Curve>(item); curve && !curve->label.empty())
            entries.push_back(curve);
    }
    if (entries.empty()) return;
    plot::TextStyle text_style = panel.x.tick_style;
    text_style.points = panel.legend.font_points;
    text_style.bold = false;
    const QFont font = font_of(text_style, style.dpi);
    const QFontMetricsF metrics(font);
    const double em = font.pixelSize();
    const double pad = 0.4 * em;
    const double handle = 2.0 * em;
    const double handle_pad = 0.8 * em;
    const double spacing = 0.5 * em;
    const double row = metrics.height();
    double widest = 0.0;
    for (const plot::Curve* curve : entries) widest = std::max(widest, metrics.horizontalAdvance(qtext(curve->label)));
    const auto count = static_cast<double>(entries.size());
    const QSizeF size(pad + handle + handle_pad + widest + pad, 2.0 * pad + count * row + (count - 1.0) * spacing);
    const QRect box = place_box(panel.legend.location, data, size, 0.5 * em).toRect();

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
    painter.setFont(font);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double top = box.top() + pad + static_cast<double>(i) * (row + spacing);
        const QPen pen = pen_of(entries[i]->pen, style.dpi);
        const double middle = pixel_centre(top + row / 2.0, pen.widthF(), box.top(), box.bottom());
        painter.setPen(pen);
        painter.drawLine(QLineF(box.left() + pad, middle, box.left() + pad + handle, middle));
        painter.setPen(qcolor(style.foreground));
        painter.drawText(QRectF(box.left() + pad + handle + handle_pad, top, widest + 1.0, row),
                         Qt::AlignLeft | Qt::AlignVCenter, qtext(entries[i]->label));
    }
}

void paint_title(QPainter& painter, const plot::Panel& panel, const QRectF& data, const PlotStyle& style) {
    if (panel.title.empty()) return;
    const QFont font = font_of(panel.title_style, style.dpi);
    const double height = title_block_height(panel.title, font);
    const double bottom = data.top() - px_of(PANEL_TITLE_PAD_PT, style.dpi);
    painter.setFont(font);
    painter.setPen(text_color(panel.title_style, style));
    painter.drawText(QRectF(data.left(), bottom - height, data.width(), height), Qt::AlignHCenter | Qt::AlignBottom,
                     qtext(panel.title));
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

void paint_panel(QPainter& painter, const plot::Panel& panel, const QRectF& data_rect, const PanelRanges& ranges,
                 const PlotStyle& style, ImageCache* cache) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, style.antialias);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(data_rect, qcolor(panel.face.value_or(style.background)));

    const Axis& x_axis = x_axis_of(panel, ranges);
    const std::optional<PanelMaps> maps = panel_maps(panel, data_rect, ranges);
    PanelTicks ticks;
    if (maps) {
        const double x_font = px_of(panel.x.tick_style.points, style.dpi);
        const double y_font = px_of(panel.y.tick_style.points, style.dpi);
        ticks.x = ticks_of(x_axis, ranges.x, data_rect.width(), x_font, true);
        ticks.y = ticks_of(panel.y, ranges.y, data_rect.height(), y_font, false);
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
        const ItemPainter items{painter, data_rect, *maps, style, cache};
        for (const plot::Item* item : plot::drawing_order(panel)) {
            if (std::holds_alternative<plot::Text>(*item)) continue;
            std::visit(items, *item);
        }
        painter.restore();
        // Texts are not clipped: a caption may sit beside the data view.
        for (const plot::Item* item : plot::drawing_order(panel)) {
            if (const auto* text = std::get_if<plot::Text>(item)) items(*text);
        }
        paint_legend(painter, panel, data_rect, style);
    }
    paint_title(painter, panel, data_rect, style);
    painter.restore();
}

void paint_figure(QPainter& painter, const plot::Figure& figure) {
    const double width = figure.size.width_px();
    const double height = figure.size.height_px();
    painter.fillRect(QRectF(0.0, 0.0, width, height), qcolor(figure.face));
    const PlotStyle style{figure.face, figure.foreground, figure.antialias, figure.size.dpi};
    const auto frames = plot::panel_frames(figure);
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        if (!frames[i]) continue;
        const plot::Panel& panel = figure.panels[i];
        const PanelRanges ranges{plot::x_view_range(figure, i), plot::y_view_range(figure, i),
                                 &plot::x_axis_in_charge(figure, i)};
        const QRectF cell = snapped(*frames[i]);
        const QRectF data = figure.margins ? cell : data_rect_in_cell(panel, cell, style, ranges);
        paint_panel(painter, panel, data, ranges, style);
    }
}

}  // namespace tarkel::views
