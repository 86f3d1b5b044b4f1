#include "views/dev_param_label.h"

#include "views/dev_badge.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarkel::views {

DevParamLabel::DevParamLabel(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
    setAccessibleName(name_ + QStringLiteral(" (") + DEV_BADGE_TEXT + QStringLiteral(")"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize DevParamLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QSize chip = dev_badge_size(font());
    // Only the chip's left edge is rounded up; the chip itself is whole pixels wide.
    const int width = static_cast<int>(std::ceil(dev_badge_x(fm, 0.0, name_))) + chip.width();
    return {width, std::max(fm.height(), chip.height())};
}

QSize DevParamLabel::minimumSizeHint() const { return sizeHint(); }

void DevParamLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::WindowText);
    const QFontMetrics fm(font());
    const double baseline = (height() - fm.height()) / 2.0 + fm.ascent();
    painter.setPen(colour);
    painter.drawText(QPointF(0.0, baseline), name_);
    // The chip at the screen's own ratio keeps its one-pixel outline crisp on a scaled display.
    const QPixmap chip = dev_badge_pixmap(font(), colour, devicePixelRatioF());
    const double chip_height = chip.height() / chip.devicePixelRatio();
    painter.drawPixmap(QPointF(dev_badge_x(fm, 0.0, name_), (height() - chip_height) / 2.0), chip);
}

}  // namespace tarkel::views
