#pragma once
#include <QtWidgets/QFileDialog>  // QFileDialog::Options in the signatures
#include <QtWidgets/QMessageBox>  // QMessageBox::StandardButton(s) in the signatures

class QWidget;

namespace tarkel::views {

/// The one way a window opens a file dialog or a message box, with the arguments of Qt's static
/// functions. The program uses QtDialogs; tests hand a window scripted answers instead, so no test
/// ever blocks in a modal loop. GUI thread.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    /// A chosen existing file, or empty when cancelled.
    [[nodiscard]] virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                                 const QString& filter, QString* selected_filter = nullptr,
                                                 QFileDialog::Options options = {}) = 0;
    /// The chosen existing files, or none when cancelled.
    [[nodiscard]] virtual QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                                                      const QString& filter, QString* selected_filter = nullptr,
                                                      QFileDialog::Options options = {}) = 0;
    /// A path to save to (it may exist), or empty when cancelled.
    [[nodiscard]] virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                                 const QString& filter, QString* selected_filter = nullptr,
                                                 QFileDialog::Options options = {}) = 0;
    /// A chosen existing folder, or empty when cancelled.
    [[nodiscard]] virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& dir,
                                                     QFileDialog::Options options = QFileDialog::ShowDirsOnly) = 0;
    /// The button that closed the box (Escape gives the escape button's value, as in Qt).
    virtual QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
        QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton information(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
    virtual QMessageBox::StandardButton critical(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton) = 0;
};

/// The widest `box` may become on its screen, in pixels: the screen's width on a screen up to 1024
/// pixels wide, else 480 pixels less, at most 1000 (past that Qt breaks the text's words anywhere).
[[nodiscard]] int message_box_width_limit(const QMessageBox& box);

/// Widens `box` to its longest line, up to message_box_width_limit: Qt alone wraps every text past
/// about 500 pixels, which splits a figure from its label ("Detection" above "91%"). A line longer
/// than the box can hold wraps at its spaces, a path after its separators, so the whole text shows.
/// Call before the box is shown.
void fit_message_lines(QMessageBox& box);

/// Qt's own dialogs: QFileDialog's functions unchanged, and message boxes as QMessageBox's
/// static functions make them, as wide as their lines (fit_message_lines).
class QtDialogs final : public Dialogs {
public:
    QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                           QString* selected_filter, QFileDialog::Options options) override;
    QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                QString* selected_filter, QFileDialog::Options options) override;
    QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                           QString* selected_filter, QFileDialog::Options options) override;
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir,
                               QFileDialog::Options options) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button) override;
    QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
};

}  // namespace tarkel::views
