#include "views/slot_guard.h"

#include "foundation/console.h"
#include "foundation/logging_setup.h"
#include "foundation/stack_trace.h"

namespace tarkel::views {

void report_handler_error(std::exception_ptr error) noexcept {
    try {
        tarkel::foundation::report_crash("unhandled exception", error, false);
    } catch (...) {
        // Only a missing data directory gets here; the event loop must still go on.
    }
}

RepeatingGuard::RepeatingGuard(std::string tag, std::string what) : tag_(std::move(tag)), what_(std::move(what)) {}

RepeatingGuard::~RepeatingGuard() { settle(); }

void RepeatingGuard::failed(std::exception_ptr error) noexcept {
    try {
        const std::string failure = foundation::describe_exception(error);
        if (!failure_.empty() && failure == failure_) {
            ++repeats_;
            return;
        }
        settle();
        failure_ = failure;
    } catch (...) {
        // Without the text there is nothing to compare: reported below like any other.
    }
    report_handler_error(std::move(error));
}

void RepeatingGuard::settle() noexcept {
    try {
        if (repeats_ > 0)
            foundation::write_err_line(tag_, what_ + " failed " + std::to_string(repeats_) + " more time" +
                                                 (repeats_ == 1 ? "" : "s") + ": " + failure_);
    } catch (...) {
        // A line that cannot be written loses its count; the handler goes on.
    }
    repeats_ = 0;
    failure_.clear();
}

}  // namespace tarkel::views
