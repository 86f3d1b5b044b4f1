#include "gui/entry.h"

#include "audio/portaudio_backend.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/https_request.h"
#include "foundation/logging_setup.h"
#include "foundation/parked_workers.h"
#include "foundation/part_files.h"
#include "foundation/runtime_paths.h"
#include "foundation/short_text.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "gui/display_probe.h"
#include "gui/startup.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::gui {
namespace {

// Weak: the binding lives as long as the entry's services or a window built over it, not longer.
std::weak_ptr<audio::AudioBackend>& bound_audio_backend() {
    static std::weak_ptr<audio::AudioBackend> backend;
    return backend;
}

// The Qt platforms that draw without a display server: into memory, a remote viewer, the
// framebuffer or the GPU's own outputs.
constexpr std::array<std::string_view, 7> DISPLAY_FREE_PLATFORMS = {"offscreen", "minimal", "minimalegl",  "vnc",
                                                                    "linuxfb",   "eglfs",   "vkkhrdisplay"};

/// The most of a display variable's value a line quotes: one of thousands of characters is no
/// display's name, and quoted whole it would bury the line.
constexpr std::size_t SHOWN_DISPLAY_CHARS = 80;

// Whether a platform choice ("name", "name:options", or such entries separated by ';', tried in
// turn) holds one that needs no display.
bool needs_no_display(std::string_view choice) {
    while (!choice.empty()) {
        const std::string_view entry = choice.substr(0, choice.find(';'));
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (std::find(DISPLAY_FREE_PLATFORMS.begin(), DISPLAY_FREE_PLATFORMS.end(), name) !=
            DISPLAY_FREE_PLATFORMS.end())
            return true;
        choice.remove_prefix(std::min(choice.size(), entry.size() + 1));
    }
    return false;
}

// A variable's value, none when it is unset.
std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

std::optional<std::string> no_display_refusal(const DisplayEnvironment& environment,
                                              const std::vector<std::string_view>& args, const DisplayFault& fault,
                                              const PlatformPluginInstalled& installed) {
    // Qt reads its own options with one dash or two; the last one given counts.
    std::string_view qpa_platform = environment.qpa_platform, plugin_path = environment.platform_plugin_path;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform") qpa_platform = args[i + 1];
        if (args[i] == "-platformpluginpath" || args[i] == "--platformpluginpath") plugin_path = args[i + 1];
    }
    if (needs_no_display(qpa_platform)) return std::nullopt;
    // The servers the platform choice may start on: any without a choice (Qt picks one), else
    // those its entries name; an entry of a platform this does not know is left to Qt to judge.
    bool x11 = qpa_platform.empty();
    std::vector<std::string_view> wayland_platforms;
    if (qpa_platform.empty()) wayland_platforms.push_back("wayland");
    for (std::string_view choice = qpa_platform; !choice.empty();) {
        const std::string_view entry = choice.substr(0, choice.find(';'));
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name == "xcb")
            x11 = true;
        else if (name.starts_with("wayland"))
            wayland_platforms.push_back(name);
        else
            return std::nullopt;
        choice.remove_prefix(std::min(choice.size(), entry.size() + 1));
    }
    // What keeps each server that is named from being opened, Wayland's first, as Qt tries it first.
    std::vector<std::string> faults;
    const auto opens = [&](std::string_view variable, std::optional<std::string_view> value, DisplayServer server) {
        if (!value) return false;
        const std::string named = std::string(variable) + " is ";
        if (value->empty()) {
            faults.push_back(named + "set but empty");
            return false;
        }
        const std::string shown = named + foundation::quoted(foundation::cut_text(*value, SHOWN_DISPLAY_CHARS));
        if (server == DisplayServer::wayland &&
            std::none_of(wayland_platforms.begin(), wayland_platforms.end(),
                         [&](std::string_view name) { return installed(name, plugin_path); })) {
            faults.push_back(shown + ", but Qt has no " + foundation::quoted(wayland_platforms.front()) +
                             " platform plugin installed");
            return false;
        }
        if (const std::optional<std::string> why = fault(server, *value)) {
            faults.push_back(shown + ", which " + *why);
            return false;
        }
        return true;
    };
    if ((!wayland_platforms.empty() && opens("WAYLAND_DISPLAY", environment.wayland_display, DisplayServer::wayland)) ||
        (x11 && opens("DISPLAY", environment.display, DisplayServer::x11)))
        return std::nullopt;
    std::string why;
    if (faults.empty()) why = x11 ? "DISPLAY is unset" : "WAYLAND_DISPLAY is unset";
    for (const std::string& each : faults) why += (why.empty() ? "" : ", and ") + each;
    return "TarkelStudio: no display to open (" + why +
           "); run it in a desktop session, or set QT_QPA_PLATFORM=offscreen for a run without a screen";
}

