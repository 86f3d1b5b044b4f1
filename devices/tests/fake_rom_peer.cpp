/*
 * Plays a chip's ROM loader on the leader side of a pseudo-terminal, so a flasher can reach it
 * through an ordinary device path. A thread of its own reads the leader, cuts packets out at the
 * c0 delimiters, checks them and answers as the script says. In a compressed write the begin
 * command sets offset, packet count and a fresh inflater, data packets inflate into an image in
 * memory, and the MD5 command digests that image. A sender's mistakes are collected as text for
 * the test, not thrown. One mutex guards what the test's thread reads meanwhile.
 */
#include "devices/tests/fake_rom_peer.h"

#include "foundation/digest.h"

#include <zlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace tarkel::devices {
namespace {

constexpr std::size_t FLASH_SIZE = 16u << 20;
constexpr std::uint32_t CHIP_MAGIC_REG = 0x40001000;

// The ROM loader's opcodes and failure codes, written out here on their own so that the peer
// does not take the flasher's word for them.
enum : unsigned {
    FLASH_END = 0x04,
    SYNC = 0x08,
    READ_REG = 0x0A,
    SPI_SET_PARAMS = 0x0B,
    SPI_ATTACH = 0x0D,
    FLASH_DEFL_BEGIN = 0x10,
    FLASH_DEFL_DATA = 0x11,
    FLASH_DEFL_END = 0x12,
    SPI_FLASH_MD5 = 0x13,
};
constexpr unsigned ERROR_INVALID_COMMAND = 0x05;
constexpr unsigned ERROR_BAD_DATA_CHECKSUM = 0x07;
constexpr unsigned ERROR_BAD_SEQUENCE = 0x08;

}  // namespace

