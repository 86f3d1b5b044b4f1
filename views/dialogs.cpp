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

// The widest line a message box keeps on one line; a longer one is a paragraph and wraps.
constexpr int WHOLE_LINE_PIXELS = 700;

QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    keep_short_lines_whole(box);
    if (box.exec() == -1) return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

}  // namespace

void keep_short_lines_whole(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (!label) return;
    // QMessageBox never grows past this on its screen: the whole of a small screen, else the
    // screen less 480 pixels, at most 1000.
    const QScreen* screen = box.screen();
    const int screen_width = screen ? screen->availableGeometry().width() : 1024;
    const int box_limit = screen_width <= 1024 ? screen_width : std::min(screen_width - 480, 1000);
    // What the box lays out beside the label (its icon, margins and spacing), measured while the
    // label still asks for its text's own width.
    const int beside = box.layout() ? box.layout()->minimumSize().width() - label->minimumSizeHint().width() : 0;
    const int label_limit = std::min(WHOLE_LINE_PIXELS, box_limit - beside - 2 * label->margin() - 4);
    // A longer line is a paragraph and wraps at the widest a line may be kept. It must count:
    // a box only as wide as its short lines stays below the width at which Qt starts to wrap,
    // and the paragraph was cut off at the box's edge instead.
    int widest = 0;
    for (const QString& line : box.text().split('\n'))
        widest = std::max(widest, std::min(label->fontMetrics().horizontalAdvance(line), label_limit));
    // The label's own margin and a few pixels of rounding on top of the text.
    label->setMinimumWidth(widest + 2 * label->margin() + 4);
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