std::shared_ptr<audio::AudioBackend> make_portaudio_backend() { return std::make_shared<audio::PortAudioBackend>(); }

int guarded_main(const std::function<int()>& body) {
    try {
        return body();
    } catch (...) {
        auto error = std::current_exception();
        try {
            foundation::report_crash("unhandled exception in main()", error, true);
        } catch (...) {
            try {
                std::string text = "the crash report failed while reporting:\n";
                text += foundation::format_exception(error);
                text += "\nthe crash report's own failure:\n";
                text += foundation::format_exception(std::current_exception());
                foundation::write_err(text + "\n");
            } catch (...) {
                // Nothing is left to tell the user with; the status still says it failed.
            }
        }
        return 1;
    }
}

LoadTimeServices load_time_services(const AudioBackendFactory& make_audio_backend) {
#if defined(__GLIBC__)
    // A load's worker allocates each chunk's summary blocks and the window frees them a moment
    // later: by default the worker's heap was given back and grown again for every chunk, each
    // growth a call that waits for the address space behind the page populators while it holds
    // the heap's lock, which the window's own free of the chunk before then waited on (over 100 ms
    // at a time). Heaps keep what they have grown and grow in larger steps instead.
    (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    (void)::mallopt(M_TOP_PAD, 16 << 20);
#endif
    LoadTimeServices services;
    services.block_release = std::make_unique<signal::BackgroundBlockRelease>();
    services.audio_backend = make_audio_backend();
    bound_audio_backend() = services.audio_backend;
    (void)kits::kit_registry();
    (void)kits::BenchmarkData::instance();
    return services;
}

std::shared_ptr<audio::AudioBackend> load_time_audio_backend() {
    std::shared_ptr<audio::AudioBackend> backend = bound_audio_backend().lock();
    if (!backend) throw InternalError("no audio binding: the load-time work has not run or has ended");
    return backend;
}

int program_main(int& argc, char** argv, const AudioBackendFactory& make_audio_backend, const StartupHooks& hooks) {
    const DisplayEnvironment display{.display = environment("DISPLAY"),
                                     .wayland_display = environment("WAYLAND_DISPLAY"),
                                     .qpa_platform = environment("QT_QPA_PLATFORM").value_or(""),
                                     .platform_plugin_path = environment("QT_QPA_PLATFORM_PLUGIN_PATH").value_or("")};
    if (const std::optional<std::string> refusal =
            no_display_refusal(display, std::vector<std::string_view>(argv + 1, argv + argc))) {
        foundation::write_err(*refusal + "\n");
        return 1;
    }
    foundation::initialise_https();  // before any thread
    const int status = guarded_main([&] {
        // The log first: what the load-time work reports (a shipped kit that would not attach)
        // must reach application.log, the only record a desktop start without a console keeps.
        foundation::init_logging(foundation::VERSION);
        // An export or a download writes beside its target, wherever that lies: what a run ended
        // with no way out (a kill) left half-written there goes now, and this run's are recorded.
        foundation::journal_part_folders(foundation::user_data_dir() / "part_folders");
        const LoadTimeServices services = load_time_services(make_audio_backend);
        return run(argc, argv, hooks);
    });
    if (!foundation::wait_for_parked_workers(PARKED_WORKER_WAIT)) {
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}

}  // namespace tarkel::gui
