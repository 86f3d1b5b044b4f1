#include "views/cascading_combo_box.h"

#include "views/dev_badge.h"
#include "views/selector_rows.h"
#include "views/selector_roles.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QStandardItemModel>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStylePainter>

#include <algorithm>

namespace tarkel::views {
namespace {

// The truth value an item-data value stands for, as owners mean it: none, false, zero and empty
// texts or lists are false; any other value is true.
bool truth_value(const QVariant& value) {
    if (!value.isValid()) return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0.0;
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QByteArray:
        return !value.toByteArray().isEmpty();
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    default:
        return !value.isNull();
    }
}

}  // namespace

// ---- NoWheelComboBox, CascadingPopupMenu ----

NoWheelComboBox::NoWheelComboBox(QWidget* parent) : QComboBox(parent) {}

void NoWheelComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

CascadingPopupMenu::CascadingPopupMenu(QWidget* parent) : QMenu(parent) {}

// ---- CascadingComboBox: construction and configuration ----

CascadingComboBox::CascadingComboBox(QWidget* parent) : NoWheelComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    menu_ = new CascadingPopupMenu(this);
    menu_->setStyleSheet(_menu_qss());
    row_hover_filter_ = new RowHoverFilter(this);
    // Connected before any owner can connect, so a selection that bypasses setCurrentIndex (keys,
    // model changes, calls through QComboBox) is enabled and marked before owners hear of it.
    connect(this, &QComboBox::currentIndexChanged, this, &CascadingComboBox::_sync_current);
}

void CascadingComboBox::set_size_to_widest(bool enabled) {
    size_to_widest_ = enabled;
    updateGeometry();
}

void CascadingComboBox::set_display_fn(DisplayFn fn) {
    display_fn_ = std::move(fn);
    updateGeometry();
    update();
}

void CascadingComboBox::refresh_display_width() {
    if (const auto width = _full_display_width()) setMinimumWidth(*width);
}

void CascadingComboBox::rebuild_menu() {}

QString CascadingComboBox::_menu_qss(std::optional<int> right_pad) {
    const int pad = MENU_ITEM_PAD_PX;
    const int right = right_pad.value_or(pad);
    return QStringLiteral("QMenu::item { padding: 3px ") + QString::number(right) + QStringLiteral("px 3px ") +
           QString::number(pad) +
           QStringLiteral("px; }QMenu::item:selected {  background: palette(highlight);  color: "
                          "palette(highlighted-text);}QMenu { padding: 4px 0px; background: palette(base); }");
}

QString CascadingComboBox::_disp(const QString& text) const { return display_fn_ ? display_fn_(text) : text; }

// ---- selection ----

void CascadingComboBox::setCurrentIndex(int i) {
    QComboBox::setCurrentIndex(i);
    _sync_current(i);
}

// Idempotent: runs from the override and from currentIndexChanged, often both for one selection.
void CascadingComboBox::_sync_current(int i) {
    // The item on show is never left disabled, so the popup rows, which read the flag, offer it.
    if (auto* items = qobject_cast<QStandardItemModel*>(model()); items && i >= 0 && i < items->rowCount())
        if (QStandardItem* item = items->item(i, modelColumn()); item && !item->isEnabled()) item->setEnabled(true);
    updateGeometry();
}

bool CascadingComboBox::_item_dev_only(int idx) const { return truth_value(itemData(idx, DevOnlyRole)); }

// ---- the closed face: size ----

int CascadingComboBox::_widest_display_width() const {
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(_disp(itemText(i))));
    return widest;
}

// The frame, arrow and margins of the plain hint: measured against the raw item texts, which that
// hint was computed from, so the displayed texts measured beside it are not counted twice.
int CascadingComboBox::_chrome_width() const {
    const QFontMetrics fm = fontMetrics();
    int widest_raw = 0;
    for (int i = 0; i < count(); ++i) widest_raw = std::max(widest_raw, fm.horizontalAdvance(itemText(i)));
    return std::max(QComboBox::sizeHint().width() - widest_raw, 0);
}

std::optional<int> CascadingComboBox::_full_display_width() const {
    if (!display_fn_ || count() == 0) return std::nullopt;
    return _widest_display_width() + _chrome_width() + _dev_face_extra();
}

int CascadingComboBox::_dev_face_extra() const {
    if (count() == 0) return 0;
    bool needed = false;
    if (size_to_widest_) {
        for (int i = 0; i < count() && !needed; ++i) needed = _item_dev_only(i);
    } else {
        needed = _item_dev_only(currentIndex());
    }
    return needed ? DEV_BADGE_GAP + dev_badge_size(font()).width() : 0;
}

QSize CascadingComboBox::sizeHint() const {
    const QSize base = QComboBox::sizeHint();
    const QString current = currentText();
    if (count() == 0 || (current.isEmpty() && !size_to_widest_)) return base;
    const QFontMetrics fm = fontMetrics();
    const int content = size_to_widest_
                            ? std::min(_widest_display_width(), fm.averageCharWidth() * WIDEST_FACE_MAX_CHARS)
                            : fm.horizontalAdvance(_disp(current));
    // One glyph of slack absorbs what the style's text painter covers past the measured advance.
    const int slack = fm.horizontalAdvance(QLatin1Char('M'));
    return {content + _chrome_width() + slack + _dev_face_extra(), base.height()};
}

QSize CascadingComboBox::minimumSizeHint() const { return sizeHint(); }

// ---- the closed face: paint ----

// QComboBox paints the whole face disabled while the current item's flag is unset, although the
// widget is enabled and can be opened: the face is drawn here from an option that says enabled.
void CascadingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.state &= ~(QStyle::State_Sunken | QStyle::State_On);  // never drawn pressed or open
    if (isEnabled()) {
        opt.state |= QStyle::State_Enabled;
        // The label is drawn in the current group's text colour: the state bit alone would still
        // leave the text in the disabled shade.
        QPalette palette = opt.palette;
        const QColor text = palette.color(QPalette::Active, QPalette::Text);
        const QColor button_text = palette.color(QPalette::Active, QPalette::ButtonText);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Text, text);
            palette.setColor(group, QPalette::ButtonText, button_text);
        }
        palette.setCurrentColorGroup(QPalette::Active);
        opt.palette = palette;
    }
    if (display_fn_) opt.currentText = display_fn_(opt.currentText);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    _paint_dev_badge(painter, opt);
}

// Drawn after the label rather than set as the item's icon: the style puts an icon before the
// text, which would put the chip on the other side of the name than in the popup rows.
void CascadingComboBox::_paint_dev_badge(QStylePainter& painter, const QStyleOptionComboBox& opt) const {
    if (!_item_dev_only(currentIndex())) return;
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).adjusted(1, 0, -1, 0);
    const QPixmap chip = dev_badge_pixmap(font(), opt.palette.color(QPalette::Active, QPalette::Text), devicePixelRatioF());
    const double chip_w = chip.width() / chip.devicePixelRatio();
    const double chip_h = chip.height() / chip.devicePixelRatio();
    // Where the name leaves too little room the chip covers its end, never the arrow.
    const double x = std::min(dev_badge_x(QFontMetrics(font()), field.left(), opt.currentText), field.right() - chip_w);
    const double y = field.center().y() - chip_h / 2.0 + 1.0;
    painter.drawPixmap(QPointF(x, y), chip);
}

}  // namespace tarkel::views
