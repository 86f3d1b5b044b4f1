#pragma once
#include "audio/audio_broker.h"          // Subscriber held
#include "doa/camera_canvas.h"           // the canvas's clock, capture factory and task runner
#include "doa/camera_self_heal.h"        // CameraSelfHeal held
#include "doa/camera_tracking.h"         // the audio path's run and session held
#include "doa/doa_capture_window.h"      // DoaCaptureWindow implemented
#include "doa/engine_spec.h"             // EngineSpec held
#include "doa/orbeck_doa_engine.h"       // DoaTracker held
#include "foundation/error.h"            // InvalidViewSettings' base
#include "foundation/json_value.h"       // view settings records
#include "foundation/thread_launcher.h"  // WorkerThread held
#include "views/gui_mailbox.h"           // GuiMailbox made in place

#include <QtWidgets/QDialog>  // base

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QHideEvent;
class QShowEvent;
class QTimer;
class QLabel;
class QLineEdit;

namespace tarkel::views {

class DoaCameraWidget;
class NoWheelComboBox;

namespace testing {
class DoaCameraWindowProbe;
}

/// The capture device the audio path subscribes to: its index (none: no device) and its name.
using CaptureDeviceChoice = std::pair<std::optional<int>, std::string>;

/// What a DoA camera window is built with besides its parent, device lookup and calibration; every
/// member may be left out.
struct DoaCameraWindowOptions {
    /// The shared capture broker (owned by the main window), or none.
    audio::InputBroker* input_broker = nullptr;
    /// The kit camera's USB identity ("VID_0C45&PID_64AB"); none or empty: the default camera pick.
    std::optional<std::string> camera_vid_pid{};
    /// Refreshes the audio library's device list when no capture device was found.
    std::function<void()> rescan_callback{};
    std::string kit = "Sound Tracking";
    /// The kit's display name for the title; empty: the kit id.
    std::string kit_label{};
    /// The tracker flavour; none: doa::DEFAULT_SPEC.
    std::optional<doa::EngineSpec> engine_spec{};
    /// The subscription's channel count; none or 0: 12.
    std::optional<int> input_channels{};
    /// The kit's stored view settings record ("vad", "n_speakers", "show_grid", "three_d",
    /// "hold_latency_s"); anything but a keyed record reads as an empty one.
    foundation::Value view_settings{};
    /// Told the five view settings after each user change.
    std::function<void(const foundation::Value&)> on_view_change{};
    /// False for a kit whose array may not search the horizon ring (one on the ceiling).
    bool ring_allowed = true;
};

/// What the window reaches outside itself, replaceable for tests.
struct DoaCameraWindowSeams {
    /// Makes a tracker; none: the shipped module's OrbeckDoaEngine.
    std::function<std::unique_ptr<doa::DoaTracker>(bool vad, const doa::EngineSpec& spec)> make_tracker{};
    /// Whether the shipped kit module offers the ring search and the hold; none: its export list.
    std::function<bool()> ring_search_available{};
    std::function<bool()> hold_available{};
    /// Whether a camera carrying the kit camera's USB identity is attached, asked by the session
    /// summary off the GUI thread; none: the platform's camera list.
    std::function<bool(const std::string&)> camera_attached{};
    /// Handed to the canvas; the window's own times (show, status deadline) read it too.
    doa::CameraCanvasCore::Clock canvas_clock = doa::monotonic_now;
    doa::CaptureFactory capture_factory{};
    doa::TaskRunner run_task{};
};

/// A stored view setting that cannot be adopted.
class InvalidViewSettings : public Error {
public:
    using Error::Error;
};

/// The five optional values of DoaCameraWindow::set_view_settings; a missing one is left as it is.
struct DoaViewSettingsChange {
    std::optional<bool> vad{};
    /// A number or a text holding an integer.
    std::optional<foundation::Value> n_speakers{};
    std::optional<bool> show_grid{};
    std::optional<bool> three_d{};
    std::optional<foundation::Value> hold_latency_s{};
};

/// The live DoA window of a DoA-camera kit: the kit's camera picture with the tracked directions
/// drawn over it, a row of view controls above (voice gate, search grid, speakers, search mode,
/// hold) and the marked direction below. Building it opens nothing. Every control change is told
/// to the owner through `on_view_change` as the five-key view settings record:
///
///     auto* window = new DoaCameraWindow(main, provider, calibration,
///                                        {.input_broker = &broker, .kit = kit, .view_settings = stored,
///                                         .on_view_change = store});
///     window->show();                      // tracker, capture subscription, worker, then the camera
///     window->set_engine_spec(resolved);   // a kit setting changed: rebuilt when it matters
///     window->close_programmatically();    // everything released, one session summary
///
/// A show that finds the window live (a restore from minimised) only restarts the paint timer; a
/// minimise stops nothing, so a take being recorded keeps its video. A hide or a close stops the
/// camera and the audio path and writes the session's summary once. Under VMR_DOA_NO_CAMERA no
/// camera is looked for: the dots are drawn on the black picture.
///
/// The window's texts are set once, at construction. GUI thread.
class DoaCameraWindow : public QDialog, public doa::DoaCaptureWindow {
    Q_OBJECT

public:
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr int DEFAULT_INPUT_CHANNELS = 12;
    static constexpr int HOP_SIZE = 128;
    static constexpr double SILENCE_THRESHOLD = 1e-05;
    static constexpr double CAMERA_OPEN_WAIT_MAX_S = 15.0;
    static constexpr double WATCHDOG_S = 25.0;
    static constexpr int SELFHEAL_HOPS = doa::CameraSelfHeal::SELFHEAL_HOPS;
    static constexpr double STALL_S = doa::CameraSelfHeal::STALL_S;
    static constexpr int SELFHEAL_MAX = doa::CameraSelfHeal::SELFHEAL_MAX;
    static constexpr double _SILENCE_RMS = 0.0001;
    /// Seconds before the first new try of a capture device that would not open; each failed try
    /// doubles it, up to REOPEN_MAX_S.
    static constexpr double REOPEN_FIRST_S = 1.0;
    static constexpr double REOPEN_MAX_S = 30.0;
    /// The hold choices offered besides a stored value outside them, in seconds.
    static constexpr std::array<double, 6> HOLD_CHOICES{0.0, 0.2, 0.3, 0.5, 0.75, 1.0};

