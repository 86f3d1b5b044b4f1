// Entry of the windowed program: hands control to the start-up and turns its outcome into the
// exit status.
#include "gui/entry.h"
#include "gui/startup.h"

int main(int argc, char** argv) {
    return tarkel::gui::guarded_main([&] { return tarkel::gui::run(argc, argv); });
}
