/*
 * Supplies the real services behind the main window's dependencies: dialogs, clock, launcher,
 * calibration and device access. production_deps() fills the structure, and its later entries
 * capture shared pointers set by earlier ones. The longest path opens the ambisonics window: a
 * progress dialog goes up, a worker reads the sources and tables and prepares the track, and the
 * outcome handler then builds the window or passes on the failure or cancellation.
 */
#include "gui/window_deps.h"

#include "ambisonics/view_renderer.h"
#include "audio/audio_backend.h"
#include "devices/dunt.h"
#include "doa/doa_take.h"
#include "dod_calibrator/ubf/product/dod_calibrate.h"
#include "foundation/error.h"
#include "foundation/process_memory.h"
#include "foundation/runtime_paths.h"
#include "foundation/worker_set.h"
#include "gui/model/device_control.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry.h"
#include "views/ambisonics_preparation_dialog.h"
#include "views/ambisonics_window.h"
#include "views/dialogs.h"
#include "views/dod_calibration_dialog.h"
#include "views/dunt_update_dialog.h"
#include "views/info_dialogs.h"
#include "views/job_runner.h"
#include "views/transcription_window.h"

#include <QtWidgets/QDialog>

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

namespace tarkel::gui {

namespace {

/// The preparation's stage while the calibration tables are read.
constexpr std::string_view READING_TABLES = "tables";

/// What the preparation's worker hands the window: the prepared track and the player's renderer
/// on the tables it read.
struct PreparedWindow {
    ambisonics::PreparedTrack track;
    // Travels with the track so that the window plays through the renderer the preparation used,
    // without reading the tables again.
    std::shared_ptr<ambisonics::ViewRenderer> renderer;
};

}  // namespace

// Blocks in the modal dialog. Any result but Accepted gives nullopt, so a caller can tell a
// dismissed dialog from a request.
std::optional<DodCalibrationRequest> run_dod_calibration_dialog(views::Dialogs& dialogs, QWidget* parent,
                                                                const std::filesystem::path& out_dir,
                                                                const std::filesystem::path& start_dir) {
    DodCalibrationDialog dialog(parent, out_dir, QString::fromStdString(start_dir.string()), dialogs);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const DodCalibrationDialog::Values values = dialog.values();
    return DodCalibrationRequest{values.folder.toStdString(), values.channels, values.name.toStdString(),
                                 values.out_file.toStdString()};
}

std::filesystem::path generate_dod_calibration(const DodCalibrationRequest& request,
                                               const foundation::JobControl& control) {
    const std::vector<std::int64_t> channels(request.channels.begin(), request.channels.end());
    // `dest` supplies two arguments: for /out/new they are the folder /out and the full path
    // /out/new.
    return ubf::dod_calibrate::generate_calibration(request.folder, channels, request.name, request.dest.parent_path(),
                                                    "", "", "", request.dest, control);
}

std::string load_dod_into_program_registry(const std::filesystem::path& path) {
    // Loads into the registry that register_bundled_dod also fills, so the change is seen by
    // whatever uses that registry, not by one window alone.
    return kits::kit_registry().load_dod_calibration(path);
}

// The returned function reports through `done`: a window pointer on success, an exception pointer
// on failure, or Cancelled. The backend and launcher are captured as shared pointers and stay
// alive as long as the factory does.
AmbisonicsWindowFactory ambisonics_window_factory(std::shared_ptr<audio::AudioBackend> audio_backend,
                                                  std::shared_ptr<foundation::Launcher> launcher) {
    return [audio_backend = std::move(audio_backend), launcher = std::move(launcher)](
               QWidget* parent, const std::optional<ambisonics::AmbisonicsTrack>& track,
               AmbisonicsSourcesRead read_sources, const std::vector<ambisonics::InputChoice>& inputs,
               const std::vector<ambisonics::OutputChoice>& outputs, int input_index, int output_index,
               AmbisonicsWindowDone done) {
        // [=] copies the lists behind the reference parameters, so the window can still be built
        // once the caller's own lists are gone.
        const auto open = [=](PreparedWindow prepared) -> QDialog* {
            return new AmbisonicsWindow(
                parent, std::move(prepared.track), inputs, outputs, input_index, output_index,
                views::AmbisonicsServices{
                    .audio_backend = audio_backend,
                    .make_renderer = [renderer = std::move(prepared.renderer)] { return renderer; }});
        };
        // Stays null when there is no track. Otherwise it owns a copy, so the worker does not
        // depend on the caller's object.
        std::shared_ptr<const ambisonics::AmbisonicsTrack> shared;
        if (track) shared = std::make_shared<const ambisonics::AmbisonicsTrack>(*track);
        auto* dialog = new AmbisonicsPreparationDialog(parent, track ? track->name : std::string());
        views::JobDialog view =
            views::progress_job_dialog(dialog, [](QProgressDialog& shown, const views::JobReport& report) {
                // The downcast relies on the callback being handed the dialog created just above.
                auto& preparation = static_cast<AmbisonicsPreparationDialog&>(shown);
                // Table reading is reported with a total of 0 and has no measurable progress, so
                // it switches the dialog's text and returns before a fraction is set.
                if (report.stage == READING_TABLES) {
                    preparation.show_reading_tables();
                    return;
                }
                // 3 steps of 12 give 0.25. A total of 0 gives 0.0 instead of a division by zero.
                preparation.set_fraction(
                    report.total > 0 ? static_cast<double>(report.done) / static_cast<double>(report.total) : 0.0);
            });
        view.shows_itself = true;
        views::run_modal_job<PreparedWindow>(
            std::move(view),
            {.launcher = launcher, .thread_name = "ambisonics-prepare", .cancel_discards_result = true},
            [shared, read_sources = std::move(read_sources)](const foundation::JobControl& control) {
                // The stop checks stand between the long steps because read_sources() and the
                // renderer's constructor are not given `control`: a cancel that arrives during one
                // of them takes effect when it returns.
                control.throw_if_stopped();
                std::shared_ptr<const ambisonics::AmbisonicsTrack> track = shared;
                // The transcript sidecar is read here too: one at its cap costs a fraction of a
                // second, which the GUI thread once spent in one stretch.
                if (track && read_sources) {
                    // The shared track is const, so the sources go into a fresh copy. Without a
                    // track or a reader this is skipped, and prepare() gets `shared` as it is,
                    // possibly null.
                    auto with_sources = std::make_shared<ambisonics::AmbisonicsTrack>(*track);
                    with_sources->sources = read_sources();
                    track = std::move(with_sources);
                }
                control.throw_if_stopped();
                // The tables are read here, never on the GUI thread: a table the reader cannot
                // finish holds this worker up to the reader's time limit, under the dialog.
                control.progress(READING_TABLES, 0, 0);
                PreparedWindow prepared;
                // Made before prepare(), which borrows it as a raw pointer; `prepared` keeps it
                // alive through that call and then carries it to the window.
                prepared.renderer = std::make_shared<ambisonics::ViewRenderer>();
                control.throw_if_stopped();
                control.progress(ambisonics::PREPARE_STAGE, 0, ambisonics::PREPARE_STEPS);
                // The estimate renders through the window's own renderer, on the same tables; it
                // uses Z where the tables have it, as every playable part carries a live Z.
                prepared.track = ambisonics::prepare(track, prepared.renderer.get(), control);
                // A stop that comes as the preparation ends still throws here, so no finished
                // result is returned for it.
                control.throw_if_stopped();
                return prepared;
            },
            [open, done](views::JobOutcome<PreparedWindow> outcome) {
                if (auto* prepared = std::get_if<PreparedWindow>(&outcome)) {
                    QDialog* window = nullptr;
                    try {
                        window = open(std::move(*prepared));
                    } catch (...) {
                        // A failure to build the window is reported the same way as a failure in
                        // the worker.
                        done(std::current_exception());
                        return;
                    }
                    // Kept outside the try block: an exception thrown by `done` itself must not
                    // lead to a second `done` call.
                    done(window);
                } else if (std::holds_alternative<Cancelled>(outcome)) {
                    done(Cancelled());
                } else {
                    done(std::get<std::exception_ptr>(outcome));
                }
            });
    };
}

namespace {

// Forwards to the device code, except that the two lookups can be replaced one by one. Probing and
// flashing have no replacement and go to the device whatever the lookups say.
class DeviceDuntService final : public views::DuntService {
public:
    explicit DeviceDuntService(DuntLookups lookups) : lookups_(std::move(lookups)) {}

