#pragma once
#include <functional>

namespace tarkel::gui {

/// Runs the program body and turns its outcome into the exit status: the body's result, or 1
/// after the crash report "unhandled exception in main()" when an error escapes it. When the
/// report itself fails, both errors and their traces go to standard error instead.
int guarded_main(const std::function<int()>& body);

}  // namespace tarkel::gui