    /// Told the capture device once, on the window's thread, before the provider returns or later.
    using DeviceAnswer = std::function<void(const CaptureDeviceChoice&)>;
    /// Looks the capture device up without waiting for the audio library: its answer comes later.
    using DeviceProvider = std::function<void(DeviceAnswer)>;

    DoaCameraWindow(QWidget* parent, DeviceProvider device_provider,
                    std::optional<std::filesystem::path> calibration_path, DoaCameraWindowOptions options = {},
                    DoaCameraWindowSeams seams = {});
    ~DoaCameraWindow() override;

    // ---- the recorder's side ----
    [[nodiscard]] doa::DoaCaptureCanvas* canvas() override;
    [[nodiscard]] std::string kit() const override { return kit_; }
    /// The owner's spec with the window's search mode and hold.
    [[nodiscard]] std::optional<doa::EngineSpec> _effective_spec() const override;
    [[nodiscard]] std::optional<doa::EngineSpec> _engine_spec() const override { return engine_spec_; }

    [[nodiscard]] DoaCameraWidget& camera_canvas() const { return *canvas_; }
    /// The subscription's channel count.
    [[nodiscard]] int input_channels() const { return input_channels_; }
    /// The input columns whose levels the diagnostics report as the four cardioids.
    [[nodiscard]] const std::vector<int>& cardioid_cols() const { return cardioid_cols_; }

