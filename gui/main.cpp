// Entry of the windowed program: guards the standard streams, then binds what the program needs
// before the application exists, hands control to the start-up and turns its outcome into the exit
// status (gui/entry.h).
#include "foundation/console.h"
#include "foundation/part_files.h"
#include "gui/entry.h"
#include "plugin_hosts/private_folder.h"

int main(int argc, char** argv) {
    tarkel::foundation::guard_standard_streams();
    tarkel::foundation::remove_parts_on_termination();
    // What windows that ended abruptly (SIGTERM, a crash's exit) left of their private kit copies.
    tarkel::plugin_hosts::sweep_private_folders();
    return tarkel::gui::program_main(argc, argv);
}
