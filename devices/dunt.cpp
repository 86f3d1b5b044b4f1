/*
 * Writes a merged firmware image to an ESP32-S3 board through its ROM serial bootloader and checks
 * the written flash by MD5. flash_firmware reads and validates the file before it opens the port;
 * converse then lends a RomClient to the fixed sequence of sync, chip check, flash attach,
 * compressed write, verification and exit. Every step of that sequence goes through command, which
 * sends one SLIP-framed packet and takes frames from the shared receive buffer rx_ until the
 * matching answer comes or its deadline passes. _main runs the same job from a command line, with
 * an image and a port it looks up itself, and turns the outcome into an exit status.
 */
#include "devices/dunt.h"

#include "foundation/console.h"
#include "foundation/digest.h"
#include "foundation/file_io.h"
#include "foundation/platform.h"
#include "foundation/runtime_paths.h"
#include "foundation/text.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace tarkel::devices::dunt {
namespace {

// The bootloader port's line: a read returns what came within 0.05 s (the frame reader's polling
// interval), a write the port has not taken within 5.0 s fails.
constexpr double READ_TIMEOUT_S = 0.05;
constexpr double WRITE_TIMEOUT_S = 5.0;

// The limit of a single SYNC attempt; a silent board costs about SYNC_ATTEMPTS times this before
// sync gives up.
constexpr double SYNC_TIMEOUT_S = 0.5;
// Time for the ROM's repeated SYNC answers to arrive, so that they can be discarded together.
constexpr double SYNC_SETTLE_S = 0.05;
// How long finish holds RTS asserted.
constexpr double RESET_PULSE_S = 0.2;

// Direction (1 byte), opcode (1), data length (2) and checksum or value (4), the same in commands
// and answers.
constexpr std::size_t PACKET_HEADER_LEN = 8;
// A double, so timeouts scale with fractions of a MiB: a 2 MiB image gets 2 * 30 = 60 s to erase
// and 2 * 8 = 16 s for its MD5.
constexpr double MIB = 1024.0 * 1024.0;

// END delimits frames and ESC starts an escape. Inside a frame both are replaced by the two-byte
// forms below, so a C0 on the wire is always a frame boundary.
constexpr char SLIP_END = '\xC0';
constexpr char SLIP_ESC = '\xDB';
constexpr std::string_view SLIP_ESCAPED_END = "\xDB\xDC";
constexpr std::string_view SLIP_ESCAPED_ESC = "\xDB\xDD";

// Where a merged image keeps what validation looks at; a file offset is a flash address.
constexpr std::size_t MERGED_MIN_SIZE = 0x10000;
// Two bytes, little-endian, inside the ESP image header at the start of the file.
constexpr std::size_t CHIP_ID_AT = 12;
constexpr std::size_t PARTITION_TABLE_AT = 0x8000;
// Equal to MERGED_MIN_SIZE: a file must be longer than that for this byte to exist.
constexpr std::size_t APP_IMAGE_AT = 0x10000;
constexpr unsigned char ESP_IMAGE_MAGIC = 0xE9;
constexpr unsigned ESP32S3_IMAGE_CHIP_ID = 9;

constexpr std::string_view NO_SYNC_TEXT =
    "No response from the Dunt bootloader. Make sure you held the \u201c+\u201d (volume up) button while "
    "plugging the device in.";

// Steady time, so a change of the system's wall clock neither shortens nor stretches a deadline.
class SteadyClock final : public Clock {
public:
    // Seconds from an arbitrary starting point; only differences between two calls mean anything.
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

// Goes through unsigned char so that a byte such as C0 reads as 192 even where char is signed.
// There is no bounds check: callers test the size first.
unsigned byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Little-endian, whatever the host's byte order: 78 56 34 12 gives 0x12345678. Needs four bytes
// from `at` on.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8 | byte_at(bytes, at + 2) << 16 |
           static_cast<std::uint32_t>(byte_at(bytes, at + 3)) << 24;
}

// Appends the low `bytes` bytes, lowest first: 0x1234 with 2 appends 34 12. Higher bits are
// dropped silently, which is why words and command check ranges before calling.
void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Packet words, each refused before anything is sent when it does not fit its 32 bits: a caller
// passing such a value is a bug, never the ROM's or the user's failure.
std::string words(std::initializer_list<std::uint64_t> values) {
    std::string out;
    for (const std::uint64_t value : values) {
        // The list holds 64-bit values so that an oversized size or offset arrives whole and is
        // caught here, not cut to 32 bits on the way in.
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw InternalError("ROM loader word " + std::to_string(value) + " does not fit 32 bits");
        append_le(out, value, 4);
    }
    return out;
}

// Always two digits, from the low 8 bits: 5 gives "05".
std::string hex2(unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// Without leading zeros: 0x1F0 gives "1f0". The loop body runs before its test so that 0 gives "0"
// and not an empty string.
std::string hex(std::uint32_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// One pass from left to right that resumes behind each match, so inserted text is never searched
// again. `from` must not be empty: an empty match would not move the position forward.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
        out.append(text.substr(at, found - at));
        out.append(to);
    }
    out.append(text.substr(at));
    return out;
}

// Two whole passes in this order, as the ROM's frames are read: DB DD DC stays DB DC.
std::string slip_decode(std::string_view body) {
    return replace_all(replace_all(body, SLIP_ESCAPED_END, std::string_view(&SLIP_END, 1)), SLIP_ESCAPED_ESC,
                       std::string_view(&SLIP_ESC, 1));
}

// Returns a zlib stream. compressBound gives the worst-case length, so incompressible input still
// fits the buffer.
std::string compress_best(std::string_view image) {
    uLongf size = compressBound(static_cast<uLong>(image.size()));
    std::string out(size, '\0');
    const int status =
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(image.data()),
                  static_cast<uLong>(image.size()), Z_BEST_COMPRESSION);
    if (status != Z_OK) throw InternalError("zlib compression failed with status " + std::to_string(status));
    // compress2 took `size` as the buffer's capacity and has set it to the bytes really written;
    // the rest is cut off.
    out.resize(size);
    return out;
}

