#pragma once
#include "gui/model/file_events.h"

#include <exception>
#include <utility>

namespace tarkel::gui::testing {

/// Publishes on a slice's event as its owner would, so a test can tell the slices that listen
/// what it wants them to hear without running the step that publishes it.
struct TopicAccess {
    template <class Owner, class... Args, class... Given>
    static std::exception_ptr publish(OwnedTopic<Owner, Args...>& topic, Given&&... given) {
        return topic.publish(std::forward<Given>(given)...);
    }
};

}  // namespace tarkel::gui::testing
