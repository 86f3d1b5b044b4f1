/*
 * Keeps the whole text apart from the shown one and derives the shown one anew from the label's
 * width. Both setters end in the three-part form, and a new text or a resize leads to the same
 * eliding step. With no fixed parts the whole line is cut; otherwise the middle part gives way
 * first.
 */
#include "views/elided_label.h"

#include <QtGui/QFontMetrics>

#include <algorithm>

namespace tarkel::views {

namespace {
QString ellipsis() { return QStringLiteral("…"); }
}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void ElidedLabel::set_full_text(const QString& text) { set_full_text(QString(), text, QString()); }

void ElidedLabel::set_full_text(const QString& before, const QString& cut, const QString& after) {
    before_ = before;
    after_ = after;
    full_ = before + cut + after;
    setToolTip(full_);
    updateGeometry();
    _refresh_elide();
}

// Measured on the whole text, not the shown one: a hint taken from the cut text would keep the
// label from growing back.
QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(full_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    if (before_.isEmpty() && after_.isEmpty()) return {0, metrics.height()};
    return {metrics.horizontalAdvance(before_ + ellipsis() + after_), metrics.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* ev) {
    QLabel::resizeEvent(ev);
    _refresh_elide();
}

void ElidedLabel::_refresh_elide() {
    const QFontMetrics metrics = fontMetrics();
    const int room = std::max(0, width());
    if (before_.isEmpty() && after_.isEmpty()) {
        setText(metrics.elidedText(full_, Qt::ElideRight, room));
        return;
    }
    if (metrics.horizontalAdvance(full_) <= room) {
        setText(full_);
        return;
    }
    // With "ab", "cdef" and "g" this is mid(2, 7 - 2 - 1), which gives "cdef" back.
    const QString cut = full_.mid(before_.size(), full_.size() - before_.size() - after_.size());
    const auto line_with = [&](int cut_room) {
        QString shortened = metrics.elidedText(cut, Qt::ElideRight, std::max(0, cut_room));
        if (shortened.isEmpty()) shortened = ellipsis();
        return before_ + shortened + after_;
    };
    // The parts' advances do not add up exactly (kerning at the joins): one more try with the overshoot.
    const int cut_room = room - metrics.horizontalAdvance(before_) - metrics.horizontalAdvance(after_);
    QString line = line_with(cut_room);
    // With a room of 100 and a line of 103, the middle part is elided again with 3 less.
    if (const int over = metrics.horizontalAdvance(line) - room; over > 0) line = line_with(cut_room - over);
    // Narrower than its least width (a layout that cannot give it): the line is cut at the right.
    setText(metrics.elidedText(line, Qt::ElideRight, room));
}

}  // namespace tarkel::views