// ASCII with each byte above 0x7F as U+FFFD, lower-cased.
std::string ascii_lower_replacing(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            out += "\uFFFD";
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return out;
}

// Owns an open port for one conversation and closes it on every way out; a port that will not
// close changes nothing of the outcome.
class ClosingPort {
public:
    // Takes ownership of a port that is already open; it must not be null, as both the destructor
    // and operator* dereference it.
    explicit ClosingPort(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}
    ~ClosingPort() {
        // Destructors are noexcept by default, so an exception leaving close here would end the
        // program.
        try {
            port_->close();
        } catch (const std::exception&) {
            // The board may already be gone or restarting; nothing is left to do with the port.
        }
    }
    ClosingPort(const ClosingPort&) = delete;
    ClosingPort& operator=(const ClosingPort&) = delete;
    SerialPort& operator*() const { return *port_; }

private:
    std::unique_ptr<SerialPort> port_;
};

// Shared by the check of the file's size and the check of the loaded bytes, so both refusals read
// the same.
std::string firmware_size_text(std::uint64_t size) {
    return "firmware image is " + std::to_string(size) + " bytes, larger than the 16 MiB flash";
}

std::string cannot_read_text(const std::string& reason, const std::filesystem::path& path) {
    return "Cannot read firmware image: " + reason + ": " + foundation::quoted(path.string());
}

// The image's bytes; a FlashError for a file that cannot be read or cannot fit the flash. Reads
// the file once, bounded by the flash it is written to.
std::string read_image(const std::filesystem::path& path) {
    // The room from the write offset to the end of the flash; a file of exactly this size passes.
    constexpr std::uint64_t fits = ASSUMED_FLASH_SIZE - FLASH_OFFSET;
    std::error_code ec;
    // Looking at the size first gives an oversized file the message about the flash, without
    // reading it. Anything that is not a regular file, or whose size cannot be had, falls through
    // to the read, whose failure supplies the reason.
    if (std::filesystem::is_regular_file(path, ec)) {
        if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > fits)
            throw FlashError(firmware_size_text(size));
    }
    try {
        return foundation::read_regular_file(path, fits);
    } catch (const std::filesystem::filesystem_error& error) {
        throw FlashError(cannot_read_text(error.code().message(), path));
    } catch (const foundation::FileRefusedError& error) {
        throw FlashError(cannot_read_text(error.reason(), path));
    }
}

