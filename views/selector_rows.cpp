#include "views/selector_rows.h"

#include "views/dev_badge.h"
#include "views/selector_roles.h"
#include "views/slot_guard.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tarkel::views {
namespace {

constexpr QRgb DESC_GREY = 0xff777777;         // a description on a plain row
constexpr QRgb DESC_TINTED_GREY = 0xff666666;  // a description on a hovered row's tint
constexpr int DESC_ON_HIGHLIGHT_ALPHA = 190;
constexpr int HOVER_TINT_ALPHA = 35;

// The description's lines: only "\n" breaks one, and a trailing "\n" leaves an empty last line.
QStringList description_lines(const QString& desc) { return desc.split(QLatin1Char('\n')); }

// Name line, then one line per description piece; `name_extra` is room after the name (the chip's).
QSize two_line_size(const QFont& base, const QString& name, const QString& desc, int name_extra) {
    const auto [name_font, desc_font] = TwoLineRow::fonts(base);
    const QFontMetrics nm(name_font);
    int height = 2 * TwoLineRow::PAD_Y + nm.height();
    int widest = nm.horizontalAdvance(name) + name_extra;
    if (!desc.isEmpty()) {
        const QFontMetrics dm(desc_font);
        const QStringList lines = description_lines(desc);
        height += TwoLineRow::GAP + static_cast<int>(lines.size()) * dm.height();
        for (const QString& line : lines) widest = std::max(widest, dm.horizontalAdvance(line));
    }
    return {widest + 2 * TwoLineRow::PAD_X, height};
}

// The texts of a two-line row in `rect`. The first description baseline is measured from the
// name's baseline, so the name font's descent stays as room below the last line.
void draw_two_lines(QPainter& painter, const QRect& rect, const QFont& base, const QString& name, const QString& desc,
                    const QColor& name_color, const QColor& desc_color) {
    const auto [name_font, desc_font] = TwoLineRow::fonts(base);
    const int x = rect.left() + TwoLineRow::PAD_X;
    int y = rect.top() + TwoLineRow::PAD_Y + QFontMetrics(name_font).ascent();
    painter.setFont(name_font);
    painter.setPen(name_color);
    painter.drawText(QPoint(x, y), name);
    if (desc.isEmpty()) return;
    const QFontMetrics dm(desc_font);
    painter.setFont(desc_font);
    painter.setPen(desc_color);
    y += TwoLineRow::GAP + dm.ascent();
    for (const QString& line : description_lines(desc)) {
        painter.drawText(QPoint(x, y), line);
        y += dm.height();
    }
}

QColor with_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// A row's ground: the full highlight for the current item, a tint of it under the pointer, so the
// pointer's row and the current one stay apart while the pointer moves over the popup.
void paint_row_ground(QPainter& painter, const QRect& rect, const QPalette& pal, bool current, bool hover) {
    painter.fillRect(rect, pal.base());
    if (current)
        painter.fillRect(rect, pal.highlight());
    else if (hover)
        painter.fillRect(rect, with_alpha(pal.color(QPalette::Highlight), HOVER_TINT_ALPHA));
}

// The name's colour on that ground.
QColor row_name_color(const QPalette& pal, bool current) {
    return pal.color(current ? QPalette::HighlightedText : QPalette::Text);
}

// The description's colour on that ground.
QColor row_desc_color(const QPalette& pal, bool current, bool hover) {
    if (current) return with_alpha(row_name_color(pal, true), DESC_ON_HIGHLIGHT_ALPHA);
    return QColor::fromRgba(hover ? DESC_TINTED_GREY : DESC_GREY);
}

}  // namespace

// ---- SelectorRow ----

SelectorRow::SelectorRow(bool is_current, QWidget* parent) : QWidget(parent), current_(is_current) {}

void SelectorRow::set_hover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    state_changed();
    update();
}

void SelectorRow::set_is_current(bool current) {
    current_ = current;
    state_changed();
}

void SelectorRow::mouseReleaseEvent(QMouseEvent* event) {
    guarded([&] {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
        QWidget::mouseReleaseEvent(event);
    });
}

