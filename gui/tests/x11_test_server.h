#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// X11 servers of a test's own, for the display probe and the program's start: each takes every
// connection to a display of its own and answers its connection set-up in one way, one of the
// ways a display fails or the answer of one that works. A local one listens in the abstract
// namespace, where an X server listens too, so no path below the test's folder, of any depth,
// has to fit a socket's name; a TCP one on the loopback, at a port the system gives.
//
//     const FakeX11Server server(X11Answer::refuses);
//     display_fault(DisplayServer::x11, server.display());  // "refused the connection: …"
namespace tarkel::gui::testing {

/// The reason an X server gives a client that brings no cookie.
inline constexpr std::string_view AUTHORIZATION_REQUIRED =
    "Authorization required, but no authorization protocol specified";

enum class X11Answer {
    holds,    ///< takes the connection and never answers, as a frozen server
    closes,   ///< takes the connection and closes it unread, as an ssh forwarding whose client is gone
    refuses,  ///< reads the set-up and answers it with a failure: AUTHORIZATION_REQUIRED
    garbage,  ///< reads the set-up and answers it with an HTTP status line
    accepts,  ///< reads the set-up and answers it with a well-formed success of one screen
};

enum class X11Transport { local, tcp };

class FakeX11Server {
public:
    explicit FakeX11Server(X11Answer answer, X11Transport transport = X11Transport::local) : answer_(answer) {
        if (::pipe2(wake_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        if (transport == X11Transport::local)
            listen_local();
        else
            listen_tcp();
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeX11Server() {
        (void)::write(wake_[1], "x", 1);
        thread_.join();
        for (const int fd : held_) ::close(fd);
        for (const int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    FakeX11Server(const FakeX11Server&) = delete;
    FakeX11Server& operator=(const FakeX11Server&) = delete;

    /// The value of DISPLAY that names this server.
    [[nodiscard]] const std::string& display() const { return display_; }
    /// The set-up requests read so far, each whole: its 12-byte head, then the authorization's
    /// name and data with their padding.
    [[nodiscard]] std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // A display number of the abstract namespace's "/tmp/.X11-unix/X<n>" that no one holds, far
    // above those X servers and the other tests take.
    void listen_local() {
        for (long number = 20'000'000 + 64L * (::getpid() % 100'000);; ++number) {
            listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                ::listen(listener_, 8) == 0) {
                display_ = ":" + std::to_string(number);
                return;
            }
            const int error = errno;
            ::close(listener_);
            listener_ = -1;
            if (error != EADDRINUSE) {
                ADD_FAILURE() << "cannot listen on " << name << ": " << std::strerror(error);
                return;
            }
        }
    }
    void listen_tcp() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof loopback;
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&loopback), &size) != 0)
            ADD_FAILURE() << "cannot listen on the loopback: " << std::strerror(errno);
        const int port = ntohs(loopback.sin_port);
        if (port <= 6000) ADD_FAILURE() << "port " << port << " names no display";
        display_ = "127.0.0.1:" + std::to_string(port - 6000);
    }

    // Whether `fd` has something to read before the test ends it.
    bool readable(int fd) const {
        pollfd wait[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(wait, 2, -1) < 0)
            if (errno != EINTR) return false;
        return !(wait[1].revents & POLLIN);
    }

    bool read_exactly(int fd, std::string& into, std::size_t size) const {
        while (into.size() < size) {
            if (!readable(fd)) return false;
            char block[256];
            const ssize_t got = ::recv(fd, block, std::min(sizeof block, size - into.size()), 0);
            if (got <= 0) return false;
            into.append(block, static_cast<std::size_t>(got));
        }
        return true;
    }

    void serve() {
        while (readable(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (answer_ == X11Answer::holds) {
                held_.push_back(client);
                continue;
            }
            if (answer_ != X11Answer::closes) answer(client);
            ::close(client);
        }
    }

    // The set-up request read, and the answer written in the byte order the request names.
    void answer(int client) {
        std::string request;
        if (!read_exactly(client, request, 12)) return;
        const bool lsb = request[0] == 'l';
        const auto card16 = [&](std::size_t at) {
            const auto low = static_cast<unsigned char>(request[at + (lsb ? 0 : 1)]);
            const auto high = static_cast<unsigned char>(request[at + (lsb ? 1 : 0)]);
            return static_cast<std::size_t>(high << 8 | low);
        };
        const auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
        if (!read_exactly(client, request, 12 + padded(card16(6)) + padded(card16(8)))) return;
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        std::string reply;
        const auto put16 = [&](std::size_t value) {
            const char low = static_cast<char>(value & 0xff), high = static_cast<char>(value >> 8);
            reply += lsb ? low : high;
            reply += lsb ? high : low;
        };
        const auto put32 = [&](std::uint32_t value) {
            put16(lsb ? value & 0xffff : value >> 16);
            put16(lsb ? value >> 16 : value & 0xffff);
        };
        switch (answer_) {
            case X11Answer::refuses: {
                const std::string reason = std::string(AUTHORIZATION_REQUIRED) + "\n";
                reply += '\0';
                reply += static_cast<char>(reason.size());
                put16(11);
                put16(0);
                put16(padded(reason.size()) / 4);
                reply += reason;
                reply.append(padded(reason.size()) - reason.size(), '\0');
                break;
            }
            case X11Answer::garbage:
                reply = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
                break;
            case X11Answer::accepts: {
                // The head; the fixed fields; the vendor, padded; one pixmap format; one screen of
                // 1280 x 1024 with no depths listed.
                const std::string vendor = "Tarkel test";
                const std::size_t body = 32 + padded(vendor.size()) + 8 + 40;
                reply += '\1';
                reply += '\0';
                put16(11);
                put16(0);
                put16(body / 4);
                for (const std::uint32_t field : {1u, 0x00200000u, 0x001fffffu, 0u}) put32(field);
                put16(vendor.size());
                put16(65535);
                reply += std::string{1, 1, 0, 0, 32, 32, 8, static_cast<char>(255)};
                put32(0);
                reply += vendor;
                reply.append(padded(vendor.size()) - vendor.size(), '\0');
                reply += std::string{24, 32, 32, 0, 0, 0, 0, 0};
                for (const std::uint32_t field : {0x100u, 0x20u, 0xffffffu, 0u, 0u}) put32(field);
                for (const std::size_t field : {1280, 1024, 338, 270, 1, 1}) put16(field);
                put32(0x21);
                reply += std::string{0, 0, 24, 0};
                break;
            }
            case X11Answer::holds:
            case X11Answer::closes:
                return;
        }
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    const X11Answer answer_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string display_;
    std::vector<int> held_;  // the serving thread's alone until it has ended
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace tarkel::gui::testing