bool matches_image_name(std::string name) {
    // Windows file names ignore case, so DUNT-1.BIN counts there but not elsewhere.
    if constexpr (foundation::WINDOWS) name = foundation::ascii_lower(name);
    // 9 is the length of "dunt-" plus ".bin"; "dunt-.bin" is the shortest name accepted.
    return name.size() >= 9 && name.starts_with("dunt-") && name.ends_with(".bin");
}

// The highest matching name directly in `root`; none when it holds none or cannot be listed.
std::optional<std::string> newest_image_name(const std::filesystem::path& root) {
    std::error_code ec;
    // The error_code form reports a missing folder through `ec` instead of throwing, so it ends as
    // "none".
    std::filesystem::directory_iterator entries(root, ec);
    if (ec) return std::nullopt;
    std::optional<std::string> newest;
    // Compares names the way matches_image_name matches them, while the name returned keeps its
    // own spelling.
    const auto key = [](const std::string& name) { return foundation::WINDOWS ? foundation::ascii_lower(name) : name; };
    for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = entries->path().filename().string();
        if (!matches_image_name(name)) continue;
        // std::string compares as unsigned bytes, which for UTF-8 is code point order.
        if (!newest || key(*newest) < key(name)) newest = std::move(name);
    }
    // A failing increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run; this one catches that case.
    if (ec) return std::nullopt;
    return newest;
}

// Progress text ends without a line break and could otherwise stay in the buffer unseen, hence the
// flush after each write.
void write_and_flush_out(std::string_view text) {
    foundation::write_out(text);
    if (const auto out = foundation::standard_output()) {
        try {
            out->flush();
        } catch (const std::exception&) {
            // A console that went away must not end the flash.
        }
    }
}

}  // namespace

// One instance for the whole process, created on first use, so the reference stays valid after the
// call.
Clock& monotonic_clock() {
    static SteadyClock clock;
    return clock;
}

// ESC must be escaped before END. Payload C0 becomes C0 DB DC C0; in the other order the DB just
// inserted would be escaped again, giving DB DD DC.
std::string slip_encode(std::string_view payload) {
    return std::string(1, SLIP_END) +
           replace_all(replace_all(payload, std::string_view(&SLIP_ESC, 1), SLIP_ESCAPED_ESC),
                       std::string_view(&SLIP_END, 1), SLIP_ESCAPED_END) +
           SLIP_END;
}

// XOR of all bytes, starting from 0xEF: the block 01 02 gives 0xEC and an empty block 0xEF. The
// result always fits 8 bits.
std::uint32_t data_checksum(std::string_view block) {
    std::uint32_t checksum = 0xEF;
    for (const char c : block) checksum ^= static_cast<unsigned char>(c);
    return checksum;
}

// ---- the transport ----

std::optional<std::string> RomClient::_read_frame(double timeout_s) {
    // Returns the next frame's unescaped body from rx_, or none at the deadline. Noise before the
    // first delimiter is dropped with the frame: 41 C0 C0 01 C0 first shrinks to C0 01 C0, then
    // yields 01 and leaves rx_ empty.
    const double deadline = clock_.now() + timeout_s;
    for (;;) {
        const std::size_t start = rx_.find(SLIP_END);
        if (start != std::string::npos) {
            const std::size_t end = rx_.find(SLIP_END, start + 1);
            if (end == start + 1) {
                // Back-to-back delimiters: the second one opens the frame.
                rx_.erase(0, end);
                continue;
            }
            if (end != std::string::npos) {
                std::string body = slip_decode(std::string_view(rx_).substr(start + 1, end - start - 1));
                // Bytes behind the closing delimiter stay in rx_ for the next call, so several
                // frames arriving in one read are not lost.
                rx_.erase(0, end + 1);
                return body;
            }
        }
        // Tested only after the buffer has been searched, so a frame that has already arrived is
        // returned even when the time is up.
        if (deadline - clock_.now() <= 0) return std::nullopt;
        // Takes all that is waiting, or else asks for one byte, which blocks no longer than the
        // port's read timeout; so the deadline is looked at again regularly.
        const std::size_t waiting = ser_.bytes_waiting();
        rx_ += ser_.read(waiting > 0 ? waiting : 1);
    }
}

