#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// The unbounded queue through which workers hand what they produce to the GUI thread. Producers
// put from their own threads and never wait for room or for the consumer; the consumer takes
// without waiting, one message at a time, in the order they were put. Owners and producers hold
// it by shared_ptr, so a worker that finishes after its window has gone still has somewhere to
// put its last message.
//
//     queue->put(message);                                          // a worker's thread
//     while (auto message = queue->try_take()) apply(*message);     // GUI thread, on a timer
namespace tarkel::foundation {

template <class Message>
class MessageQueue {
public:
    /// Adds the message at the end. Any thread.
    void put(Message message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
    }
    /// The oldest message, or none when the queue is empty. Any thread.
    [[nodiscard]] std::optional<Message> try_take() {
        std::lock_guard lock(mutex_);
        if (messages_.empty()) return std::nullopt;
        Message message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;  // guards messages_, held only to push or pop one message
    std::deque<Message> messages_;
};

}  // namespace tarkel::foundation
