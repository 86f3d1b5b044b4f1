#pragma once
#include "gui/model/window_constants.h"  // the class constants named below
#include "gui/window_deps.h"             // Deps taken by value
#include "gui/window_signals.h"          // SampleDlOutcome, argument of a signal, and its metatype

#include <QtWidgets/QMainWindow>  // base class

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tarkel::gui {
class DevicesSlice;
class FilesSlice;
class LaunchersSlice;
class PanesSlice;
class PlaybackSlice;
class PluginsSlice;
class RecorderSlice;
class RenderSlice;
class ShellSlice;
class WindowContext;
}  // namespace tarkel::gui

/// The one main window of the workbench: a thin shell over its slices (gui/window_context.h), which
/// own the window's state and operations. Built under a wait cursor by the start-up; opens
/// maximised on top of a centred 1500 x 800 normal geometry. Outside any namespace, so its texts
/// keep the translation context "MainWindow". GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The class constants and tables (values and roles in gui/model/window_constants.h).
    static constexpr auto PROC_CACHE_BYTE_LIMIT = tarkel::gui::PROC_CACHE_BYTE_LIMIT;
    static constexpr auto ALSA_DEV_DIR = tarkel::gui::ALSA_DEV_DIR;
    static constexpr auto kAudioObjectSystemObject = tarkel::gui::kAudioObjectSystemObject;
    static constexpr auto kAudioHardwarePropertyDevices = tarkel::gui::kAudioHardwarePropertyDevices;
    static constexpr auto kAudioObjectPropertyScopeGlobal = tarkel::gui::kAudioObjectPropertyScopeGlobal;
    static constexpr auto kAudioObjectPropertyElementMain = tarkel::gui::kAudioObjectPropertyElementMain;
    static constexpr auto ALSA_BUSY_WAIT_S = tarkel::gui::ALSA_BUSY_WAIT_S;
    static constexpr auto ALSA_BUSY_POLL_MS = tarkel::gui::ALSA_BUSY_POLL_MS;
    static constexpr auto OUTPUT_NAME_ROLE = tarkel::gui::OUTPUT_NAME_ROLE;
    static constexpr auto RECORDER_MAX_SEC = tarkel::gui::RECORDER_MAX_SEC;
    static constexpr auto RECORDER_INPUT_CHANNELS = tarkel::gui::RECORDER_INPUT_CHANNELS;
    static constexpr auto DOA_ARM_MAX_POLLS = tarkel::gui::DOA_ARM_MAX_POLLS;
    static constexpr auto PELLOW_FIXED_BEAM_SOURCES = tarkel::gui::PELLOW_FIXED_BEAM_SOURCES;
    static constexpr auto ABI_CH_NONE = tarkel::gui::ABI_CH_NONE;
    static constexpr auto ECHO_REF_ARM_MAX_POLLS = tarkel::gui::ECHO_REF_ARM_MAX_POLLS;
    static constexpr auto DOA_VIEW_KEY = tarkel::gui::DOA_VIEW_KEY;
    static constexpr auto TRANSCRIPTION_REF_KEY = tarkel::gui::TRANSCRIPTION_REF_KEY;
    static constexpr auto TRANSCRIPTION_MODEL_KEY = tarkel::gui::TRANSCRIPTION_MODEL_KEY;
    static constexpr auto TRANSCRIPTION_LANGUAGE_KEY = tarkel::gui::TRANSCRIPTION_LANGUAGE_KEY;
    static constexpr auto TRANSCRIPTION_METRIC_KEY = tarkel::gui::TRANSCRIPTION_METRIC_KEY;
    /// The DoA view tables, keyed records made on first use.
    [[nodiscard]] static const tarkel::foundation::Object& DOA_VIEW_DEFAULTS() {
        return tarkel::gui::doa_view_defaults();
    }
    [[nodiscard]] static const tarkel::foundation::Object& PELLOW_DOA_DEFAULTS() {
        return tarkel::gui::pellow_doa_defaults();
    }

    /// The program's window: production_deps() over the audio binding of the load-time work
    /// (gui/entry.h load_time_audio_backend(), which throws InternalError when there is none).
    MainWindow();
    /// A window over the given seams: fakes in tests and the screenshot tool.
    explicit MainWindow(tarkel::gui::Deps deps);
    /// Cancels and joins every worker first, then takes the slices down.
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    /// Runs `action` on an event-loop turn of its own once the window has had its first layout and
    /// paint (on the next turn when it has), as a drop reaches a window its user sees: the
    /// start-up hands the recordings of its command line to the drop entry so. A window that shows
    /// and is not painted within FIRST_PAINT_WAIT runs them then. Actions armed before that paint
    /// take the place of the warm-up of the track widgets that its next turn runs otherwise (the
    /// block of a recording handed there pays what the warm-up would). GUI thread.
    void after_first_paint(std::function<void()> action);
    /// How long a shown window's first paint is waited for.
    static constexpr std::chrono::milliseconds FIRST_PAINT_WAIT{1000};

    // The slices, for the tests' probe and the screenshot scenes.
    [[nodiscard]] tarkel::gui::WindowContext& context() { return *ctx_; }
    [[nodiscard]] tarkel::gui::PanesSlice& panes() { return *panes_; }
    [[nodiscard]] tarkel::gui::FilesSlice& files() { return *files_; }
    [[nodiscard]] tarkel::gui::RenderSlice& render() { return *render_; }
    [[nodiscard]] tarkel::gui::PlaybackSlice& playback() { return *playback_; }
    [[nodiscard]] tarkel::gui::DevicesSlice& devices() { return *devices_; }
    [[nodiscard]] tarkel::gui::PluginsSlice& plugins() { return *plugins_; }
    [[nodiscard]] tarkel::gui::RecorderSlice& recorder() { return *recorder_; }
    [[nodiscard]] tarkel::gui::LaunchersSlice& launchers() { return *launchers_; }
    [[nodiscard]] tarkel::gui::ShellSlice& shell() { return *shell_; }

