#include "views/cascading_combo_box.h"

#include "kits/kit_registry.h"
#include "views/dev_badge.h"
#include "views/eliding_combo.h"
#include "views/popup_guards.h"
#include "views/selector_roles.h"
#include "views/selector_rows.h"
#include "views/slot_guard.h"

#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QStandardItemModel>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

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

const QString& level_sep() {
    static const QString sep =
        QString::fromUtf8(kits::GROUP_LEVEL_SEP.data(), static_cast<qsizetype>(kits::GROUP_LEVEL_SEP.size()));
    return sep;
}

constexpr int JUST_HID_MS = 50;
// The height the scrolling list is given while the menu's chrome around it is measured.
constexpr int CHROME_PROBE_PX = 100;

// ⌊n / 2⌋, toward minus infinity.
int floor_half(int n) { return n >= 0 ? n / 2 : (n - 1) / 2; }

// The item text a row shows inside its group's submenu: per level, outermost first, at most one
// decoration naming it is cut ("Level · x", "Level x", "x (Level)").
QString strip_group_levels(QString text, const QString& group) {
    if (group.isEmpty()) return text;
    for (const QString& level : group.split(level_sep())) {
        if (text.startsWith(level + level_sep()))
            text.remove(0, level.size() + level_sep().size());
        else if (text.startsWith(level + QLatin1Char(' ')))
            text.remove(0, level.size() + 1);
        else if (const QString suffix = QStringLiteral(" (") + level + QLatin1Char(')'); text.endsWith(suffix))
            text.chop(suffix.size());
    }
    return text;
}

}  // namespace

// ---- NoWheelComboBox, CascadingPopupMenu ----

NoWheelComboBox::NoWheelComboBox(QWidget* parent) : QComboBox(parent) {}

void NoWheelComboBox::wheelEvent(QWheelEvent* event) {
    guarded([&] { event->ignore(); });
}

CascadingPopupMenu::CascadingPopupMenu(QWidget* parent) : QMenu(parent) {}

// ---- CascadingComboBox: construction and configuration ----

CascadingComboBox::CascadingComboBox(QWidget* parent) : NoWheelComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    menu_ = new CascadingPopupMenu(this);
    menu_->setStyleSheet(_menu_qss());
    row_hover_filter_ = new RowHoverFilter(this);
    connect_guarded(menu_, &QMenu::aboutToHide, this, [this] { _mark_just_hid(); });
    // Connected before any owner can connect, so a selection that bypasses setCurrentIndex (keys,
    // model changes, calls through QComboBox) is enabled and marked before owners hear of it.
    connect_guarded(this, &QComboBox::currentIndexChanged, this, [this](int i) { _sync_current(i); });
    const auto forget_widths = [this] { item_widths_.reset(); };
    QAbstractItemModel* items = model();
    connect_guarded(items, &QAbstractItemModel::rowsInserted, this, forget_widths);
    connect_guarded(items, &QAbstractItemModel::rowsRemoved, this, forget_widths);
    connect_guarded(items, &QAbstractItemModel::dataChanged, this, forget_widths);
    connect_guarded(items, &QAbstractItemModel::modelReset, this, forget_widths);
    connect_guarded(items, &QAbstractItemModel::layoutChanged, this, forget_widths);
}

void CascadingComboBox::set_size_to_widest(bool enabled) {
    size_to_widest_ = enabled;
    updateGeometry();
}

void CascadingComboBox::set_display_fn(DisplayFn fn) {
    display_fn_ = std::move(fn);
    item_widths_.reset();
    updateGeometry();
    update();
}

// Measured afresh: the names a display function gives may have changed with no item changing.
void CascadingComboBox::refresh_display_width() {
    item_widths_.reset();
    if (const auto width = _full_display_width()) setMinimumWidth(*width);
}

