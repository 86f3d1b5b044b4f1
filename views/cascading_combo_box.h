#pragma once
#include <QtWidgets/QComboBox>  // base of NoWheelComboBox
#include <QtWidgets/QMenu>      // base of CascadingPopupMenu

#include <functional>
#include <optional>

class QStyleOptionComboBox;
class QStylePainter;

namespace tarkel::views {

class RowHoverFilter;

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
    void rebuild_menu();

    /// Selects item `i` (−1 for none) through QComboBox, then enables that item in the model and
    /// re-marks the popup rows. QComboBox::setCurrentIndex is not virtual: a selection made through
    /// the base class (keyboard, model changes) gets the same enabling and marking from the
    /// combo's own currentIndexChanged connection, made before any owner's.
    void setCurrentIndex(int i);

    [[nodiscard]] QSize sizeHint() const override;
    /// The same as sizeHint(): a layout never squeezes the face below its preferred width.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class testing::CascadingComboBoxProbe;

    [[nodiscard]] static QString _menu_qss(std::optional<int> right_pad = std::nullopt);
    [[nodiscard]] QString _disp(const QString& text) const;
    [[nodiscard]] int _widest_display_width() const;
    [[nodiscard]] int _chrome_width() const;
    [[nodiscard]] std::optional<int> _full_display_width() const;
    [[nodiscard]] int _dev_face_extra() const;
    [[nodiscard]] bool _item_dev_only(int idx) const;
    void _sync_current(int i);
    void _paint_dev_badge(QStylePainter& painter, const QStyleOptionComboBox& opt) const;

    CascadingPopupMenu* menu_;             // child of the combo, refilled in place by every rebuild
    RowHoverFilter* row_hover_filter_;     // child; drives the hover of the scrolling list's rows
    DisplayFn display_fn_;
    bool size_to_widest_ = false;
};

}  // namespace tarkel::views
