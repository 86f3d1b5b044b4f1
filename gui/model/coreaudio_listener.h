#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The macOS hot-plug trigger: a Core Audio property listener on the system object's device list.
// The two library functions are reached through a table, so the registration logic runs anywhere
// with fakes; the binding that fills the table from the Core Audio library compiles on macOS only.
//
//     if (auto functions = load_coreaudio_functions())
//         listener = CoreAudioListener::install(*functions, [] { ...emit a queued signal... });
//     ...
//     listener->remove();   // first thing when the window closes
//
// Core Audio calls the listener on a thread of its own, and may still call it after a removal
// that did not take effect, for as long as the process lives. The callback therefore reaches the
// window only through a relay that lives as long as the process: an atomic flag that removal
// clears, and the handler under a lock. The registration passes no client data.
namespace tarkel::gui {

/// Core Audio's property address record: selector, scope, element.
struct CoreAudioAddress {
    std::uint32_t mSelector = 0;
    std::uint32_t mScope = 0;
    std::uint32_t mElement = 0;
};

/// Core Audio's property-listener signature: object id, number of addresses, the addresses, the
/// client data; returns a status.
using CoreAudioListenerProc = std::int32_t (*)(std::uint32_t, std::uint32_t, const CoreAudioAddress*, void*);

/// AudioObjectAddPropertyListener and AudioObjectRemovePropertyListener: object id, address,
/// listener, client data; a status, 0 for success.
struct CoreAudioFunctions {
    std::function<std::int32_t(std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc, void*)> add;
    std::function<std::int32_t(std::uint32_t, const CoreAudioAddress*, CoreAudioListenerProc, void*)> remove;
};

/// The two functions from the Core Audio library ("CoreAudio", loaded at run time and kept loaded);
/// none off macOS, or when the library or a function is missing. Never throws.
[[nodiscard]] std::optional<CoreAudioFunctions> load_coreaudio_functions();

/// One registration of the device-list listener. GUI thread, except the handler (Core Audio's).
class CoreAudioListener {
public:
    /// Registers the listener for the device list (selector dev#, scope glob, element main) on the
    /// system object; `on_change` then runs on Core Audio's thread at each change and must only
    /// queue work. None, with nothing kept, when the status is not 0 or `add` throws.
    [[nodiscard]] static std::unique_ptr<CoreAudioListener> install(CoreAudioFunctions functions,
                                                                    std::function<void()> on_change);
    /// Removes the registration, once; the status is not examined and an error is swallowed.
    /// Afterwards the handler is never run again, whatever Core Audio still calls.
    void remove() noexcept;
    ~CoreAudioListener();
    CoreAudioListener(const CoreAudioListener&) = delete;
    CoreAudioListener& operator=(const CoreAudioListener&) = delete;

    /// The address record the registration refers to, and the callback handed to Core Audio.
    [[nodiscard]] static const CoreAudioAddress& address();
    [[nodiscard]] static CoreAudioListenerProc callback();

private:
    explicit CoreAudioListener(CoreAudioFunctions functions);
    CoreAudioFunctions functions_;
    bool registered_ = true;
};

}  // namespace tarkel::gui
