#pragma once
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>  // base of NoWheelComboBox
#include <QtWidgets/QMenu>      // base of CascadingPopupMenu

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QScrollArea;
class QStyleOptionComboBox;
class QStylePainter;

namespace tarkel::views {

class RowHoverFilter;
class SelectorRow;

namespace testing {
class CascadingComboBoxProbe;
}

/// A combo box that never lets the mouse wheel change its selection: the wheel event is ignored,
/// so Qt passes it on to the parent and a surrounding scroll area scrolls. The base of every
/// drop-down of the windows.
class NoWheelComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NoWheelComboBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// The popup menu of a CascadingComboBox; a plain QMenu.
class CascadingPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit CascadingPopupMenu(QWidget* parent = nullptr);
};

/// The drop-down of the kit, mode and variant selectors. Closed, its face is the native one, sized
/// to the current item (or to the widest with set_size_to_widest) and showing each item text
/// through an optional display function, so owners may keep ids as item texts; a development-only
/// current item (DevOnlyRole) gets the "DEV" chip after its name. Owners fill it through the
/// ordinary QComboBox item calls and the roles of selector_roles.h, then call rebuild_menu().
///
/// Open, plain items show in Qt's own list. As soon as one item has rich content (a group under
/// MenuGroupRole or VariantKeyRole, a description, a kit photo path) the popup is a cascading menu
/// instead: one submenu per level of each group (levels joined by kits::GROUP_LEVEL_SEP), mode rows
/// for items with a description, kit rows for items with a photo path (empty included), plain
/// actions for the rest. A pick closes the menu and sets the current index, so owners hear of it
/// through currentIndexChanged only, never through activated. The menu opens below the combo, or
/// above when only that fits. A flat menu of rows that fits on neither side becomes one scrolling
/// list on the roomier side, centred on the current row (QMenu's own scrolling is not used: rows
/// cover its arrows and swallow its wheel); a tree that fits nowhere keeps its cascading content
/// under a height cap. The tree is built as the menu shows, from the items as they are then; the
/// list lasts one showing: the next one builds the tree again.
///
/// Teardown is deferred: a rebuild detaches the old actions at once but deletes them, with their
/// rows and submenus, from the event loop, because a pick runs inside a row's release handler and
/// an owner's currentIndexChanged slot may rebuild the same combo.
///
/// GUI thread only.
class CascadingComboBox : public NoWheelComboBox {
    Q_OBJECT
public:
    /// Horizontal padding of a popup menu entry, px.
    static constexpr int MENU_ITEM_PAD_PX = 10;
    /// Cap of a widest-item face's text, in average character widths of the combo's font.
    static constexpr int WIDEST_FACE_MAX_CHARS = 64;

    /// Maps an item text (an id) to the name shown for it.
    using DisplayFn = std::function<QString(const QString&)>;

    explicit CascadingComboBox(QWidget* parent = nullptr);

    /// Sizes the face for the widest item instead of the current one.
    void set_size_to_widest(bool enabled);
    /// Installs the display function (an empty one removes it); item texts stay as they are.
    void set_display_fn(DisplayFn fn);
    /// Pins the minimum width to the widest displayed item plus the frame and arrow, when a display
    /// function is installed and there are items; otherwise leaves any earlier minimum. Owners call
    /// it after the item set changes.
    void refresh_display_width();
    /// Rebuilds the popup from the current items; owners call it after every change of the items.
    /// A closed popup is rebuilt when it next shows.
    void rebuild_menu();

    /// Selects item `i` (−1 for none) through QComboBox, then enables the item now current in the
    /// model and re-marks the popup rows (none marked for −1 or an index past the end). QComboBox::setCurrentIndex is
    /// not virtual: a selection made through the base class (keyboard, model changes) gets the same enabling and
    /// marking from the combo's own currentIndexChanged connection, made before any owner's.
    void setCurrentIndex(int i);

    [[nodiscard]] QSize sizeHint() const override;
    /// The same as sizeHint(): a layout never squeezes the face below its preferred width.
    [[nodiscard]] QSize minimumSizeHint() const override;
    /// Opens the cascading menu, or Qt's list for plain items; nothing within 50 ms of the menu
    /// hiding, so the press on the face that closed it does not open it again.
    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class testing::CascadingComboBoxProbe;

    /// The widest item text in the combo's font, px: as displayed and as written.
    struct ItemWidths {
        int displayed = 0;
        int raw = 0;
    };

    [[nodiscard]] static QString _menu_qss(std::optional<int> right_pad = std::nullopt);
    [[nodiscard]] QString _disp(const QString& text) const;
    [[nodiscard]] const ItemWidths& _item_widths() const;
    [[nodiscard]] int _widest_display_width() const;
    [[nodiscard]] int _chrome_width() const;
    [[nodiscard]] std::optional<int> _full_display_width() const;
    [[nodiscard]] int _dev_face_extra() const;
    [[nodiscard]] bool _item_dev_only(int idx) const;
    void _sync_current(int i);
    void _paint_face();
    void _paint_dev_badge(QStylePainter& painter, const QStyleOptionComboBox& opt) const;

    [[nodiscard]] bool _has_cascading_content() const;
    [[nodiscard]] std::optional<QString> _menu_group(int idx) const;
    [[nodiscard]] bool _item_enabled(int idx) const;
    /// Builds the tree a rebuild left for the next showing (probes that read it first).
    void _ensure_menu();
    void _build_menu();
    void _clear_menu();
    void _populate_menu(int n);
    void _add_action(QMenu* menu, int idx, bool strip_variant);
    SelectorRow* _make_row(int idx, const QString& display);
    static void _normalize_row_widths(QMenu* menu);
    void _on_menu_hover(QAction* action);
    void _on_menu_about_to_hide();
    void _on_row_clicked(int idx);
    void _show_popup();
    void _mark_just_hid();
    void _clear_just_hid();
    /// The menu's global top-left and height.
    [[nodiscard]] std::pair<QPoint, int> _place_menu();
    /// The window's client area in global coordinates, within the screen's available area.
    [[nodiscard]] QRect _popup_bounds() const;
    /// Rebuilds a flat menu of rows as one scrolling list for a popup `room` px high; the popup's
    /// height, or 0 with the menu untouched when it has submenus or plain actions.
    int _build_scrolling_menu(int room);
    void _scroll_to_current();

    CascadingPopupMenu* menu_;                               // child of the combo, refilled in place by every rebuild
    RowHoverFilter* row_hover_filter_;                       // child; drives the hover of the scrolling list's rows
    std::map<QAction*, SelectorRow*> row_widgets_;           // every action of the tree; null for a plain one
    std::map<int, SelectorRow*> row_by_index_;               // item rows by item index; null for a plain action
    std::vector<QPointer<QMenu>> open_menus_;                // the root, then the submenus, hover connected
    std::vector<QMetaObject::Connection> menu_connections_;  // hover and hide of open_menus_
    QScrollArea* scroll_area_ = nullptr;                     // the scrolling list while the menu holds one
    bool just_hid_ = false;                                  // the menu hid less than 50 ms ago
    bool menu_stale_ = false;  // rebuilt while closed: the tree is built at the next showing
    DisplayFn display_fn_;
    bool size_to_widest_ = false;
    mutable std::optional<ItemWidths>
        item_widths_;  // of the items, display function and font as they are; none once one changes
};

}  // namespace tarkel::views