// A closed menu's tree is only let go of here and built when the menu next shows, so an owner that
// refills a drop-down of a thousand kits pays for no row until a user opens it. An open menu stays
// open: its rows change under it and it is placed again; it is hidden (which sets the just-hid mark
// like any closing) only when nothing is left to show. An open list that is a list again keeps its
// scroll position.
void CascadingComboBox::rebuild_menu() {
    if (!menu_->isVisible()) {
        _clear_menu();
        menu_stale_ = true;
        updateGeometry();
        return;
    }
    std::optional<int> noted_scroll;
    if (scroll_area_) noted_scroll = scroll_area_->verticalScrollBar()->value();
    _build_menu();
    if (menu_->actions().isEmpty()) {
        menu_->hide();
        return;
    }
    const auto [pos, height] = _place_menu();
    menu_->setGeometry(QRect(pos, QSize(menu_->sizeHint().width(), height)));
    if (noted_scroll && scroll_area_)
        scroll_area_->verticalScrollBar()->setValue(*noted_scroll);
    else
        _scroll_to_current();
}

QString CascadingComboBox::_menu_qss(std::optional<int> right_pad) {
    const int pad = MENU_ITEM_PAD_PX;
    const int right = right_pad.value_or(pad);
    return QStringLiteral("QMenu::item { padding: 3px ") + QString::number(right) + QStringLiteral("px 3px ") +
           QString::number(pad) +
           QStringLiteral(
               "px; }QMenu::item:selected {  background: palette(highlight);  color: "
               "palette(highlighted-text);}QMenu { padding: 4px 0px; background: palette(base); }");
}

QString CascadingComboBox::_disp(const QString& text) const { return display_fn_ ? display_fn_(text) : text; }

// ---- selection ----

// The rows are marked from the index the combo ends up with: an owner's currentIndexChanged slot
// may already have selected another item (refusing the pick), and `i` may be out of range.
void CascadingComboBox::setCurrentIndex(int i) {
    QComboBox::setCurrentIndex(i);
    _sync_current(currentIndex());
}

// Idempotent: runs from the override and from currentIndexChanged, often both for one selection.
void CascadingComboBox::_sync_current(int i) {
    // The item on show is never left disabled, so the popup rows, which read the flag, offer it.
    if (auto* items = qobject_cast<QStandardItemModel*>(model()); items && i >= 0 && i < items->rowCount())
        if (QStandardItem* item = items->item(i, modelColumn()); item && !item->isEnabled()) item->setEnabled(true);
    for (const auto& [j, row] : row_by_index_) {
        if (!row || row->is_current() == (j == i)) continue;
        row->set_is_current(j == i);
        row->update();
    }
    updateGeometry();
}

bool CascadingComboBox::_item_dev_only(int idx) const { return truth_value(itemData(idx, DevOnlyRole)); }

// ---- the closed face: size ----

// Measured once per set of items, display function and font: a layout asks for the size hint again
// and again, and measuring every text each time held the window for a drop-down of a thousand kits.
const CascadingComboBox::ItemWidths& CascadingComboBox::_item_widths() const {
    if (!item_widths_) {
        const QFontMetrics fm = fontMetrics();
        ItemWidths widths;
        for (int i = 0; i < count(); ++i) {
            const QString text = itemText(i);
            const QString shown = _disp(text);
            const int raw = fm.horizontalAdvance(text);
            widths.raw = std::max(widths.raw, raw);
            widths.displayed = std::max(widths.displayed, shown == text ? raw : fm.horizontalAdvance(shown));
        }
        item_widths_ = widths;
    }
    return *item_widths_;
}

int CascadingComboBox::_widest_display_width() const { return _item_widths().displayed; }

// The frame, arrow and margins of the plain hint: measured against the raw item texts, which that
// hint was computed from, so the displayed texts measured beside it are not counted twice.
int CascadingComboBox::_chrome_width() const { return std::max(QComboBox::sizeHint().width() - _item_widths().raw, 0); }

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

void CascadingComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) item_widths_.reset();
    NoWheelComboBox::changeEvent(event);
}

// ---- the closed face: paint ----

// Drawn here from an option that says enabled whenever the widget is: a style may otherwise draw
// the face disabled while the current item's flag is unset, although the combo can be opened.
void CascadingComboBox::paintEvent(QPaintEvent*) {
    guarded([&] { _paint_face(); });
}

