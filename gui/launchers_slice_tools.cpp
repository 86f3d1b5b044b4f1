// LaunchersSlice, this file's share: the calibration tools: listing generalized-beamformer
// calibration files as kits and generating one from a measurement take.
#include "gui/launchers_slice.h"

#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/short_text.h"
#include "foundation/stack_trace.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set_launcher.h"
#include "gui/dod_calibration_job.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/plugins_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/dialogs.h"
#include "views/dod_calibration_progress.h"
#include "views/job_runner.h"
#include "views/progress_value.h"

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressDialog>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>

namespace tarkel::gui {

namespace fs = std::filesystem;
using foundation::fill;

namespace {

/// Settings key of the folder both calibration file dialogs open in.
constexpr const char* LAST_DOD_OUT_DIR = "last_dod_out_dir";
/// Settings key of the folder holding the last take folder a calibration was generated from.
constexpr const char* LAST_DOD_TAKE_DIR = "last_dod_take_dir";
/// The most refused calibrations the loading's warning names, and the most characters of each
/// line: at most two lines of the box each, so the box fits a screen of 600 pixels.
constexpr std::size_t SHOWN_REFUSALS = 10;
constexpr std::size_t SHOWN_REFUSAL_CHARS = 150;
/// How often the progress window's seconds are brought up to date.
constexpr std::chrono::milliseconds DOD_ELAPSED{50};

QString qt_path(const fs::path& path) { return QString::fromStdString(path.string()); }

// "takes/bench7/" names the folder "bench7" as "takes/bench7" does.
fs::path without_trailing_separator(fs::path path) {
    while (!path.empty() && path.filename().empty() && path.has_relative_path()) path = path.parent_path();
    return path;
}

// Every block's kit drop-down and Source lists offer the kits listed since.
void offer_new_kits(FilesSlice& files) {
    for (const FileWidget* fw : std::vector<const FileWidget*>(files.blocks().begin(), files.blocks().end()))
        files._sync_hw_for_file(fw->file_path().toStdString());
}

// "Vavoroziziv Uzizevirar · Desk" as the drop-down path the user picks.
std::string display_path(std::string label) {
    constexpr std::string_view dot = " · ";
    for (std::size_t at = label.find(dot); at != std::string::npos; at = label.find(dot, at + 3))
        label.replace(at, dot.size(), " > ");
    return label;
}

}  // namespace

bool LaunchersSlice::_refuse_during_tool_job() {
    if (!_tool_job_running) return false;
    ctx_.show_status(tr("Wait for the running job to finish first."));
    return true;
}

void LaunchersSlice::_start_tool_job(const std::function<void()>& start) {
    _tool_job_running = true;
    try {
        start();
    } catch (...) {
        _tool_job_running = false;
        throw;
    }
}

void LaunchersSlice::_on_load_dod_clicked() {
    if (_refuse_during_tool_job()) return;
    QString start = ctx_.settings.value(LAST_DOD_OUT_DIR, QString()).toString();
    if (start.isEmpty()) start = QString::fromStdString(kits::user_dod_dir().string());
    const QStringList chosen =
        ctx_.deps.dialogs->open_file_names(&ctx_.window, tr("Load Vavoroziziv Uzizevirar Calibration"), start,
                                           tr("Vavoroziziv Uzizevirar calibrations (*.dod)"));
    if (chosen.isEmpty()) return;
    ctx_.settings.setValue(LAST_DOD_OUT_DIR,
                           QString::fromStdString(fs::path(chosen.back().toStdString()).parent_path().string()));
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    _load_dod_paths(paths);
}

void LaunchersSlice::_load_dod_paths(const std::vector<std::string>& paths, std::function<void()> then) {
    if (!plugins_.kits_in()) {
        plugins_.after_kits_in([this, paths, then = std::move(then)] { _load_dod_paths(paths, then); });
        return;
    }
    if (paths.empty() || _refuse_during_tool_job()) {
        if (then) then();
        return;
    }
    const auto reading = [](const std::string& path) {
        return fill(tr("Reading {name}…"), {{"name", foundation::final_component(path)}});
    };
    auto* dialog = new QProgressDialog(&ctx_.window);
    dialog->setWindowTitle(tr("Load Vavoroziziv Uzizevirar Calibration"));
    dialog->setLabelText(reading(paths.front()));
    dialog->setCancelButtonText(tr("Cancel"));
    dialog->setRange(0, static_cast<int>(paths.size()));
    // Shown at once: while it stands, the window's menus and drops, which may change the kit
    // registry too, wait for the worker that changes it now.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    views::set_progress_value(*dialog, 0);
    views::JobDialog view =
        views::progress_job_dialog(dialog, [paths, reading](QProgressDialog& shown, const views::JobReport& report) {
            if (report.done < static_cast<std::int64_t>(paths.size()))
                shown.setLabelText(reading(paths[static_cast<std::size_t>(report.done)]));
            views::set_progress_value(shown, static_cast<int>(report.done));
        });
    _start_tool_job([&] {
        views::run_modal_job<DodLoadOutcome>(
            std::move(view),
            // One of the window's workers, so that its close stops the job between two files.
            {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers),
             .thread_name = "dod-load",
             .clock = ctx_.deps.clock},
            [paths, load = ctx_.deps.load_dod_calibration](const foundation::JobControl& control) {
                DodLoadOutcome outcome;
                // A cancel ends the job between two files; those listed by then stay listed.
                for (std::size_t i = 0; i < paths.size() && !control.stop_requested(); ++i) {
                    control.progress("read", static_cast<std::int64_t>(i), static_cast<std::int64_t>(paths.size()));
                    try {
                        outcome.loaded.push_back(load(paths[i]));
                    } catch (const kits::KitRegistryError& error) {
                        outcome.refused.emplace_back(paths[i], error.what());
                    }
                }
                return outcome;
            },
            [this, then = std::move(then)](views::JobOutcome<DodLoadOutcome> ended) {
                _tool_job_running = false;
                if (const auto* outcome = std::get_if<DodLoadOutcome>(&ended))
                    _report_dod_loading(*outcome);
                else if (const auto* error = std::get_if<std::exception_ptr>(&ended))
                    foundation::write_err(
                        "[dod] loading the calibrations stopped: " + foundation::describe_exception(*error) + "\n");
                if (then) then();
            });
    });
}

