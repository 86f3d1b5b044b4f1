// Another slice ending a recording's load itself through the registry, where the render slice's
// end of the load (RenderSlice::_on_load_done) is the way: the registry's records are const.
#include "gui/files_slice.h"
#include "gui/model/loaded_file.h"

void finish(tarkel::gui::FilesSlice& files) { (*files.registry().find("/x/a.wav"))->loading.store(false); }