    /// The DoA analysis settings record: "n_speakers", "vad", "trim" [az, el], "input_gain",
    /// "hold_latency_s", "three_d", in that order.
    [[nodiscard]] foundation::Value current_doa_settings() const override;
    /// Adopts stored view settings in place, in a fixed order (gate, dots, grid, search mode,
    /// hold), with every control's signals blocked and the owner never told. A dot count that is
    /// no integer throws InvalidViewSettings after the gate has been applied.
    void set_view_settings(const DoaViewSettingsChange& change);

    /// Closes the window as a user's close does.
    void close_programmatically();
    /// Adopts the kit's engine description (none: ignored); the audio path of a live window is
    /// rebuilt when the effective description changes, the camera running on.
    void set_engine_spec(const std::optional<doa::EngineSpec>& spec);

    /// The device list changed (a hot-plug rescan, which also ends the capture stream): a live
    /// window whose audio path waits for its device or lost its stream opens it again at once.
    void devices_changed();

    /// Fills the process's camera caches ahead of the window's camera choice; never fails.
    static void prewarm_camera_cache(const std::optional<std::string>& vid_pid);
    /// The kit camera's index without logging, through the same caches; -1 for none.
    [[nodiscard]] static int resolve_camera_index(const std::optional<std::string>& vid_pid);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class testing::DoaCameraWindowProbe;

    void build_controls(QLayout* column, const foundation::Object& settings);
    void build_hold_combo(QLayout* row, QLabel* hold_label);
    void build_mark_row(QLayout* column);
    void _retranslate_mark_row();

    void _on_vad_toggled(bool on);
    void _on_grid_toggled(bool on);
    void _on_speakers_changed();
    void _on_hold_changed();
    void _apply_hold(double latency_s);
    void _on_three_d_toggled(bool checked);
    void _apply_three_d(bool three_d);
    void _emit_view_change();
    void _on_marked_direction(const std::optional<doa::Direction>& direction);
    /// Checks the search-mode box for `three_d` with both boxes' signals blocked.
    void check_mode_box(bool three_d);
    /// Tears the audio path down and starts it again in place, the camera left alone.
    void _reinit_doa_audio();

    // ---- the audio path ----
    /// A device lookup's answer: the device (none: not found), unless the audio library was not
    /// asked because it does not answer.
    struct DeviceLookup {
        bool answering = false;
        std::optional<int> device;
    };
    /// A lookup under way: its answer, kept until a start waits for it, or the start's wait.
    struct PendingLookup {
        std::optional<DeviceLookup> answer;
        std::function<void(const DeviceLookup&)> then;
    };
    /// Tracker, then the capture subscription asked of the broker on the device `lookup` finds
    /// (none: looked up now; two attempts, a rescan between), then the worker: the lookup's answer
    /// and the broker's outcome arrive posted, and every end goes through _start_finished(), a
    /// failure with its reason in the status line.
    void _start(std::shared_ptr<PendingLookup> lookup = nullptr);
    /// Asks the provider for the capture device, only while the audio library answers (otherwise
    /// the lookup is answered at once as not answering). A lookup nobody holds any more drops its
    /// answer.
    [[nodiscard]] std::shared_ptr<PendingLookup> look_up_device();
    /// Subscribes as attempt `attempt` once lookup_ has its answer.
    void subscribe_when_found(int attempt);
    /// Asks the broker to subscribe the pending start's callback on the device looked up.
    void try_subscribe(int attempt, const DeviceLookup& lookup);
    /// The broker's posted outcome of a subscribe of the start numbered `generation`.
    void on_subscribe_outcome(std::uint64_t generation, int attempt, const std::optional<std::string>& failure);
    /// The rescan and second attempt after a first failure, else the start's failure.
    void subscribe_failed(int attempt, const QString& error);
    /// A start's end: its record, and the canvas and camera of a live window.
    void _start_finished(bool ok);
    /// Stores a start's outcome (and a failed one's status text) in the session record.
    bool _record_start(bool ok);
    /// Forgets a pending start, asks the run to stop, unsubscribes, waits up to 1 s for the worker (a later one is kept
    /// with its run and joined once done, at the latest at destruction) and drops the run.
    void end_audio_path();
    void release_subscription();
    void _close_doa();
    void _stop();
    /// Shows a failed start's reason, remembering what the line showed before.
    void show_start_failure(const QString& text);
    void _refresh_camera_list();
    void _doa_watchdog();
    void _clear_status_when_streaming(std::optional<double> deadline);
    void _doa_selfheal_check();
    /// After a start that failed at the capture device while showing: the next try armed with
    /// the back-off, and its delay doubled.
    void schedule_reopen();
    /// The try itself: the audio path rebuilt, then the camera opened when the show left it for
    /// the audio.
    void _reopen_audio();
    [[nodiscard]] doa::TrackingContext tracking_context() const;

