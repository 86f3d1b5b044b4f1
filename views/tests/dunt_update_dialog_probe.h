#pragma once
#include "views/dunt_update_dialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <optional>
#include <string>

namespace tarkel::views::testing {

/// The update dialog's private parts, for tests and pictures.
class DuntUpdateDialogProbe {
public:
    explicit DuntUpdateDialogProbe(DuntUpdateDialog& dialog) : d_(dialog) {}
    [[nodiscard]] QLabel* instructions() const { return d_._instructions; }
    [[nodiscard]] QLabel* status() const { return d_._status; }
    [[nodiscard]] QProgressBar* progress() const { return d_._progress; }
    [[nodiscard]] QPushButton* connect_btn() const { return d_._connect_btn; }
    [[nodiscard]] QPushButton* update_btn() const { return d_._update_btn; }
    [[nodiscard]] QPushButton* close_btn() const { return d_._close_btn; }
    [[nodiscard]] bool busy() const { return d_._busy; }
    [[nodiscard]] const std::optional<std::string>& com_port() const { return d_._com_port; }
    void set_status(const QString& text, bool error = false, bool success = false) const {
        d_._set_status(text, error, success);
    }
    /// What a click on Update runs, whether the button is enabled or not.
    void update_clicked() const { d_._on_update_clicked(); }

private:
    DuntUpdateDialog& d_;
};

}  // namespace tarkel::views::testing
