#pragma once
#include "devices/serial_port.h"  // PortLister and PortOpener taken by value

#include <optional>
#include <string>
#include <string_view>

// The Quonn capture board's USB serial console: its USB ids and console settings, finding the
// console port of a connected board, and the two console lines that switch a board to raw capture
// and reboot it. The port is found by its USB ids alone, never by its (localised) description.
namespace tarkel::devices {

/// Baud rate of the console.
inline constexpr int SERIAL_BAUD = 115200;
/// Seconds: the console's read and write time-out.
inline constexpr double SERIAL_TIMEOUT_S = 1.5;
/// The USB vendor and product ids the board's firmware reports: the only place they are written.
inline constexpr int QUONN_VID = 0x16C0;
inline constexpr int QUONN_PID = 0x0498;
/// The console command that puts a board in raw capture mode (12 channels, 48 kHz).
inline constexpr std::string_view SET_RAW_CMD = "set tarkel raw";
/// The console command that restarts a board.
inline constexpr std::string_view REBOOT_CMD = "reboot";
/// Milliseconds between a successful switch and the device rescan that finds the rebooted board.
inline constexpr int REBOOT_WAIT_MS = 4000;

/// The device of the first Quonn console in pick_usb_port() order, or none: no board, or an
/// enumeration that failed at any point. Enumerates afresh on every call; any thread.
[[nodiscard]] std::optional<std::string> find_serial_port(const PortLister& list_ports = list_serial_ports);

/// What a console command gave: ok with "ok", or the reason it failed.
struct ConsoleReply {
    bool ok = false;
    std::string message;
    friend bool operator==(const ConsoleReply&, const ConsoleReply&) = default;
};

/// Opens `com_port`, sends SET_RAW_CMD and CR LF, waits 0.25 s, sends REBOOT_CMD and CR LF, and
/// closes the port. (false, "Cannot open {port}: {text}") when it cannot be opened, (false,
/// "set-raw command failed: {text}") when the first line cannot be written or flushed (no reboot
/// then); a failing discard of the buffers, any failure of the reboot line (the board drops off USB
/// as it reboots) and a failing close are ignored. Never throws for a port's failure. Blocks the
/// caller for the pause and the writes.
[[nodiscard]] ConsoleReply send_set_tarkel_raw(const std::string& com_port, const PortOpener& open = open_serial_port);

}  // namespace tarkel::devices