RomClient::Response RomClient::command(unsigned op, std::string_view data, std::uint64_t checksum, double timeout_s) {
    // These three checks guard the fixed widths of the header fields, and run before anything is
    // sent.
    if (op > 0xFF) throw InternalError("ROM loader opcode " + std::to_string(op) + " does not fit 8 bits");
    if (data.size() > 0xFFFF)
        throw InternalError("ROM loader command data of " + std::to_string(data.size()) +
                            " bytes does not fit 16 bits");
    if (checksum > std::numeric_limits<std::uint32_t>::max())
        throw InternalError("ROM loader checksum " + std::to_string(checksum) + " does not fit 32 bits");
    // Zero marks a request. A command with one data word and no checksum is 00, op, 04 00, 00 00
    // 00 00 and then the word's four bytes.
    std::string packet;
    packet += '\0';
    packet += static_cast<char>(op);
    append_le(packet, data.size(), 2);
    append_le(packet, checksum, 4);
    packet.append(data);
    (void)ser_.write(slip_encode(packet));
    ser_.flush();

    // The clock starts once the packet is written and flushed, so slow sending does not use up the
    // time for the answer.
    const double deadline = clock_.now() + timeout_s;
    for (;;) {
        const double remain = deadline - clock_.now();
        if (remain <= 0) throw FlashError("Timeout waiting for bootloader response (command 0x" + hex2(op) + ").");
        // Gets only the time that remains, so a stream of unrelated frames cannot extend the
        // command's limit.
        const std::optional<std::string> frame = _read_frame(remain);
        // A frame this short cannot hold header and status, and the slices below rely on both.
        // After a timeout the next pass of the loop throws.
        if (!frame || frame->size() < PACKET_HEADER_LEN + STATUS_LEN) continue;
        // Stale answers to earlier commands, stray frames and noise are skipped.
        if (byte_at(*frame, 0) != 1 || byte_at(*frame, 1) != op) continue;
        const std::string_view data_part = std::string_view(*frame).substr(PACKET_HEADER_LEN);
        // The status closes the data: its first byte is nonzero on failure and its second is the
        // ROM's error code.
        const std::string_view status = data_part.substr(data_part.size() - STATUS_LEN);
        if (byte_at(status, 0) != 0)
            throw FlashError("Bootloader rejected command 0x" + hex2(op) + " (ROM error 0x" + hex2(byte_at(status, 1)) +
                             ").");
        // Bytes 4 to 7, the checksum's place in a request, carry the value in an answer; the
        // payload is handed on without its status bytes.
        return {u32_at(*frame, 4), std::string(data_part.substr(0, data_part.size() - STATUS_LEN))};
    }
}

// ---- the handshake and the chip check ----

void RomClient::sync() {
    // The four leading bytes contain no zero, so the constructor from a C string keeps them all;
    // the probe is 36 bytes long.
    const std::string probe = std::string("\x07\x07\x12\x20") + std::string(32, '\x55');
    std::exception_ptr last;
    for (int attempt = 0; attempt < SYNC_ATTEMPTS; ++attempt) {
        try {
            // Each attempt starts with the port's buffer and rx_ both empty, so output from before
            // it cannot be taken for its answer.
            ser_.reset_input_buffer();
            rx_.clear();
            (void)command(CMD_SYNC, probe, 0, SYNC_TIMEOUT_S);
        } catch (const FlashError&) {
            // A timeout and a rejection both count as a failed attempt, and the last one becomes
            // the cause of the final error. Other exception types leave sync at once, without a
            // retry.
            last = std::current_exception();
            continue;
        }
        // The ROM answers a SYNC more than once; what follows the first answer is dropped here.
        clock_.sleep(SYNC_SETTLE_S);
        ser_.reset_input_buffer();
        rx_.clear();
        return;
    }
    throw FlashError(std::string(NO_SYNC_TEXT), last);
}

// The register's content comes back in the answer's header, so the payload is ignored.
std::uint32_t RomClient::read_reg(std::uint32_t addr) { return command(CMD_READ_REG, words({addr})).value; }

