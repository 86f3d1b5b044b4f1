#include "gui/entry.h"

#include "audio/portaudio_backend.h"
#include "foundation/console.h"
#include "foundation/logging_setup.h"
#include "foundation/stack_trace.h"
#include "kits/benchmarks.h"
#include "kits/kit_registry.h"

#include <exception>
#include <string>

namespace tarkel::gui {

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

LoadTimeServices load_time_services() {
    LoadTimeServices services;
    services.audio_backend = std::make_shared<audio::PortAudioBackend>();
    (void)kits::kit_registry();
    (void)kits::BenchmarkData::instance();
    return services;
}

}  // namespace tarkel::gui