void CascadingComboBox::_paint_face() {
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
    elide_combo_text(opt, *style(), this);  // a face narrower than its text ends in "…"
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
    const QPixmap chip =
        dev_badge_pixmap(font(), opt.palette.color(QPalette::Active, QPalette::Text), devicePixelRatioF());
    const double chip_w = chip.width() / chip.devicePixelRatio();
    const double chip_h = chip.height() / chip.devicePixelRatio();
    // Where the name leaves too little room the chip covers its end, never the arrow.
    const double x = std::min(dev_badge_x(QFontMetrics(font()), field.left(), opt.currentText), field.right() - chip_w);
    const double y = field.center().y() - chip_h / 2.0 + 1.0;
    painter.drawPixmap(QPointF(x, y), chip);
}

// ---- popup: contents ----

bool CascadingComboBox::_has_cascading_content() const {
    for (int i = 0; i < count(); ++i)
        if (_menu_group(i) || truth_value(itemData(i, DescriptionRole)) || truth_value(itemData(i, KitImagePathRole)))
            return true;
    return false;
}

// None is an unset value; the empty text is a group like any other.
std::optional<QString> CascadingComboBox::_menu_group(int idx) const {
    for (int role : {MenuGroupRole, VariantKeyRole})
        if (const QVariant group = itemData(idx, role); group.isValid()) return group.toString();
    return std::nullopt;
}

bool CascadingComboBox::_item_enabled(int idx) const {
    const QAbstractItemModel* items = model();
    if (!items || idx >= items->rowCount()) return true;
    const QModelIndex index = items->index(idx, modelColumn(), rootModelIndex());
    return !index.isValid() || index.flags().testFlag(Qt::ItemIsEnabled);
}

void CascadingComboBox::_ensure_menu() {
    if (menu_stale_) _build_menu();
}

void CascadingComboBox::_build_menu() {
    _clear_menu();
    updateGeometry();
    if (count() == 0 || !_has_cascading_content()) return;
    _populate_menu(count());
}

// The old tree is detached at once and deleted from the event loop (see the class comment).
void CascadingComboBox::_clear_menu() {
    // A menu destroyed already took its connections with it; disconnecting those does nothing.
    for (const QMetaObject::Connection& connection : menu_connections_) disconnect(connection);
    menu_connections_.clear();
    // A row being destroyed still gets Leave events; the filter must not see it then.
    if (scroll_area_)
        for (const auto& [idx, row] : row_by_index_)
            if (row) row->removeEventFilter(row_hover_filter_);
    menu_stale_ = false;
    const std::vector<QPointer<QMenu>> old_menus = std::move(open_menus_);
    open_menus_.clear();
    row_widgets_.clear();
    row_by_index_.clear();
    scroll_area_ = nullptr;
    for (QAction* action : menu_->actions()) {
        menu_->removeAction(action);
        if (action->parent() == menu_) action->deleteLater();
    }
    // An old submenu still open (a rebuild while the user browses) goes from the screen at once.
    for (const QPointer<QMenu>& menu : old_menus) {
        if (!menu || menu == menu_) continue;
        menu->hide();
        menu->deleteLater();
    }
    menu_->setMaximumHeight(QWIDGETSIZE_MAX);
}

