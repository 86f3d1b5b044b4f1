/*
 * Keeps the book and the tickets in step: an entry is removed through leave(), which cancels its
 * ticket first. enter() and leave_by() both go through it, so no render is dropped while its
 * worker still believes it may go on.
 */
#include "gui/model/in_flight_book.h"

#include <utility>
#include <vector>

namespace tarkel::gui {

std::shared_ptr<const RenderTicket> InFlightBook::enter(const RenderKey& key, signal::AudioBuffer partial) {
    // emplace keeps an entry already under the key, so without this the new ticket would be
    // returned but never stored.
    leave(key);
    auto ticket = std::make_shared<RenderTicket>(next_ticket_++);
    renders_.emplace(key, InFlightRender{ticket, std::move(partial), 0});
    return ticket;
}

InFlightRender* InFlightBook::find(const RenderKey& key) {
    const auto found = renders_.find(key);
    return found == renders_.end() ? nullptr : &found->second;
}

const InFlightRender* InFlightBook::find(const RenderKey& key) const {
    const auto found = renders_.find(key);
    return found == renders_.end() ? nullptr : &found->second;
}

void InFlightBook::leave(const RenderKey& key) {
    const auto found = renders_.find(key);
    if (found == renders_.end()) return;
    found->second.ticket->cancel();
    renders_.erase(found);
}

void InFlightBook::leave_by(const std::function<bool(const RenderKey&)>& matches) {
    std::vector<RenderKey> doomed;
    for (const auto& [key, render] : renders_)
        if (matches(key)) doomed.push_back(key);
    // A second pass, since leave() erases from the map the first loop is walking.
    for (const RenderKey& key : doomed) leave(key);
}

std::int64_t InFlightBook::partial_bytes() const {
    std::int64_t bytes = 0;
    for (const auto& [key, render] : renders_) bytes += static_cast<std::int64_t>(render.partial.byte_size());
    return bytes;
}

}  // namespace tarkel::gui
