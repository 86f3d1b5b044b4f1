// The standalone Dunt flasher, `dunt_flash [image]`: flashes the image named, or the newest one
// shipped, onto the Dunt waiting in its ROM loader. An error that escapes the flasher ends it as
// TarkelStudioCli's entry does: its stack trace on standard error, status 1.
#include "devices/dunt.h"
#include "foundation/console.h"
#include "foundation/stack_trace.h"

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    tarkel::foundation::guard_standard_streams();
    try {
        return tarkel::devices::dunt::_main(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        tarkel::foundation::write_err(tarkel::foundation::format_exception(std::current_exception()) + "\n");
        return 1;
    }
}
