#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarkel::updater {

/// The in-app updater: it fetches the signed feed, offers, downloads and checks a new build and
/// starts its installer. The window drives it through these five operations only.
/// Thread: the GUI thread.
class Updater {
public:
    virtual ~Updater() = default;

    /// Stores the feed address, the base64 Ed25519 public key the downloads are checked against,
    /// the callback asked before the updater closes the program, the callback that closes it, and
    /// the interface language code. Nothing is fetched.
    virtual void configure(std::string appcast_url, std::string eddsa_public_key_b64,
                           std::function<bool()> can_shutdown, std::function<void()> shutdown_request,
                           std::string lang) = 0;
    /// Marks the updater initialised once configured; before that it says so on stderr and stays
    /// disabled.
    virtual void init() = 0;
    /// Marks the updater uninitialised.
    virtual void cleanup() = 0;
    /// The language of the updater's dialogs from the next check on; nothing before configure().
    virtual void set_lang(std::string lang) = 0;
    /// The whole check with the updater's own modal dialogs; the caller looks at no outcome.
    virtual void check_update_with_ui() = 0;
};

class Process;
class UpdaterUi;

/// The program's updater over `ui` and `process`: on Linux with a key the updater of this folder,
/// its requests over HTTPS; none for an empty key (nothing that could not be verified is ever
/// fetched) and none elsewhere (the Windows and macOS builds bind their platform's updater).
[[nodiscard]] std::unique_ptr<Updater> make_updater(std::string_view eddsa_public_key_b64,
                                                    std::shared_ptr<UpdaterUi> ui, std::shared_ptr<Process> process);

}  // namespace tarkel::updater
