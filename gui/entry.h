#pragma once
#include "gui/display_probe.h"     // DisplayServer, the default probes
#include "gui/startup.h"           // StartupHooks, defaulted below
#include "signal/block_release.h"  // BackgroundBlockRelease destroyed with the services

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::audio {
class AudioBackend;
}

// The entry of TarkelStudio, in this order: the stream guard (foundation/console.h), then inside
// guarded_main the log, the load-time work and the start-up:
//
//     foundation::guard_standard_streams();
//     return program_main(argc, argv);
//
// The load-time work runs before the application exists but after the log opens, so what it
// writes reaches standard error and application.log.
namespace tarkel::gui {

/// How long the entry waits for parked workers (a decode that has not yet seen its cancel).
inline constexpr std::chrono::milliseconds PARKED_WORKER_WAIT{2000};

/// Makes the program's audio binding; the load-time work's first step.
using AudioBackendFactory = std::function<std::shared_ptr<audio::AudioBackend>()>;

/// The PortAudio binding (audio/portaudio_backend.h): initialises the library, throwing
/// audio::AudioDeviceError when it cannot start.
[[nodiscard]] std::shared_ptr<audio::AudioBackend> make_portaudio_backend();

/// Why the display server that a value of DISPLAY (x11) or WAYLAND_DISPLAY (wayland) names cannot
/// be opened, or none (gui/display_probe.h's display_fault).
using DisplayFault = std::function<std::optional<std::string>(DisplayServer, std::string_view value)>;

/// Whether Qt finds the platform plugin of a name in a plugin path (gui/display_probe.h's
/// platform_plugin_installed).
using PlatformPluginInstalled = std::function<bool(std::string_view name, std::string_view plugin_path)>;

/// The environment variables that decide which display the program opens: each one's value, none
/// when it is unset.
struct DisplayEnvironment {
    std::optional<std::string_view> display{};          ///< DISPLAY
    std::optional<std::string_view> wayland_display{};  ///< WAYLAND_DISPLAY
    std::string_view qpa_platform{};                    ///< QT_QPA_PLATFORM; unset is empty
    std::string_view platform_plugin_path{};            ///< QT_QPA_PLATFORM_PLUGIN_PATH; unset is empty
};

/// The one line the program ends with, status 1, when it has no display to open: the Qt platform
/// it would start on (`-platform NAME` among `args`, the command line after the program's name,
/// else `environment`'s QT_QPA_PLATFORM) is not one that needs none (offscreen, minimal, vnc and
/// the other framebuffer and headless platforms), and no display server it may start on (X11 for
/// "xcb", Wayland for "wayland…", either when none is chosen, Wayland first as Qt tries them) can
/// be opened: its variable is unset or empty, `fault` names why its server cannot be opened, or,
/// for Wayland, `installed` finds no Qt plugin of the platform in the plugin path
/// (`-platformpluginpath PATH` among `args`, else QT_QPA_PLATFORM_PLUGIN_PATH). The line names
/// each variable that is set, with its value (the first 80 characters of a longer one) and its
/// fault, or the one that is unset. Qt's own answer is a fatal message that ends the program in a
/// crash report, or a wait without end, so this is decided before the application exists. None
/// when there is a display, none is needed, or a platform this does not know is chosen.
[[nodiscard]] std::optional<std::string> no_display_refusal(
    const DisplayEnvironment& environment, const std::vector<std::string_view>& args,
    const DisplayFault& fault = [](DisplayServer server,
                                   std::string_view value) { return display_fault(server, value); },
    const PlatformPluginInstalled& installed = platform_plugin_installed);

/// Runs the program body and turns its outcome into the exit status: the body's result, or 1
/// after the crash report "unhandled exception in main()" when an error escapes it. When the
/// report itself fails, both errors and their traces go to standard error instead.
int guarded_main(const std::function<int()>& body);

/// What the program binds when it loads, kept until the entry returns.
struct LoadTimeServices {
    /// The audio binding: PortAudio stays initialised while this lives and is terminated when the
    /// last holder lets go, after the main window has closed.
    std::shared_ptr<audio::AudioBackend> audio_backend;
    /// A closed recording's or a dropped render's samples are given back to the system on a
    /// worker, not on the GUI thread, which an hour of many channels would hold tens of
    /// milliseconds; what is still queued when this goes is given back then.
    std::unique_ptr<signal::BackgroundBlockRelease> block_release;
};

/// The load-time work, in order: the C library's heaps set to keep what they grow (glibc),
/// the background block release started, the audio binding made,
/// the kit registry's first use (the kit configuration and the shipped kit module's kits, which
/// report their own failures), the benchmark tables read. Throws what the binding throws (then nothing else has run) and the kit
/// configuration's structural error; the entry reports either. Main thread.
[[nodiscard]] LoadTimeServices load_time_services(
    const AudioBackendFactory& make_audio_backend = make_portaudio_backend);

/// The audio binding of the load-time work, for the main window built without explicit seams,
/// while anything still holds it. Throws InternalError before the load-time work has run and once
/// every holder has let go. Main thread.
[[nodiscard]] std::shared_ptr<audio::AudioBackend> load_time_audio_backend();

/// Everything after the stream guard: the no-display refusal (no_display_refusal(), written to
/// standard error before anything else runs), then inside guarded_main the log opened, the load-time work over
/// `make_audio_backend`, held until the start-up (gui/startup.h) with `hooks` returns. Then at most
/// PARKED_WORKER_WAIT for the workers the closed windows parked (foundation/parked_workers.h); when
/// one still runs, the process ends there with std::quick_exit and the status, its streams
/// flushed, so no static is destroyed under it. Returns the exit status. Main thread.
int program_main(int& argc, char** argv, const AudioBackendFactory& make_audio_backend = make_portaudio_backend,
                 const StartupHooks& hooks = {});

}  // namespace tarkel::gui
