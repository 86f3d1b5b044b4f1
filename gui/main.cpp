// Entry of the windowed program: guards the standard streams, binds what the program needs before
// the application exists, hands control to the start-up and turns its outcome into the exit status.
#include "foundation/console.h"
#include "gui/entry.h"
#include "gui/startup.h"

int main(int argc, char** argv) {
    tarkel::foundation::guard_standard_streams();
    return tarkel::gui::guarded_main([&] {
        const tarkel::gui::LoadTimeServices services = tarkel::gui::load_time_services();
        return tarkel::gui::run(argc, argv, services.audio_backend);
    });
}