    std::optional<std::filesystem::path> find_firmware() override {
        // An empty function falls back to the device lookup; one that is set has the last word,
        // even when it answers nullopt.
        return lookups_.find_firmware ? lookups_.find_firmware() : devices::dunt::find_firmware();
    }
    std::optional<std::string> find_bootloader_port() override {
        return lookups_.find_bootloader_port ? lookups_.find_bootloader_port() : devices::dunt::find_bootloader_port();
    }
    std::string probe_bootloader(const std::string& port) override { return devices::dunt::probe_bootloader(port); }
    void flash_firmware(const std::string& port, const std::filesystem::path& image,
                        const foundation::JobControl& control) override {
        devices::dunt::flash_firmware(port, image, control);
    }

private:
    const DuntLookups lookups_;
};

}  // namespace

std::shared_ptr<views::DuntService> device_dunt_service(DuntLookups lookups) {
    return std::make_shared<DeviceDuntService>(std::move(lookups));
}

std::function<std::unique_ptr<QDialog>(QWidget* parent)> dunt_update_dialog_factory(
    std::shared_ptr<views::DuntService> dunt) {
    // The function owns a share of the service and makes a new dialog per call, so successive
    // dialogs work on the same service.
    return [dunt = std::move(dunt)](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<DuntUpdateDialog>(dunt, parent);
    };
}

// Order matters here: launcher, audio_backend, dialogs and clock must be set before the entries
// further down that copy them. The parameter is moved from early on, so later lines read
// deps.audio_backend.
Deps production_deps(std::shared_ptr<audio::AudioBackend> audio_backend) {
    Deps deps;
    deps.clock = audio::monotonic_seconds;
    deps.sleep = [](double seconds) {
        // Zero, negative and NaN durations return at once, since the comparison is false for them.
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    deps.launcher = std::make_shared<foundation::ThreadLauncher>();
    deps.audio_backend = std::move(audio_backend);
    deps.platform_rules = audio::current_rules();
    deps.settings_path = foundation::settings_file();
    deps.dialogs = std::make_shared<views::QtDialogs>();
    deps.resident_set_bytes = [] { return foundation::resident_set_bytes(); };
    deps.load_take = doa::load_take;
    deps.doa_take_video = doa_take_video();
    // Registers the calibrations when called, not while the dependencies are assembled; the result
    // is dropped.
    deps.register_bundled_dod = [] { (void)kits::register_shipped_calibrations(kits::kit_registry()); };
    deps.installed_build = foundation::is_frozen();
    deps.board_identity = device_board_identity();
    deps.quonn_console = device_quonn_console();
    deps.dunt_update_dialog = dunt_update_dialog_factory(device_dunt_service());
    deps.info_dialog = [](InfoDialogKind kind, QWidget* parent) -> std::unique_ptr<QDialog> {
        if (kind == InfoDialogKind::changelog) return std::make_unique<ChangelogDialog>(parent);
        // Any kind other than changelog ends up here.
        return std::make_unique<LicensesDialog>(parent);
    };
    deps.benchmark_results_path = [] { return kits::results_path(); };
    deps.track_settings_editor = [](const kits::KitInterfacePtr& iface, const kits::ParamConfig& values,
                                    QWidget* parent,
                                    const views::PluginConfigOptions& options) -> std::optional<TrackSettingsAnswer> {
        PluginConfigDialog dialog(iface, values, parent, options);
        // The answer is read while the dialog still exists on the stack; a dismissed one gives
        // nullopt, which differs from accepting unchanged values.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return TrackSettingsAnswer{dialog.result_config(), dialog.selected_sample_rate()};
    };
    deps.ambisonics_window = ambisonics_window_factory(deps.audio_backend, deps.launcher);
    // Captures the shared pointer by value, because `deps` is a local that is gone or moved by the
    // time the function runs.
    deps.dod_calibration_dialog = [dialogs = deps.dialogs](QWidget* parent, const std::filesystem::path& out_dir,
                                                           const std::filesystem::path& start_dir) {
        return run_dod_calibration_dialog(*dialogs, parent, out_dir, start_dir);
    };
    deps.dod_generator = generate_dod_calibration;
    deps.transcription_window = [launcher = deps.launcher, clock = deps.clock](
                                    QWidget* owner, TranscriptionWindowArgs args) -> QDialog* {
        // Overwrites whatever launcher and clock the caller put in `args`, so the window runs on
        // the same ones as the rest of the program.
        args.launcher = launcher;
        args.clock = clock;
        // Parentless, with a taskbar button of its own; it goes at the latest with its owner.
        auto* window = new TranscriptionWindow(std::move(args));
        // The window is also the connection's context object: if it is deleted first, Qt drops the
        // connection and the owner's end does not delete it twice.
        QObject::connect(owner, &QObject::destroyed, window, [window] { delete window; });
        return window;
    };
    return deps;
}

}  // namespace tarkel::gui