std::pair<QFont, QFont> TwoLineRow::fonts(const QFont& base) {
    QFont name_font(base);
    name_font.setPointSize(NAME_PT);
    name_font.setBold(true);
    QFont desc_font(base);
    desc_font.setPointSize(DESC_PT);
    desc_font.setItalic(true);
    return {name_font, desc_font};
}

// ---- AlgoRowWidget ----

AlgoRowWidget::AlgoRowWidget(const QString& name, const QString& desc, bool is_current, QWidget* parent, bool dev_only)
    : SelectorRow(is_current, parent), name_(name), desc_(desc), dev_only_(dev_only) {
    setMouseTracking(true);
    setMinimumSize(sizeHint());  // widened to the menu's widest row, never narrower than its text
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont AlgoRowWidget::_name_font() const { return TwoLineRow::fonts(font()).first; }

QFont AlgoRowWidget::_desc_font() const { return TwoLineRow::fonts(font()).second; }

QSize AlgoRowWidget::sizeHint() const {
    const int chip_room = dev_only_ ? DEV_BADGE_GAP + dev_badge_size(font()).width() : 0;
    return two_line_size(font(), name_, desc_, chip_room);
}

void AlgoRowWidget::paintEvent(QPaintEvent*) {
    guarded([&] {
        QPainter painter(this);
        const QPalette pal = palette();  // answers from the Disabled group on a disabled row
        const QRect area = rect();
        paint_row_ground(painter, area, pal, is_current(), hover());
        const QColor name_color = row_name_color(pal, is_current());
        draw_two_lines(painter, area, font(), name_, desc_, name_color, row_desc_color(pal, is_current(), hover()));
        if (dev_only_) {
            // In the name's colour, centred on the name's line box.
            const QPixmap chip = dev_badge_pixmap(font(), name_color, devicePixelRatioF());
            const QFontMetrics nm(_name_font());
            const double chip_h = chip.height() / chip.devicePixelRatio();
            const double x = dev_badge_x(nm, area.left() + TwoLineRow::PAD_X, name_);
            const double y = area.top() + TwoLineRow::PAD_Y + (nm.height() - chip_h) / 2.0;
            painter.drawPixmap(QPointF(x, y), chip);
        }
    });
}

// ---- ImagePopup ----

// QLabel would pass the pixmap through the style, which fades it while the owning row is disabled.
void ImagePopup::paintEvent(QPaintEvent*) {
    guarded([&] {
        const QPixmap photo = pixmap();
        if (photo.isNull()) return;
        QPainter painter(this);
        painter.drawPixmap(0, 0, photo);
    });
}

// ---- KitRowWidget ----

KitRowWidget::KitRowWidget(const QString& name, const QString& image_path, QWidget* parent, KitRowOptions options)
    : SelectorRow(options.is_current, parent), image_path_(image_path), dev_only_(options.dev_only) {
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(PAD_X, PAD_Y, PAD_X, PAD_Y);
    layout->setSpacing(8);
    if (!image_path.isEmpty()) {
        btn_ = new QToolButton(this);
        btn_->setAutoRaise(true);
        btn_->setFocusPolicy(Qt::NoFocus);
        btn_->setFixedSize(GLYPH_PX, GLYPH_PX);
        btn_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; margin: 0px; }"));
        QFont glyph_font = btn_->font();
        glyph_font.setPointSize(NAME_PT);
        btn_->setFont(glyph_font);
        btn_->setText(QStringLiteral("\u24D8"));  // ⓘ
        btn_->installEventFilter(this);
        layout->addWidget(btn_);
    } else {
        auto* spacer = new QWidget(this);
        spacer->setFixedSize(GLYPH_PX, GLYPH_PX);
        layout->addWidget(spacer);
    }
    // Plain text: family names come from loaded plug-ins, and markup in them must show as written.
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setText(name);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);  // presses on the name reach the row
    layout->addWidget(label_, 1);
    if (options.submenu) {
        auto* chevron = new QLabel(QStringLiteral("\u25B8"), this);  // ▸
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        chevron->setStyleSheet(QStringLiteral("color: palette(mid);"));
        layout->addWidget(chevron);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _sync_label_color();
}

QSize KitRowWidget::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (dev_only_) hint.rwidth() += DEV_BADGE_GAP + dev_badge_size(label_->font()).width();
    return hint;
}

