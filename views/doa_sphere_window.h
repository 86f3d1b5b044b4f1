#pragma once
#include "audio/audio_broker.h"          // Subscriber held
#include "foundation/json_value.h"       // view settings records
#include "foundation/thread_launcher.h"  // WorkerThread held
#include "views/gui_mailbox.h"           // GuiMailbox made in place

#include <QtWidgets/QDialog>  // base

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QEvent;
class QHideEvent;
class QLabel;
class QShowEvent;
class QTimer;
class DoaSphereWidget;

namespace tarkel::streaming {
class PellowEstimator;
}

namespace tarkel::views {

class NoWheelComboBox;
struct SphereError;
struct SphereTrackingRun;
struct SphereWindowShared;

namespace testing {
class DoaWindowProbe;
}

/// What the sphere window reaches outside itself, replaceable for tests.
struct DoaWindowSeams {
    /// Builds the estimator for "standard" (with its 3-D mode) or "light"; none: the shipped kit
    /// module's PellowDoaStream / PellowDoaLightStream. Called on the GUI thread at a start and
    /// on the window's worker when a settings change replaces the estimator.
    std::function<std::unique_ptr<streaming::PellowEstimator>(const std::string& algorithm, bool three_d)>
        make_estimator{};
    /// Monotonic seconds for the worker's once-a-second diagnostics.
    std::function<double()> clock{};
};

/// The Pellow kit's live DoA window: the estimator choice (Standard, four microphones; Light,
/// three, azimuth only) and the search mode above, the direction sphere over the device's picture,
/// and the reading below as "HORIZ: 30°    ELEV: -20°". While shown it takes the capsules W, L, R
/// and Z from the shared capture broker, turns them into B-format (streaming/pellow_capsules.h),
/// runs the estimator on a worker and repaints every 16 ms; hiding it
/// (a minimise included) or closing it stops all of that. Every user change is told to the owner
/// as {"algorithm", "three_d"}:
///
///     auto* window = new DoaWindow(main, provider, 0, 1, 2, 3, kit_viz, &broker, stored, store);
///     window->show();
///     foundation::Value settings = window->current_doa_settings();
///
/// The window's texts are set once, at construction. GUI thread.
class DoaWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int REFRESH_HZ = 60;
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr int INPUT_CHANNELS = 12;
    /// Blocks the queue holds: two capture latency periods at 48 kHz.
    static constexpr std::size_t QUEUE_BLOCKS = 150;

    /// The kit's capture device: its index (none: not attached) and name, told once on the
    /// window's thread, before the provider returns or later.
    using DeviceAnswer = std::function<void(const std::pair<std::optional<int>, std::string>&)>;
    /// Looks the capture device up without waiting for the audio library. May throw.
    using DeviceProvider = std::function<void(DeviceAnswer)>;

    /// `viz_config`: the kit's "doa_viz" record for the sphere view (null: its defaults);
    /// `view_settings`: the stored {"algorithm", "three_d"} (anything else reads as none).
    DoaWindow(QWidget* parent, DeviceProvider device_provider, int ch_w, int ch_x, int ch_y, int ch_z,
              const foundation::Value& viz_config = {}, audio::InputBroker* input_broker = nullptr,
              const foundation::Value& view_settings = {},
              std::function<void(const foundation::Value&)> on_view_change = {}, DoaWindowSeams seams = {});
    ~DoaWindow() override;

    /// {"algorithm": "standard" | "light", "three_d": the mode in force (false under Light)}.
    [[nodiscard]] foundation::Value current_doa_settings() const;

    [[nodiscard]] DoaSphereWidget& sphere() const { return *sphere_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    /// Keeps the status line over the top of the sphere as the sphere moves and resizes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class testing::DoaWindowProbe;

    /// Asks the broker for the subscription; its posted outcome goes to on_subscribed().
    void _start();
    void _stop();
    /// Asks the provider for the device, then subscribe_on() with its answer while the start that
    /// asked is still the latest.
    void _subscribe_to_broker();
    void subscribe_on(const std::pair<std::optional<int>, std::string>& device);
    /// The broker's outcome of the subscribe of the start numbered `generation`: the estimator,
    /// worker and tick on success, else the reason in the status line.
    void on_subscribed(std::uint64_t generation, const std::optional<std::string>& failure);
    void _unsubscribe_from_broker();
    bool _open_doa_stream();
    void _close_doa_stream();
    void _notify_view_change();
    void _on_three_d_toggled(bool checked);
    void _on_algorithm_changed();
    /// Shows the newest reading, or the audio path's failure.
    void _tick();
    void show_status(const QString& text);
    void place_status_line();
    /// Blocks waiting in the running audio path's queue.
    [[nodiscard]] std::size_t queued_blocks() const;

    DeviceProvider device_provider_;
    audio::InputBroker* input_broker_;
    std::array<int, 4> channels_;
    std::string algorithm_ = "standard";
    bool standard_three_d_ = false;
    bool three_d_mode_ = false;
    std::function<void(const foundation::Value&)> on_view_change_;
    DoaWindowSeams seams_;

    /// The window-long error slot and log flags, shared with every run.
    std::shared_ptr<SphereWindowShared> shared_;
    /// The current run (queue, estimator slot, stop flag, latest reading); none while stopped.
    std::shared_ptr<SphereTrackingRun> run_;
    audio::Subscriber broker_handle_;
    /// A start whose subscribe the broker has not answered yet.
    struct PendingStart {
        std::shared_ptr<SphereTrackingRun> run;
        audio::Subscriber callback;
        int device_idx = -1;
        std::string device_name;
    };
    std::optional<PendingStart> pending_;
    /// Numbers the starts: an outcome posted for a stopped one is dropped.
    std::uint64_t generation_ = 0;
    /// Where the broker's outcomes come back to this window.
    std::unique_ptr<GuiMailbox> mailbox_ = std::make_unique<GuiMailbox>(this);
    foundation::WorkerThread worker_;
    /// The status line says that the stream stopped delivering.
    bool stall_shown_ = false;

    QLabel* status_label_ = nullptr;
    NoWheelComboBox* algo_combo_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
    QCheckBox* two_d_checkbox_ = nullptr;
    QCheckBox* three_d_checkbox_ = nullptr;
    DoaSphereWidget* sphere_ = nullptr;
    QLabel* readout_ = nullptr;
    QTimer* timer_ = nullptr;
};

/// The readout's text for a reading: "HORIZ: {horiz}°    ELEV: {elev}°", the azimuth rounded half
/// to even into 0..359 and right-aligned in 3, the elevation rounded the same way, signed, in 3.
[[nodiscard]] QString sphere_readout_text(double azimuth_deg, double elevation_deg);

}  // namespace tarkel::views
