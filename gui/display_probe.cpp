#include "gui/display_probe.h"

#if defined(__linux__)
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#endif

namespace tarkel::gui {

#if defined(__linux__)
namespace {

enum class Reached { yes, no, unknown };

// A stream socket of `family` connected to `address`, within DISPLAY_ANSWER_BOUND.
Reached connects(int family, const sockaddr* address, socklen_t length) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Reached::unknown;
    Reached reached = Reached::no;
    if (::connect(fd, address, length) == 0) {
        reached = Reached::yes;
    } else if (errno == EAGAIN) {
        reached = Reached::yes;  // a local socket whose queue is full: there, only busy
    } else if (errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (::poll(&wait, 1, static_cast<int>(DISPLAY_ANSWER_BOUND.count())) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            reached = Reached::yes;
    }
    ::close(fd);
    return reached;
}

// The local socket at `path`, in the abstract namespace when `abstract`.
Reached local_socket(std::string_view path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return Reached::no;  // no server can listen there
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

Reached tcp_port(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return Reached::no;
    Reached reached = Reached::no;
    for (const addrinfo* at = found; at && reached != Reached::yes; at = at->ai_next) {
        const Reached tried = connects(at->ai_family, at->ai_addr, at->ai_addrlen);
        if (tried != Reached::no) reached = tried;
    }
    ::freeaddrinfo(found);
    return reached;
}

std::optional<unsigned> whole_number(std::string_view digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// "[protocol/][host]:number[.screen]", as the X library parses it.
Reached x11_display(std::string_view value) {
    std::string_view protocol;
    if (const std::size_t slash = value.rfind('/'); slash != std::string_view::npos) {
        protocol = value.substr(0, slash);
        value.remove_prefix(slash + 1);
    }
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) return Reached::no;
    std::string_view number = value.substr(colon + 1);
    if (const std::size_t dot = number.find('.'); dot != std::string_view::npos) {
        if (!whole_number(number.substr(dot + 1))) return Reached::no;
        number = number.substr(0, dot);
    }
    const std::optional<unsigned> display = whole_number(number);
    if (!display) return Reached::no;
    std::string_view host = value.substr(0, colon);
    if (protocol == "unix" || host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(*display);
        const Reached abstract = local_socket(path, true);
        return abstract == Reached::yes ? abstract : local_socket(path, false);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (*display > 65535 - 6000) return Reached::no;
    return tcp_port(std::string(host), 6000 + static_cast<int>(*display));
}

Reached wayland_display(std::string_view value) {
    if (value.starts_with('/')) return local_socket(value, false);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return Reached::no;  // the Wayland library finds no socket without it
    return local_socket(std::string(runtime) + "/" + std::string(value), false);
}

}  // namespace

bool display_answers(DisplayServer server, std::string_view value) {
    const Reached reached = server == DisplayServer::x11 ? x11_display(value) : wayland_display(value);
    return reached != Reached::no;
}

#else

bool display_answers(DisplayServer, std::string_view) { return true; }

#endif

}  // namespace tarkel::gui
