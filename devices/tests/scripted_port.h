#pragma once
#include "devices/dunt.h"
#include "devices/serial_port.h"
#include "devices/tests/fake_rom_peer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A serial port and a clock made for the flasher's unit tests: instant, and exact to the
// microsecond. The clock moves only when the port waits (an empty read takes the read time-out, a
// read that a scheduled answer ends takes until that answer) or when the code sleeps. Each packet
// the code flushes is decoded and handed to the test's responder, which schedules answers; every
// port call is logged in order, and `fail` may throw from any of them.
namespace tarkel::devices {

class FakeClock final : public dunt::Clock {
public:
    explicit FakeClock(std::vector<std::string>& log) : log_(log) {}
    double now() override { return static_cast<double>(micros_) / 1e6; }
    void sleep(double seconds) override {
        log_.push_back("sleep " + std::to_string(std::lround(seconds * 1000)) + " ms");
        if (on_sleep) on_sleep();
        advance_to(micros_ + std::llround(seconds * 1e6));
    }
    [[nodiscard]] std::int64_t micros() const { return micros_; }
    void advance_to(std::int64_t micros) { micros_ = std::max(micros_, micros); }
    /// Runs before each sleep; may throw.
    std::function<void()> on_sleep;

private:
    std::vector<std::string>& log_;
    std::int64_t micros_ = 0;
};

/// One command packet as the code sent it.
struct SentPacket {
    unsigned op = 0;
    std::uint32_t checksum = 0;
    std::string data;
    std::int64_t flushed_at_us = 0;
};

class ScriptedPort final : public SerialPort {
public:
    explicit ScriptedPort(double read_timeout_s = 0.05) : read_timeout_us_(std::llround(read_timeout_s * 1e6)) {}

    std::vector<std::string> log;
    FakeClock clock{log};
    std::vector<std::string> writes;
    std::vector<SentPacket> packets;
    /// Called for each packet flushed; schedules answers through answer() or arrive().
    std::function<void(const SentPacket&)> respond;
    /// Called with each port call's log entry before it acts; may throw.
    std::function<void(const std::string&)> fail;
    int reads = 0;

    /// `bytes` arrive `delay_s` after now.
    void arrive(std::string bytes, double delay_s = 0) {
        pending_.push_back({clock.micros() + std::llround(delay_s * 1e6), std::move(bytes)});
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Arrival& a, const Arrival& b) { return a.at_us < b.at_us; });
    }
    /// A framed response arrives `delay_s` after now.
    void answer(unsigned op, std::uint32_t value = 0, std::string_view payload = {}, unsigned status = 0,
                unsigned error = 0, double delay_s = 0) {
        arrive(rom_wire::slip_frame(rom_wire::response(op, value, payload, status, error)), delay_s);
    }
    /// The opcodes of every packet sent, in order.
    [[nodiscard]] std::vector<unsigned> ops() const {
        std::vector<unsigned> out;
        for (const SentPacket& packet : packets) out.push_back(packet.op);
        return out;
    }

    void reset_input_buffer() override {
        note("reset input");
        take_arrived();
        available_.clear();
    }
    void reset_output_buffer() override { note("reset output"); }
    std::size_t write(std::string_view bytes) override {
        note("write");
        writes.emplace_back(bytes);
        unflushed_ += bytes;
        return bytes.size();
    }
    void flush() override {
        note("flush");
        for (std::size_t start; (start = unflushed_.find('\xC0')) != std::string::npos;) {
            const std::size_t end = unflushed_.find('\xC0', start + 1);
            if (end == std::string::npos) break;
            const std::string body =
                rom_wire::slip_unframe(std::string_view(unflushed_).substr(start + 1, end - start - 1));
            unflushed_.erase(0, end + 1);
            SentPacket packet;
            packet.op = static_cast<unsigned char>(body.at(1));
            packet.checksum = rom_wire::u32_at(body, 4);
            packet.data = body.substr(8);
            packet.flushed_at_us = clock.micros();
            packets.push_back(packet);
            if (respond) respond(packets.back());
        }
    }
    std::size_t bytes_waiting() override {
        note("waiting");
        take_arrived();
        return available_.size();
    }
    std::string read(std::size_t n) override {
        note("read");
        ++reads;
        take_arrived();
        if (available_.empty()) {
            const std::int64_t until = clock.micros() + read_timeout_us_;
            if (!pending_.empty() && pending_.front().at_us <= until) {
                clock.advance_to(pending_.front().at_us);
                take_arrived();
            } else {
                clock.advance_to(until);
            }
        }
        std::string got = available_.substr(0, n);
        available_.erase(0, got.size());
        return got;
    }
    void set_dtr(bool asserted) override { note(asserted ? "dtr on" : "dtr off"); }
    void set_rts(bool asserted) override { note(asserted ? "rts on" : "rts off"); }
    void close() override { note("close"); }

    /// The log without the polling entries: what the code did to the line.
    [[nodiscard]] std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const std::string& entry : log)
            if (entry != "waiting" && entry != "read") out.push_back(entry);
        return out;
    }

private:
    struct Arrival {
        std::int64_t at_us;
        std::string bytes;
    };

    void note(std::string entry) {
        log.push_back(entry);
        if (fail) fail(entry);
    }
    void take_arrived() {
        while (!pending_.empty() && pending_.front().at_us <= clock.micros()) {
            available_ += pending_.front().bytes;
            pending_.pop_front();
        }
    }

    std::int64_t read_timeout_us_;
    std::deque<Arrival> pending_;
    std::string available_;
    std::string unflushed_;
};

/// Hands a port the test keeps out as an opened one.
class BorrowedPort final : public SerialPort {
public:
    explicit BorrowedPort(SerialPort& port) : port_(port) {}
    void reset_input_buffer() override { port_.reset_input_buffer(); }
    void reset_output_buffer() override { port_.reset_output_buffer(); }
    std::size_t write(std::string_view bytes) override { return port_.write(bytes); }
    void flush() override { port_.flush(); }
    std::size_t bytes_waiting() override { return port_.bytes_waiting(); }
    std::string read(std::size_t n) override { return port_.read(n); }
    void set_dtr(bool asserted) override { port_.set_dtr(asserted); }
    void set_rts(bool asserted) override { port_.set_rts(asserted); }
    void close() override { port_.close(); }

private:
    SerialPort& port_;
};

/// An opener that hands out `port` and notes the device and settings it was asked for.
inline PortOpener opener_of(SerialPort& port, std::vector<std::string>* opened = nullptr,
                            SerialSettings* settings = nullptr) {
    return [&port, opened, settings](const std::string& device, const SerialSettings& asked) {
        if (opened) opened->push_back(device);
        if (settings) *settings = asked;
        return std::unique_ptr<SerialPort>(std::make_unique<BorrowedPort>(port));
    };
}

}  // namespace tarkel::devices
