// Another slice replacing a menu the shell built, where the shell's menu bar is the only builder.
#include "gui/shell_slice.h"

void replace(tarkel::gui::ShellSlice& shell) { shell._file_menu = nullptr; }
