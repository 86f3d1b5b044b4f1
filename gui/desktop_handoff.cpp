/*
 * Two stateless wrappers turn a filesystem path into a QString and leave the work to Qt.
 */
#include "gui/desktop_handoff.h"

#include "gui/model/shipped_assets.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

namespace tarkel::gui {

// fromLocalFile keeps a '#' or '%' as part of the file name, which parsing the text as a URL would
// not.
bool _reveal_in_os(const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

bool install_window_icon(const foundation::ShippedFolders& folders) {
    const auto icon = _icon_path(folders);
    if (!icon) return false;
    QApplication::setWindowIcon(QIcon(QString::fromStdString(icon->string())));
    return true;
}

}  // namespace tarkel::gui
