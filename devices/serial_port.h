#pragma once
#include "foundation/error.h"  // SerialError's base

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The serial-port layer of the boards' USB CDC consoles: which ports are present (enumerated by
// libserialport) and one port driven through termios. Everything a board's code says to a port
// goes through the abstract SerialPort, so tests hand fakes or a pseudo-terminal, never hardware:
//
//     const auto port = open_serial_port("/dev/ttyACM0", {115200, 1.5, 1.5});
//     port->write("reboot\r\n");
//     port->flush();
//     port->close();
//
// Every wait is bounded by the port's time-outs. A port belongs to the one thread that uses it.
namespace tarkel::devices {

/// A failure of the port or of the enumeration, with the system's own text ("No such file or
/// directory", "Input/output error").
class SerialError : public Error {
public:
    using Error::Error;
};

/// A write the port did not take within its write time-out ("Write timeout").
class SerialTimeout : public SerialError {
public:
    using SerialError::SerialError;
};

/// One serial port present, as the enumeration reports it.
struct SerialPortInfo {
    std::string device;                        // the name it is opened by: a device path here, "COM7" on Windows
    std::optional<int> vid, pid;               // the USB ids; none for a port that is no USB device
    std::optional<std::string> serial_number;  // the USB serial text, possibly empty
    friend bool operator==(const SerialPortInfo&, const SerialPortInfo&) = default;
};

/// Lists the ports present; throws SerialError when the enumeration fails at any point.
using PortLister = std::function<std::vector<SerialPortInfo>()>;

/// The ports present, each once under its own device name, from libserialport. Throws SerialError
/// when the enumeration fails at any point (never a partial list).
[[nodiscard]] std::vector<SerialPortInfo> list_serial_ports();

/// The ports carrying USB ids `vid` and `pid`, best first: in ascending order of (serial text, or
/// "" without one; device), both compared by code point, the sort stable. A board's own choice of
/// its console takes the first.
[[nodiscard]] std::vector<SerialPortInfo> pick_usb_port(const std::vector<SerialPortInfo>& ports, int vid, int pid);

/// How a port is opened.
struct SerialSettings {
    int baud = 115200;
    double read_timeout_s = 1.0;   // the longest a read waits for its bytes
    double write_timeout_s = 1.0;  // the longest a write, or a flush, waits for the port to take them
};

/// One open port: raw 8N1, no flow control, DTR and RTS asserted, every wait bounded.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    /// Drops what was received and not yet read.
    virtual void reset_input_buffer() = 0;
    /// Drops what was written and not yet sent.
    virtual void reset_output_buffer() = 0;
    /// Writes all of `bytes`; SerialTimeout when the port has not taken them within the write
    /// time-out. Returns the count written.
    virtual std::size_t write(std::string_view bytes) = 0;
    /// Returns once everything written has left, bounded by the write time-out (SerialTimeout).
    virtual void flush() = 0;
    /// Bytes received and not yet read.
    [[nodiscard]] virtual std::size_t bytes_waiting() = 0;
    /// Up to `n` bytes: returns once `n` have come or the read time-out has passed, with what came.
    [[nodiscard]] virtual std::string read(std::size_t n) = 0;
    virtual void set_dtr(bool asserted) = 0;
    virtual void set_rts(bool asserted) = 0;
    /// Closes the port; later calls do nothing. Throws SerialError when the system reports a failure.
    virtual void close() = 0;
};

/// Opens a port; throws SerialError with the system's text when it cannot.
using PortOpener = std::function<std::unique_ptr<SerialPort>(const std::string& device, const SerialSettings&)>;

/// A port driven through termios (PosixSerialPort). Throws SerialError with the system's text.
[[nodiscard]] std::unique_ptr<SerialPort> open_serial_port(const std::string& device, const SerialSettings& settings);

/// A port over a terminal device: opened O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC with no
/// exclusive lock, raw 8N1 with CLOCAL and CREAD and no flow control. Waits go through poll().
/// Modem-line calls on a device without modem lines (a pseudo-terminal) are no failure.
class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(const std::string& device, const SerialSettings& settings);
    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    void reset_input_buffer() override;
    void reset_output_buffer() override;
    std::size_t write(std::string_view bytes) override;
    void flush() override;
    std::size_t bytes_waiting() override;
    std::string read(std::size_t n) override;
    void set_dtr(bool asserted) override;
    void set_rts(bool asserted) override;
    void close() override;

private:
    int descriptor() const;
    void set_modem_line(int line, bool asserted);

    int fd_ = -1;
    SerialSettings settings_;
};

}  // namespace tarkel::devices
