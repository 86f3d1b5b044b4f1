/*
 * Runs a real port over a pseudo-terminal, then the raw-mode console command above it, then the
 * search for the console among listed ports. The test holds the leader side and acts as the board,
 * so reads, time-outs and a hang-up come from the kernel. The command takes an opener, which lets
 * a test wrap the real port to time its calls or put in a scripted one that fails at a chosen
 * step. The search takes a listing function, so its tables need no hardware.
 */
#include "devices/serial_port.h"
#include "devices/quonn.h"

#include "foundation/tests/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarkel::devices {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair: the port under test opens the follower side, the test plays the board on
// the leader side.
class Pty {
public:
    // Raw mode keeps the terminal from echoing or translating bytes, so a CR LF sent by the port
    // reaches received() unchanged. The leader is made non-blocking because received() reads until
    // nothing is left.
    Pty() {
        termios raw{};
        ::cfmakeraw(&raw);
        // openpty is not told the size of this buffer, so it has to be large enough for the
        // follower's path.
        char name[256] = {};
        if (::openpty(&leader_, &follower_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
        name_ = name;
        ::fcntl(leader_, F_SETFL, ::fcntl(leader_, F_GETFL) | O_NONBLOCK);
    }
    // A test may have hung up already; close_leader() then does nothing and only the follower is
    // closed.
    ~Pty() {
        close_leader();
        ::close(follower_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    [[nodiscard]] const std::string& device() const { return name_; }
    // ASSERT_EQ needs a void function, and its failure leaves send() alone: the calling test is
    // marked failed but runs on.
    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(leader_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    /// Everything the port has sent so far.
    [[nodiscard]] std::string received() const {
        // Reading consumes the bytes, so a second call returns only what arrived since the first.
        // The loop ends when a read gives 0 or -1, which on an empty non-blocking leader happens
        // at once.
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(leader_, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }
    // Hangs up like an unplugged board. The descriptor is set to -1 before the close, so a
    // repeated call cannot close a number that has since been reused.
    void close_leader() {
        if (leader_ >= 0) ::close(std::exchange(leader_, -1));
    }

private:
    int leader_ = -1;
    int follower_ = -1;  // held open so the pair lives while the port opens and closes
    std::string name_;
};

// Time-outs are in seconds, short enough that a test can wait one out.
SerialSettings quick(double read_s = 0.2, double write_s = 0.2) { return {115200, read_s, write_s}; }

TEST(PosixSerialPort, CarriesBytesBothWays) {
    Pty pty;
    PosixSerialPort port(pty.device(), quick());
    EXPECT_EQ(port.write("to the board"), 12u);
    port.flush();
    EXPECT_TRUE(testing::eventually([&] { return pty.received() == "to the board"; }));
    pty.send("from it");
    EXPECT_TRUE(testing::eventually([&] { return port.bytes_waiting() == 7; }));
    // Takes four of the seven waiting bytes; the other three must stay queued for the next read.
    EXPECT_EQ(port.read(4), "from");
    EXPECT_EQ(port.read(100), " it");  // what came, once the time-out has passed
    port.close();
    // The second close must be harmless: an exception here would fail the test.
    port.close();
}

TEST(PosixSerialPort, AReadTimesOutEmptyAndAResetDropsUnreadInput) {
    Pty pty;
    PosixSerialPort port(pty.device(), quick(0.1));
    const auto start = Clock::now();
    EXPECT_EQ(port.read(5), "");
    // Ten milliseconds below the 0.1 s time-out, to allow for timer rounding. There is no upper
    // bound because a loaded machine may wake the reader late.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
    pty.send("stale bytes");
    // Wait for the full 11 bytes first; any that arrived after the reset would rightly survive it
    // and fail the checks below.
    ASSERT_TRUE(testing::eventually([&] { return port.bytes_waiting() == 11; }));
    port.reset_input_buffer();
    EXPECT_EQ(port.bytes_waiting(), 0u);
    EXPECT_EQ(port.read(11), "");
}

TEST(PosixSerialPort, AWriteTimesOutOnceThePeerStopsReading) {
    Pty pty;
    PosixSerialPort port(pty.device(), quick(0.2, 0.2));
    // A pseudo-terminal holds about 12 KiB; the board here never reads.
    const std::string flood(256 * 1024, 'x');
    EXPECT_EQ(testing::message_of<SerialTimeout>([&] { (void)port.write(flood); }), "Write timeout");
}

TEST(PosixSerialPort, FailsWithTheSystemsTextOnceTheBoardIsGoneAndStillCloses) {
    Pty pty;
    PosixSerialPort port(pty.device(), quick());
    // The hang-up comes before any traffic, so both the write and the read below meet a dead line.
    pty.close_leader();
    EXPECT_EQ(testing::message_of<SerialError>([&] { (void)port.write("reboot\r\n"); }), "Input/output error");
    EXPECT_EQ(testing::message_of<SerialError>([&] { (void)port.read(1); }), "Input/output error");
    EXPECT_NO_THROW(port.close());
    // An open failure carries the system's text without the path. This relies on the machine
    // having no such device.
    EXPECT_EQ(testing::message_of<SerialError>([] { (void)open_serial_port("/dev/ttyACM9", quick()); }),
              "No such file or directory");
}

// ---- the raw-mode command ----

// Wraps a real port, noting when each write starts and each flush returns; may close the board's
// side after the first flush.
class Timed final : public SerialPort {
public:
    struct Event {
        std::string what;
        Clock::time_point at;
    };
    // The port is owned, but the events stay with the test, so they can be read after the command
    // has destroyed its port.
    Timed(std::unique_ptr<SerialPort> port, std::vector<Event>& events, std::function<void()> after_first_flush)
        : port_(std::move(port)), events_(events), after_first_flush_(std::move(after_first_flush)) {}
    void reset_input_buffer() override { port_->reset_input_buffer(); }
    void reset_output_buffer() override { port_->reset_output_buffer(); }
    // A write is noted before it starts and a flush after it returns. The time from a flush to the
    // next write is therefore the pause between the two lines, without the time spent in either
    // call.
    std::size_t write(std::string_view bytes) override {
        events_.push_back({"write", Clock::now()});
        return port_->write(bytes);
    }
    void flush() override {
        port_->flush();
        events_.push_back({"flush", Clock::now()});
        // The exchange empties the member before the hook runs, so later flushes find nothing to
        // call. Running after the real flush lets the hook read the first line from the board's
        // side.
        if (after_first_flush_) std::exchange(after_first_flush_, nullptr)();
    }
    std::size_t bytes_waiting() override { return port_->bytes_waiting(); }
    std::string read(std::size_t n) override { return port_->read(n); }
    void set_dtr(bool on) override { port_->set_dtr(on); }
    void set_rts(bool on) override { port_->set_rts(on); }
    void close() override {
        events_.push_back({"close", Clock::now()});
        port_->close();
    }

private:
    std::unique_ptr<SerialPort> port_;
    std::vector<Event>& events_;
    std::function<void()> after_first_flush_;
};

TEST(SendSetTarkelRaw, PutsExactlyTwoLinesOnTheWireAQuarterSecondApart) {
    Pty pty;
    std::vector<Timed::Event> events;
    SerialSettings used{};
    const ConsoleReply reply =
        send_set_tarkel_raw(pty.device(), [&](const std::string& device, const SerialSettings& s) {
            used = s;
            return std::make_unique<Timed>(open_serial_port(device, s), events, nullptr);
        });
    EXPECT_EQ(reply, (ConsoleReply{true, "ok"}));
    EXPECT_EQ(pty.received(), "set tarkel raw\r\nreboot\r\n");
    EXPECT_EQ(used.baud, 115200);
    EXPECT_EQ(used.read_timeout_s, 1.5);
    EXPECT_EQ(used.write_timeout_s, 1.5);
    std::vector<std::string> order;
    for (const auto& e : events) order.push_back(e.what);
    // Fatal, because the next check indexes events 1 and 2. The buffer resets are not noted by
    // Timed and so do not appear.
    ASSERT_EQ(order, (std::vector<std::string>{"write", "flush", "write", "flush", "close"}));
    EXPECT_GE(events[2].at - events[1].at, std::chrono::milliseconds(250));
}

TEST(SendSetTarkelRaw, SucceedsWhenTheBoardDropsOffAfterTheFirstLine) {
    Pty pty;
    std::vector<Timed::Event> events;
    std::string first_line;
    const ConsoleReply reply =
        send_set_tarkel_raw(pty.device(), [&](const std::string& device, const SerialSettings& s) {
            return std::make_unique<Timed>(open_serial_port(device, s), events, [&] {
                // Read before hanging up: once the leader is closed, received() returns nothing.
                first_line = pty.received();
                pty.close_leader();
            });
        });
    EXPECT_EQ(reply, (ConsoleReply{true, "ok"}));
    EXPECT_EQ(first_line, "set tarkel raw\r\n");
    EXPECT_EQ(events.back().what, "close");
}

TEST(SendSetTarkelRaw, CannotOpenAMissingPort) {
    EXPECT_EQ(send_set_tarkel_raw("/dev/ttyACM9"),
              (ConsoleReply{false, "Cannot open /dev/ttyACM9: No such file or directory"}));
}

// A port whose operations fail as a row says, noting every call.
class ScriptedPort final : public SerialPort {
public:
    ScriptedPort(std::map<std::string, std::function<void()>> failures, std::vector<std::string>& calls)
        : failures_(std::move(failures)), calls_(calls) {}
    void reset_input_buffer() override { call("reset input"); }
    void reset_output_buffer() override { call("reset output"); }
    std::size_t write(std::string_view bytes) override {
        // Cuts the CR LF from the line, so "reboot\r\n" is noted as "write reboot", the form the
        // rows use as keys.
        call("write " + std::string(bytes.substr(0, bytes.size() - 2)));
        return bytes.size();
    }
    void flush() override { call("flush"); }
    std::size_t bytes_waiting() override { return 0; }
    std::string read(std::size_t) override { return {}; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    void close() override { call("close"); }

private:
    void call(const std::string& what) {
        // Noted before any failure is thrown, so the failing call itself appears in the expected
        // lists.
        calls_.push_back(what);
        // Gives the second flush a key of its own, while both are noted as "flush". A row keyed
        // "flush" thus fails the first one only. The counter moves only on flushes, since the
        // comparison before it short-circuits.
        const std::string key = what == "flush" && ++flushes_ == 2 ? "flush reboot" : what;
        if (const auto failure = failures_.find(key); failure != failures_.end()) failure->second();
    }
    std::map<std::string, std::function<void()>> failures_;
    std::vector<std::string>& calls_;
    int flushes_ = 0;
};

TEST(SendSetTarkelRaw, IgnoresOrReportsEachFailureAsItsStepSays) {
    using V = std::vector<std::string>;
    const auto io = [] { throw SerialError("Input/output error"); };
    const auto timeout = [] { throw SerialTimeout("Write timeout"); };
    const V both{"write set tarkel raw", "flush", "write reboot", "flush", "close"};
    struct Row {
        const char* name;
        std::map<std::string, std::function<void()>> failures;
        ConsoleReply reply;
        V calls;
    };
    auto after_resets = [&](V resets) {
        resets.insert(resets.end(), both.begin(), both.end());
        return resets;
    };
    // The rows fix where failure starts and stops to matter. Discards are best effort, and a
    // failing input discard skips the output one. The first line must be written and flushed, or
    // its error is reported and no reboot is sent. After that the reply stays ok whatever fails.
    // The close is attempted in each row.
    const std::vector<Row> rows{
        {"no failure", {}, {true, "ok"}, after_resets({"reset input", "reset output"})},
        {"the input discard fails and skips the output discard",
         {{"reset input", io}},
         {true, "ok"},
         after_resets({"reset input"})},
        {"the output discard fails",
         {{"reset output", io}},
         {true, "ok"},
         after_resets({"reset input", "reset output"})},
        {"the first write times out",
         {{"write set tarkel raw", timeout}},
         {false, "set-raw command failed: Write timeout"},
         {"reset input", "reset output", "write set tarkel raw", "close"}},
        {"the first flush fails",
         {{"flush", io}},
         {false, "set-raw command failed: Input/output error"},
         {"reset input", "reset output", "write set tarkel raw", "flush", "close"}},
        {"the reboot line fails",
         {{"write reboot", io}},
         {true, "ok"},
         {"reset input", "reset output", "write set tarkel raw", "flush", "write reboot", "close"}},
        {"the reboot flush fails", {{"flush reboot", io}}, {true, "ok"}, after_resets({"reset input", "reset output"})},
        {"the close fails", {{"close", io}}, {true, "ok"}, after_resets({"reset input", "reset output"})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        V calls;
        const ConsoleReply reply = send_set_tarkel_raw("/dev/ttyACM0", [&](const std::string&, const SerialSettings&) {
            return std::make_unique<ScriptedPort>(row.failures, calls);
        });
        EXPECT_EQ(reply, row.reply);
        EXPECT_EQ(calls, row.calls);
    }
}

// ---- finding the console ----

SerialPortInfo usb(std::string device, int vid, int pid, std::optional<std::string> serial) {
    return {std::move(device), vid, pid, std::move(serial)};
}

TEST(FindSerialPort, TakesTheLowestSerialThenDeviceOfTheQuonnPorts) {
    using Ports = std::vector<SerialPortInfo>;
    const SerialPortInfo builtin{"/dev/ttyS0", std::nullopt, std::nullopt, std::nullopt};
    struct Row {
        const char* name;
        Ports ports;
        std::optional<std::string> expected;
    };
    // Ports are filtered by vendor and product id, then compared by serial and by device, both as
    // text. A missing or empty serial sorts before "A", and COM10 comes before COM7 because '1' is
    // less than '7'.
    const std::vector<Row> rows{
        {"no ports", {}, std::nullopt},
        {"built-in ports only", {builtin}, std::nullopt},
        {"a foreign product id", {builtin, usb("/dev/ttyACM0", QUONN_VID, 0x0483, "A")}, std::nullopt},
        {"the serial beginning with A",
         {usb("/dev/ttyACM0", QUONN_VID, QUONN_PID, "B-1"), usb("/dev/ttyACM1", QUONN_VID, QUONN_PID, "A-1")},
         "/dev/ttyACM1"},
        {"no serial before a serial",
         {usb("/dev/ttyACM0", QUONN_VID, QUONN_PID, "A"), usb("/dev/ttyACM1", QUONN_VID, QUONN_PID, std::nullopt)},
         "/dev/ttyACM1"},
        {"an empty serial as none",
         {usb("/dev/ttyACM0", QUONN_VID, QUONN_PID, "A"), usb("/dev/ttyACM2", QUONN_VID, QUONN_PID, "")},
         "/dev/ttyACM2"},
        {"COM10 before COM7 by text",
         {usb("COM7", QUONN_VID, QUONN_PID, "S"), usb("COM10", QUONN_VID, QUONN_PID, "S")},
         "COM10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(find_serial_port([&] { return row.ports; }), row.expected);
    }
    // A listing that throws counts as no port found. The return type is spelled out because a
    // lambda that only throws would be deduced as void.
    EXPECT_EQ(find_serial_port([]() -> Ports { throw SerialError("listing failed"); }), std::nullopt);
}

}  // namespace
}  // namespace tarkel::devices
