#pragma once
#include "audio/audio_backend.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tarkel::audio::testing {

// The sound libraries that PortAudio loads (the ALSA plug-ins, JACK) keep a few allocations until
// the process ends and unload before the leak check can name them; they are not ours to free.
// Allocations made on this thread while one of these lives are left out of the leak report.
// Without the sanitizer it does nothing, but it keeps its constructor and destructor, so a guard
// variable never reads as unused.
struct LibraryLeaksIgnored {
    LibraryLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~LibraryLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    /// The same for the thread that calls the library for `backend`, for as long as it runs.
    void cover(AudioBackend& backend) {
#if defined(__SANITIZE_ADDRESS__)
        (void)backend.owner().run([](AudioOwner::Call&) -> std::optional<std::string> {
            __lsan_disable();
            return std::nullopt;
        });
#else
        (void)backend;
#endif
    }
    LibraryLeaksIgnored(const LibraryLeaksIgnored&) = delete;
    LibraryLeaksIgnored& operator=(const LibraryLeaksIgnored&) = delete;
};

}  // namespace tarkel::audio::testing
