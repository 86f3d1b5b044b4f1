/*
 * Forwards each accessor straight to a member of one FileWidget and caches nothing, so a call
 * reports the widget's state at that moment.
 */
#pragma once
#include "gui/file_widget.h"

#include <vector>

// Forward declarations suffice because only pointers pass through here; a caller that dereferences
// one needs the full Qt header.
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarkel::gui::testing {

/// What the file widget's tests and screenshot scenes read of a FileWidget beyond its public
/// interface.
class FileWidgetProbe {
public:
    // Keeps a reference, so the widget must outlive the probe.
    explicit FileWidgetProbe(FileWidget& widget) : widget_(widget) {}

    // Refers to the live vector; copy it to compare rates before and after a change.
    [[nodiscard]] const std::vector<int>& sample_rates_hz() const { return widget_.sample_rates_hz_; }
    // The probe being const does not protect the control: the pointer allows changes to it.
    [[nodiscard]] QLabel* name_label() const { return widget_.name_label_; }
    [[nodiscard]] QLabel* section_label() const { return widget_.section_label_; }
    [[nodiscard]] views::NoWheelComboBox* section_combo() const { return widget_.section_combo_; }
    [[nodiscard]] QLabel* hw_label() const { return widget_.hw_label_; }
    [[nodiscard]] QPushButton* add_track_btn() const { return widget_.add_track_btn_; }
    [[nodiscard]] QPushButton* remove_file_btn() const { return widget_.remove_file_btn_; }
    [[nodiscard]] QVBoxLayout* procs_layout() const { return widget_.procs_layout_; }
    // Returned by value, so call again after a change.
    [[nodiscard]] bool hw_recording_lock() const { return widget_.hw_recording_lock_; }
    [[nodiscard]] bool hw_force_lock() const { return widget_.hw_force_lock_; }
    [[nodiscard]] bool recording_lock() const { return widget_.recording_lock_; }

private:
    FileWidget& widget_;
};

}  // namespace tarkel::gui::testing
