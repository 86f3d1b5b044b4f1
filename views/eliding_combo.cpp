#include "views/eliding_combo.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyleOptionComboBox>

#include <algorithm>

namespace tarkel::views {

void elide_combo_text(QStyleOptionComboBox& option, const QStyle& style, const QWidget* widget) {
    QRect field = style.subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, widget);
    int width = field.width() - 2;  // the label is drawn one pixel in from either side
    if (!option.currentIcon.isNull()) width -= option.iconSize.width() + 4;
    option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideRight, std::max(width, 0));
}

void ElidingComboStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    if (element == CE_ComboBoxLabel) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            QStyleOptionComboBox elided(*combo);
            elide_combo_text(elided, *this, widget);
            QProxyStyle::drawControl(element, &elided, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

namespace {

// The current item's own tool tip where it has one (a text shown cut), else its text.
QString whole_current_text(const QComboBox& combo) {
    const QVariant own = combo.currentData(Qt::ToolTipRole);
    return own.isValid() ? own.toString() : combo.currentText();
}

// Brings the tip up to date whenever the face is drawn or a tip is asked for: the lists are filled
// with their signals blocked, so no change signal would tell.
class CurrentTextTip final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint || event->type() == QEvent::ToolTip) {
            auto* combo = static_cast<QComboBox*>(watched);
            const QString tip = whole_current_text(*combo);
            if (combo->toolTip() != tip) combo->setToolTip(tip);
        }
        return false;
    }
};

}  // namespace

void tip_current_text(QComboBox& combo) {
    combo.installEventFilter(new CurrentTextTip(&combo));
    combo.setToolTip(whole_current_text(combo));
}

int ElidingListStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returned) const {
    if (hint == SH_ComboBox_Popup) return 0;
    return ElidingComboStyle::styleHint(hint, option, widget, returned);
}

void elide_current_text(QComboBox& combo, ComboList list) {
    // Made once and kept for the program's life: a style must outlive every widget that uses it.
    static ElidingComboStyle* const own_way = new ElidingComboStyle;
    static ElidingListStyle* const below_face = new ElidingListStyle;
    combo.setStyle(list == ComboList::below_face ? below_face : own_way);
    tip_current_text(combo);
}

}  // namespace tarkel::views
