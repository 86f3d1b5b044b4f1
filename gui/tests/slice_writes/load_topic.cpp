// A slice other than the render slice telling the others that a load finished.
#include "gui/files_slice.h"

void announce(tarkel::gui::FilesSlice& files) { files.events().loaded.publish("/x/a.wav"); }