void CascadingComboBox::_populate_menu(int n) {
    // Buckets by group in the order each group is first met; items of one group keep model order.
    // Found by the group's text, so a thousand groups cost a thousand look-ups, not a million.
    std::vector<std::pair<std::optional<QString>, std::vector<int>>> buckets;
    QHash<QString, std::size_t> bucket_of_group;
    std::optional<std::size_t> ungrouped;
    bool uses_kit_rows = false;
    for (int idx = 0; idx < n; ++idx) {
        const std::optional<QString> group = _menu_group(idx);
        std::optional<std::size_t> at = ungrouped;
        if (group) {
            const auto known = bucket_of_group.constFind(*group);
            at = known == bucket_of_group.cend() ? std::nullopt : std::optional<std::size_t>(*known);
        }
        if (!at) {
            at = buckets.size();
            buckets.push_back({group, {}});
            if (group)
                bucket_of_group.insert(*group, *at);
            else
                ungrouped = at;
        }
        buckets[*at].second.push_back(idx);
        uses_kit_rows = uses_kit_rows || itemData(idx, KitImagePathRole).typeId() == QMetaType::QString;
    }

    std::map<QStringList, QMenu*> menus_by_path{{QStringList(), menu_}};
    std::vector<QMenu*> submenus;
    bool native_submenu_titles = false;

    // A kit family header is development-only when every item anywhere below it is: worked out for
    // every path at once, each item read once.
    std::map<QStringList, bool> all_dev_under;
    for (const auto& [group, indices] : buckets) {
        if (!group) continue;
        const bool all_dev = std::all_of(indices.begin(), indices.end(), [&](int idx) { return _item_dev_only(idx); });
        const QStringList levels = group->split(level_sep());
        for (qsizetype depth = 1; depth <= levels.size(); ++depth) {
            auto [entry, added] = all_dev_under.try_emplace(levels.mid(0, depth), all_dev);
            if (!added) entry->second = entry->second && all_dev;
        }
    }
    const auto dev_only_under = [&](const QStringList& path) {
        const auto found = all_dev_under.find(path);
        return found != all_dev_under.end() && found->second;
    };

    // Every path prefix gets one submenu, entered into its parent when first needed.
    std::function<QMenu*(const QStringList&)> menu_for = [&](const QStringList& path) -> QMenu* {
        if (auto known = menus_by_path.find(path); known != menus_by_path.end()) return known->second;
        QMenu* parent = menu_for(path.mid(0, path.size() - 1));
        const QString& title = path.back();
        QMenu* menu = nullptr;
        if (uses_kit_rows) {
            menu = new QMenu(parent);
            menu->setStyleSheet(menu_->styleSheet());
            auto* header = new KitRowWidget(_disp(title), QString(), nullptr,
                                            {.submenu = true, .is_current = false, .dev_only = dev_only_under(path)});
            auto* action = new QWidgetAction(parent);
            action->setDefaultWidget(header);
            action->setMenu(menu);
            parent->addAction(action);
            row_widgets_[action] = header;
        } else {
            menu = parent->addMenu(title);
            menu->setStyleSheet(_menu_qss());
            native_submenu_titles = true;
        }
        menus_by_path[path] = menu;
        submenus.push_back(menu);
        return menu;
    };

    for (const auto& [group, indices] : buckets) {
        QMenu* target = group ? menu_for(group->split(level_sep())) : menu_;
        for (int idx : indices) _add_action(target, idx, group.has_value());
    }

    // Qt paints a native submenu's arrow over the end of its title unless the right padding leaves
    // room; kit headers draw their own chevron.
    menu_->setStyleSheet(native_submenu_titles
                             ? _menu_qss(MENU_ITEM_PAD_PX + style()->pixelMetric(QStyle::PM_MenuButtonIndicator))
                             : _menu_qss());
    _normalize_row_widths(menu_);
    for (QMenu* menu : submenus) _normalize_row_widths(menu);
    open_menus_.emplace_back(menu_);
    for (QMenu* menu : submenus) open_menus_.emplace_back(menu);
    for (const QPointer<QMenu>& menu : open_menus_) {
        menu_connections_.push_back(
            connect_guarded(menu.data(), &QMenu::hovered, this, [this](QAction* action) { _on_menu_hover(action); }));
        menu_connections_.push_back(
            connect_guarded(menu.data(), &QMenu::aboutToHide, this, [this] { _on_menu_about_to_hide(); }));
    }
}

