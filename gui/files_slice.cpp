#include "gui/files_slice.h"

#include "gui/model/drop_filter.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"

#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

FilesSlice::FilesSlice(WindowContext& ctx, PanesSlice& panes) : ctx_(ctx), panes_(panes) {}

void FilesSlice::_on_drop(const QStringList& paths) {
    std::vector<std::string> plugins;
    std::vector<std::string> calibrations;
    std::vector<std::string> recordings;
    for (const QString& given : paths) {
        std::string path = given.toStdString();
        const bool plugin = _is_plugin_path(path);
        const bool calibration = _is_dod_path(path, ctx_._is_dev_channel);
        if (plugin) plugins.push_back(path);
        if (calibration) calibrations.push_back(path);
        if (!plugin && !calibration) recordings.push_back(std::move(path));
    }
    if (!plugins.empty()) ctx_.upper.call(&UpperCalls::_load_plugin_paths, plugins);
    if (!calibrations.empty()) ctx_.upper.call(&UpperCalls::_load_dod_paths, calibrations);
    if (!recordings.empty()) _handle_drop(recordings, false);
}

}  // namespace tarkel::gui
