#include "gui/display_probe.h"

#include "foundation/descriptor.h"
#include "foundation/file_io.h"
#include "foundation/short_text.h"
#include "foundation/text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtCore/QString>
#include <QtCore/QStringList>

#if defined(__linux__)
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#endif

#include <filesystem>
#include <system_error>

namespace tarkel::gui {

#if defined(__linux__)
namespace {

using Clock = std::chrono::steady_clock;
using foundation::Descriptor;

const std::string SILENT = "does not answer";
const std::string CLOSED = "closed the connection without answering";
const std::string NOT_X11 = "answers, but not in the X11 protocol";

/// The longest part of a server's reason a line shows.
constexpr std::size_t SHOWN_REASON_CHARS = 200;
/// An authority file holds one short entry per display and host: a larger one is no such file.
constexpr std::uint64_t XAUTHORITY_MAX_BYTES = std::uint64_t{1} << 20;

std::string too_slow(std::chrono::milliseconds bound) {
    return SILENT + " within " + foundation::format_g(static_cast<double>(bound.count()) / 1000.0) + " s";
}

// How an attempt to reach a server ended: connected, or why not; neither when the system could
// not be asked (no socket to be had).
struct Reach {
    std::optional<Descriptor> socket;
    std::optional<std::string> fault;
};

// Waits until `fd` is ready for `events` or `deadline` has passed: true when ready (or failed,
// which the next call on it tells), false at the deadline.
bool ready_before(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
}

// A non-blocking stream socket of `family` connected to `address` before `deadline`.
Reach connect_before(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline,
                     std::chrono::milliseconds bound) {
    Descriptor socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return {};
    for (;;) {
        if (::connect(socket.get(), address, length) == 0) return {std::move(socket), std::nullopt};
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            // A local socket whose queue is full: its server is there but takes no one now, which
            // a blocking connect, as the X library's, would wait for.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return {std::nullopt, too_slow(bound)};
            ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), 10)));
            continue;
        }
        if (errno != EINPROGRESS) return {std::nullopt, SILENT};
        if (!ready_before(socket.get(), POLLOUT, deadline)) return {std::nullopt, too_slow(bound)};
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return {std::nullopt, SILENT};
        return {std::move(socket), std::nullopt};
    }
}

// The local socket at `path`, in the abstract namespace when `abstract`.
Reach local_socket(std::string_view path, bool abstract, Clock::time_point deadline, std::chrono::milliseconds bound) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return {std::nullopt, SILENT};  // no server can listen there
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return connect_before(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline, bound);
}

// ---- the X11 connection set-up ----

// The authority file's address families the X library matches a connection against.
constexpr std::uint16_t FAMILY_INTERNET = 0;
constexpr std::uint16_t FAMILY_INTERNET6 = 6;
constexpr std::uint16_t FAMILY_LOCAL = 256;
constexpr std::uint16_t FAMILY_WILD = 65535;
constexpr std::string_view MIT_MAGIC_COOKIE = "MIT-MAGIC-COOKIE-1";

// What the authority file is asked for: the connection's family and address, and the display.
struct XAuthorityKey {
    std::uint16_t family = FAMILY_LOCAL;
    std::string address;
    std::string display;
};

struct XAuthorization {
    std::string name, data;
};

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The key of a connected socket, as the X library forms it: a local socket, or TCP to the
// loopback's 127.0.0.1, by this machine's name; any other peer by its address.
XAuthorityKey authority_key(const Descriptor& socket, std::string display) {
    XAuthorityKey key{FAMILY_LOCAL, host_name(), std::move(display)};
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&peer), &size) != 0) return key;
    const auto internet = [&key](const void* bytes, std::size_t count, std::uint16_t family) {
        static constexpr unsigned char LOOPBACK[4] = {127, 0, 0, 1};
        if (count == 4 && std::memcmp(bytes, LOOPBACK, 4) == 0) return;
        key.family = family;
        key.address.assign(static_cast<const char*>(bytes), count);
    };
    if (peer.ss_family == AF_INET) {
        internet(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 4, FAMILY_INTERNET);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address))
            internet(address.s6_addr + 12, 4, FAMILY_INTERNET);
        else
            internet(address.s6_addr, 16, FAMILY_INTERNET6);
    }
    return key;
}

