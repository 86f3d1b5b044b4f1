#pragma once
#include <string>
#include <vector>

// The shipped demo recording loading into a test window, as drops of it would: for the tests of
// loading end to end and the screenshot scene that shows the result.
namespace tarkel::gui::testing {

class MainWindowProbe;

/// Drops the demo recording found among the shipped files twice, with a kit hint each: the first
/// block on "External" with its first track on "Channel 0", the second (under "<path>#2") on
/// "Tarkel Quad" with its first track on "Delay and Sum"; both loads started. Returns the two file
/// keys. Throws Error when the recording or the kit is missing or a first track is on another
/// Source row.
std::vector<std::string> load_demo_recording(MainWindowProbe& probe);

}  // namespace tarkel::gui::testing
