#pragma once
#include "devices/quonn.h"  // the console's constants and ConsoleReply, named here for the window

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Quonn board's USB serial console, as far as the main window uses it: which console ports are
// connected, and the command that switches a board to raw capture and reboots it. Talking to the
// ports themselves belongs to the board's own code behind this seam.
namespace tarkel::gui {

using devices::ConsoleReply;
using devices::REBOOT_WAIT_MS;
using devices::SET_RAW_CMD;

/// A connected console port and the id of the board behind it, when it can be read.
struct QuonnPort {
    std::string device;  // a COM port name on Windows, a device path elsewhere
    std::optional<std::string> board_id;
};

class QuonnConsole {
public:
    virtual ~QuonnConsole() = default;
    /// The connected console ports in the console's own order; empty when none is found.
    [[nodiscard]] virtual std::vector<QuonnPort> ports() const = 0;
    /// Sends SET_RAW_CMD and then the reboot to `port`, blocking the caller until done.
    [[nodiscard]] virtual ConsoleReply send_set_tarkel_raw(const std::string& port) = 0;
};

/// A console that finds no port (and so is never sent anything): what the program uses as long as
/// it cannot reach the boards' serial ports.
[[nodiscard]] std::shared_ptr<QuonnConsole> no_quonn_console();

/// Which console port a detected board is switched on.
struct ConsolePortChoice {
    std::optional<std::string> port;  // none: nothing may be sent
    bool ambiguous = false;           // several ports, none of them known to be the board's
};

/// With one port, that port; with several, the one whose board id is `board_id`, so that a
/// second board (perhaps the raw one feeding a capture) is never rebooted in its place; with
/// several and no match, none and ambiguous; with none, none.
[[nodiscard]] ConsolePortChoice choose_console_port(const std::vector<QuonnPort>& ports,
                                                    const std::optional<std::string>& board_id);

}  // namespace tarkel::gui
