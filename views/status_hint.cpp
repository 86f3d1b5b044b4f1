#include "views/status_hint.h"

#include <QtCore/QEvent>
#include <QtWidgets/QSizeGrip>
#include <QtWidgets/QStatusBar>

namespace tarkel::views {

namespace {

// The status bar draws its message from 6 px in and stops 2 px short of the first permanent
// widget; its layout keeps 6 px between items.
constexpr int MESSAGE_LEFT_PX = 6;
constexpr int MESSAGE_GAP_PX = 2;
constexpr int ITEM_SPACING_PX = 6;

}  // namespace

StatusHint::StatusHint(QStatusBar* bar) : QLabel(bar), bar_(bar) {
    bar_->addPermanentWidget(this);
    bar_->installEventFilter(this);
    connect(bar_, &QStatusBar::messageChanged, this, [this] { fit(); });
}

void StatusHint::set_hint(const QString& hint) {
    hint_ = hint;
    if (tip_.isEmpty()) setText(hint_);
    fit();
}

void StatusHint::show_tip(const QString& tip) {
    tip_ = tip;
    setText(tip_.isEmpty() ? hint_ : tip_);
    fit();
}

bool StatusHint::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && event->type() == QEvent::Resize) fit();
    return QLabel::eventFilter(watched, event);
}

void StatusHint::fit() {
    const QString message = bar_->currentMessage();
    // Where the hint would begin: right-aligned, left of the size grip.
    int right = bar_->width();
    if (const auto* grip = bar_->findChild<QSizeGrip*>(); grip && grip->isVisibleTo(bar_))
        right -= grip->sizeHint().width() + ITEM_SPACING_PX;
    const int hint_left = right - sizeHint().width();
    const int needed = MESSAGE_LEFT_PX + bar_->fontMetrics().horizontalAdvance(message) + MESSAGE_GAP_PX;
    const bool giving_way = tip_.isEmpty() && !message.isEmpty() && needed > hint_left;
    if (isHidden() != giving_way) setVisible(!giving_way);
}

}  // namespace tarkel::views
