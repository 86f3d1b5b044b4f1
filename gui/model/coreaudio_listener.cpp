#include "gui/model/coreaudio_listener.h"

#include "gui/model/window_constants.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#if defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace tarkel::gui {
namespace {

// What the callback reaches: it outlives every window, so a late call finds it intact.
struct Relay {
    std::atomic<bool> active{false};
    std::mutex lock;  // guards handler
    std::function<void()> handler;
};

Relay& relay() {
    static Relay* const instance = new Relay();  // never destroyed: Core Audio may call until exit
    return *instance;
}

// ---- Core Audio's listener thread ----

std::int32_t on_devices_changed(std::uint32_t, std::uint32_t, const CoreAudioAddress*, void*) {
    Relay& r = relay();
    if (!r.active.load()) return 0;
    try {
        const std::lock_guard guard(r.lock);
        if (r.active.load() && r.handler) r.handler();
    } catch (...) {
        // Core Audio gets no error from its listener.
    }
    return 0;
}

}  // namespace

// ---- GUI thread ----

const CoreAudioAddress& CoreAudioListener::address() {
    static const CoreAudioAddress record{kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                         kAudioObjectPropertyElementMain};
    return record;
}

CoreAudioListenerProc CoreAudioListener::callback() { return &on_devices_changed; }

CoreAudioListener::CoreAudioListener(CoreAudioFunctions functions) : functions_(std::move(functions)) {}

std::unique_ptr<CoreAudioListener> CoreAudioListener::install(CoreAudioFunctions functions,
                                                              std::function<void()> on_change) {
    Relay& r = relay();
    {
        const std::lock_guard guard(r.lock);
        r.handler = std::move(on_change);
    }
    r.active.store(true);
    std::int32_t status = -1;
    try {
        if (functions.add) status = functions.add(kAudioObjectSystemObject, &address(), callback(), nullptr);
    } catch (const std::exception&) {
        status = -1;
    }
    if (status != 0) {
        r.active.store(false);
        const std::lock_guard guard(r.lock);
        r.handler = nullptr;
        return nullptr;
    }
    return std::unique_ptr<CoreAudioListener>(new CoreAudioListener(std::move(functions)));
}

void CoreAudioListener::remove() noexcept {
    if (!registered_) return;
    registered_ = false;
    try {
        if (functions_.remove) (void)functions_.remove(kAudioObjectSystemObject, &address(), callback(), nullptr);
    } catch (...) {
        // The window closes either way; the relay below keeps a late call harmless.
    }
    Relay& r = relay();
    r.active.store(false);
    const std::lock_guard guard(r.lock);
    r.handler = nullptr;
}

CoreAudioListener::~CoreAudioListener() { remove(); }

std::optional<CoreAudioFunctions> load_coreaudio_functions() {
#if defined(__APPLE__)
    using Fn = std::int32_t (*)(std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc, void*);
    // Kept loaded for the process: the registration refers into it until the process ends.
    void* library = ::dlopen("/System/Library/Frameworks/CoreAudio.framework/CoreAudio", RTLD_NOW);
    if (library == nullptr) return std::nullopt;
    auto* add = reinterpret_cast<Fn>(::dlsym(library, "AudioObjectAddPropertyListener"));
    auto* remove = reinterpret_cast<Fn>(::dlsym(library, "AudioObjectRemovePropertyListener"));
    if (add == nullptr || remove == nullptr) return std::nullopt;
    return CoreAudioFunctions{add, remove};
#else
    return std::nullopt;
#endif
}

}  // namespace tarkel::gui
