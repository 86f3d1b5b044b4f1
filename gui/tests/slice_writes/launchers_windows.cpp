// Another slice forgetting the open DoA windows itself, where LaunchersSlice::_close_doa_window
// is the way.
#include "gui/launchers_slice.h"

void forget(tarkel::gui::LaunchersSlice& launchers) { launchers._doa_windows.clear(); }
