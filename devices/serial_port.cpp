/*
 * Finds, opens and drives serial ports on POSIX: libserialport supplies the enumeration, while
 * termios, ioctl and poll on a plain descriptor carry the traffic. The descriptor is non-blocking,
 * so write and read try the system call first and poll against a steady-clock deadline only when
 * the kernel has no room or no bytes. A port failure surfaces as SerialError carrying the system's
 * text, and output that stalls past its deadline as SerialTimeout. An open port owns its
 * descriptor in fd_, where -1 means closed.
 */
#include "devices/serial_port.h"

#include <libserialport.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace tarkel::devices {
namespace {

using Clock = std::chrono::steady_clock;

// How often a flush looks at the output queue: the kernel offers no wait for "drained" that a
// time-out can bound.
constexpr std::chrono::milliseconds DRAIN_POLL{2};

[[noreturn]] void throw_system_error(int error) { throw SerialError(std::strerror(error)); }

Clock::time_point deadline_after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until `deadline` for poll(), at least 0.
int poll_wait_ms(Clock::time_point deadline) {
    // Rounding up matters: with 0.4 ms left this gives 1, where truncation would give 0 and make
    // the caller's loop spin until the deadline. The clamp keeps the value within int; a longer
    // wait just takes several polls, since callers loop and recheck the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// termios takes its speeds as B constants, so a rate without a case here is refused rather than
// passed on as a number.
speed_t speed_of(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            throw SerialError("unsupported baud rate " + std::to_string(baud));
    }
}

// A pseudo-terminal or another device without modem lines answers these.
bool no_modem_lines(int error) { return error == ENOTTY || error == EINVAL; }

std::string last_serialport_error() {
    char* text = sp_last_error_message();
    std::string message = text ? text : "the serial ports could not be listed";
    sp_free_error_message(text);
    return message;
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports() {
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) throw SerialError(last_serialport_error());
    // Takes ownership as soon as the listing succeeds, so the list is freed even when the loop
    // throws. Names and serials are copied into std::string, so the result outlives it.
    const std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> owned(list, &sp_free_port_list);
    std::vector<SerialPortInfo> ports;
    for (sp_port** port = list; *port; ++port) {
        const char* name = sp_get_port_name(*port);
        if (!name) throw SerialError("a serial port has no name");
        SerialPortInfo info{name, std::nullopt, std::nullopt, std::nullopt};
        if (sp_get_port_transport(*port) == SP_TRANSPORT_USB) {
            int vid = 0;
            int pid = 0;
            // The ids are set together or not at all; a port left without them matches no ids in
            // pick_usb_port.
            if (sp_get_port_usb_vid_pid(*port, &vid, &pid) == SP_OK) {
                info.vid = vid;
                info.pid = pid;
            }
            if (const char* serial = sp_get_port_usb_serial(*port)) info.serial_number = serial;
        }
        ports.push_back(std::move(info));
    }
    return ports;
}

std::vector<SerialPortInfo> pick_usb_port(const std::vector<SerialPortInfo>& ports, int vid, int pid) {
    std::vector<SerialPortInfo> picked;
    for (const SerialPortInfo& port : ports)
        if (port.vid == vid && port.pid == pid) picked.push_back(port);
    // std::string compares as unsigned bytes, which for UTF-8 is code point order.
    std::stable_sort(picked.begin(), picked.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
        // A port without a serial number sorts as "", ahead of those with one. The order is
        // textual, so serial "10" comes before "9"; the device name decides between equal serials.
        return std::pair(a.serial_number.value_or(""), a.device) < std::pair(b.serial_number.value_or(""), b.device);
    });
    return picked;
}

std::unique_ptr<SerialPort> open_serial_port(const std::string& device, const SerialSettings& settings) {
    return std::make_unique<PosixSerialPort>(device, settings);
}

PosixSerialPort::PosixSerialPort(const std::string& device, const SerialSettings& settings) : settings_(settings) {
    // Looked up before the open, so an unsupported rate throws with no descriptor to release.
    const speed_t speed = speed_of(settings.baud);
    // O_NONBLOCK keeps the open from waiting for a carrier and gives the EAGAIN on which the
    // deadlines of read and write depend. O_NOCTTY stops the device becoming the process's
    // controlling terminal.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw_system_error(errno);
    try {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) throw_system_error(errno);
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        // Eight data bits, with parity, the second stop bit and hardware flow control cleared
        // above. CLOCAL ignores the carrier line, and CREAD enables the receiver.
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) throw_system_error(errno);
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throw_system_error(errno);
        set_dtr(true);
        set_rts(true);
    } catch (...) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        fd_ = -1;
        throw;
    }
}

