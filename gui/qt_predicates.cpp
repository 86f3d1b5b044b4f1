/*
 * Reads a setting as text and leaves the parsing to the Qt-free doa_view_from_text.
 */
#include "gui/qt_predicates.h"

#include "gui/model/gui_predicates.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

namespace tarkel::gui {

foundation::Object _stored_doa_view(const QSettings& settings, std::string_view key) {
    // The size is passed because a string_view need not be null-terminated.
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    return doa_view_from_text(settings.value(name, QString()).toString().toStdString());
}

}  // namespace tarkel::gui