void RomClient::check_chip() {
    // Only reads, so a wrong board is refused before its flash is touched. Needs a sync first.
    const std::uint32_t magic = read_reg(CHIP_MAGIC_REG);
    if (magic != CHIP_MAGIC_ESP32S3)
        throw FlashError("Connected device is not an ESP32-S3 (chip magic 0x" + hex(magic) +
                         ") \u2014 is this an Dunt?");
}

// ---- the write ----

void RomClient::attach_flash() {
    (void)command(CMD_SPI_ATTACH, words({0, 0}));
    (void)command(CMD_SPI_SET_PARAMS, words({0, ASSUMED_FLASH_SIZE, 65536, 4096, 256, 0xFFFF}));
}

void RomClient::flash_image(std::string_view image, std::uint64_t offset, const foundation::JobControl& control) {
    // What travels is the compressed stream; offsets, erase size and MD5 all refer to the
    // uncompressed image.
    const std::string comp = compress_best(image);
    // Both roundings go up: two full blocks and one byte make three. n_blocks counts compressed
    // blocks to send, erase_size the uncompressed bytes to clear.
    const std::uint64_t n_blocks = (comp.size() + FLASH_BLOCK - 1) / FLASH_BLOCK;
    const std::uint64_t erase_size = (image.size() + FLASH_BLOCK - 1) / FLASH_BLOCK * FLASH_BLOCK;
    // The ROM erases the whole region before it answers the BEGIN.
    const double erase_timeout = std::max(5.0, static_cast<double>(image.size()) * 30.0 / MIB);
    (void)command(CMD_FLASH_DEFL_BEGIN, words({erase_size, n_blocks, FLASH_BLOCK, offset, 0}), 0, erase_timeout);
    // Strictly in sequence from 0; command waits for each answer, so a refused block stops the
    // write there.
    for (std::uint64_t seq = 0; seq < n_blocks; ++seq) {
        // substr stops at the end of the data, so the last block may be shorter. It is sent
        // unpadded, with its real length in the first word, and the checksum covers the block
        // without those words.
        const std::string_view block = std::string_view(comp).substr(seq * FLASH_BLOCK, FLASH_BLOCK);
        (void)command(CMD_FLASH_DEFL_DATA, words({block.size(), seq, 0, 0}) + std::string(block), data_checksum(block));
        // Reported after the ROM has accepted the block, in compressed bytes. The minimum keeps a
        // short last block from pushing the count past the total.
        control.progress(FLASH_STAGE,
                         static_cast<std::int64_t>(std::min<std::uint64_t>((seq + 1) * FLASH_BLOCK, comp.size())),
                         static_cast<std::int64_t>(comp.size()));
    }
}

// ---- verification and the loader's exit ----

void RomClient::verify_md5(std::string_view image, std::uint64_t offset) {
    // Grows with the image, as the ROM must read the whole region back before it can answer.
    const double timeout = std::max(8.0, static_cast<double>(image.size()) * 8.0 / MIB);
    const Response response = command(CMD_SPI_FLASH_MD5, words({offset, image.size(), 0, 0}), 0, timeout);
    // The digest comes as 32 characters of text. A shorter payload is taken as it is and then
    // fails the comparison.
    const std::string device_md5 = ascii_lower_replacing(std::string_view(response.payload).substr(0, 32));
    // Taken over the uncompressed image, so a match covers the transfer, the ROM's decompression
    // and the write together.
    const std::string local_md5 = foundation::md5_hex(image);
    if (device_md5 != local_md5)
        throw FlashError("Verification failed: flash MD5 " + device_md5 + " != image MD5 " + local_md5 + ".");
}

// Belongs after verify_md5, because a FlashError from the END command is ignored here.
void RomClient::finish(bool compressed) {
    try {
        (void)command(compressed ? CMD_FLASH_DEFL_END : CMD_FLASH_END, words({1}));
    } catch (const FlashError&) {
        // The MD5 has proven the write; the ROM may still refuse the END with an SPI-unlock error.
    }
    try {
        // On the usual ESP wiring RTS drives reset and DTR the boot pin. DTR is released first, so
        // that the chip leaves the pulse into the flashed firmware and not back into the loader.
        ser_.set_dtr(false);
        ser_.set_rts(true);
        clock_.sleep(RESET_PULSE_S);
        ser_.set_rts(false);
    } catch (const std::exception&) {
        // Some hubs never pass the reset line on; the replug the user is asked for boots the new
        // firmware as well.
    }
}

