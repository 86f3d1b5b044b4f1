#include "views/dialogs.h"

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

QMessageBox::StandardButton QtDialogs::question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button) {
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::warning(QWidget* parent, const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    return QMessageBox::warning(parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::information(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton default_button) {
    return QMessageBox::information(parent, title, text, buttons, default_button);
}

QMessageBox::StandardButton QtDialogs::critical(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton default_button) {
    return QMessageBox::critical(parent, title, text, buttons, default_button);
}

}  // namespace tarkel::views
