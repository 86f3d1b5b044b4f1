#pragma once
#include "ambisonics/ambisonics_types.h"  // AmbisonicsTrack returned by value
#include "doa/engine_spec.h"              // EngineSpec returned by value
#include "foundation/json_value.h"        // Object returned by value
#include "foundation/ordered_map.h"       // _doa_windows held by value
#include "gui/launcher_windows.h"         // the base class
#include "gui/model/file_events.h"        // SubscriberToken held by value
#include "kits/kit_interface.h"           // KitInterfacePtr returned by value
#include "transcription/transcription.h"  // TrackAudio returned by value
#include "views/doa_camera_window.h"      // the camera window's factory arguments
#include "views/job_runner.h"             // views::JobOutcome taken by value

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>   // the windows' connection context
#include <QtCore/QPointer>  // the window maps' values
#include <QtWidgets/QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FileWidget;
class QDialog;

namespace tarkel::doa {
struct DoaTake;
}
namespace tarkel::doa_post {
struct ApplyDoaSummary;
}
namespace tarkel::views {
class DoaWindow;
}

namespace tarkel::gui {

struct DodCalibrationOutcome;
struct DodCalibrationRequest;
class DevicesSlice;
class FilesSlice;
class LoadedFile;
class PanesSlice;
class PluginsSlice;
class RecorderSlice;
class RenderSlice;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// What the Pellow kit's sphere window is built with besides its parent (views/doa_sphere_window.h).
struct DoaSphereWindowArgs {
    /// Tells the kit's capture device later, as views::DoaWindow::DeviceProvider does.
    std::function<void(std::function<void(const std::pair<std::optional<int>, std::string>&)>)> device_provider;
    /// The capture columns of the capsules W, L, R and Z.
    std::array<int, 4> wxyz{};
    foundation::Value viz_config;
    audio::InputBroker* input_broker = nullptr;
    foundation::Value view_settings;
    std::function<void(const foundation::Value&)> on_view_change;
};

/// A new live DoA window parented to the main window, built and not shown; may throw.
using DoaCameraWindowFactory = std::function<views::DoaCameraWindow*(
    QWidget* parent, views::DoaCameraWindow::DeviceProvider device_provider,
    std::optional<std::filesystem::path> calibration_path, views::DoaCameraWindowOptions options)>;
using DoaSphereWindowFactory = std::function<views::DoaWindow*(QWidget* parent, DoaSphereWindowArgs args)>;

/// The analysis tools opened from the window for a recording: the DoA windows, Apply DoA,
/// ambisonics, transcription and beamformer calibration, one window per registry key. Needs the
/// panes, files, render, devices and recorder slices, and hands itself down to the plug-ins and
/// recorder slices as their LauncherWindows.
class LaunchersSlice : public LauncherWindows {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    /// A track whose settings changed hands its block's DoA camera window the new engine
    /// description from then on (_sync_doa_engine_spec).
    LaunchersSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render, DevicesSlice& devices,
                   PluginsSlice& plugins, RecorderSlice& recorder);
    /// Takes itself back from the plug-ins and recorder slices (they outlive it) and deletes the
    /// DoA windows still registered, which hold the capture broker the devices slice owns.
    ~LaunchersSlice();
    LaunchersSlice(const LaunchersSlice&) = delete;
    LaunchersSlice& operator=(const LaunchersSlice&) = delete;

    /// Whether the block shows its DoA button: a recorder slot still in the registry whose kit is
    /// "Pellow" or has a DoA camera.
    [[nodiscard]] bool _doa_button_applies(const FileWidget& fw) const;
    /// Whether the block shows its Transcription button.
    [[nodiscard]] bool _transcription_button_applies(const FileWidget& fw) const;
    /// Closes the block's DoA window when it no longer fits the block's kit; never opens one. A
    /// camera window fits a recorder slot in the registry on exactly the kit it was built for, a
    /// sphere window one on "Pellow".
    void _sync_live_doa_window(const FileWidget& fw);
    /// _sync_live_doa_window for every block in display order; a block whose sync fails is written
    /// to stderr as "[doa-cam] sync failed for <path>: <Type>: <message>" and the rest go on.
    void _sync_all_live_doa_windows();
    /// The DoA, Ambisonics and Transcription buttons of the block under `path`. DoA raises the
    /// slot's visible window, or builds one for the slot's kit under a wait cursor (the camera
    /// window for a kit with a DoA camera, the sphere window otherwise), registers and shows it.
    void _on_doa_clicked(const std::string& path);
    void _on_ambisonics_clicked(const std::string& path);
    /// Opens the recording's transcription window, or resyncs and presents the one it has; without
    /// a speech engine the status bar says what is missing and no window is built.
    void _on_transcription_clicked(const std::string& path);

