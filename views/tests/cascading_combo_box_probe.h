#pragma once
#include "views/cascading_combo_box.h"

#include <QtCore/QRect>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>

#include <optional>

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
    [[nodiscard]] QMenu* menu() const { return combo_.menu_; }
    /// The rectangle the face's label is drawn in, as the face painter finds it.
    [[nodiscard]] QRect edit_field() const {
        QStyleOptionComboBox opt;
        combo_.initStyleOption(&opt);
        return combo_.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &combo_);
    }

private:
    CascadingComboBox& combo_;
};

}  // namespace tarkel::views::testing