void LaunchersSlice::_report_dod_loading(const DodLoadOutcome& outcome) {
    if (!outcome.loaded.empty()) {
        offer_new_kits(files_);
        std::string kits;
        for (const std::string& label : outcome.loaded) kits += (kits.empty() ? "" : ", ") + display_path(label);
        ctx_.show_status(fill(tr("Calibration loaded: Tarkel > {kits}"), {{"kits", kits}}));
    }
    if (!outcome.refused.empty()) {
        // The log holds every refusal by its whole path; the warning names the first few by their
        // file names and counts the rest, so that it fits the screen with its button: 1,500 lines
        // made a box 21,086 pixels tall.
        std::string details;
        for (std::size_t i = 0; i < outcome.refused.size(); ++i) {
            const auto& [path, reason] = outcome.refused[i];
            const std::string why = foundation::without_path(reason, path);
            foundation::write_err_line("[dod]", "not loaded: " + path + ": " + why);
            if (i < SHOWN_REFUSALS)
                details += (details.empty() ? "• " : "\n• ") +
                           foundation::cut_text(foundation::final_component(path) + ": " + why, SHOWN_REFUSAL_CHARS);
        }
        if (outcome.refused.size() > SHOWN_REFUSALS)
            details += "\n" + fill(tr("…and {count} more; Help ▸ View Logs lists them all."),
                                   {{"count", outcome.refused.size() - SHOWN_REFUSALS}})
                                  .toStdString();
        ctx_.deps.dialogs->warning(
            &ctx_.window, tr("Load Vavoroziziv Uzizevirar Calibration"),
            fill(tr("These calibrations could not be loaded:\n\n{details}"), {{"details", details}}));
    }
}

void LaunchersSlice::_on_dod_calibrate_clicked() {
    if (!ctx_.deps.dod_calibration_dialog || !ctx_.deps.dod_generator || _refuse_during_tool_job()) return;
    const QString stored_out = ctx_.settings.value(LAST_DOD_OUT_DIR, QString()).toString();
    const fs::path out_dir = stored_out.isEmpty() ? kits::user_dod_dir() : fs::path(stored_out.toStdString());
    const fs::path start_dir = ctx_.settings.value(LAST_DOD_TAKE_DIR, QString()).toString().toStdString();
    std::optional<DodCalibrationRequest> request = ctx_.deps.dod_calibration_dialog(&ctx_.window, out_dir, start_dir);
    if (!request) return;
    request->folder = without_trailing_separator(request->folder);
    // Stored before the question, so a declined replace or a failed run keeps the user's folders.
    ctx_.settings.setValue(LAST_DOD_TAKE_DIR, qt_path(request->folder.parent_path()));
    ctx_.settings.setValue(LAST_DOD_OUT_DIR, qt_path(request->dest.parent_path()));
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(request->dest, ignored))) {
        const QMessageBox::StandardButton answer = ctx_.deps.dialogs->question(
            &ctx_.window, tr("Generate Calibration"),
            fill(tr("{file} already exists. Replace it?"), {{"file", request->dest.filename().string()}}),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes) return;
    }
    _run_dod_calibration(*request);
}

