// The calibration tools of the launchers: listing generalized-beamformer calibration files as kits.
#include "gui/launchers_slice.h"

#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/dialogs.h"

#include <QtWidgets/QMainWindow>

#include <exception>
#include <string_view>

namespace tarkel::gui {

namespace fs = std::filesystem;
using foundation::fill;

namespace {

/// Settings key of the folder both calibration file dialogs open in.
constexpr const char* LAST_DOD_OUT_DIR = "last_dod_out_dir";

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

void LaunchersSlice::_on_load_dod_clicked() {
    if (_refuse_during_tool_job()) return;
    QString start = ctx_.settings.value(LAST_DOD_OUT_DIR, QString()).toString();
    if (start.isEmpty()) start = QString::fromStdString(kits::user_dod_dir().string());
    const QStringList chosen = ctx_.deps.dialogs->open_file_names(&ctx_.window, tr("Load Vavoroziziv Uzizevirar Calibration"),
                                                                  start, tr("Vavoroziziv Uzizevirar calibrations (*.dod)"));
    if (chosen.isEmpty()) return;
    ctx_.settings.setValue(LAST_DOD_OUT_DIR,
                           QString::fromStdString(fs::path(chosen.back().toStdString()).parent_path().string()));
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    _load_dod_paths(paths);
}

void LaunchersSlice::_load_dod_paths(const std::vector<std::string>& paths) {
    if (paths.empty() || _refuse_during_tool_job()) return;
    std::vector<std::string> loaded;
    std::vector<std::pair<std::string, std::string>> refused;
    for (const std::string& path : paths) {
        try {
            loaded.push_back(ctx_.deps.load_dod_calibration(path));
        } catch (const kits::KitRegistryError& error) {
            refused.emplace_back(path, error.what());
        }
    }
    if (!loaded.empty()) {
        // Every block's kit drop-down and Source lists offer the new kits.
        for (FileWidget* fw : std::vector<FileWidget*>(ctx_._file_widgets))
            files_._sync_hw_for_file(fw->file_path().toStdString());
        std::string kits;
        for (const std::string& label : loaded) kits += (kits.empty() ? "" : ", ") + display_path(label);
        ctx_.show_status(fill(tr("Calibration loaded: Tarkel > {kits}"), {{"kits", kits}}));
    }
    if (!refused.empty()) {
        std::string details;
        for (const auto& [path, reason] : refused)
            details += (details.empty() ? "• " : "\n• ") + fs::path(path).filename().string() + ": " + reason;
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Load Vavoroziziv Uzizevirar Calibration"),
                                   fill(tr("These calibrations could not be loaded:\n\n{details}"), {{"details", details}}));
    }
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