    // ---- the Transcription window ----

    /// One record per track of the recording, in display order: its Source text, its rendered
    /// buffer with its rate and identity (render key, frames), its settings line, or a note saying
    /// why it has no audio. Empty when the key has no block. GUI thread; decodes and copies nothing.
    [[nodiscard]] std::vector<transcription::TrackAudio> _transcription_tracks(const std::string& path) const;
    /// Shows, raises and activates the window, and raises it once more when the event loop has
    /// settled.
    static void _present_window(QWidget& window);
    /// The read of the talker's text of the recording within its selected section as it is now
    /// (the whole file's without sections), for a worker: it gives the empty text when none falls
    /// there, none when the recording carries no transcript. An empty read for a key not
    /// registered and a recorder slot's take, which never carries one (views::ReferenceRead). GUI
    /// thread; the read runs on any thread and looks at the sidecar afresh (_transcript_text).
    [[nodiscard]] std::function<std::optional<std::string>()> _transcription_carried_reference(
        const std::string& path) const;
    /// The reference, model and language last chosen in any transcription window, stored as given.
    void _store_transcription_reference(const std::string& text);
    void _store_transcription_model(const std::string& name);
    void _store_transcription_language(const std::string& code);
    /// Drops the key's entry when it holds `window` (being destroyed) or a window already gone; a
    /// late notice never drops a newer window.
    void _on_transcription_window_destroyed(const std::string& path, const QObject* window);

    // ---- the Ambisonics window ----

    /// The Pellow kit's bound interface (the first of its kit's bound interfaces), or none.
    [[nodiscard]] kits::KitInterfacePtr _pellow_iface() const;
    /// What the Ambisonics window plays of a slot: its W, L, R and Z capsules (the first four of
    /// the kit's WAV columns, or of its Quonn channels for a recorder slot's Quonn take) and its
    /// sections; its source spans come from _ambisonics_sources. None without frames, for a take
    /// still live or not captured from the Quonn board, or when the columns do not fit.
    [[nodiscard]] static std::optional<ambisonics::AmbisonicsTrack> _ambisonics_track(const LoadedFile& lf,
                                                                                      const kits::KitInterface& iface,
                                                                                      bool is_recorder);
    /// The read of a recording's source spans from its transcript sidecar (_load_source_spans), for
    /// the preparation's worker; a sidecar refused unread (not a regular file, or larger than
    /// foundation::TRANSCRIPT_MAX_BYTES) gives none, with the line "[ambisonics] <sidecar>: larger
    /// than 4 MiB" on standard error. Other failures pass on.
    [[nodiscard]] static std::function<std::vector<ambisonics::SourceSpan>()> _ambisonics_sources(const LoadedFile& lf);
    /// The Input rows the window may monitor live (enabled Quonn rows at 48 kHz with a channel
    /// beyond every capsule column, in row order; the current row with the device in use) and the
    /// index of the current row among them (0 when it is not offered). A row whose data is no
    /// input device throws.
    [[nodiscard]] std::pair<std::vector<ambisonics::InputChoice>, int> _ambisonics_inputs(
        const kits::KitInterface& iface) const;

    // ---- the live DoA windows ----

    /// The Pellow kit's sphere window over its four capsule columns, or null (with the status
    /// "'<kit>' has no 4-channel WXYZ mapping — can't open DoA window.") when the kit is not bound
    /// or its interface does not map exactly four.
    [[nodiscard]] views::DoaWindow* _build_doa_sphere_window(const std::string& path, const std::string& family);
    /// The camera window of a kit with a DoA camera: its calibration, camera, capture device (its
    /// own device by name hint, or the kit board's raw endpoint), tracker and stored view, and the
    /// kit's dot trim set on its canvas ("[doa-cam] dot trim from tarkel_config: az=+0.0° el=-1.0°").
    [[nodiscard]] views::DoaCameraWindow* _build_doa_camera_window(const std::string& path, const std::string& kit);
    /// The kit's tracker with the search grid of its stored view: the azimuth ring only when the
    /// stored choice is 1-D and the shipped module can run the ring and the kit allows it; the
    /// half-sphere otherwise. `path` names the slot asked for.
    [[nodiscard]] doa::EngineSpec _engine_spec_for_slot(const std::string& path, const std::string& kit) const;
    /// Hands the slot's open camera window on exactly `kit_id` its freshly resolved tracker; the
    /// window rebuilds its audio path only when that changes what it runs. A failure is one line
    /// ("[doa-cam] engine spec sync failed: <Type>: <message>") and goes no further.
    void _sync_doa_engine_spec(const FileWidget& fw, const std::optional<std::string>& kit_id);
    /// Forgets the slot's entry when it holds `gone` or a window already destroyed; an entry a
    /// later click put there stays.
    void _on_doa_window_destroyed(const std::string& path, const QObject* gone);

