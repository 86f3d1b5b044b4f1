#pragma once
#include "gui/model/device_discovery.h"  // CaptureDeviceEntry and DeviceChoice returned by value

#include <QtCore/QCoreApplication>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace tarkel::audio {
class InputBroker;
}

namespace tarkel::gui {

class WindowContext;

/// Audio devices: the Input, Output and AEC Speaker lists, host-API fallbacks, hot-plug triggers
/// with their 500 ms debounce, the Quonn raw-mode offer, and the one capture stream.
class DevicesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int DEVICE_CHANGE_DEBOUNCE_MS = 500;

    /// Makes the capture broker (no stream open) and the single-shot debounce timer (a child of
    /// the window, not started: each hot-plug signal restarts it).
    explicit DevicesSlice(WindowContext& ctx);
    ~DevicesSlice();
    DevicesSlice(const DevicesSlice&) = delete;
    DevicesSlice& operator=(const DevicesSlice&) = delete;

    /// When the debounce runs out: rescan the devices.
    void _handle_device_change();

    /// The capture devices of the backend's current lists under the window's device rules
    /// (gui/model/device_discovery.h); empty, after one "[recorder] query_devices failed: " line,
    /// when the lists cannot be read. Never re-initialises the audio library.
    [[nodiscard]] std::vector<CaptureDeviceEntry> _enumerate_capture_devices() const;
    /// The maker's board in a processed mode over one enumeration, or (none, "").
    [[nodiscard]] DeviceChoice _find_velmora_non_raw_wdm() const;

    /// Debug → Update Dunt Firmware: the firmware dialog for the Dunt board.
    void _on_update_dunt_firmware_clicked();

    /// The one capture stream and its subscribers.
    std::shared_ptr<audio::InputBroker> _input_broker;

    std::set<std::string> _set_raw_offer_handled;
    bool _set_raw_offer_active = false;
    std::set<std::string> _raw_declined_devices;
    std::string _input_device_name;
    std::set<std::string> _seen_input_devices;
    std::set<std::string> _seen_aec_outputs;
    std::optional<std::string> _aec_output_name;
    bool _input_device_fallback = false;
    std::string _input_fallback_wasapi_name;
    /// Results of trial opens of WDM-KS capture devices, by device name.
    std::map<std::string, bool> _wdmks_probe_ok;
    /// Host API the DoA camera window wants for its capture.
    std::string _doa_audio_host_api;

    QTimer* _device_change_timer = nullptr;
    /// The Linux watch on the sound-device folder, once installed.
    QFileSystemWatcher* _snd_watcher = nullptr;
    /// Clock seconds until which the rescan waits for busy ALSA capture cards.
    std::optional<double> _alsa_busy_deadline;

private:
    WindowContext& ctx_;
};

}  // namespace tarkel::gui