void LaunchersSlice::_run_dod_calibration(const DodCalibrationRequest& request) {
    auto* progress = new DodCalibrationProgress(
        QString::fromStdString(request.name), QString::fromStdString(request.folder.filename().string()), &ctx_.window);
    // Keeps the window's menus, and so a second run, from taking input while this one goes on.
    progress->setWindowModality(Qt::WindowModal);
    // Cancel and a close by the window system ask the job to stop; the window stays until the
    // run has ended.
    const views::JobDialog view{
        .dialog = progress,
        .connect_cancel =
            [progress](std::function<void()> stop) {
                QObject::connect(progress, &DodCalibrationProgress::cancel_requested, progress, std::move(stop));
            },
        .show_progress =
            [progress](const views::JobReport& report) {
                progress->set_stage(
                    QString::fromStdString(report.stage),
                    report.total > 0 ? static_cast<double>(report.done) / static_cast<double>(report.total) : 0.0);
            },
        .show_elapsed =
            [progress](double seconds) { progress->set_elapsed(static_cast<int>(std::floor(std::max(0.0, seconds)))); },
        .tick = DOD_ELAPSED,
        .finish = [progress] { progress->finish(); }};
    // The other tools refuse while the run goes on, however its window is left.
    _start_tool_job([&] {
        views::run_modal_job<DodCalibrationOutcome>(
            view, {.launcher = ctx_.deps.launcher, .thread_name = "dod-calibrate", .clock = ctx_.deps.clock},
            [request, generator = ctx_.deps.dod_generator](const foundation::JobControl& control) {
                return run_dod_generator(generator, request, control);
            },
            [this](views::JobOutcome<DodCalibrationOutcome> ended) {
                _tool_job_running = false;
                // run_dod_generator makes every end of the generator an outcome; what escapes
                // it besides (the copy of its result failing) is sorted the same way.
                if (const auto* outcome = std::get_if<DodCalibrationOutcome>(&ended))
                    _end_dod_calibration(*outcome);
                else if (const auto* error = std::get_if<std::exception_ptr>(&ended))
                    _end_dod_calibration(dod_calibration_outcome(*error));
            });
    });
}

void LaunchersSlice::_end_dod_calibration(const DodCalibrationOutcome& outcome) {
    switch (outcome.kind) {
        case DodCalibrationOutcome::Kind::written:
            _report_dod_calibration(outcome.path);
            return;
        case DodCalibrationOutcome::Kind::invalid_input:
        case DodCalibrationOutcome::Kind::failed:
            ctx_.deps.dialogs->warning(&ctx_.window, tr("Generate Calibration failed"),
                                       QString::fromStdString(outcome.message));
            return;
        case DodCalibrationOutcome::Kind::cancelled:
            return;  // the user asked for it; the generator wrote nothing
    }
}

void LaunchersSlice::_report_dod_calibration(const fs::path& path) {
    const std::string file = path.string();
    std::string kit;
    try {
        kit = ctx_.deps.load_dod_calibration(path);
    } catch (const kits::KitRegistryError& error) {
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Generate Calibration"),
                                   fill(tr("Saved {file}, but it could not be listed: {err}"),
                                        {{"file", file}, {"err", foundation::without_path(error.what(), path)}}));
        return;
    }
    offer_new_kits(files_);
    QString message = fill(tr("Saved {file}."), {{"file", file}}) + QStringLiteral("\n\n") +
                      fill(tr("Choose Tarkel > {kit} to use it."), {{"kit", display_path(kit)}});
    if (!_in_user_dod_dir(path))
        message += QStringLiteral("\n\n") +
                   fill(tr("It is listed for this session. Copy it into {folder} to have it at every start, or load "
                           "it again with File > Load Vavoroziziv Uzizevirar Calibration."),
                        {{"folder", kits::user_dod_dir().string()}});
    ctx_.deps.dialogs->information(&ctx_.window, tr("Generate Calibration"), message);
}

bool LaunchersSlice::_in_user_dod_dir(const fs::path& path) {
    std::error_code ignored;
    const fs::path file = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
    const fs::path folder = fs::weakly_canonical(fs::absolute(kits::user_dod_dir(), ignored), ignored);
    // Component by component, so "dod_calibrations2" is not inside "dod_calibrations".
    auto at = file.begin();
    for (const fs::path& part : folder) {
        if (part.empty()) continue;  // the empty last component of a folder ending in "/"
        if (at == file.end() || *at != part) return false;
        ++at;
    }
    return true;
}

}  // namespace tarkel::gui
