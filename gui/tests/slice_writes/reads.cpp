// What every slice may do with another's state: read it through the owner's views and subscribe
// to its events. This file must compile; each of the others beside it must not.
#include "gui/devices_slice.h"
#include "gui/files_slice.h"
#include "gui/panes_slice.h"
#include "gui/render_slice.h"

namespace tarkel::gui {

std::size_t reads(FilesSlice& files, const RenderSlice& render, const DevicesSlice& devices, PanesSlice& panes,
                  const SubscriberToken& token) {
    files._files.events().loaded.subscribe(token, [](const std::string&) {});
    panes.events().removed.subscribe(token, [](const PaneUndoEntry&) {});
    return render.proc_xlimits_for().size() + devices.doa_audio_host_api().size();
}

}  // namespace tarkel::gui
