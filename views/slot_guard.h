#pragma once
#include "foundation/error.h"  // Cancelled, caught by guarded()

#include <QtCore/QObject>

#include <concepts>
#include <exception>
#include <functional>
#include <string>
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

/// The boundary of a handler that runs again and again, such as a paint timer's tick, which
/// fails on every turn once it fails at all (a camera no projection can draw through fails 30
/// times a second): its first failure is reported as guarded() reports one, and the same failure
/// again (the same kind and message) is only counted. The count is said in one line when the
/// handler next succeeds, fails otherwise (that failure then reported), or the guard goes:
/// "<tag> <what> failed 2592 more times: <kind>: <message>". A Cancelled is quiet. GUI thread.
///
///     RepeatingGuard tick_guard_{"[doa-cam]", "the camera picture's paint tick"};
///     void _tick() { tick_guard_([this] { paint_frame(); }); }
class RepeatingGuard {
public:
    RepeatingGuard(std::string tag, std::string what);
    ~RepeatingGuard();
    RepeatingGuard(const RepeatingGuard&) = delete;
    RepeatingGuard& operator=(const RepeatingGuard&) = delete;

    template <class Handler>
    void operator()(Handler&& handler) noexcept {
        try {
            std::forward<Handler>(handler)();
        } catch (const Cancelled&) {
            return;
        } catch (...) {
            failed(std::current_exception());
            return;
        }
        settle();
    }

    /// The failures counted since the one reported, not yet said.
    [[nodiscard]] long long repeats() const { return repeats_; }

private:
    void failed(std::exception_ptr error) noexcept;
    void settle() noexcept;

    std::string tag_;
    std::string what_;
    /// The reported failure's kind and message; empty while the handler succeeds.
    std::string failure_;
    long long repeats_ = 0;
};

/// QObject::connect with `slot` run through guarded(); `context` decides the thread and the
/// lifetime of the connection, as with Qt's own functor connections.
template <class Sender, class Signal, class Slot>
QMetaObject::Connection connect_guarded(const Sender* sender, Signal signal, const QObject* context, Slot slot,
                                        Qt::ConnectionType type = Qt::AutoConnection) {
    return QObject::connect(sender, signal, context, GuardedSlot<Slot>{std::move(slot)}, type);
}

}  // namespace tarkel::views