// The cookie the X library would send for `key`: the first entry of the authority file (each a
// family, then an address, a display number, a name and data, every one a 16-bit big-endian
// length and its bytes) of the key's host, or of any host, and of its display, or of any display.
// The file is XAUTHORITY as given, even when empty, else ~/.Xauthority; none when it cannot be read.
std::optional<XAuthorization> authorization_for(const XAuthorityKey& key) {
    std::string file;
    if (const char* named = std::getenv("XAUTHORITY"))
        file = named;
    else if (const char* home = std::getenv("HOME"))
        file = std::string(home) + "/.Xauthority";
    if (file.empty()) return std::nullopt;
    std::string bytes;
    try {
        bytes = foundation::read_regular_file(file, XAUTHORITY_MAX_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;  // as the X library, which sends no cookie then
    }
    std::size_t at = 0;
    const auto number = [&](std::uint16_t& value) {
        if (bytes.size() - at < 2) return false;
        value = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                           static_cast<unsigned char>(bytes[at + 1]));
        at += 2;
        return true;
    };
    const auto field = [&](std::string_view& value) {
        std::uint16_t length = 0;
        if (!number(length) || bytes.size() - at < length) return false;
        value = std::string_view(bytes).substr(at, length);
        at += length;
        return true;
    };
    for (;;) {
        std::uint16_t family = 0;
        std::string_view address, display, name, data;
        // A cut entry ends the file.
        if (!number(family) || !field(address) || !field(display) || !field(name) || !field(data)) return std::nullopt;
        const bool host = family == FAMILY_WILD || (family == key.family && address == key.address);
        if (host && (display.empty() || display == key.display) && name == MIT_MAGIC_COOKIE)
            return XAuthorization{std::string(name), std::string(data)};
    }
}

// Numbers of the set-up go in the byte order its first byte names: this machine's own.
constexpr char NATIVE_ORDER = std::endian::native == std::endian::little ? 'l' : 'B';

std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

void put_card16(std::string& out, std::size_t value) {
    const auto number = static_cast<std::uint16_t>(value);
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

std::size_t card16_at(std::string_view bytes, std::size_t at) {
    std::uint16_t number = 0;
    std::memcpy(&number, bytes.data() + at, sizeof number);
    return number;
}

// The client's opening request: the byte order, an unused byte, protocol 11.0, the lengths of the
// authorization's name and data, two unused bytes, then the name and the data, each padded to a
// multiple of four bytes.
std::string setup_request(const std::optional<XAuthorization>& authorization) {
    const std::string name = authorization ? authorization->name : std::string();
    const std::string data = authorization ? authorization->data : std::string();
    std::string request{NATIVE_ORDER, '\0'};
    put_card16(request, 11);
    put_card16(request, 0);
    put_card16(request, name.size());
    put_card16(request, data.size());
    request.append(2, '\0');
    for (const std::string* part : {&name, &data}) {
        request += *part;
        request.append(padded(part->size()) - part->size(), '\0');
    }
    return request;
}

enum class Transfer { done, closed, too_slow };

Transfer send_before(const Descriptor& socket, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && errno == EAGAIN) {
            if (!ready_before(socket.get(), POLLOUT, deadline)) return Transfer::too_slow;
        } else {
            return Transfer::closed;
        }
    }
    return Transfer::done;
}

