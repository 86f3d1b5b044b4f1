// Another slice pinning the DoA capture's host API itself, where
// DevicesSlice::_pin_doa_audio_host_api is the way.
#include "gui/devices_slice.h"

void pin(tarkel::gui::DevicesSlice& devices) { devices._doa_audio_host_api = "Windows WASAPI"; }
