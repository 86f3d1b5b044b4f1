#pragma once
#include "foundation/error.h"  // Cancelled, caught by guarded()

#include <QtCore/QObject>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

// The boundary of every slot, timer callback and event override of the windows: the event loop must
// go on whatever one handler does. A Cancelled is the user's quiet outcome and is dropped; any other
// error becomes the crash report "unhandled exception" (not fatal: "no (the app keeps running)") and
// the handler returns as if it had finished.
//
//     connect_guarded(timer, &QTimer::timeout, window, [this] { _drain_results(); });
//     bool MainWindow::event(QEvent* e) { bool handled = false; guarded([&] { handled = QMainWindow::event(e); }); return handled; }
namespace tarkel::views {

/// Writes the non-fatal crash report of an error that escaped a handler; never throws.
void report_handler_error(std::exception_ptr error) noexcept;

/// Runs `handler` inside the boundary described above. GUI thread.
template <class Handler>
void guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const Cancelled&) {
        // A user's cancel is a quiet outcome, never a failure.
    } catch (...) {
        report_handler_error(std::current_exception());
    }
}

/// `slot` behind guarded(), callable with exactly the argument lists `slot` takes, so Qt hands it
/// as many of a signal's arguments as `slot` wants.
template <class Slot>
struct GuardedSlot {
    Slot slot;
    template <class... Args>
    requires std::invocable<Slot&, Args...>
    void operator()(Args&&... args) {
        guarded([&] { std::invoke(slot, std::forward<Args>(args)...); });
    }
};

/// QObject::connect with `slot` run through guarded(); `context` decides the thread and the
/// lifetime of the connection, as with Qt's own functor connections.
template <class Sender, class Signal, class Slot>
QMetaObject::Connection connect_guarded(const Sender* sender, Signal signal, const QObject* context, Slot slot,
                                        Qt::ConnectionType type = Qt::AutoConnection) {
    return QObject::connect(sender, signal, context, GuardedSlot<Slot>{std::move(slot)}, type);
}

}  // namespace tarkel::views
