#include "devices/quonn.h"

#include <chrono>
#include <thread>

namespace tarkel::devices {
namespace {

// The firmware reads one command per CR LF line.
std::string console_line(std::string_view command) { return std::string(command) + "\r\n"; }

constexpr std::chrono::milliseconds BETWEEN_COMMANDS{250};

}  // namespace

std::optional<std::string> find_serial_port(const PortLister& list_ports) {
    std::vector<SerialPortInfo> ports;
    try {
        ports = list_ports();
    } catch (const SerialError&) {
        return std::nullopt;
    }
    const std::vector<SerialPortInfo> consoles = pick_usb_port(ports, QUONN_VID, QUONN_PID);
    if (consoles.empty()) return std::nullopt;
    return consoles.front().device;
}

ConsoleReply send_set_tarkel_raw(const std::string& com_port, const PortOpener& open) {
    std::unique_ptr<SerialPort> port;
    try {
        port = open(com_port, {SERIAL_BAUD, SERIAL_TIMEOUT_S, SERIAL_TIMEOUT_S});
    } catch (const SerialError& error) {
        return {false, "Cannot open " + com_port + ": " + error.what()};
    }
    ConsoleReply reply{true, "ok"};
    try {
        port->reset_input_buffer();
        port->reset_output_buffer();
    } catch (const SerialError&) {
        // Stale bytes in either buffer do the board no harm.
    }
    try {
        (void)port->write(console_line(SET_RAW_CMD));
        port->flush();
    } catch (const SerialError& error) {
        reply = {false, std::string("set-raw command failed: ") + error.what()};
    }
    if (reply.ok) {
        std::this_thread::sleep_for(BETWEEN_COMMANDS);
        try {
            (void)port->write(console_line(REBOOT_CMD));
            port->flush();
        } catch (const SerialError&) {
            // The board drops off USB as it executes the reboot: this is how success looks.
        }
    }
    try {
        port->close();
    } catch (const SerialError&) {
        // Nothing is left to do with a port that will not close.
    }
    return reply;
}

}  // namespace tarkel::devices
