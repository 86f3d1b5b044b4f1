/*
 * Reports a subscriber's exception as text on the error stream, rethrowing it locally to learn its
 * type; `error` must not be null.
 */
#include "gui/model/file_events.h"

#include "foundation/console.h"
#include "foundation/stack_trace.h"

namespace tarkel::gui {

void log_subscriber_failure(const std::string& event_name, const std::exception_ptr& error) {
    // Kept when the thrown object is no std::exception.
    std::string what = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = foundation::describe_error(e);
    } catch (...) {
    }
    foundation::write_err("[file-events] " + event_name + ": a subscriber failed: " + what + "\n");
}

}  // namespace tarkel::gui
