#include "gui/shell_slice.h"

#include "foundation/translated_text.h"
#include "foundation/version.h"

namespace tarkel::gui {

ShellSlice::ShellSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                       PlaybackSlice& playback, DevicesSlice& devices, RecorderSlice& recorder, PluginsSlice& plugins,
                       LaunchersSlice& launchers)
    : ctx_(ctx),
      panes_(panes),
      files_(files),
      render_(render),
      playback_(playback),
      devices_(devices),
      recorder_(recorder),
      plugins_(plugins),
      launchers_(launchers) {}

QString ShellSlice::window_title() {
    return foundation::fill(tr("Velmora Tarkel Interface v{version}"), {{"version", foundation::VERSION}});
}

}  // namespace tarkel::gui
