#pragma once
#include <functional>
#include <memory>

namespace tarkel::audio {
class AudioBackend;
}

// The entry of TarkelStudio, in this order: the stream guard (foundation/console.h), then inside
// guarded_main the load-time work and the start-up:
//
//     foundation::guard_standard_streams();
//     return guarded_main([&] {
//         const LoadTimeServices services = load_time_services();
//         return run(argc, argv, services.audio_backend);
//     });
//
// The load-time work runs before the application exists and before the log opens, so what it
// writes reaches standard error but not application.log.
namespace tarkel::gui {

/// Runs the program body and turns its outcome into the exit status: the body's result, or 1
/// after the crash report "unhandled exception in main()" when an error escapes it. When the
/// report itself fails, both errors and their traces go to standard error instead.
int guarded_main(const std::function<int()>& body);

/// What the program binds when it loads, kept until the entry returns.
struct LoadTimeServices {
    /// The PortAudio binding: the library stays initialised while this lives and is terminated
    /// when the last holder lets go, after the main window has closed.
    std::shared_ptr<audio::AudioBackend> audio_backend;
};

/// The load-time work, in order: PortAudio initialised, the kit registry's first use (the kit
/// configuration and the shipped kit module's kits, which report their own failures), the
/// benchmark tables read. Throws audio::AudioDeviceError when PortAudio cannot start, and the kit
/// configuration's structural error; the entry reports either. Main thread.
[[nodiscard]] LoadTimeServices load_time_services();

}  // namespace tarkel::gui
