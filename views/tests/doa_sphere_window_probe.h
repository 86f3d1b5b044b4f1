#pragma once
#include "views/cascading_combo_box.h"
#include "views/doa_sphere_window.h"
#include "views/tests/qt_test_support.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

namespace tarkel::views::testing {

/// What the sphere window's tests and screenshot scenes read and drive of a DoaWindow beyond its
/// public interface.
class DoaWindowProbe {
public:
    explicit DoaWindowProbe(DoaWindow& window) : w_(window) {}

    [[nodiscard]] QLabel& status_label() const { return *w_.status_label_; }
    [[nodiscard]] NoWheelComboBox& algorithm() const { return *w_.algo_combo_; }
    [[nodiscard]] QCheckBox& two_d_box() const { return *w_.two_d_checkbox_; }
    [[nodiscard]] QCheckBox& three_d_box() const { return *w_.three_d_checkbox_; }
    [[nodiscard]] QLabel& readout() const { return *w_.readout_; }
    [[nodiscard]] QTimer& timer() const { return *w_.timer_; }
    [[nodiscard]] bool running() const { return w_.broker_handle_ != nullptr; }
    [[nodiscard]] std::size_t queued() const { return w_.queued_blocks(); }

    /// Whether a start waits for the broker's posted outcome.
    [[nodiscard]] bool start_pending() const { return w_.pending_.has_value(); }
    /// Turns the event loop until no start waits for the broker.
    void settle() const {
        (void)pump_until([&] { return !start_pending(); });
    }
    /// A start, its posted outcome awaited.
    void start() const {
        w_._start();
        settle();
    }
    void stop() const { w_._stop(); }
    void tick() const { w_._tick(); }

private:
    DoaWindow& w_;
};

}  // namespace tarkel::views::testing
