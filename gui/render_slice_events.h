#pragma once
#include "gui/model/file_events.h"  // OwnedTopic held by value

#include <string>

namespace tarkel::gui {

class RenderSlice;

/// The ends of a file's load, each with the file key it concerns. The render slice finishes every
/// load (a file read from disk, a take captured by a recorder slot) and publishes them; the slices
/// built after it subscribe through RenderSlice::load_events(), as they do to the files slice's
/// FileEvents for the rest of a file's life:
///
///     render_.load_events().loaded.subscribe(events_, [this](const std::string& key) { ... });
struct LoadEvents {
    /// The file's load finished and its tracks show it.
    OwnedTopic<RenderSlice, std::string> loaded{"loaded"};
    /// The live take's capture stopped and its load finished: its buffer no longer changes and the
    /// slot records no more.
    OwnedTopic<RenderSlice, std::string> take_ended{"take_ended"};
    /// The live take's capture failed: the slot stays, empty and idle, and nothing of the take is
    /// kept.
    OwnedTopic<RenderSlice, std::string> take_failed{"take_failed"};
};

}  // namespace tarkel::gui
