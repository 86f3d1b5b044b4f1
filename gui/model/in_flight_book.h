#pragma once
#include "gui/model/render_key.h"  // the keys
#include "signal/audio_buffer.h"   // partial buffers held

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <unordered_map>

// The renders now running, by render key: each with its ticket, its partial buffer (the whole
// expected output, zeros at first, filled in place as chunks arrive and shown by every pane of the
// render) and the valid end of that buffer. The three enter together, in the GUI-thread step that
// registers a render before its worker starts, and leave together when the render finishes, fails
// or is abandoned (a section change, new track settings, removal of its file, ...). Leaving
// cancels the ticket: the render worker holds the ticket and stops before its next input slice, so
// no worker ever reads the book itself while the GUI thread changes it.
//
//     auto ticket = book.enter(key, AudioBuffer::vector(expected_frames));
//     workers.start("render", [ticket, ...](std::stop_token) { while (!ticket->cancelled()) ...; }, ...);
//     ...
//     book.leave_by([&](const RenderKey& k) { return k.file_key() == removed; });   // cancels
namespace tarkel::gui {

/// A render's licence to go on. Its number travels with the render's messages, so the drain can
/// tell a late message of an abandoned render from one of the render now under the same key.
class RenderTicket {
public:
    explicit RenderTicket(std::uint64_t number) : number_(number) {}
    RenderTicket(const RenderTicket&) = delete;
    RenderTicket& operator=(const RenderTicket&) = delete;

    [[nodiscard]] std::uint64_t number() const noexcept { return number_; }
    /// Any thread.
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_.stop_requested(); }
    /// Any thread; set once, never cleared.
    void cancel() noexcept { cancelled_.request_stop(); }
    /// Any thread: stopped by cancel(), so a std::stop_callback on it acts at once.
    [[nodiscard]] std::stop_token token() const noexcept { return cancelled_.get_token(); }

private:
    const std::uint64_t number_;
    std::stop_source cancelled_;
};

/// One render in flight.
struct InFlightRender {
    std::shared_ptr<RenderTicket> ticket;
    /// Written by the GUI thread only, as chunks arrive.
    signal::AudioBuffer partial;
    /// Leading frames of `partial` that hold output.
    std::int64_t valid_end = 0;
};

/// Thread: the GUI thread only (tickets are the workers' side).
class InFlightBook {
public:
    /// Registers a render of `key` with its partial buffer and valid end 0 under a new ticket,
    /// which it returns for the worker. A render already under the key leaves first.
    std::shared_ptr<const RenderTicket> enter(const RenderKey& key, signal::AudioBuffer partial);
    [[nodiscard]] bool contains(const RenderKey& key) const { return renders_.contains(key); }
    /// The render under `key`, or null.
    [[nodiscard]] InFlightRender* find(const RenderKey& key);
    [[nodiscard]] const InFlightRender* find(const RenderKey& key) const;
    /// Takes the render out: its ticket is cancelled, its buffer and valid end go. A key not in
    /// flight changes nothing.
    void leave(const RenderKey& key);
    /// leave() for every key `matches` accepts (collected first, then taken out).
    void leave_by(const std::function<bool(const RenderKey&)>& matches);

    [[nodiscard]] std::size_t size() const noexcept { return renders_.size(); }
    /// Bytes of all partial buffers.
    [[nodiscard]] std::int64_t partial_bytes() const;

private:
    std::unordered_map<RenderKey, InFlightRender> renders_;
    std::uint64_t next_ticket_ = 1;
};

}  // namespace tarkel::gui
