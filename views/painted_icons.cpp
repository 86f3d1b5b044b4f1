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

// The arrow and the open tray under it. The shaft stops short of the point where the barbs meet,
// so the round caps do not blot the tip.
void download_strokes(QPainter& painter, double s) {
    painter.drawLine(QPointF(0.5 * s, 0.12 * s), QPointF(0.5 * s, 0.58 * s));
    painter.drawLine(QPointF(0.3 * s, 0.4 * s), QPointF(0.5 * s, 0.6 * s));
    painter.drawLine(QPointF(0.7 * s, 0.4 * s), QPointF(0.5 * s, 0.6 * s));
    const QPointF tray[] = {{0.16 * s, 0.66 * s}, {0.16 * s, 0.86 * s}, {0.84 * s, 0.86 * s}, {0.84 * s, 0.66 * s}};
    painter.drawPolyline(tray, 4);
}

int small_icon_side(const QWidget& widget) {
    return widget.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &widget);
}

}  // namespace

QIcon duplicate_icon(const QWidget& widget) {
    const int side = small_icon_side(widget);
    const QPalette& palette = widget.palette();
    QIcon icon;
    icon.addPixmap(stroked(side, palette.color(QPalette::Text), duplicate_strokes), QIcon::Normal);
    icon.addPixmap(stroked(side, palette.color(QPalette::Disabled, QPalette::Text), duplicate_strokes),
                   QIcon::Disabled);
    return icon;
}

QIcon download_icon(const QWidget& widget) {
    return QIcon(stroked(small_icon_side(widget), widget.palette().color(QPalette::Text), download_strokes));
}

}  // namespace tarkel::views