    std::string kit_;
    doa::EngineSpec engine_spec_;
    int input_channels_ = DEFAULT_INPUT_CHANNELS;
    std::vector<int> cardioid_cols_;
    DeviceProvider device_provider_;
    audio::InputBroker* input_broker_;
    std::function<void()> rescan_callback_;
    std::string camera_vid_pid_;
    DoaCameraWindowSeams seams_;

    std::shared_ptr<doa::DoaTracker> engine_;
    bool showing_ = false;
    /// The showings' record and first-event flags, shared with every run.
    std::shared_ptr<doa::TrackingSession> session_ = std::make_shared<doa::TrackingSession>();
    bool shown_once_ = false;
    bool summary_logged_ = false;
    /// The rebuild budget of this showing, on the canvas clock.
    doa::CameraSelfHeal self_heal_;
    std::shared_ptr<doa::CameraTrackingRun> run_;
    audio::Subscriber broker_handle_;
    /// A start whose subscribe the broker has not answered yet: its run and callback.
    struct PendingStart {
        std::shared_ptr<doa::CameraTrackingRun> run;
        audio::Subscriber callback;
    };
    std::optional<PendingStart> pending_;
    /// The lookup the pending start waits for; an ended audio path drops it.
    std::shared_ptr<PendingLookup> lookup_;
    /// Numbers the audio paths: an outcome posted for an ended one is dropped.
    std::uint64_t audio_generation_ = 0;
    /// Whether the start under way came from the show, whose failure stops the canvas.
    bool start_from_show_ = false;
    /// Where the broker's outcomes come back to this window.
    std::unique_ptr<GuiMailbox> mailbox_ = std::make_unique<GuiMailbox>(this);
    foundation::WorkerThread worker_;
    /// Workers that outlived their one-second wait, each with its own stopped run.
    std::vector<foundation::WorkerThread> late_workers_;
    /// The next try of a capture device that would not open, and the delay of the one after it.
    QTimer* reopen_timer_;
    double reopen_delay_s_ = REOPEN_FIRST_S;
    /// Why the latest start failed at the capture subscription; none when it did not.
    std::optional<std::string> mic_error_;
    /// Whether the show left the camera closed because its audio start failed.
    bool camera_waits_for_audio_ = false;
    /// What the status line showed before a failed start put its reason there (none: no failure).
    std::optional<std::pair<bool, QString>> status_before_failure_;

    bool vad_ = true;
    int n_speakers_ = 1;
    bool ring_allowed_ = true;
    bool ring_available_ = false;
    bool three_d_ = true;
    bool hold_available_ = false;
    double hold_s_ = 0.0;
    std::function<void(const foundation::Value&)> on_view_change_;

    QLabel* status_label_;
    QCheckBox* vad_checkbox_ = nullptr;
    QCheckBox* grid_checkbox_ = nullptr;
    NoWheelComboBox* speakers_combo_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
    QCheckBox* two_d_checkbox_ = nullptr;
    QCheckBox* three_d_checkbox_ = nullptr;
    QLabel* hold_label_ = nullptr;
    NoWheelComboBox* hold_combo_ = nullptr;
    DoaCameraWidget* canvas_ = nullptr;
    QLabel* mark_hint_ = nullptr;
    QLineEdit* mark_value_ = nullptr;
    QLabel* mark_copied_ = nullptr;
};

}  // namespace tarkel::views
