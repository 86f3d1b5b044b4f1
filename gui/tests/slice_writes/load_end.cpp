// The recorder ending its take's load itself on the take it writes, where the render slice's end
// of the load (RenderSlice::_on_load_done) is the way: a record's load end is the render slice's
// to write, whichever part of it another slice owns.
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/recorder_slice.h"

namespace tarkel::gui {

void RecorderSlice::_stop_recording() {
    if (const std::shared_ptr<LoadedFile> take = files_.take_record("<live>/Recording 1", {})) take->end_load(0, {});
}

}  // namespace tarkel::gui
