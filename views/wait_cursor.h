#pragma once
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

namespace tarkel::views {

/// The application's wait cursor for the life of the object, restored however the scope is left
/// (a throw included). GUI thread.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace tarkel::views