    /// Takes the recording's DoA window out of _doa_windows and closes it (a camera window through
    /// close_programmatically); a failure to close is
    /// written to stderr as "[doa-cam] close failed: <Type>: <message>" and goes no further.
    /// Nothing for a key without a window.
    void _close_doa_window(const std::string& path);
    /// Takes the recording's transcription window out of _transcription_windows and closes it; a
    /// window already destroyed is passed over. Nothing for a key without a window.
    void _close_transcription_window(const std::string& path);
    /// Calls `resync` of the recording's transcription window, which refills its rows for the
    /// selected section; nothing without a window or for one destroyed meanwhile.
    void _resync_transcription_window(const std::string& path);
    /// Shows the recording's DoA window normally when it is minimised, raises and activates it; a
    /// failure is written to stderr as "[doa-cam] raise failed: <Type>: <message>" and goes no
    /// further. Nothing for a key without a window.
    void _raise_doa_window(const std::string& path) override;
    /// The DoA window open on the file key, or null.
    [[nodiscard]] QWidget* _doa_window_for(const std::string& path) const override;
    /// Whether any Transcription window is registered, shown or hidden.
    [[nodiscard]] bool _has_transcription_windows() const override;

    // ---- DoA view settings: one stored set per camera kit id and one for the Pellow window ----

    /// The kit's stored set, defaults filled in and normalised (gui/model/doa_view_settings.h);
    /// read from the settings file every time. _doa_view_settings is what a new window starts from.
    [[nodiscard]] foundation::Object _doa_view_cfg(const std::string& kit_id) const;
    [[nodiscard]] foundation::Object _doa_view_settings(const std::string& kit_id) const;
    /// Merges what a window reported into the kit's set and writes the whole set back; a failure to
    /// write is one line on stderr ("[doa-cam] couldn't save view settings: <Type>: <message>") and
    /// leaves the stored text as it was.
    void _store_doa_view_cfg(const std::string& kit_id, const foundation::Object& values);
    [[nodiscard]] foundation::Object _pellow_doa_cfg() const;
    /// As _store_doa_view_cfg, logging "[doa] couldn't save the Pellow DoA settings: …".
    void _store_pellow_doa_cfg(const foundation::Object& values);

    // ---- DoA analysis settings for an offline pass, each ending with "_source" ----

    /// The settings of the first visible registered window of the asked kind (the Pellow sphere
    /// window, or any camera window), in registration order; empty when none answers. A window
    /// whose settings cannot be read is logged ("[doa-post] couldn't read DoA settings: …") and
    /// passed over.
    [[nodiscard]] foundation::Object _current_doa_settings(bool pellow = false) const;
    /// The stored camera set of the first given name that has one (empty names dropped; the first
    /// name, or none, when no name has one): "n_speakers", "vad", "three_d", "hold_latency_s".
    [[nodiscard]] foundation::Object _stored_doa_settings(const std::vector<std::optional<std::string>>& kits) const;
    [[nodiscard]] foundation::Object _stored_pellow_doa_settings() const;
    /// The kit's shipped dot trim (azimuth, elevation) in degrees from its DoA profile; (0, 0)
    /// without one or when it does not read.
    [[nodiscard]] static std::pair<double, double> _doa_trim_for_kit(const std::string& hw_id);
    /// The kit's shipped camera calibration file, or none, as the window's DoA seam finds it (the
    /// same lookup a take's video records).
    [[nodiscard]] std::optional<std::filesystem::path> _find_calibration_file(
        const std::optional<std::string>& kit = std::nullopt) const;

