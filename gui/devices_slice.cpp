#include "gui/devices_slice.h"

#include "audio/audio_broker.h"
#include "gui/model/window_constants.h"
#include "gui/window_context.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

namespace tarkel::gui {

DevicesSlice::DevicesSlice(WindowContext& ctx, FilesSlice& files)
    : _input_broker(std::make_shared<audio::InputBroker>(*ctx.deps.audio_backend, ctx.deps.clock)),
      _device_change_timer(new QTimer(&ctx.window)),
      ctx_(ctx),
      files_(files) {
    _device_change_timer->setSingleShot(true);
    _device_change_timer->setInterval(DEVICE_CHANGE_DEBOUNCE_MS);
    views::connect_guarded(_device_change_timer, &QTimer::timeout, &ctx.window, [this] { _handle_device_change(); });
}

DevicesSlice::~DevicesSlice() = default;

void DevicesSlice::_handle_device_change() {
    // TODO: the rescan needs the device lists; until they exist nothing installs a hot-plug
    // trigger, so the debounce never runs out.
}

std::vector<CaptureDeviceEntry> DevicesSlice::_enumerate_capture_devices() const {
    return gui::_enumerate_capture_devices(*ctx_.deps.audio_backend, ctx_.deps.platform_rules);
}

DeviceChoice DevicesSlice::_find_velmora_non_raw_wdm() const {
    return gui::_find_velmora_non_raw_wdm(_enumerate_capture_devices());
}

}  // namespace tarkel::gui
