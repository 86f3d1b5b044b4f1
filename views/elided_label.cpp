#include "views/elided_label.h"

#include <QtGui/QFontMetrics>

#include <algorithm>

namespace tarkel::views {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void ElidedLabel::set_full_text(const QString& text) {
    full_ = text;
    setToolTip(full_);
    updateGeometry();
    _refresh_elide();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(full_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* ev) {
    QLabel::resizeEvent(ev);
    _refresh_elide();
}

void ElidedLabel::_refresh_elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

}  // namespace tarkel::views
