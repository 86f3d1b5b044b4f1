#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Whether the display server the environment names can be opened, asked before the Qt application
// exists: Qt's own answer to a display it cannot open (a DISPLAY left over from an ssh session
// whose forwarding has gone, an X server that wants a cookie this user does not have, a
// WAYLAND_DISPLAY whose socket is not there) is a fatal message that ends the program in a crash
// report, and an X server that takes the connection and never answers holds it without end.
//
//     if (const auto why = display_fault(DisplayServer::x11, ":0"))
//         ...  // "DISPLAY is ':0', which " + *why
namespace tarkel::gui {

/// The display servers the environment names: DISPLAY's (X11) and WAYLAND_DISPLAY's.
enum class DisplayServer { x11, wayland };

/// How long reaching a display server may take, from the connection to the X server's answer to
/// the connection set-up, before the server counts as not answering.
inline constexpr std::chrono::milliseconds DISPLAY_ANSWER_BOUND{5000};

/// Why the server that `value` names cannot be opened, in the words that follow "which" in a line
/// naming the variable, or none when it answers:
///   - "does not answer": nothing takes the connection (no socket, a refused connection, a host
///     that is not found), or the value is not of the variable's form;
///   - "does not answer within 5 s" (the bound): the connection or the answer does not come;
///   - "refused the connection: " and the server's reason, as one line of at most 200 characters
///     ("Authorization required, but no authorization protocol specified");
///   - "asks for further authentication" and the server's reason, which no X library answers;
///   - "closed the connection without answering";
///   - "answers, but not in the X11 protocol": an answer that is no set-up reply.
/// An X11 display is read as the X library reads it, "[protocol/][host]:number[.screen]": without
/// a host (or with "unix") its local socket (the abstract one, then /tmp/.X11-unix/X<number>),
/// else TCP port 6000 + number of the host. Once connected, it is sent the X11 connection set-up
/// the X library opens with (protocol 11.0 in this machine's byte order, with the display's
/// MIT-MAGIC-COOKIE-1 from the authority file, XAUTHORITY or else ~/.Xauthority, when it holds
/// one) and its answer is read. A Wayland display is the socket of that name in XDG_RUNTIME_DIR,
/// or the absolute path it is, and answers when it takes the connection. Where the system gives no
/// answer of its own (no socket to be had), none, so Qt judges. Any thread; blocks for at most
/// `bound` and a host name's lookup.
[[nodiscard]] std::optional<std::string> display_fault(DisplayServer server, std::string_view value,
                                                       std::chrono::milliseconds bound = DISPLAY_ANSWER_BOUND);

/// Whether Qt's platform factory finds a plugin of the platform `name` ("wayland", "wayland-egl";
/// any letter case): a plugin of the platform interface listing that key, in `plugin_path` itself
/// (the -platformpluginpath option or QT_QPA_PLATFORM_PLUGIN_PATH; empty: none) or in the
/// platforms folder of one of Qt's library paths or of the program's own folder. Read from each
/// plugin's metadata, which loads no library, so it may be asked before the application exists.
/// Any thread.
[[nodiscard]] bool platform_plugin_installed(std::string_view name, std::string_view plugin_path);

}  // namespace tarkel::gui