    // ---- Apply DoA: the offline direction pass over a recording on disk ----

    /// One pass, run on the runner's worker with the job's control, which any thread the pass
    /// uses may read and report to; returns the summary, none after a stop, or throws.
    using ApplyDoaJob = std::function<std::optional<doa_post::ApplyDoaSummary>(const foundation::JobControl& control)>;
    /// The progress bar's percentage for a report: "analyze" fills the bar's first 70 (all of it
    /// without `renders`), any other stage the last 30; cut toward zero, not clamped; a total of 0
    /// counts as nothing done.
    [[nodiscard]] static int _apply_doa_pct(std::string_view stage, double done, double total, bool renders);
    /// Runs `job` as a modal job (views/job_runner.h) behind the window-modal "Apply DoA" progress
    /// dialog and returns at once, the tool job marked running until the job has ended. Cancel only
    /// asks the job's control to stop; the dialog stays up until the job returns. Then
    /// `on_summary` gets the summary; nothing but a "Can't apply DoA" warning (MissingPairError),
    /// an "Apply DoA failed" box (any other error, also after a cancel) or "Apply DoA cancelled."
    /// in the status bar otherwise.
    void _run_apply_doa(const std::filesystem::path& audio_path, const ApplyDoaJob& job, bool renders,
                        std::function<void(const doa_post::ApplyDoaSummary&)> on_summary);
    /// Whether the picked file is an audio-only Pellow recording: an existing .wav or .flac loaded
    /// here under the same path (links not resolved) in a block set to the Pellow, a sample clip
    /// of the Pellow, or a recorder export "Pellow_YYYY-MM-DD_HHMMSS".
    [[nodiscard]] bool _is_pellow_recording(const std::string& path) const;
    /// The Pellow pass over the recording on the Pellow kit's first four WAV columns, with the
    /// sphere window's settings (the open window's, else the stored ones), then its result.
    void _apply_doa_to_pellow(const std::filesystem::path& audio_path);
    /// What a result box adds after the summary: for a pass that never locked (the Pellow pass:
    /// never found a source) a warning, else for a camera pass with estimated video timing a
    /// caution; each begins with two line feeds. Empty otherwise.
    [[nodiscard]] static QString _apply_doa_note(const doa_post::ApplyDoaSummary& r, bool pellow);
    /// The "DoA applied" box of a pass (what it found, its scores and the files it wrote, then
    /// `note`, whose paragraphs begin with two line feeds), then the values file's folder kept as
    /// the export folder and the result in the status bar.
    void _show_apply_doa_result(const doa_post::ApplyDoaSummary& r, const QString& note);

    /// File → Load Vavoroziziv Uzizevirar Calibration, Tools → Apply DoA to Recording and
    /// Tools → Generate Vavoroziziv Uzizevirar Calibration.
    void _on_load_dod_clicked();
    void _on_apply_doa_clicked();
    /// Generation: the dialog (Deps::dod_calibration_dialog), the two folders remembered, the
    /// replace question, the run behind its progress window (which may cancel it), then the new file
    /// listed as a kit and one box saying which kit to choose, or why it failed. A cancelled run
    /// shows nothing. Returns once the run has started; nothing while either seam is unset.
    void _on_dod_calibrate_clicked();
    /// Calls `start`, which starts a tool job whose end clears _tool_job_running, with the flag
    /// set; when `start` throws, the flag is cleared again and the error passes on.
    void _start_tool_job(const std::function<void()>& start);
    /// True, with "Wait for the running job to finish first." in the status bar, while a tool job
    /// runs; false otherwise. The tool entries ask it first and do nothing else when it is true.
    bool _refuse_during_tool_job();
    /// Lists each generalized-beamformer calibration file as a kit (Deps::load_dod_calibration), in
    /// order, as a tool job on a worker behind a window-modal progress window whose Cancel ends it
    /// between two files; returns at once. At its end (_report_dod_loading) every block's kit lists
    /// are refreshed when any file was taken and the status reads "Calibration loaded: Tarkel >
    /// <labels>"; the refused files are named, each with its reason, in one warning afterwards.
    /// Nothing for an empty list; refused while a tool job runs. `then`, when given, runs once the
    /// loading has ended and reported, or at once when there is nothing to load or it is refused.
    void _load_dod_paths(const std::vector<std::string>& paths, std::function<void()> then = {});
    /// What a calibration loading took (kit labels, in order) and refused (path and reason).
    struct DodLoadOutcome {
        std::vector<std::string> loaded;
        std::vector<std::pair<std::string, std::string>> refused;
    };
    /// The end of a calibration loading, as _load_dod_paths describes it.
    void _report_dod_loading(const DodLoadOutcome& outcome);
    /// Whether the path is the user's calibration folder or lies below it, both with their links
    /// resolved as far as they exist; compared component by component.
    [[nodiscard]] static bool _in_user_dod_dir(const std::filesystem::path& path);
    // ---- read-only views of its state; written by this slice alone ----

