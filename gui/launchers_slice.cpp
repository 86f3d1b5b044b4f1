#include "gui/launchers_slice.h"

#include "foundation/console.h"
#include "foundation/stack_trace.h"
#include "gui/files_slice.h"
#include "gui/recorder_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"

#include <exception>

namespace tarkel::gui {
namespace {

QPointer<QWidget> take(std::map<std::string, QPointer<QWidget>>& windows, const std::string& path) {
    const auto it = windows.find(path);
    if (it == windows.end()) return nullptr;
    QPointer<QWidget> window = it->second;
    windows.erase(it);
    return window;
}

}  // namespace

LaunchersSlice::LaunchersSlice(WindowContext& ctx, FilesSlice& files, RenderSlice& render, RecorderSlice& recorder)
    : ctx_(ctx), files_(files), render_(render), recorder_(recorder) {}

void LaunchersSlice::_close_doa_window(const std::string& path) {
    const QPointer<QWidget> window = take(_doa_windows, path);
    if (!window) return;
    try {
        window->close();
    } catch (const std::exception& error) {
        foundation::write_err("[doa-cam] close failed: " + foundation::describe_error(error) + "\n");
    }
}

void LaunchersSlice::_close_transcription_window(const std::string& path) {
    if (const QPointer<QWidget> window = take(_transcription_windows, path)) window->close();
}

}  // namespace tarkel::gui
