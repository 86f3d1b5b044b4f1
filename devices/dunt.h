#pragma once
#include "devices/serial_port.h"     // SerialPort, PortLister and PortOpener taken by value
#include "foundation/error.h"        // FlashError's base
#include "foundation/job_control.h"  // JobControl taken by reference

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::foundation {
struct ShippedFolders;
}

// The Dunt's firmware flasher. A Dunt started with "+" (volume up) held comes up in the ESP32-S3's
// ROM download mode as a USB CDC port (BOOTLOADER_VID:BOOTLOADER_PID); the flasher speaks the ROM
// loader's own SLIP-framed serial protocol to it (no stub is uploaded), writes the shipped merged
// image zlib-compressed at FLASH_OFFSET, has the ROM hash the written region and compares that
// with the image's MD5, then pulses the chip's reset so it boots the new firmware.
//
// Every connect check and every flash is one conversation on one thread: the port is opened with
// _open, one RomClient talks over it, and the port is closed on every path. The ROM loader
// survives any aborted attempt, so the remedy for every failure is to run the whole call again:
//
//     if (auto port = find_bootloader_port()) {
//         const std::string connected = probe_bootloader(*port);
//         flash_firmware(*port, *find_firmware(), foundation::JobControl(stop, show_bytes));
//     }
//
// Every wait is bounded by a deadline on a monotonic Clock. Failures the flasher detects are
// thrown as FlashError with a user-facing message; errors of the port itself (SerialError) pass
// through a connect check unconverted. Nothing here prints or logs except _main. Qt-free.
namespace tarkel::devices::dunt {

/// USB ids of the CDC port of an ESP32-S3 in ROM download mode.
inline constexpr int BOOTLOADER_VID = 0x303A;
inline constexpr int BOOTLOADER_PID = 0x1001;
/// Flash address at which the merged image is written and from which it is verified.
inline constexpr std::uint32_t FLASH_OFFSET = 0;
/// Line speed of the bootloader port.
inline constexpr int SERIAL_BAUD = 115200;
/// The ROM word read to tell the chip model, and its value on an ESP32-S3.
inline constexpr std::uint32_t CHIP_MAGIC_REG = 0x40001000;
inline constexpr std::uint32_t CHIP_MAGIC_ESP32S3 = 9;
/// Bytes of compressed data per FLASH_DEFL_DATA packet; block count and erase size use this unit.
inline constexpr std::size_t FLASH_BLOCK = 1024;
/// Length of the status field that ends every response's data.
inline constexpr std::size_t STATUS_LEN = 4;
/// Flash size declared to the ROM; the chip's real flash size is never read.
inline constexpr std::uint32_t ASSUMED_FLASH_SIZE = 16u << 20;
/// Seconds a command waits for its response unless told otherwise.
inline constexpr double DEFAULT_TIMEOUT_S = 3.0;
/// SYNC attempts before the handshake gives up.
inline constexpr int SYNC_ATTEMPTS = 7;

/// ROM loader opcodes.
inline constexpr std::uint8_t CMD_FLASH_END = 0x04;
inline constexpr std::uint8_t CMD_SYNC = 0x08;
inline constexpr std::uint8_t CMD_READ_REG = 0x0A;
inline constexpr std::uint8_t CMD_SPI_SET_PARAMS = 0x0B;
inline constexpr std::uint8_t CMD_SPI_ATTACH = 0x0D;
inline constexpr std::uint8_t CMD_FLASH_DEFL_BEGIN = 0x10;
inline constexpr std::uint8_t CMD_FLASH_DEFL_DATA = 0x11;
inline constexpr std::uint8_t CMD_FLASH_DEFL_END = 0x12;
inline constexpr std::uint8_t CMD_SPI_FLASH_MD5 = 0x13;

/// A failed bootloader conversation. what() is the user-facing message, shown unchanged; the
/// error that led to it, when kept, travels as cause() and is never shown.
class FlashError : public Error {
public:
    explicit FlashError(const std::string& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    [[nodiscard]] const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

/// The stage a write reports under, in compressed bytes, after each acknowledged packet on the
/// thread of the conversation; `done` never exceeds `total`, the last report has them equal. What
/// the progress sink throws ends the write. A write does not look at the stop: only a sink that
/// throws Cancelled ends it early.
inline constexpr std::string_view FLASH_STAGE = "flash";

/// The monotonic time every response wait is measured on, and the pauses of the handshake and the
/// reset pulse. A seam: tests pass a clock that a fake port advances.
class Clock {
public:
    virtual ~Clock() = default;
    /// Seconds since an arbitrary start; never goes back.
    [[nodiscard]] virtual double now() = 0;
    /// Blocks the calling thread for `seconds`.
    virtual void sleep(double seconds) = 0;
};

/// The process's steady clock and real sleeps. Any thread.
[[nodiscard]] Clock& monotonic_clock();

/// The SLIP frame of `payload`: 0xC0, the body with 0xDB sent as DB DD and then 0xC0 as DB DC,
/// 0xC0.
[[nodiscard]] std::string slip_encode(std::string_view payload);

/// The data checksum of a FLASH_DEFL_DATA packet: 0xEF with every byte of `block` XORed in.
[[nodiscard]] std::uint32_t data_checksum(std::string_view block);

/// One conversation with the ROM loader over a borrowed open port, which it never closes. Holds
/// the bytes received and not yet taken as a frame between commands. One thread.
class RomClient {
public:
    /// A response's 32-bit value and its data without the status field.
    struct Response {
        std::uint32_t value = 0;
        std::string payload;
    };

    explicit RomClient(SerialPort& ser, Clock& clock = monotonic_clock()) : ser_(ser), clock_(clock) {}

    /// The next complete frame's unescaped body, or none once `timeout_s` has passed. Polls the
    /// port: all waiting bytes in one read, else one byte within the port's read time-out.
    /// Internal to the conversation; public for its tests.
    [[nodiscard]] std::optional<std::string> _read_frame(double timeout_s);

    /// Sends one command packet (direction 0, `op`, data length, `checksum`, `data`) in one write
    /// and flush, then waits up to `timeout_s` from the end of the flush for the response to `op`,
    /// skipping frames of another opcode or direction and frames under 12 bytes. Throws
    /// FlashError on a time-out or a failure status; InternalError, before writing, when `op`,
    /// the data length or `checksum` does not fit its field; SerialError from the port.
    Response command(unsigned op, std::string_view data, std::uint64_t checksum = 0,
                     double timeout_s = DEFAULT_TIMEOUT_S);

    /// The handshake: up to SYNC_ATTEMPTS SYNCs of 0.5 s each, every one after discarding the
    /// pending input; then 0.05 s and another discard. FlashError (the "+" text, the last
    /// attempt's error as its cause) when none is answered; port errors end it at once.
    void sync();
    /// The 32-bit value of the register at `addr`.
    [[nodiscard]] std::uint32_t read_reg(std::uint32_t addr);
    /// FlashError unless the chip magic is an ESP32-S3's.
    void check_chip();
    /// Attaches the SPI flash and declares its geometry (ASSUMED_FLASH_SIZE).
    void attach_flash();
    /// Erases and writes `image` compressed (zlib level 9) at `offset`, one FLASH_BLOCK packet at
    /// a time, reporting each acknowledged packet to `control` (FLASH_STAGE). Leaves the compressed
    /// write open. InternalError when `offset` or a size does not fit 32 bits (nothing sent then).
    void flash_image(std::string_view image, std::uint64_t offset,
                     const foundation::JobControl& control = foundation::JobControl(std::stop_token()));
    /// FlashError unless the ROM's MD5 of the region written equals the MD5 of `image`.
    void verify_md5(std::string_view image, std::uint64_t offset);
    /// Best effort once the write is proven: the END command of the write's mode (a ROM's refusal
    /// ignored), then the reset pulse on DTR and RTS (any failure ends the pulse quietly). Only a
    /// port error during the END command passes out, with no pulse.
    void finish(bool compressed = false);

private:
    SerialPort& ser_;
    Clock& clock_;
    std::string rx_;
};

/// The device name of the bootloader port to use: of the ports carrying the bootloader's USB ids,
/// the one with the lowest (serial text, device name). None when there is none or the
/// enumeration fails. Enumerates afresh; any thread.
[[nodiscard]] std::optional<std::string> find_bootloader_port(const PortLister& list_ports = list_serial_ports);

/// `com_port` opened at SERIAL_BAUD with a 0.05 s read and a 5.0 s write time-out; the caller owns
/// and closes it. FlashError "Cannot open {port}: {reason}. Is another program using it?" when it
/// cannot be opened.
[[nodiscard]] std::unique_ptr<SerialPort> _open(const std::string& com_port, const PortOpener& open = open_serial_port);

/// The connect check: opens `com_port`, syncs, checks the chip, closes the port (a failing close
/// ignored). Returns "Connected to the Dunt bootloader on {port}."; a port that cannot be opened, a
/// silent loader or another chip throws FlashError, and any other error (a port failing
/// mid-conversation) propagates, each after the close. Blocks for up to about 4 s; run it off the
/// GUI thread.
[[nodiscard]] std::string probe_bootloader(const std::string& com_port, const PortOpener& open = open_serial_port,
                                           Clock& clock = monotonic_clock());

/// The firmware image to flash: the highest name matching "dunt-*.bin" in the first of
/// `<bundle_dir()>/assets/firmware` and `<source root>/assets/firmware` that holds any; none
/// when neither does. Lists folders only; any thread.
[[nodiscard]] std::optional<std::filesystem::path> find_firmware();
/// The same over the two folders given (program_dir when present, then source_root).
[[nodiscard]] std::optional<std::filesystem::path> find_firmware(const foundation::ShippedFolders& folders);

/// Checks that the file at `path` has the shape of a merged ESP32-S3 image that fits the flash;
/// throws FlashError with the first failing test's message, or with why the file cannot be read.
void validate_firmware(const std::filesystem::path& path);
/// The tests of validate_firmware on bytes already read.
void validate_firmware_bytes(std::string_view bytes);

/// The flash job: reads the image once, validates those bytes, opens the port, syncs, checks the
/// chip, attaches the flash, writes the image at FLASH_OFFSET, verifies it and finishes, closing
/// the port on every path (a failing close ignored). Throws FlashError: with the refusal for a
/// refused image, as it is for a failed conversation, and as "Flashing failed: " + its text for
/// any other error, the progress sink's included. A Cancelled thrown by the sink passes out after
/// the close. Blocks for the whole write (tens of seconds); run it off the GUI thread.
void flash_firmware(const std::string& com_port, const std::filesystem::path& firmware_path,
                    const foundation::JobControl& control = foundation::JobControl(std::stop_token()),
                    const PortOpener& open = open_serial_port, Clock& clock = monotonic_clock());

/// What the command-line flasher finds and runs; each defaults to this module's own.
struct MainDeps {
    std::function<std::optional<std::filesystem::path>()> find_firmware;
    std::function<std::optional<std::string>()> find_bootloader_port;
    std::function<void(const std::string&, const std::filesystem::path&, const foundation::JobControl&)> flash_firmware;
};

/// The command-line flasher over the arguments after the program name: flashes `argv[0]` or the
/// shipped image on the bootloader port, drawing a progress line on standard output. Returns 0
/// after a flash, 1 when it failed, 2 without an image or a bootloader port.
[[nodiscard]] int _main(const std::vector<std::string>& argv, const MainDeps& deps = {});

}  // namespace tarkel::devices::dunt
