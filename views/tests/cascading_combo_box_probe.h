#pragma once
#include "views/cascading_combo_box.h"
#include "views/selector_rows.h"

#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QWidgetAction>

#include <map>
#include <optional>
#include <utility>

namespace tarkel::views::testing {

/// What the selector's tests and screenshot scenes read of a CascadingComboBox beyond its public
/// interface.
class CascadingComboBoxProbe {
public:
    explicit CascadingComboBoxProbe(CascadingComboBox& combo) : combo_(combo) {}

    [[nodiscard]] static QString menu_qss(std::optional<int> right_pad = std::nullopt) {
        return CascadingComboBox::_menu_qss(right_pad);
    }
    [[nodiscard]] std::optional<int> full_display_width() const { return combo_._full_display_width(); }
    [[nodiscard]] int dev_face_extra() const { return combo_._dev_face_extra(); }
    // What the tree is read through builds it first when a rebuild left it for the next showing.
    [[nodiscard]] QMenu* menu() const {
        combo_._ensure_menu();
        return combo_.menu_;
    }
    [[nodiscard]] const std::map<QAction*, SelectorRow*>& row_widgets() const {
        combo_._ensure_menu();
        return combo_.row_widgets_;
    }
    [[nodiscard]] const std::map<int, SelectorRow*>& row_by_index() const {
        combo_._ensure_menu();
        return combo_.row_by_index_;
    }
    [[nodiscard]] std::size_t open_menus() const {
        combo_._ensure_menu();
        return combo_.open_menus_.size();
    }
    [[nodiscard]] bool just_hid() const { return combo_.just_hid_; }
    [[nodiscard]] bool has_cascading_content() const { return combo_._has_cascading_content(); }
    [[nodiscard]] bool item_enabled(int idx) const { return combo_._item_enabled(idx); }
    void clear_menu() { combo_._clear_menu(); }
    [[nodiscard]] std::pair<QPoint, int> place_menu() {
        combo_._ensure_menu();
        return combo_._place_menu();
    }
    [[nodiscard]] QRect popup_bounds() const { return combo_._popup_bounds(); }
    [[nodiscard]] QScrollArea* scroll_area() const { return combo_.scroll_area_; }

    /// The popup tree in one line: entries joined by ", ", a submenu as "[title: entries]", a
    /// development-only kit header's title followed by " DEV" (item rows carry no mark here).
    [[nodiscard]] QString tree() const { return entries(menu()); }
    /// The row of the action whose row shows `text`, searching the whole tree; null when none.
    [[nodiscard]] QAction* action_showing(const QString& text) const {
        for (const auto& [action, row] : row_widgets())
            if (row ? row->text() == text : action->text() == text) return action;
        return nullptr;
    }
    /// The rectangle the face's label is drawn in, as the face painter finds it.
    [[nodiscard]] QRect edit_field() const {
        QStyleOptionComboBox opt;
        combo_.initStyleOption(&opt);
        return combo_.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &combo_);
    }

private:
    [[nodiscard]] QString title(QAction* action) const {
        const auto found = combo_.row_widgets_.find(action);
        if (found == combo_.row_widgets_.end() || !found->second) return action->text();
        QString text = found->second->text();
        if (auto* kit = qobject_cast<KitRowWidget*>(found->second); kit && kit->dev_only() && action->menu())
            text += " DEV";
        return text;
    }
    [[nodiscard]] QString entries(QMenu* menu) const {
        QStringList parts;
        for (QAction* action : menu->actions())
            parts << (action->menu() ? "[" + title(action) + ": " + entries(action->menu()) + "]" : title(action));
        return parts.join(", ");
    }

    CascadingComboBox& combo_;
};

}  // namespace tarkel::views::testing