signals:
    // Emitted off the GUI thread; each reaches its handler queued on the GUI thread.
    /// Size of a sample-download batch in KiB, at least 1 (the download worker).
    void _sample_dl_total(qint64 kib);
    /// Bytes of the batch received so far (the download worker).
    void _sample_dl_progress(qint64 bytes);
    /// The batch's outcome (the download worker).
    void _sample_dl_finished(tarkel::gui::SampleDlOutcome outcome);
    /// The macOS device list changed (Core Audio's listener thread).
    void _coreaudio_devices_changed();

protected:
    bool event(QEvent* e) override;
    /// Closing: the macOS device-list listener removed, every take video never exported kept
    /// (RecorderSlice::_keep_unexported_doa_takes), every DoA and transcription window
    /// closed, the file player, the live monitor and the capture broker closed, every loaded
    /// file's load cancelled and every render cancelled, in this order, each step on even when one
    /// before it failed (a failure is reported as a crash block that lets the program run on; the
    /// broker's is dropped silently). Asks nothing and writes no setting: the window always
    /// closes. The workers are joined when the window is destroyed.
    void closeEvent(QCloseEvent* ev) override;
    void changeEvent(QEvent* e) override;
    /// The first show defers the Input status refresh and then the live DoA windows' resync to
    /// the next event-loop turn; later shows only show.
    void showEvent(QShowEvent* event) override;
    /// Windows' device-change message (is_device_change) restarts the hot-plug debounce at the
    /// interval in force; every native event, that one too, then goes to the base class, whose
    /// answer this returns.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    /// Ends the wait for the first paint: the actions waiting for it, else the warm-up, each on a
    /// turn of its own.
    void _on_first_paint();

    bool _first_show_done = false;
    bool _first_paint_done = false;
    std::vector<std::function<void()>> _waiting_for_paint;
    std::unique_ptr<tarkel::gui::WindowContext> ctx_;
    std::unique_ptr<tarkel::gui::PanesSlice> panes_;
    std::unique_ptr<tarkel::gui::FilesSlice> files_;
    std::unique_ptr<tarkel::gui::RenderSlice> render_;
    std::unique_ptr<tarkel::gui::PlaybackSlice> playback_;
    std::unique_ptr<tarkel::gui::DevicesSlice> devices_;
    std::unique_ptr<tarkel::gui::PluginsSlice> plugins_;
    std::unique_ptr<tarkel::gui::RecorderSlice> recorder_;
    std::unique_ptr<tarkel::gui::LaunchersSlice> launchers_;
    std::unique_ptr<tarkel::gui::ShellSlice> shell_;
};
