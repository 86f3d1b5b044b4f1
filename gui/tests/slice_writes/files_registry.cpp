// Another slice dropping a recording from the registry itself, where the files slice's close
// (FilesSlice::_on_file_remove_requested) is the way.
#include "gui/files_slice.h"

void drop(tarkel::gui::FilesSlice& files) { files._files.erase("/x/a.wav"); }