void CascadingComboBox::_add_action(QMenu* menu, int idx, bool strip_variant) {
    // A row inside its group's submenu shows the item text less the group's levels, unmapped.
    const QString display =
        strip_variant ? strip_group_levels(itemText(idx), _menu_group(idx).value_or(QString())) : _disp(itemText(idx));
    const bool enabled = _item_enabled(idx);
    if (SelectorRow* row = _make_row(idx, display)) {
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(row);
        action->setEnabled(enabled);
        menu->addAction(action);
        row_widgets_[action] = row;
        return;
    }
    // A plain action: "&" is shown as written, not taken as a shortcut mark.
    QAction* action = menu->addAction(QString(display).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setEnabled(enabled);
    row_widgets_[action] = nullptr;
    row_by_index_[idx] = nullptr;
    connect_guarded(action, &QAction::triggered, this, [this, idx] { _on_row_clicked(idx); });
}

SelectorRow* CascadingComboBox::_make_row(int idx, const QString& display) {
    const QVariant desc = itemData(idx, DescriptionRole);
    const QVariant photo = itemData(idx, KitImagePathRole);
    const bool dev_only = _item_dev_only(idx);
    const bool is_current = idx == currentIndex();
    SelectorRow* row = nullptr;
    if (desc.typeId() == QMetaType::QString && !desc.toString().isEmpty())
        row = new AlgoRowWidget(display, desc.toString(), is_current, nullptr, dev_only);
    else if (photo.typeId() == QMetaType::QString)
        row = new KitRowWidget(display, photo.toString(), nullptr, {.is_current = is_current, .dev_only = dev_only});
    else
        return nullptr;
    row_by_index_[idx] = row;
    connect_guarded(row, &SelectorRow::clicked, this, [this, idx] { _on_row_clicked(idx); });
    return row;
}

// Each row spans its menu's width, so its highlight reaches the menu's edge.
void CascadingComboBox::_normalize_row_widths(QMenu* menu) {
    std::vector<QWidget*> widgets;
    for (QAction* action : menu->actions())
        if (auto* widget_action = qobject_cast<QWidgetAction*>(action); widget_action && widget_action->defaultWidget())
            widgets.push_back(widget_action->defaultWidget());
    if (widgets.empty()) return;
    int widest = 0;
    for (QWidget* widget : widgets) widest = std::max(widest, widget->sizeHint().width());
    for (QWidget* widget : widgets) {
        widget->setMinimumWidth(widest);
        widget->setMaximumWidth(widest);
    }
}

// Every row of the whole tree follows the one hovered action, so entering a submenu clears the
// highlight of its header.
void CascadingComboBox::_on_menu_hover(QAction* action) {
    const auto rows = row_widgets_;
    for (const auto& [entry, row] : rows)
        if (row) row->set_hover(entry == action);
}

void CascadingComboBox::_on_menu_about_to_hide() {
    const auto rows = row_widgets_;
    for (const auto& [entry, row] : rows)
        if (row) row->set_hover(false);
}

// The pick is reported by the index change alone; picking the current row reports nothing.
void CascadingComboBox::_on_row_clicked(int idx) {
    menu_->close();
    setCurrentIndex(idx);
}

// ---- popup: showing and placing ----

void CascadingComboBox::showPopup() {
    guarded([&] { _show_popup(); });
}

void CascadingComboBox::_show_popup() {
    if (just_hid_) {
        just_hid_ = false;
        return;
    }
    if (!_has_cascading_content()) {
        QComboBox::showPopup();
        return;
    }
    // A list lasts one showing: a window grown since gets the tree back if it fits now.
    if (menu_stale_ || menu_->actions().isEmpty() || scroll_area_) _build_menu();
    if (menu_->actions().isEmpty()) {
        QComboBox::showPopup();
        return;
    }
    const auto [pos, height] = _place_menu();
    // Only the release of the press that opens the menu is to be swallowed: opened from the keyboard
    // there is none, and arming then would eat the user's next click.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) PopupReleaseSwallowFilter::instance().arm();
    menu_->popup(pos);
    menu_->setGeometry(QRect(pos, QSize(menu_->sizeHint().width(), height)));
    _scroll_to_current();
}

void CascadingComboBox::hidePopup() {
    guarded([&] {
        if (menu_->isVisible()) menu_->hide();
        QComboBox::hidePopup();
    });
}

// The timer has the combo as its context: a late one after the combo is gone does nothing.
void CascadingComboBox::_mark_just_hid() {
    just_hid_ = true;
    QTimer::singleShot(JUST_HID_MS, this, [this] { guarded([this] { _clear_just_hid(); }); });
}

void CascadingComboBox::_clear_just_hid() { just_hid_ = false; }

QRect CascadingComboBox::_popup_bounds() const {
    const QWidget* win = window();
    QRect bounds(win->mapToGlobal(QPoint(0, 0)), win->size());
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (where) bounds &= where->availableGeometry();
    return bounds;
}

// Below the combo (its first pixel row on the combo's last), or above when only that fits; at the
// combo's left edge in every case. Fitting on neither side, the menu goes to the roomier one (a
// tie below) as a scrolling list, or, when it cannot be one, capped to that room.
std::pair<QPoint, int> CascadingComboBox::_place_menu() {
    const QPoint below = mapToGlobal(rect().bottomLeft());
    const QPoint above_anchor = mapToGlobal(rect().topLeft());
    menu_->setMaximumHeight(QWIDGETSIZE_MAX);
    int menu_h = menu_->sizeHint().height();
    const QRect bounds = _popup_bounds();
    const int room_below = bounds.bottom() - below.y();
    const int room_above = above_anchor.y() - bounds.top();
    bool menu_below = menu_h <= room_below;
    if (menu_h > room_below && menu_h > room_above) {
        const int room = std::max(room_below, room_above);
        if (const int scrolling_h = _build_scrolling_menu(room); scrolling_h != 0) {
            menu_h = scrolling_h;  // past the bounds when the room cannot hold one row
        } else {
            // Qt's own menu handling deals with what does not fit; never a height of zero or less.
            const int cap = std::max(room, 1);
            menu_->setMaximumHeight(cap);
            menu_h = std::min(menu_h, cap);
        }
        menu_below = room_below >= room_above;
    }
    const QPoint pos = menu_below ? below : QPoint(above_anchor.x(), above_anchor.y() - menu_h);
    return {pos, menu_h};
}

int CascadingComboBox::_build_scrolling_menu(int room) {
    const QList<QAction*> actions = menu_->actions();
    if (actions.isEmpty()) return 0;
    for (QAction* action : actions) {
        const auto row = row_widgets_.find(action);
        if (action->menu() || row == row_widgets_.end() || !row->second) return 0;
    }
    _clear_menu();

    // One new row per item that gets one, all as wide as the widest; they share one action, so
    // their hover comes from the hover filter.
    auto* container = new QWidget;
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<SelectorRow*> rows;
    for (int idx = 0; idx < count(); ++idx) {
        SelectorRow* row = _make_row(idx, _disp(itemText(idx)));
        if (!row) continue;
        row->setEnabled(_item_enabled(idx));
        row->installEventFilter(row_hover_filter_);
        column->addWidget(row);
        rows.push_back(row);
    }
    int widest = 0;
    int lowest = rows.empty() ? 0 : rows.front()->sizeHint().height();
    for (SelectorRow* row : rows) {
        widest = std::max(widest, row->sizeHint().width());
        lowest = std::min(lowest, row->sizeHint().height());
    }
    for (SelectorRow* row : rows) row->setFixedWidth(widest);

    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setWidgetResizable(true);
    area->setWidget(container);
    area->setFixedWidth(widest + area->verticalScrollBar()->sizeHint().width());

    // What the menu adds around its one action (frame, the sheet's padding), measured each time.
    area->setFixedHeight(CHROME_PROBE_PX);
    auto* action = new QWidgetAction(menu_);
    action->setDefaultWidget(area);
    menu_->addAction(action);
    const int chrome = menu_->sizeHint().height() - CHROME_PROBE_PX;
    area->setFixedHeight(std::max(room - chrome, lowest));
    scroll_area_ = area;
    return area->height() + chrome;
}

// Centres the current row in the list's viewport, as far as the scroll range allows.
void CascadingComboBox::_scroll_to_current() {
    if (!scroll_area_) return;
    const auto found = row_by_index_.find(currentIndex());
    if (found == row_by_index_.end() || !found->second) return;
    const SelectorRow* row = found->second;
    const int view_h = scroll_area_->viewport()->height();
    scroll_area_->verticalScrollBar()->setValue(row->y() - floor_half(view_h - row->height()));
}

}  // namespace tarkel::views
