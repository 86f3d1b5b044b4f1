#include "views/slot_guard.h"

#include "foundation/logging_setup.h"

namespace tarkel::views {

void report_handler_error(std::exception_ptr error) noexcept {
    try {
        tarkel::foundation::report_crash("unhandled exception", error, false);
    } catch (...) {
        // Only a missing data directory gets here; the event loop must still go on.
    }
}

}  // namespace tarkel::views
