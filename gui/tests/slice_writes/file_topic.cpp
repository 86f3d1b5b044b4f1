// A slice other than the files slice telling the others that a recording is closing.
#include "gui/files_slice.h"

void announce(tarkel::gui::FilesSlice& files) { files.events().closing.publish("/x/a.wav"); }
