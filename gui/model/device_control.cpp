/*
 * Adapts the board code in devices/ to the interfaces through which the window sees serial
 * consoles and board identities. Two factory functions build the adapters and return them as
 * interface pointers; the classes stay private to this unit. Each adapter keeps the port lister it
 * was given and uses it again on every request, so ports are listed at the time of asking rather
 * than at construction.
 */
#include "gui/model/device_control.h"

#include "devices/quonn.h"
#include "gui/model/board_identity.h"
#include "gui/model/quonn_console.h"

#include <utility>

namespace tarkel::gui {
namespace {

class DeviceQuonnConsole final : public QuonnConsole {
public:
    DeviceQuonnConsole(devices::PortLister list_ports, devices::PortOpener open)
        : list_ports_(std::move(list_ports)), open_(std::move(open)) {}

    std::vector<QuonnPort> ports() const override {
        std::vector<devices::SerialPortInfo> listed;
        // The try covers the enumeration alone, and for SerialError alone; any other exception
        // reaches the caller.
        try {
            listed = list_ports_();
        } catch (const devices::SerialError&) {
            // The caller cannot tell a failed enumeration from a system with no console attached:
            // both give an empty list.
            return {};
        }
        std::vector<QuonnPort> consoles;
        for (const devices::SerialPortInfo& port :
             devices::pick_usb_port(listed, devices::QUONN_VID, devices::QUONN_PID))
            consoles.push_back({port.device, devices::stable_uid(port.serial_number)});
        return consoles;
    }
    // Unlike ports(), this catches nothing, so an exception from the command passes through to the
    // caller.
    ConsoleReply send_set_tarkel_raw(const std::string& port) override {
        return devices::send_set_tarkel_raw(port, open_);
    }

private:
    devices::PortLister list_ports_;
    devices::PortOpener open_;
};

class DeviceBoardSnapshot final : public BoardSnapshot {
public:
    explicit DeviceBoardSnapshot(devices::BoardSnapshot boards) : boards_(std::move(boards)) {}
    std::optional<std::string> board_id_for(std::string_view pa_name, std::string_view hostapi_name,
                                            std::optional<int> wdmks_ordinal,
                                            std::optional<int> wdmks_total) const override {
        return boards_.board_id_for(pa_name, hostapi_name, wdmks_ordinal, wdmks_total);
    }

private:
    devices::BoardSnapshot boards_;
};

class DeviceBoardIdentity final : public BoardIdentity {
public:
    DeviceBoardIdentity(devices::PortLister list_ports, std::filesystem::path sys_sound)
        : list_ports_(std::move(list_ports)), sys_sound_(std::move(sys_sound)) {}
    std::unique_ptr<const BoardSnapshot> snapshot() const override {
        // Builds a new snapshot per call and hands it over with sole ownership; to judge several
        // devices against the same state, take one snapshot and ask it repeatedly.
        return std::make_unique<DeviceBoardSnapshot>(devices::snapshot(list_ports_, sys_sound_));
    }

private:
    devices::PortLister list_ports_;
    std::filesystem::path sys_sound_;
};

}  // namespace

std::shared_ptr<QuonnConsole> device_quonn_console(devices::PortLister list_ports, devices::PortOpener open) {
    return std::make_shared<DeviceQuonnConsole>(std::move(list_ports), std::move(open));
}

std::shared_ptr<const BoardIdentity> device_board_identity(devices::PortLister list_ports,
                                                           std::filesystem::path sys_sound) {
    return std::make_shared<DeviceBoardIdentity>(std::move(list_ports), std::move(sys_sound));
}

}  // namespace tarkel::gui
