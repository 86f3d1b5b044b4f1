/*
 * Passes file choices straight to QFileDialog's static functions, but builds message boxes itself
 * so that they can be widened before they appear. The four message methods differ only in their
 * icon: each goes through show_box, which creates the box on the stack, fits its width and blocks
 * in a modal loop until it is answered. The width comes from fit_message_lines, which takes its
 * ceiling from message_box_width_limit. Nothing is kept between calls.
 */
#include "views/dialogs.h"

#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <algorithm>

namespace tarkel::views {

QString QtDialogs::open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                  QString* selected_filter, QFileDialog::Options options) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selected_filter, options);
}

QStringList QtDialogs::open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter, QString* selected_filter, QFileDialog::Options options) {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selected_filter, options);
}

QString QtDialogs::save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                  QString* selected_filter, QFileDialog::Options options) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selected_filter, options);
}

QString QtDialogs::existing_directory(QWidget* parent, const QString& caption, const QString& dir,
                                      QFileDialog::Options options) {
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

namespace {

QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    // Must come after the constructor has set the text, which is what gets measured, and before
    // exec(), which shows the box.
    fit_message_lines(box);
    // A result of -1 stands for no button, so it is turned into Cancel. A caller can therefore
    // receive Cancel even when `buttons` does not offer it.
    if (box.exec() == -1) return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

}  // namespace

int message_box_width_limit(const QMessageBox& box) {
    // Qt's own ceiling: the whole screen when it is small, else 480 pixels less and at most 1000.
    const int screen = box.screen()->availableGeometry().width();
    // A width of 1024 gives 1024, 1366 gives 886, and 1920 would give 1440 but is held at 1000.
    // The cap takes over from 1480 pixels up.
    return screen <= 1024 ? screen : std::min(screen - 480, 1000);
}

void fit_message_lines(QMessageBox& box) {
    // The label is found by the object name Qt gives it inside the box; without that label or a
    // layout the box keeps Qt's own width.
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (!label || !box.layout()) return;
    // What the box puts beside its label (the icon, the spacing, the margins), measured with a
    // label wider than any text so that the buttons' row does not decide the width.
    constexpr int PROBE = 100000;
    label->setMinimumWidth(PROBE);
    // If the layout now needs 100090 pixels, 90 of them lie beside the label.
    const int beside = box.layout()->totalMinimumSize().width() - PROBE;
    int widest = 0;
    for (const QString& line : box.text().split('\n'))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    // The label's own margin and a few pixels of rounding on top of the text; past the box's
    // ceiling the label wraps its lines at spaces and after a path's separators.
    const int whole = widest + 2 * label->margin() + 4;
    // This also replaces the probe width, which would otherwise stay as the label's minimum. With
    // a limit of 1000, 90 pixels beside and no label margin, a 600-pixel line gives 604, while a
    // 2000-pixel line gives 910 and wraps. The lower bound of 1 keeps the width positive when the
    // parts beside the label use up the limit.
    label->setMinimumWidth(std::max(1, std::min(whole, message_box_width_limit(box) - beside)));
}

QMessageBox::StandardButton QtDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button) {
    return show_box(QMessageBox::Question, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    return show_box(QMessageBox::Warning, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    return show_box(QMessageBox::Information, parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button) {
    return show_box(QMessageBox::Critical, parent, title, text, buttons, default_button);
}

}  // namespace tarkel::views