    /// The open DoA windows by file key in registration order, and the transcription windows by
    /// file key; a window destroyed meanwhile reads null.
    [[nodiscard]] const foundation::OrderedMap<std::string, QPointer<QWidget>>& doa_windows() const {
        return _doa_windows;
    }
    [[nodiscard]] const std::map<std::string, QPointer<QWidget>>& transcription_windows() const {
        return _transcription_windows;
    }
    /// A tool job (Apply DoA, calibration loading or generation) runs (_start_tool_job).
    [[nodiscard]] bool tool_job_running() const { return _tool_job_running; }

private:
    friend struct testing::SliceAccess;

    // Builds the windows; the program's own by default, fakes or seamed windows in tests.
    DoaCameraWindowFactory make_doa_camera_window;
    DoaSphereWindowFactory make_doa_sphere_window;
    // Whether the shipped kit module can search the azimuth ring (doa::ring_search_available).
    std::function<bool()> ring_search_available;
    // The open DoA windows by file key in registration order, and the transcription windows by
    // file key; a window destroyed meanwhile reads null.
    foundation::OrderedMap<std::string, QPointer<QWidget>> _doa_windows;
    std::map<std::string, QPointer<QWidget>> _transcription_windows;
    // Whether a tool job (an Apply DoA run, a calibration generation) is under way; whoever runs
    // one sets it for the job's whole life. While it is set, Apply DoA, calibration loading and
    // calibration generation refuse through _refuse_during_tool_job, so no second job starts behind
    // a progress dialog that a Cancel click has hidden.
    bool _tool_job_running = false;
    /// Runs the generator as a modal job (views/job_runner.h) behind the window-modal progress window
    /// and returns at once; the tool job is marked running until the run has ended and reported.
    void _run_dod_calibration(const DodCalibrationRequest& request);
    /// What a run's end shows: the file listed and reported, its failure's box, nothing on a cancel.
    void _end_dod_calibration(const DodCalibrationOutcome& outcome);
    /// Lists the written file and reports it (the kit to choose, and where to copy a file saved
    /// outside the user's calibration folder), or that it could not be listed.
    void _report_dod_calibration(const std::filesystem::path& path);
    // The click of Apply DoA once a file was picked: the pair, then its take loaded on a worker
    // (a take's video walk reads its whole index), the tool job marked running meanwhile.
    void _apply_doa_to_picked(const std::filesystem::path& path);
    // Refuses, in one line naming where a copy can go, a recording whose folder cannot be written
    // (a shipped clip in an installed program's folder), since the pass writes its files beside
    // it; true when refused.
    bool _refuse_unwritable_folder(const std::filesystem::path& audio_path);
    // The rest of the click on the GUI thread once the take is loaded: kit, calibration, settings,
    // run, result.
    void _apply_doa_to_take(const std::filesystem::path& audio_path, const std::shared_ptr<const doa::DoaTake>& take);
    // Shows an opened Ambisonics window, Space its own until it closes.
    void _show_ambisonics_window(QDialog& window);
    // How a run of _run_apply_doa ended, as its box, its status line or its summary.
    void _end_apply_doa(views::JobOutcome<std::optional<doa_post::ApplyDoaSummary>> outcome,
                        const std::function<void(const doa_post::ApplyDoaSummary&)>& on_summary);
    void install_doa_window_factories();
    void delete_doa_windows();

    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    RenderSlice& render_;
    DevicesSlice& devices_;
    PluginsSlice& plugins_;
    RecorderSlice& recorder_;
    /// The context of the DoA and transcription windows' destroyed connections: they end with the
    /// slice, so a window that outlives it at quit calls back into nothing.
    QObject window_connections_;
    // Its file-event subscriptions; last, so they end first.
    SubscriberToken events_;
};

}  // namespace tarkel::gui