// Reads until `into` holds `size` bytes.
Transfer receive_before(const Descriptor& socket, std::string& into, std::size_t size, Clock::time_point deadline) {
    while (into.size() < size) {
        char block[4096];
        const ssize_t got = ::recv(socket.get(), block, std::min(sizeof block, size - into.size()), 0);
        if (got > 0) {
            into.append(block, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && errno == EAGAIN) {
            if (!ready_before(socket.get(), POLLIN, deadline)) return Transfer::too_slow;
        } else {
            return Transfer::closed;
        }
    }
    return Transfer::done;
}

std::optional<std::string> transfer_fault(Transfer transfer, std::chrono::milliseconds bound) {
    switch (transfer) {
        case Transfer::done:
            break;
        case Transfer::closed:
            return CLOSED;
        case Transfer::too_slow:
            return too_slow(bound);
    }
    return std::nullopt;
}

// A server's reason as one line: its ends stripped, control characters as blanks, bytes that are
// no UTF-8 replaced, at most SHOWN_REASON_CHARS characters.
std::string one_line(std::string_view reason) {
    std::string line(foundation::strip(reason.substr(0, reason.find('\0'))));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return foundation::cut_text(foundation::utf8_replace(line), SHOWN_REASON_CHARS);
}

// Whether a successful set-up reply is whole: after its 8-byte head, 32 bytes of fixed fields,
// the vendor's name padded to four bytes, the pixmap formats of 8 bytes each and at least one
// screen of at least 40 bytes.
bool plausible_success(std::string_view reply) {
    if (reply.size() < 40 || card16_at(reply, 2) != 11) return false;
    const std::size_t vendor = card16_at(reply, 24);
    const auto screens = static_cast<unsigned char>(reply[28]);
    const auto formats = static_cast<unsigned char>(reply[29]);
    return screens > 0 && 40 + padded(vendor) + 8 * formats + 40 * std::size_t{screens} <= reply.size();
}

// The set-up over a connected socket and the server's answer to it: the head's first byte says
// failed (0), success (1) or authenticate (2), and its last two the length of what follows in
// units of four bytes; a failure's second byte is the length of its reason, which follows the head.
std::optional<std::string> x11_setup(const Descriptor& socket, const std::string& display, Clock::time_point deadline,
                                     std::chrono::milliseconds bound) {
    const std::string request = setup_request(authorization_for(authority_key(socket, display)));
    if (auto fault = transfer_fault(send_before(socket, request, deadline), bound)) return fault;
    std::string reply;
    if (auto fault = transfer_fault(receive_before(socket, reply, 8, deadline), bound)) return fault;
    if (static_cast<unsigned char>(reply[0]) > 2) return NOT_X11;
    if (auto fault = transfer_fault(receive_before(socket, reply, 8 + 4 * card16_at(reply, 6), deadline), bound))
        return fault;
    const std::string_view rest = std::string_view(reply).substr(8);
    switch (reply[0]) {
        case 0: {
            const auto length = static_cast<unsigned char>(reply[1]);
            if (length > rest.size()) return NOT_X11;
            const std::string reason = one_line(rest.substr(0, length));
            return reason.empty() ? "refused the connection" : "refused the connection: " + reason;
        }
        case 2: {
            const std::string reason = one_line(rest);
            return reason.empty() ? "asks for further authentication" : "asks for further authentication: " + reason;
        }
        default:
            return plausible_success(reply) ? std::nullopt : std::optional(NOT_X11);
    }
}

std::optional<unsigned> whole_number(std::string_view digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The first server of the host's addresses that takes the connection on `port`.
Reach tcp_port(const std::string& host, int port, Clock::time_point deadline, std::chrono::milliseconds bound) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {std::nullopt, SILENT};
    Reach reached{std::nullopt, SILENT};
    for (const addrinfo* at = found; at && !reached.socket; at = at->ai_next) {
        Reach tried = connect_before(at->ai_family, at->ai_addr, at->ai_addrlen, deadline, bound);
        if (tried.socket || !tried.fault || reached.fault == SILENT) reached = std::move(tried);
    }
    ::freeaddrinfo(found);
    return reached;
}

// "[protocol/][host]:number[.screen]", as the X library parses it.
std::optional<std::string> x11_display(std::string_view value, std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    std::string_view protocol;
    if (const std::size_t slash = value.rfind('/'); slash != std::string_view::npos) {
        protocol = value.substr(0, slash);
        value.remove_prefix(slash + 1);
    }
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) return SILENT;
    std::string_view number = value.substr(colon + 1);
    if (const std::size_t dot = number.find('.'); dot != std::string_view::npos) {
        if (!whole_number(number.substr(dot + 1))) return SILENT;
        number = number.substr(0, dot);
    }
    const std::optional<unsigned> display = whole_number(number);
    if (!display) return SILENT;
    std::string_view host = value.substr(0, colon);
    Reach reached;
    if (protocol == "unix" || host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(*display);
        reached = local_socket(path, true, deadline, bound);
        if (!reached.socket && reached.fault == SILENT) reached = local_socket(path, false, deadline, bound);
    } else {
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        if (*display > 65535 - 6000) return SILENT;
        reached = tcp_port(std::string(host), 6000 + static_cast<int>(*display), deadline, bound);
    }
    if (!reached.socket) return reached.fault;
    return x11_setup(*reached.socket, std::to_string(*display), deadline, bound);
}

std::optional<std::string> wayland_display(std::string_view value, std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    Reach reached;
    if (value.starts_with('/')) {
        reached = local_socket(value, false, deadline, bound);
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) return SILENT;  // the Wayland library finds no socket without it
        reached = local_socket(std::string(runtime) + "/" + std::string(value), false, deadline, bound);
    }
    return reached.fault;
}

}  // namespace

std::optional<std::string> display_fault(DisplayServer server, std::string_view value,
                                         std::chrono::milliseconds bound) {
    return server == DisplayServer::x11 ? x11_display(value, bound) : wayland_display(value, bound);
}

#else

std::optional<std::string> display_fault(DisplayServer, std::string_view, std::chrono::milliseconds) {
    return std::nullopt;
}

#endif

bool platform_plugin_installed(std::string_view name, std::string_view plugin_path) {
    // The interface every platform plugin declares, and the folders Qt's platform factory reads:
    // the plugin path itself, then the platforms folder below each library path.
    static const QString PLATFORM_INTERFACE =
        QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3");
    QStringList folders;
    if (!plugin_path.empty())
        folders << QString::fromUtf8(plugin_path.data(), static_cast<qsizetype>(plugin_path.size()));
    QStringList libraries = QCoreApplication::libraryPaths();
    // Qt counts the program's folder among them once the application exists.
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", failed);
    if (!failed) libraries << QString::fromStdString(program.parent_path().string());
    for (const QString& library : libraries) folders << library + QStringLiteral("/platforms");
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
            if (meta.value(QStringLiteral("IID")).toString() != PLATFORM_INTERFACE) continue;
            const QJsonArray keys =
                meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const auto& key : keys)
                if (key.toString().compare(wanted, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

}  // namespace tarkel::gui
