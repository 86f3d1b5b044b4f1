#include "gui/main_window.h"

#include "foundation/version.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    const auto version = tarkel::foundation::VERSION;
    setWindowTitle(QStringLiteral("Velmora Tarkel Interface v") +
                   QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())));
    resize(1500, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}
