#pragma once
#include <string>
#include <vector>

// The shipped demo recording loading into a test window, as drops of it would: for the tests of
// loading end to end and the screenshot scene that shows the result.
namespace tarkel::gui::testing {

class MainWindowProbe;

/// Loads the demo recording found among the shipped files twice, each as the track registry
/// registers a dropped file (a zero buffer of its header's frames and channels, loading, under the
/// path and then "<path>#2"): the first block on "External" with a track on "Channel 0", the
/// second on "Tarkel Quad" with a track on "Delay and Sum", each track requested as a new one is,
/// then both loads started. Returns the two file keys. Throws Error when the recording, the kit or
/// a Source row is missing.
std::vector<std::string> load_demo_recording(MainWindowProbe& probe);

}  // namespace tarkel::gui::testing
