#include "views/painted_icons.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QPixmap>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace tarkel::views {
namespace {

// The two sheets on a canvas of `side` pixels, coordinates as fractions of the side.
QPixmap duplicate_glyph(int side, const QColor& colour) {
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
    // The back sheet's left and top edges only: the front sheet would hide its other corner.
    const QPointF back[] = {{0.14 * s, 0.62 * s}, {0.14 * s, 0.14 * s}, {0.62 * s, 0.14 * s}};
    painter.drawPolyline(back, 3);
    painter.drawRoundedRect(QRectF(0.34 * s, 0.34 * s, 0.52 * s, 0.52 * s), 0.06 * s, 0.06 * s);
    return canvas;
}

}  // namespace

QIcon duplicate_icon(const QWidget& widget) {
    const int side = widget.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &widget);
    const QPalette& palette = widget.palette();
    QIcon icon;
    icon.addPixmap(duplicate_glyph(side, palette.color(QPalette::Text)), QIcon::Normal);
    icon.addPixmap(duplicate_glyph(side, palette.color(QPalette::Disabled, QPalette::Text)), QIcon::Disabled);
    return icon;
}

}  // namespace tarkel::views
