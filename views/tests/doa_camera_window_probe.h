#pragma once
#include "views/cascading_combo_box.h"
#include "views/doa_camera_window.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace tarkel::views::testing {

/// What the camera window's tests and screenshot scenes read and set of a DoaCameraWindow beyond
/// its public interface.
class DoaCameraWindowProbe {
public:
    explicit DoaCameraWindowProbe(DoaCameraWindow& window) : w_(window) {}

    [[nodiscard]] QLabel& status_label() const { return *w_.status_label_; }
    [[nodiscard]] QCheckBox& vad_box() const { return *w_.vad_checkbox_; }
    [[nodiscard]] QCheckBox& grid_box() const { return *w_.grid_checkbox_; }
    [[nodiscard]] NoWheelComboBox& speakers() const { return *w_.speakers_combo_; }
    [[nodiscard]] QCheckBox& two_d_box() const { return *w_.two_d_checkbox_; }
    [[nodiscard]] QCheckBox& three_d_box() const { return *w_.three_d_checkbox_; }
    [[nodiscard]] QLabel& hold_label() const { return *w_.hold_label_; }
    [[nodiscard]] NoWheelComboBox& hold() const { return *w_.hold_combo_; }
    [[nodiscard]] QLabel& mark_hint() const { return *w_.mark_hint_; }
    [[nodiscard]] QLineEdit& mark_value() const { return *w_.mark_value_; }
    [[nodiscard]] QLabel& mark_copied() const { return *w_.mark_copied_; }

    [[nodiscard]] bool vad() const { return w_.vad_; }
    [[nodiscard]] int n_speakers() const { return w_.n_speakers_; }
    [[nodiscard]] bool three_d() const { return w_.three_d_; }
    [[nodiscard]] double hold_s() const { return w_.hold_s_; }
    [[nodiscard]] doa::DoaTracker* engine() const { return w_.engine_.get(); }

    [[nodiscard]] bool showing() const { return w_.showing_; }
    [[nodiscard]] int reheal_count() const { return w_.self_heal_.reheal_count(); }
    [[nodiscard]] doa::TrackingSession& session() const { return *w_.session_; }
    [[nodiscard]] bool has_subscription() const { return w_.broker_handle_ != nullptr; }
    /// Blocks waiting in the running audio path's queue.
    [[nodiscard]] std::size_t queued() const { return w_.run_ ? w_.run_->queued() : 0; }

    /// Puts the window in the state of a live session: shown, with `engine` running.
    void set_live(std::unique_ptr<doa::DoaTracker> engine) {
        w_.showing_ = true;
        w_.engine_ = std::move(engine);
    }

    /// Whether a start waits for the broker's posted outcome.
    [[nodiscard]] bool start_pending() const { return w_.pending_.has_value(); }
    /// A start, its posted outcome awaited: whether it subscribed.
    bool start() {
        w_._start();
        settle();
        return w_.broker_handle_ != nullptr;
    }
    /// A start, returning as the window does.
    void start_unsettled() { w_._start(); }
    /// Turns the event loop until no start waits for the broker.
    void settle() const {
        (void)pump_until([&] { return !start_pending(); });
    }
    /// One self-heal check, a rebuild's posted outcome awaited.
    void selfheal_check() {
        w_._doa_selfheal_check();
        settle();
    }
    /// One self-heal check, returning as the window's handler does.
    void selfheal_check_unsettled() { w_._doa_selfheal_check(); }
    void watchdog() { w_._doa_watchdog(); }
    void clear_status_when_streaming() { w_._clear_status_when_streaming(std::nullopt); }

private:
    DoaCameraWindow& w_;
};

}  // namespace tarkel::views::testing
