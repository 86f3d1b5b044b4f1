#include "gui/entry.h"

#include "audio/portaudio_backend.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/https_request.h"
#include "foundation/logging_setup.h"
#include "foundation/parked_workers.h"
#include "foundation/part_files.h"
#include "foundation/runtime_paths.h"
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

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

std::optional<std::string> no_display_refusal(std::string_view display, std::string_view wayland_display,
                                              std::string_view qpa_platform, const std::vector<std::string_view>& args,
                                              const DisplayAnswers& answers) {
    // Qt reads its own options with one dash or two; the last one given counts.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-platform" || args[i] == "--platform") qpa_platform = args[i + 1];
    if (needs_no_display(qpa_platform)) return std::nullopt;
    // The servers the platform choice may start on: any without a choice (Qt picks one), else
    // those its entries name; an entry of a platform this does not know is left to Qt to judge.
    bool x11 = qpa_platform.empty(), wayland = qpa_platform.empty();
    for (std::string_view choice = qpa_platform; !choice.empty();) {
        const std::string_view entry = choice.substr(0, choice.find(';'));
        const std::string_view name = entry.substr(0, entry.find(':'));
        if (name == "xcb")
            x11 = true;
        else if (name.starts_with("wayland"))
            wayland = true;
        else
            return std::nullopt;
        choice.remove_prefix(std::min(choice.size(), entry.size() + 1));
    }
    std::vector<std::string> silent;
    const auto ask = [&](bool allowed, std::string_view variable, std::string_view value, DisplayServer server) {
        if (!allowed || value.empty()) return false;
        if (answers(server, value)) return true;
        silent.push_back(std::string(variable) + " is " + foundation::quoted(value));
        return false;
    };
    if (ask(x11, "DISPLAY", display, DisplayServer::x11) ||
        ask(wayland, "WAYLAND_DISPLAY", wayland_display, DisplayServer::wayland))
        return std::nullopt;
    std::string why;
    if (silent.empty())
        why = x11 ? "DISPLAY is unset" : "WAYLAND_DISPLAY is unset";
    else if (silent.size() == 1)
        why = silent.front() + ", which does not answer";
    else
        why = silent.front() + " and " + silent.back() + ", neither of which answers";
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
    if (const std::optional<std::string> refusal =
            no_display_refusal(environment("DISPLAY"), environment("WAYLAND_DISPLAY"), environment("QT_QPA_PLATFORM"),
                               std::vector<std::string_view>(argv + 1, argv + argc))) {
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
