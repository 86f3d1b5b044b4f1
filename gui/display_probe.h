#pragma once
#include <chrono>
#include <string_view>

// Whether the display server the environment names is there to be reached, asked before the Qt
// application exists: Qt's own answer to a display it cannot reach (a DISPLAY left over from an
// ssh session whose forwarding has gone, a WAYLAND_DISPLAY whose socket is not there) is a fatal
// message that ends the program in a crash report.
//
//     if (!display_answers(DisplayServer::x11, ":0")) ...   // nothing takes the connection
namespace tarkel::gui {

/// The display servers the environment names: DISPLAY's (X11) and WAYLAND_DISPLAY's.
enum class DisplayServer { x11, wayland };

/// How long a connection to a display server's network socket may take before the server counts
/// as not answering.
inline constexpr std::chrono::milliseconds DISPLAY_ANSWER_BOUND{5000};

/// Whether the server that `value` names takes a connection. An X11 display is read as the X
/// library reads it, "[protocol/][host]:number[.screen]": without a host (or with "unix") its
/// local socket (the abstract one, then /tmp/.X11-unix/X<number>), else TCP port 6000 + number of
/// the host, within DISPLAY_ANSWER_BOUND; a value of another form names none. A Wayland display is
/// the socket of that name in XDG_RUNTIME_DIR, or the absolute path it is. Where the system gives
/// no answer of its own (no socket to be had), the server is taken to answer, so Qt judges it.
/// Any thread; blocks for at most the bound and a host name's lookup.
[[nodiscard]] bool display_answers(DisplayServer server, std::string_view value);

}  // namespace tarkel::gui