void KitRowWidget::state_changed() { _sync_label_color(); }

// Only the name is recoloured: the chevron keeps the mid colour and the glyph its own style.
void KitRowWidget::_sync_label_color() {
    const QColor color = row_name_color(palette(), is_current());
    label_->setStyleSheet(QStringLiteral("color: ") + color.name() + QStringLiteral(";"));
}

// The name's colour is fixed in a style sheet: a row disabled or repalettied after it was made
// would otherwise keep the colour of the moment it was synced.
void KitRowWidget::changeEvent(QEvent* event) {
    guarded([&] {
        if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) _sync_label_color();
        SelectorRow::changeEvent(event);
    });
}

void KitRowWidget::paintEvent(QPaintEvent*) {
    guarded([&] {
        QPainter painter(this);
        const QPalette pal = palette();
        paint_row_ground(painter, rect(), pal, is_current(), hover());
        if (!dev_only_) return;
        const QPixmap chip = dev_badge_pixmap(label_->font(), row_name_color(pal, is_current()), devicePixelRatioF());
        const QRect name_box = label_->geometry();
        const double chip_h = chip.height() / chip.devicePixelRatio();
        const double x = dev_badge_x(QFontMetrics(label_->font()), name_box.left(), label_->text());
        painter.drawPixmap(QPointF(x, name_box.center().y() - chip_h / 2.0 + 1.0), chip);
    });
}

bool KitRowWidget::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    guarded([&] {
        if (btn_ && watched == btn_) {
            if (event->type() == QEvent::Enter) _show_image_popup();
            if (event->type() == QEvent::Leave) _hide_image_popup();
        }
        handled = SelectorRow::eventFilter(watched, event);
    });
    return handled;
}

// A frameless tool-tip window of its own: the standard tool tip flickers when the photo lies under
// the pointer. Placed anew at every show, so it follows a menu that moved; never kept on screen.
void KitRowWidget::_show_image_popup() {
    if (image_path_.isEmpty()) return;
    if (!image_popup_) {
        const QPixmap photo(image_path_);
        if (photo.isNull()) return;  // missing, unreadable or undecodable: the next hover tries again
        image_popup_ = new ImagePopup(this);
        image_popup_->setPixmap(photo.scaledToHeight(IMG_H, Qt::SmoothTransformation));
        image_popup_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        image_popup_->setAttribute(Qt::WA_TransparentForMouseEvents);
        image_popup_->setAttribute(Qt::WA_ShowWithoutActivating);
        image_popup_->adjustSize();
    }
    image_popup_->move(mapToGlobal(rect().topRight()) + QPoint(GAP_PX, 0));
    image_popup_->show();
}

void KitRowWidget::_hide_image_popup() {
    if (image_popup_) image_popup_->hide();
}

void KitRowWidget::hideEvent(QHideEvent* event) {
    guarded([&] {
        _hide_image_popup();
        SelectorRow::hideEvent(event);
    });
}

// ---- RowHoverFilter ----

bool RowHoverFilter::eventFilter(QObject* watched, QEvent* event) {
    guarded([&] {
        if (auto* row = qobject_cast<SelectorRow*>(watched)) {
            if (event->type() == QEvent::Enter) row->set_hover(true);
            if (event->type() == QEvent::Leave) row->set_hover(false);
        }
    });
    return false;
}

// ---- DescItemDelegate ----

QSize DescItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return two_line_size(option.font, index.data(Qt::DisplayRole).toString(), index.data(DescriptionRole).toString(),
                         0);
}

void DescItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    guarded([&] {
        const auto* combo = qobject_cast<const QComboBox*>(parent());
        const bool is_current = combo && index.row() == combo->currentIndex();
        const bool is_hover = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        const QPalette& pal = option.palette;
        paint_row_ground(*painter, option.rect, pal, is_current, is_hover);
        draw_two_lines(*painter, option.rect, option.font, index.data(Qt::DisplayRole).toString(),
                       index.data(DescriptionRole).toString(), row_name_color(pal, is_current),
                       row_desc_color(pal, is_current, is_hover));
    });
    painter->restore();
}

}  // namespace tarkel::views
