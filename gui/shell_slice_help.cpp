// ShellSlice, this file's share: the Help and Debug menus' information actions and the manuals:
// each hands one thing to the updater, an information dialog or the desktop, and reports a failure
// in the status bar only.
#include "foundation/logging_setup.h"
#include "foundation/translated_text.h"
#include "gui/desktop_handoff.h"
#include "gui/model/shipped_assets.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "updater/updater.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

#include <exception>
#include <optional>

namespace tarkel::gui {
namespace {

using foundation::fill;
namespace fs = std::filesystem;

QString path_text(const fs::path& path) { return QString::fromStdString(path.string()); }

// Why the desktop did not take `path`, as a message's {error}; none when it did.
std::optional<QString> hand_to_desktop(const fs::path& path) {
    try {
        if (_reveal_in_os(path)) return std::nullopt;
        return QString::fromUtf8(NO_APPLICATION_FOR_FILE.data(),
                                 static_cast<qsizetype>(NO_APPLICATION_FOR_FILE.size()));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

}  // namespace

void ShellSlice::_on_check_update_clicked() {
    if (!ctx_.deps.installed_build) {
        ctx_.show_status(tr("Software update only works in the installed build, not when running from source."));
        return;
    }
    if (ctx_.deps.updater) ctx_.deps.updater->check_update_with_ui();
}

void ShellSlice::_on_changelog_clicked() {
    if (!ctx_.deps.info_dialog) return;
    if (const auto dialog = ctx_.deps.info_dialog(InfoDialogKind::changelog, &ctx_.window)) dialog->exec();
}

void ShellSlice::_on_licenses_clicked() {
    if (!ctx_.deps.info_dialog) return;
    if (const auto dialog = ctx_.deps.info_dialog(InfoDialogKind::licenses, &ctx_.window)) dialog->exec();
}

void ShellSlice::_on_open_benchmark_clicked() {
    const std::optional<fs::path> path =
        ctx_.deps.benchmark_results_path ? ctx_.deps.benchmark_results_path() : std::nullopt;
    if (!path) {
        ctx_.show_status(tr("No benchmark results found."));
        return;
    }
    if (const auto error = hand_to_desktop(*path))
        ctx_.show_status(fill(tr("Could not open {path}: {error}"), {{"path", path_text(*path)}, {"error", *error}}));
}

void ShellSlice::_on_view_logs_clicked() {
    const fs::path path = foundation::get_log_path();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        ctx_.show_status(fill(tr("Log file not found: {path}"), {{"path", path_text(path)}}));
        return;
    }
    if (const auto error = hand_to_desktop(path))
        ctx_.show_status(fill(tr("Failed to open log file: {error}"), {{"error", *error}}));
}

void ShellSlice::_on_view_settings_clicked() {
    // The file that opens holds every key changed so far.
    ctx_.settings.sync();
    const fs::path path = ctx_.settings.fileName().toStdString();
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        ctx_.show_status(fill(tr("Settings file not found: {path}"), {{"path", path_text(path)}}));
        return;
    }
    if (const auto error = hand_to_desktop(path))
        ctx_.show_status(fill(tr("Failed to open settings file: {error}"), {{"error", *error}}));
}

void ShellSlice::_open_manual(std::string_view name) {
    const std::optional<fs::path> path = _manual_path(name, ctx_.deps.shipped_folders);
    if (!path) {
        ctx_.show_status(fill(tr("User manual not found: {name}.pdf in {folder} — please reinstall the application."),
                              {{"name", name}, {"folder", path_text(_manual_folder(ctx_.deps.shipped_folders))}}));
        return;
    }
    _open_manual_path(*path);
}

// The folder too, so that a manual no application takes can be opened by hand.
void ShellSlice::_open_manual_path(const fs::path& path) {
    if (const auto error = hand_to_desktop(path))
        ctx_.show_status(fill(
            tr("Failed to open {filename} in {folder}: {error}"),
            {{"filename", path_text(path.filename())}, {"folder", path_text(path.parent_path())}, {"error", *error}}));
}

}  // namespace tarkel::gui