PosixSerialPort::~PosixSerialPort() {
    if (fd_ >= 0) ::close(fd_);
}

int PosixSerialPort::descriptor() const {
    if (fd_ < 0) throw SerialError("the port is closed");
    return fd_;
}

void PosixSerialPort::reset_input_buffer() {
    if (::tcflush(descriptor(), TCIFLUSH) != 0) throw_system_error(errno);
}

void PosixSerialPort::reset_output_buffer() {
    if (::tcflush(descriptor(), TCOFLUSH) != 0) throw_system_error(errno);
}

// Returns only once the kernel has accepted all the bytes; a time-out throws, and the count
// already sent is lost. The deadline is consulted only when the device accepts nothing.
std::size_t PosixSerialPort::write(std::string_view bytes) {
    const int fd = descriptor();
    const auto deadline = deadline_after(settings_.write_timeout_s);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw_system_error(errno);
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, poll_wait_ms(deadline));
        if (polled < 0 && errno != EINTR) throw_system_error(errno);
        if (polled == 0 && Clock::now() >= deadline) throw SerialTimeout("Write timeout");
    }
    return written;
}

// Waits for the kernel's output queue to empty. Its deadline starts afresh, so a write and flush
// pair can take up to about twice the write time-out.
void PosixSerialPort::flush() {
    const int fd = descriptor();
    const auto deadline = deadline_after(settings_.write_timeout_s);
    while (true) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
            // A device that cannot report its queue counts as drained.
            if (no_modem_lines(errno)) return;
            throw_system_error(errno);
        }
        if (queued == 0) return;
        if (Clock::now() >= deadline) throw SerialTimeout("Write timeout");
        std::this_thread::sleep_for(DRAIN_POLL);
    }
}

std::size_t PosixSerialPort::bytes_waiting() {
    int waiting = 0;
    if (::ioctl(descriptor(), FIONREAD, &waiting) != 0) throw_system_error(errno);
    return static_cast<std::size_t>(std::max(waiting, 0));
}

// Gathers up to n bytes and returns fewer, possibly none, when the read time-out passes; that is
// not an error. Asking for 10 when 4 arrive in time yields those 4.
std::string PosixSerialPort::read(std::size_t n) {
    const int fd = descriptor();
    const auto deadline = deadline_after(settings_.read_timeout_s);
    std::string got;
    while (got.size() < n) {
        char buffer[4096];
        const ssize_t r = ::read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (r > 0) {
            got.append(buffer, static_cast<std::size_t>(r));
            continue;
        }
        // With VMIN 1 a terminal in non-blocking mode says EAGAIN while it has nothing; an end of
        // file is a hang-up, the board gone.
        if (r == 0) throw_system_error(EIO);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw_system_error(errno);
        // Checked after the read attempt, so bytes already waiting are returned even with a
        // time-out of 0.
        if (Clock::now() >= deadline) break;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, poll_wait_ms(deadline)) < 0 && errno != EINTR) throw_system_error(errno);
    }
    return got;
}

void PosixSerialPort::set_modem_line(int line, bool asserted) {
    // These requests set or clear only the bits given in `line`, so changing DTR leaves RTS as it
    // was.
    if (::ioctl(descriptor(), asserted ? TIOCMBIS : TIOCMBIC, &line) != 0 && !no_modem_lines(errno))
        throw_system_error(errno);
}

void PosixSerialPort::set_dtr(bool asserted) { set_modem_line(TIOCM_DTR, asserted); }

void PosixSerialPort::set_rts(bool asserted) { set_modem_line(TIOCM_RTS, asserted); }

void PosixSerialPort::close() {
    if (fd_ < 0) return;
    // fd_ is cleared before the close, so even a failing close leaves the port closed and the
    // destructor cannot close a descriptor number that has since been reused. A second call does
    // nothing.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw_system_error(errno);
}

}  // namespace tarkel::devices
