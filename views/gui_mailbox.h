#pragma once
#include <functional>
#include <memory>

class QObject;

// Where a worker's outcome comes back to a window. Device owners (the capture broker, the audio
// players) tell how a posted call went on their own threads; the window hands them a poster from
// its mailbox, which queues each call onto the window's thread behind guarded(). The window
// closes its mailbox as it goes: a call posted later, or still queued then, never runs.
//
//     GuiMailbox mailbox_{this};
//     broker.subscribe_async(handle, device, 12, 48000,
//                            [post = mailbox_.poster(), this](const std::optional<std::string>& failure) {
//                                post([this, failure] { on_subscribed(failure); });
//                            });
namespace tarkel::views {

/// Posts calls from any thread to one QObject's thread while that object lives.
/// Thread: construct and close on the object's thread; the posters from any thread.
class GuiMailbox {
public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit GuiMailbox(QObject* target);
    /// Closes the mailbox.
    ~GuiMailbox();
    GuiMailbox(const GuiMailbox&) = delete;
    GuiMailbox& operator=(const GuiMailbox&) = delete;

    /// A poster that queues `call` onto the target's thread (behind guarded()); after close() it
    /// drops it. Copies share the mailbox.
    [[nodiscard]] Poster poster() const;
    /// From now on nothing posted here runs. The target's thread.
    void close();

private:
    struct Box;
    std::shared_ptr<Box> box_;
};

}  // namespace tarkel::views