namespace rom_wire {

// Reads four bytes, lowest first: 00 10 00 40 gives 0x40001000. The cast keeps a byte above 0x7f
// from being sign-extended into the upper bits. The range is not checked here, so callers first
// make sure that four bytes are there.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Escapes in one pass, so a db it puts in is never looked at again: c0 db becomes db dc db dd.
std::string slip_frame(std::string_view body) {
    std::string out = "\xC0";
    for (const char c : body) {
        if (c == '\xC0') {
            out += "\xDB\xDC";
        } else if (c == '\xDB') {
            out += "\xDB\xDD";
        } else {
            out += c;
        }
    }
    return out + "\xC0";
}

// Takes the bytes between two delimiters. One pass from the left turns db dd dc into db dc and not
// into c0; a db followed by anything else, or by nothing, stays as it is.
std::string slip_unframe(std::string_view escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const bool escape = escaped[i] == '\xDB' && i + 1 < escaped.size();
        if (escape && escaped[i + 1] == '\xDC') {
            out += '\xC0';
            ++i;
        } else if (escape && escaped[i + 1] == '\xDD') {
            out += '\xDB';
            ++i;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

// Builds an answer without delimiters: direction 01, opcode, size, value, payload, status, error
// and two zero bytes. The size covers the payload and those last four bytes, so an empty payload
// gives size 4 and a body of 12 bytes. Size and value are little-endian.
std::string response(unsigned op, std::uint32_t value, std::string_view payload, unsigned status, unsigned error) {
    std::string body;
    body += '\x01';
    body += static_cast<char>(op);
    const std::size_t size = payload.size() + 4;
    body += static_cast<char>(size & 0xFF);
    body += static_cast<char>((size >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i) body += static_cast<char>((value >> (8 * i)) & 0xFF);
    body += payload;
    body += static_cast<char>(status);
    body += static_cast<char>(error);
    body += std::string(2, '\0');
    return body;
}

}  // namespace rom_wire

using rom_wire::u32_at;

// Owns one zlib stream from inflateInit to inflateEnd. Copying is deleted because two owners would
// end the same stream twice.
struct FakeRomPeer::Inflater {
    z_stream stream{};
    bool ended = false;
    Inflater() {
        if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit failed");
    }
    ~Inflater() { inflateEnd(&stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// The image starts out erased, all 0xff. The thread is started last, when the terminal it reads is
// set up.
FakeRomPeer::FakeRomPeer(Script script) : script_(std::move(script)), flash_(FLASH_SIZE, 0xFF) {
    // Raw mode keeps the line from echoing or translating bytes, which would damage binary frames.
    termios raw{};
    ::cfmakeraw(&raw);
    char name[256] = {};
    // The follower stays open here until the destructor, so the terminal outlasts a client that
    // closes its own descriptor.
    if (::openpty(&leader_, &follower_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    device_ = name;
    ::fcntl(leader_, F_SETFL, ::fcntl(leader_, F_GETFL) | O_NONBLOCK);
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

FakeRomPeer::~FakeRomPeer() {
    // The thread must be joined before the descriptors are closed, as it polls the leader and may
    // close it itself; after a hang-up leader_ is -1.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (leader_ >= 0) ::close(leader_);
    ::close(follower_);
}

std::vector<unsigned> FakeRomPeer::received_ops() const {
    const std::lock_guard lock(mutex_);
    return ops_;
}

std::vector<std::string> FakeRomPeer::faults() const {
    const std::lock_guard lock(mutex_);
    return faults_;
}

std::string FakeRomPeer::flash(std::uint32_t address, std::size_t size) const {
    const std::lock_guard lock(mutex_);
    return std::string(flash_.begin() + address, flash_.begin() + address + size);
}

// Counts the data packets that passed the sequence and checksum tests. A new begin command does
// not set it back.
int FakeRomPeer::data_packets() const {
    const std::lock_guard lock(mutex_);
    return data_packets_;
}

bool FakeRomPeer::stream_finished() const {
    const std::lock_guard lock(mutex_);
    return stream_finished_;
}

// ---- the peer's thread ----

void FakeRomPeer::run(std::stop_token stop) {
    while (!stop.stop_requested() && leader_ >= 0) {
        // A deaf peer keeps the terminal open but reads nothing more, so the client meets silence
        // instead of a port error. The short sleep lets a stop request through.
        if (deaf_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        pollfd ready{leader_, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(leader_, buffer, sizeof buffer);
        if (n <= 0) continue;
        rx_.append(buffer, static_cast<std::size_t>(n));
        for (;;) {
            // rx_ keeps an incomplete frame from one read to the next. Both delimiters are used up
            // with their frame, so each packet needs its own pair: c0 41 c0 c0 42 c0 gives 41 and
            // then 42. Bytes before the opening c0 go with the erase.
            const std::size_t start = rx_.find('\xC0');
            if (start == std::string::npos) break;
            const std::size_t end = rx_.find('\xC0', start + 1);
            if (end == std::string::npos) break;
            const std::string body = rom_wire::slip_unframe(rx_.substr(start + 1, end - start - 1));
            rx_.erase(0, end + 1);
            if (!body.empty()) handle(body);
            if (leader_ < 0 || deaf_) break;
        }
    }
}

void FakeRomPeer::fault(std::string what) {
    const std::lock_guard lock(mutex_);
    faults_.push_back(std::move(what));
}

// Setting leader_ to -1 ends the loops in run and answer and keeps the destructor from closing the
// descriptor again.
void FakeRomPeer::hang_up() { ::close(std::exchange(leader_, -1)); }

void FakeRomPeer::answer(unsigned op, std::uint32_t value, const std::string& payload, bool ok, unsigned error) {
    if (script_.answer_delay_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(script_.answer_delay_s));
    const std::string frame = rom_wire::slip_frame(rom_wire::response(op, value, payload, ok ? 0 : 1, error));
    std::size_t written = 0;
    // The leader does not block, so a write may take only part of the frame or none. EAGAIN and
    // EINTR lead to a wait of at most 10 ms and a new try; other errors drop the rest of the
    // answer.
    while (written < frame.size() && leader_ >= 0) {
        const ssize_t n = ::write(leader_, frame.data() + written, frame.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd ready{leader_, POLLOUT, 0};
            ::poll(&ready, 1, 10);
        }
    }
}

void FakeRomPeer::handle(const std::string& packet) {
    // The header takes 8 bytes: direction, opcode, two for the length and four for the checksum. A
    // shorter packet leaves a fault but no opcode in the list, and gets no answer.
    if (packet.size() < 8) {
        fault("packet of " + std::to_string(packet.size()) + " bytes");
        return;
    }
    const unsigned direction = static_cast<unsigned char>(packet[0]);
    const unsigned op = static_cast<unsigned char>(packet[1]);
    const std::size_t length = static_cast<unsigned char>(packet[2]) | static_cast<unsigned char>(packet[3]) << 8;
    const std::uint32_t checksum = u32_at(packet, 4);
    const std::string data = packet.substr(8);
    if (direction != 0) fault("direction " + std::to_string(direction));
    if (length != data.size())
        fault("length field " + std::to_string(length) + " for " + std::to_string(data.size()) + " bytes");
    {
        // Recorded before the script can silence or reject the command, so the test sees those
        // too.
        const std::lock_guard lock(mutex_);
        ops_.push_back(op);
    }
    if (script_.silent) return;
    if (script_.reject_op == op) {
        answer(op, 0, "", false, script_.reject_error);
        return;
    }
    auto need = [&](std::size_t size) {
        if (data.size() == size) return true;
        fault("command " + std::to_string(op) + " with " + std::to_string(data.size()) + " data bytes");
        answer(op, 0, "", false, ERROR_INVALID_COMMAND);
        return false;
    };
    switch (op) {
        case SYNC: {
            if (data != std::string("\x07\x07\x12\x20") + std::string(32, '\x55')) fault("SYNC pattern");
            int syncs = 0;
            {
                const std::lock_guard lock(mutex_);
                syncs = ++syncs_;
            }
            // The count runs over the peer's whole life. Hanging up is tested before silence, so
            // it wins if both apply. With silent_syncs at 2, SYNC 1 and 2 get nothing and SYNC 3
            // is answered.
            if (script_.hang_up_after_syncs && syncs >= *script_.hang_up_after_syncs) {
                hang_up();
                return;
            }
            if (syncs <= script_.silent_syncs) return;
            answer(op, 0, "", true);
            return;
        }
        case READ_REG:
            if (need(4)) answer(op, u32_at(data, 0) == CHIP_MAGIC_REG ? script_.chip_magic : 0, "", true);
            return;
        case SPI_ATTACH:
            if (need(8)) answer(op, 0, "", true);
            return;
        case SPI_SET_PARAMS:
            if (need(24)) answer(op, 0, "", true);
            return;
        case FLASH_DEFL_BEGIN: {
            if (!need(20)) return;
            const std::uint32_t erase_size = u32_at(data, 0);
            const std::uint32_t offset = u32_at(data, 12);
            if (u32_at(data, 8) != 1024) fault("packet size " + std::to_string(u32_at(data, 8)));
            // Added in 64 bits: in 32 bits an offset of 0xfffff000 and a size of 0x2000 would wrap
            // to 0x1000 and pass.
            if (std::uint64_t{offset} + erase_size > FLASH_SIZE) {
                fault("erase past the flash's end");
                answer(op, 0, "", false, ERROR_INVALID_COMMAND);
                return;
            }
            {
                const std::lock_guard lock(mutex_);
                std::fill(flash_.begin() + offset, flash_.begin() + offset + erase_size, 0xFF);
                stream_finished_ = false;
            }
            inflater_ = std::make_unique<Inflater>();
            write_at_ = offset;
            next_seq_ = 0;
            expected_packets_ = u32_at(data, 4);
            answer(op, 0, "", true);
            return;
        }
        case FLASH_DEFL_DATA: {
            if (data.size() < 16 || !inflater_) {
                fault("data packet outside a compressed write");
                answer(op, 0, "", false, ERROR_INVALID_COMMAND);
                return;
            }
            const std::uint32_t size = u32_at(data, 0);
            const std::uint32_t seq = u32_at(data, 4);
            const std::string block = data.substr(16);
            if (size != block.size()) fault("block length word " + std::to_string(size));
            if (u32_at(data, 8) != 0 || u32_at(data, 12) != 0) fault("reserved data words");
            // A refused packet does not move next_seq_, so the same number is expected again.
            if (seq != next_seq_ || seq >= expected_packets_) {
                fault("sequence number " + std::to_string(seq) + ", expected " + std::to_string(next_seq_));
                answer(op, 0, "", false, ERROR_BAD_SEQUENCE);
                return;
            }
            // The checksum is the XOR of the block's bytes, started at 0xef: a block of the single
            // byte 01 gives 0xee. The 16 bytes before the block are left out.
            unsigned sum = 0xEF;
            for (const char c : block) sum ^= static_cast<unsigned char>(c);
            if (sum != checksum) {
                fault("data checksum of packet " + std::to_string(seq));
                answer(op, 0, "", false, ERROR_BAD_DATA_CHECKSUM);
                return;
            }
            z_stream& z = inflater_->stream;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
            z.avail_in = static_cast<uInt>(block.size());
            // Until the block is taken and no output is left pending in the inflater.
            do {
                unsigned char out[16384];
                z.next_out = out;
                z.avail_out = sizeof out;
                const int status = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR only means that no progress was possible, as when the input is used
                // up. A damaged stream ends the loop, but the packet is still counted and answered
                // as a success, so the test learns of it through faults().
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                    fault("inflate failed with status " + std::to_string(status));
                    break;
                }
                const std::size_t produced = sizeof out - z.avail_out;
                const std::lock_guard lock(mutex_);
                if (write_at_ + produced > FLASH_SIZE) {
                    fault("write past the flash's end");
                    break;
                }
                std::copy(out, out + produced, flash_.begin() + write_at_);
                write_at_ += static_cast<std::uint32_t>(produced);
                if (status == Z_STREAM_END) inflater_->ended = stream_finished_ = true;
                // A block that inflates to exactly 16384 bytes leaves avail_out at 0 and asks for
                // another round; that round can yield nothing, and this ends the loop.
                if (status == Z_BUF_ERROR && produced == 0) break;
            } while (!inflater_->ended && (z.avail_in > 0 || z.avail_out == 0));
            ++next_seq_;
            int answered = 0;
            {
                const std::lock_guard lock(mutex_);
                answered = ++data_packets_;
            }
            answer(op, 0, "", true);
            // Set after the answer: with a limit of 2 the second packet is still confirmed and the
            // third meets silence.
            if (script_.stop_after_data_packets && answered >= *script_.stop_after_data_packets) deaf_ = true;
            return;
        }
        case SPI_FLASH_MD5: {
            if (!need(16)) return;
            const std::uint32_t address = u32_at(data, 0);
            const std::uint32_t size = u32_at(data, 4);
            if (std::uint64_t{address} + size > FLASH_SIZE) {
                fault("MD5 past the flash's end");
                answer(op, 0, "", false, ERROR_INVALID_COMMAND);
                return;
            }
            std::string digest;
            {
                const std::lock_guard lock(mutex_);
                // Flips one byte between the write and the digest. Clearing the script's entry
                // matters, because a second MD5 command would otherwise flip the byte back.
                if (script_.corrupt_flash_at) flash_[*std::exchange(script_.corrupt_flash_at, std::nullopt)] ^= 0xFF;
                digest = foundation::md5_hex(std::string(flash_.begin() + address, flash_.begin() + address + size));
            }
            answer(op, 0, digest, true);
            return;
        }
        case FLASH_DEFL_END:
            if (!need(4)) return;
            // An early end is noted but still answered as a success. Dropping the inflater
            // afterwards makes later data packets fail until the next begin.
            if (!inflater_ || !inflater_->ended) fault("compressed write ended before its stream");
            if (next_seq_ != expected_packets_)
                fault(std::to_string(next_seq_) + " of " + std::to_string(expected_packets_) + " packets");
            inflater_.reset();
            answer(op, 0, "", true);
            return;
        case FLASH_END:
            if (need(4)) answer(op, 0, "", true);
            return;
        default:
            fault("unknown command " + std::to_string(op));
            answer(op, 0, "", false, ERROR_INVALID_COMMAND);
            return;
    }
}

}  // namespace tarkel::devices
