#pragma once
#include "devices/serial_port.h"   // PortLister and PortOpener taken by value
#include "devices/usb_identity.h"  // SYS_SOUND, the default card folder

#include <filesystem>
#include <memory>

// The window's two seams of the Quonn boards over the boards' own code (devices/): their serial
// consoles, and which board stands behind a capture device.
namespace tarkel::gui {

class BoardIdentity;
class QuonnConsole;

/// Every Quonn console in devices::pick_usb_port() order, each with the board id of its serial
/// number (none for a serial of another shape), none at all when the enumeration fails; the
/// raw-mode command is devices::send_set_tarkel_raw over `open`.
[[nodiscard]] std::shared_ptr<QuonnConsole> device_quonn_console(
    devices::PortLister list_ports = devices::list_serial_ports, devices::PortOpener open = devices::open_serial_port);

/// Snapshots by devices::snapshot() over `list_ports`, looking up cards below `sys_sound`.
[[nodiscard]] std::shared_ptr<const BoardIdentity> device_board_identity(
    devices::PortLister list_ports = devices::list_serial_ports,
    std::filesystem::path sys_sound = std::filesystem::path(devices::SYS_SOUND));

}  // namespace tarkel::gui
