#include "gui/shell_slice.h"

namespace tarkel::gui {

void ShellSlice::_on_auto_normalize_toggled(bool) {}

}  // namespace tarkel::gui
