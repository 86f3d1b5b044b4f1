/*
 * Appends messages at the back and hands them out from the front under one mutex, yielding none
 * instead of waiting when empty.
 */
#include "gui/model/result_queue.h"

#include <utility>

namespace tarkel::gui {

void ResultQueue::put(ResultMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::optional<ResultMessage> ResultQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return std::nullopt;
    ResultMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

}  // namespace tarkel::gui
