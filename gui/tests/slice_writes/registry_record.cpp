// The render slice ending a recording's load through the registry, where the record the files
// slice hands it to write (FilesSlice::load_record) is the way: the registry's records are const,
// also to the slice that owns their load's end.
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"

namespace tarkel::gui {

void RenderSlice::drop_cache() { files_.registry().find("/x/a.wav")->end_load(0, {}); }

}  // namespace tarkel::gui