// ---- ports ----

std::optional<std::string> find_bootloader_port(const PortLister& list_ports) {
    std::vector<SerialPortInfo> ports;
    try {
        ports = list_ports();
    } catch (const std::exception&) {
        // A listing that fails counts as no board found, the same answer as an empty one.
        return std::nullopt;
    }
    const std::vector<SerialPortInfo> picked = pick_usb_port(ports, BOOTLOADER_VID, BOOTLOADER_PID);
    if (picked.empty()) return std::nullopt;
    // When several ports match, the first of them is used.
    return picked.front().device;
}

std::unique_ptr<SerialPort> _open(const std::string& com_port, const PortOpener& open) {
    try {
        // Only a SerialError is reworded into a FlashError, with the original kept as its cause;
        // any other exception passes unchanged.
        return open(com_port, {SERIAL_BAUD, READ_TIMEOUT_S, WRITE_TIMEOUT_S});
    } catch (const SerialError& error) {
        throw FlashError("Cannot open " + com_port + ": " + error.what() + ". Is another program using it?",
                         std::current_exception());
    }
}

namespace {

// One conversation on `com_port`: opens it (a FlashError when it cannot be), runs `talk` on a
// client over it and closes it on every way out; what `talk` throws passes out after the close.
template <class Talk>
auto converse(const std::string& com_port, const PortOpener& open, Clock& clock, Talk&& talk) {
    // Declared before the client, which uses the port by reference, so the client is destroyed
    // first and the port closed last.
    const ClosingPort port(_open(com_port, open));
    RomClient client(*port, clock);
    return std::forward<Talk>(talk)(client);
}

}  // namespace

std::string probe_bootloader(const std::string& com_port, const PortOpener& open, Clock& clock) {
    // Syncs and reads one register, nothing more: the flash is not written and no reset pulse is
    // sent.
    return converse(com_port, open, clock, [&](RomClient& client) {
        client.sync();
        client.check_chip();
        return "Connected to the Dunt bootloader on " + com_port + ".";
    });
}

// ---- the image ----

std::optional<std::filesystem::path> find_firmware() { return find_firmware(foundation::shipped_folders()); }

std::optional<std::filesystem::path> find_firmware(const foundation::ShippedFolders& folders) {
    // Order decides: the first folder holding a match wins, so an image beside the program is
    // taken even when the source tree has a higher name.
    std::vector<std::filesystem::path> roots;
    if (folders.program_dir) roots.push_back(*folders.program_dir / "assets" / "firmware");
    roots.push_back(folders.source_root / "assets" / "firmware");
    for (const std::filesystem::path& root : roots)
        if (const std::optional<std::string> name = newest_image_name(root)) return root / *name;
    return std::nullopt;
}

// Applies the same reading and checks as flash_firmware, which repeats them on the bytes it is
// going to write.
void validate_firmware(const std::filesystem::path& path) { validate_firmware_bytes(read_image(path)); }

void validate_firmware_bytes(std::string_view bytes) {
    if (FLASH_OFFSET + std::uint64_t{bytes.size()} > ASSUMED_FLASH_SIZE)
        throw FlashError(firmware_size_text(bytes.size()));
    // Must precede the reads below: the furthest is at 0x10000 (65536), so the file needs at least
    // 65537 bytes.
    if (bytes.size() <= MERGED_MIN_SIZE) throw FlashError("Firmware image too small to be a merged image.");
    if (byte_at(bytes, 0) != ESP_IMAGE_MAGIC) throw FlashError("Firmware image has no ESP image header.");
    // Little-endian: 09 00 gives 9, the ESP32-S3.
    const unsigned chip_id = byte_at(bytes, CHIP_ID_AT) | byte_at(bytes, CHIP_ID_AT + 1) << 8;
    if (chip_id != ESP32S3_IMAGE_CHIP_ID)
        throw FlashError("Firmware image targets chip id " + std::to_string(chip_id) + ", not ESP32-S3 (9).");
    // An image of the app alone also begins with E9; this check and the next one ask for the
    // further parts of a merged image.
    if (byte_at(bytes, PARTITION_TABLE_AT) != 0xAA || byte_at(bytes, PARTITION_TABLE_AT + 1) != 0x50)
        throw FlashError("Firmware image has no partition table at 0x8000.");
    if (byte_at(bytes, APP_IMAGE_AT) != ESP_IMAGE_MAGIC)
        throw FlashError("Firmware image has no app image at 0x10000.");
}

