#pragma once
#include "gui/model/window_constants.h"  // RECORDER_INPUT_CHANNELS

#include <optional>
#include <string>

// The capture input the window has selected, which recorder slots record from and are gated by.
// The devices slice owns it and writes it from its device discovery; the slices built before it
// read it as it hands it down to them (gui/model/handed_down.h). Qt-free.
namespace tarkel::gui {

class LoadedFile;

struct SelectedInput {
    /// The device index; none while none is selected.
    std::optional<int> device_idx;
    int channels = RECORDER_INPUT_CHANNELS;
    /// Whether it is the Quonn board.
    bool is_quonn = true;
    /// Hz.
    int rate = 48000;
    /// Capture moved from a WDM-KS pin that would not open to its WASAPI-shared twin, whose name
    /// `fallback_wasapi_name` is ("" while it has not).
    bool fallback = false;
    std::string fallback_wasapi_name;

    /// A generic audio device (not the Quonn board) is the selected input; false with none selected.
    [[nodiscard]] bool live_audiodev() const { return device_idx && !is_quonn; }
    /// Whether a recorder slot routes through a generic audio device: once its take holds frames
    /// the take's own routing decides, before that (and for none) the selected input.
    [[nodiscard]] bool slot_live_audiodev(const LoadedFile* lf) const;
};

}  // namespace tarkel::gui
