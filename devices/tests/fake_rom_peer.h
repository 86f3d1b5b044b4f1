#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>  // std::jthread held by value
#include <vector>

// An ESP32-S3 ROM loader in download mode, played on the leader side of a pseudo-terminal so that
// the flasher's real port (PosixSerialPort on device()) talks to it as to a board. It speaks the
// loader's SLIP-framed packets (SYNC, READ_REG, SPI_ATTACH, SPI_SET_PARAMS, FLASH_DEFL_BEGIN/DATA/
// END with the stream inflated by zlib into a simulated 16 MiB flash, SPI_FLASH_MD5 and FLASH_END)
// and checks what it is sent: sequence numbers, lengths and data checksums. A Script makes it
// stay silent, answer late, refuse a command, claim another chip, corrupt its flash, stop reading
// or hang up. Test code only: no test ever opens a real device.
//
//     FakeRomPeer peer({.silent_syncs = 2});
//     EXPECT_EQ(dunt::probe_bootloader(peer.device()), "Connected to the Dunt bootloader on " + peer.device() + ".");
//     EXPECT_EQ(peer.received_ops(), (std::vector<unsigned>{0x08, 0x08, 0x08, 0x0A}));
namespace tarkel::devices {

// The ROM loader's wire format as the fakes write and read it, built here on its own so that a
// test does not take the flasher's word for it.
namespace rom_wire {
/// `body` as one SLIP frame (RFC 1055): C0, DB as DB DD, C0 as DB DC, C0.
[[nodiscard]] std::string slip_frame(std::string_view body);
/// The body of a frame without its delimiters, its escapes resolved one by one.
[[nodiscard]] std::string slip_unframe(std::string_view escaped);
/// A response packet: direction 1, `op`, the size of what follows the value, `value`,
/// `payload`, then the status bytes (`status`, `error`, 0, 0).
[[nodiscard]] std::string response(unsigned op, std::uint32_t value = 0, std::string_view payload = {},
                                   unsigned status = 0, unsigned error = 0);
/// The unsigned 32-bit little-endian word at `at`.
[[nodiscard]] std::uint32_t u32_at(std::string_view bytes, std::size_t at);
}  // namespace rom_wire

class FakeRomPeer {
public:
    struct Script {
        /// SYNC packets ignored before the first one answered.
        int silent_syncs = 0;
        /// Answers nothing at all (a board on its production firmware).
        bool silent = false;
        /// The value of the chip magic register (9 on an ESP32-S3).
        std::uint32_t chip_magic = 9;
        /// This opcode is answered with a failure status carrying `reject_error`.
        std::optional<unsigned> reject_op = std::nullopt;
        unsigned reject_error = 0x05;
        /// Seconds every answer is held back.
        double answer_delay_s = 0;
        /// Once this many FLASH_DEFL_DATA packets are answered the peer reads and answers nothing more.
        std::optional<int> stop_after_data_packets = std::nullopt;
        /// Closes the leader side (the board unplugged) once this many SYNC packets came.
        std::optional<int> hang_up_after_syncs = std::nullopt;
        /// This flash address has its byte inverted once written, before any MD5 is taken.
        std::optional<std::uint32_t> corrupt_flash_at = std::nullopt;
    };

    explicit FakeRomPeer(Script script);
    FakeRomPeer() : FakeRomPeer(Script{}) {}
    ~FakeRomPeer();
    FakeRomPeer(const FakeRomPeer&) = delete;
    FakeRomPeer& operator=(const FakeRomPeer&) = delete;

    /// The device the flasher opens.
    [[nodiscard]] const std::string& device() const { return device_; }

    // What the peer saw; any thread, also while it runs.
    /// The opcodes of every packet received, in order.
    [[nodiscard]] std::vector<unsigned> received_ops() const;
    /// What the peer found wrong in what it was sent (bad sequence number, checksum, length, an
    /// inflate failure, a stream not finished at the END); empty for a clean conversation.
    [[nodiscard]] std::vector<std::string> faults() const;
    /// `size` bytes of the simulated flash from `address` (0xFF where nothing was written).
    [[nodiscard]] std::string flash(std::uint32_t address, std::size_t size) const;
    /// FLASH_DEFL_DATA packets answered.
    [[nodiscard]] int data_packets() const;
    /// Whether the compressed stream inflated to its end by the FLASH_DEFL_END.
    [[nodiscard]] bool stream_finished() const;

private:
    struct Inflater;

    void run(std::stop_token stop);
    void handle(const std::string& packet);
    void answer(unsigned op, std::uint32_t value, const std::string& payload, bool ok, unsigned error = 0);
    void fault(std::string what);
    void hang_up();

    Script script_;
    int leader_ = -1;
    int follower_ = -1;  // held open so the pair outlives every open and close of device()
    std::string device_;

    mutable std::mutex mutex_;  // guards what the accessors read: ops_, faults_, flash_, counters
    std::vector<unsigned> ops_;
    std::vector<std::string> faults_;
    std::vector<unsigned char> flash_;
    int syncs_ = 0;
    int data_packets_ = 0;
    bool stream_finished_ = false;
    std::atomic<bool> deaf_{false};

    // Peer thread only.
    std::string rx_;
    std::unique_ptr<Inflater> inflater_;
    std::uint32_t write_at_ = 0;
    std::uint32_t next_seq_ = 0;
    std::uint32_t expected_packets_ = 0;

    std::jthread thread_;
};

}  // namespace tarkel::devices