// ---- the flash job ----

void flash_firmware(const std::string& com_port, const std::filesystem::path& firmware_path,
                    const foundation::JobControl& control, const PortOpener& open, Clock& clock) {
    // One read: the bytes validated are the bytes written and verified, whatever happens to the
    // file meanwhile.
    const std::string image = read_image(firmware_path);
    // Done before the port is opened, so an unsuitable file never reaches the board.
    validate_firmware_bytes(image);

    converse(com_port, open, clock, [&](RomClient& client) {
        try {
            // The order matters: the chip is identified before anything is written, and the MD5 is
            // checked before finish, which relies on it.
            client.sync();
            client.check_chip();
            client.attach_flash();
            client.flash_image(image, FLASH_OFFSET, control);
            client.verify_md5(image, FLASH_OFFSET);
            client.finish(true);
        } catch (const FlashError&) {
            // Already worded for the user, so it passes without the "Flashing failed" prefix.
            throw;
        } catch (const Cancelled&) {
            // Stays a Cancelled so that a caller can tell it from a failure; it has to be caught
            // ahead of the general handler below.
            throw;
        } catch (const std::exception& error) {
            throw FlashError(std::string("Flashing failed: ") + error.what(), std::current_exception());
        }
    });
}

// ---- the command line ----

int _main(const std::vector<std::string>& argv, const MainDeps& deps) {
    // argv[0] is the image path, not the program's name, and further arguments are ignored.
    // Returns 0 on success, 1 when flashing fails and 2 when no image or no bootloader is found. A
    // function set in `deps` replaces the real one.
    std::optional<std::filesystem::path> fw;
    if (!argv.empty()) {
        fw = std::filesystem::path(argv[0]);
    } else {
        fw = deps.find_firmware ? deps.find_firmware() : find_firmware();
    }
    if (!fw) {
        foundation::write_err("No assets/firmware/dunt-*.bin found and no image given.\n");
        return 2;
    }
    const std::optional<std::string> port =
        deps.find_bootloader_port ? deps.find_bootloader_port() : find_bootloader_port();
    if (!port) {
        foundation::write_err(
            "No Dunt bootloader found. Hold the \"+\" (volume up) button while plugging the device in, then retry.\n");
        return 2;
    }
    write_and_flush_out("Flashing " + fw->filename().string() + " on " + *port + "\u2026\n");
    // A default stop_token never requests a stop, so a run from here is not cancelled through it.
    const foundation::JobControl show(std::stop_token(), [](std::string_view, std::int64_t done, std::int64_t total) {
        // An empty total counts as complete and avoids a division by zero. Integer division rounds
        // down: 299 of 1200 shows 24%.
        const std::int64_t percent = total == 0 ? 100 : 100 * done / total;
        // The carriage return redraws the same line, which is why both outcomes below start with a
        // line break.
        write_and_flush_out("\r  " + std::to_string(done) + "/" + std::to_string(total) + " bytes (" +
                            std::to_string(percent) + "%)");
    });
    try {
        if (deps.flash_firmware)
            deps.flash_firmware(*port, *fw, show);
        else
            flash_firmware(*port, *fw, show);
    } catch (const FlashError& error) {
        write_and_flush_out("\n");
        foundation::write_err("FAILED: " + std::string(error.what()) + "\n");
        return 1;
    }
    write_and_flush_out("\n");
    write_and_flush_out("Flashing successful \u2014 unplug the Dunt and plug it back in.\n");
    return 0;
}

}  // namespace tarkel::devices::dunt
