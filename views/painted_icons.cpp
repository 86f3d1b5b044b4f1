#include "views/painted_icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tarkel::views {
namespace {

// Strokes of the glyph, drawn by `strokes` with coordinates as fractions of the side `s`.
using Strokes = void (*)(QPainter& painter, double s);

// The glyph's strokes on a transparent canvas of `side` pixels, round-capped, unfilled.
QPixmap stroked(int side, const QColor& colour, Strokes strokes) {
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    const double s = side;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, std::max(1.5, s / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    strokes(painter, s);
    return canvas;
}

// The two sheets.
void duplicate_strokes(QPainter& painter, double s) {
    // The back sheet's left and top edges only: the front sheet would hide its other corner.
    const QPointF back[] = {{0.14 * s, 0.62 * s}, {0.14 * s, 0.14 * s}, {0.62 * s, 0.14 * s}};
    painter.drawPolyline(back, 3);
    painter.drawRoundedRect(QRectF(0.34 * s, 0.34 * s, 0.52 * s, 0.52 * s), 0.06 * s, 0.06 * s);
}

// The arrow and the open tray under it.
void download_strokes(QPainter& painter, double s) {
    painter.drawLine(QPointF(0.5 * s, 0.12 * s), QPointF(0.5 * s, 0.62 * s));
    const QPointF head[] = {{0.28 * s, 0.42 * s}, {0.5 * s, 0.64 * s}, {0.72 * s, 0.42 * s}};
    painter.drawPolyline(head, 3);
    const QPointF tray[] = {{0.14 * s, 0.66 * s}, {0.14 * s, 0.86 * s}, {0.86 * s, 0.86 * s}, {0.86 * s, 0.66 * s}};
    painter.drawPolyline(tray, 4);
}

// The glyph in the palette's text colour, and in its disabled text colour for a disabled item.
QIcon palette_icon(const QWidget& widget, Strokes strokes) {
    const int side = widget.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &widget);
    const QPalette& palette = widget.palette();
    QIcon icon;
    icon.addPixmap(stroked(side, palette.color(QPalette::Text), strokes), QIcon::Normal);
    icon.addPixmap(stroked(side, palette.color(QPalette::Disabled, QPalette::Text), strokes), QIcon::Disabled);
    return icon;
}

}  // namespace

QIcon duplicate_icon(const QWidget& widget) { return palette_icon(widget, duplicate_strokes); }

QIcon download_icon(const QWidget& widget) { return palette_icon(widget, download_strokes); }

}  // namespace tarkel::views
