#include "views/popup_guards.h"

#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

namespace tarkel::views {

PopupReleaseSwallowFilter& PopupReleaseSwallowFilter::instance() {
    // Kept for the whole program on purpose: the application holds it as a filter until it ends.
    static PopupReleaseSwallowFilter* const filter = [] {
        auto* made = new PopupReleaseSwallowFilter;
        if (auto* app = QCoreApplication::instance()) app->installEventFilter(made);
        return made;
    }();
    return *filter;
}

// Installed on the application, so it sees every event of the program: the boundary keeps a
// fault here from ending up in the event loop.
bool PopupReleaseSwallowFilter::eventFilter(QObject*, QEvent* event) {
    if (!armed_) return false;
    bool swallowed = false;
    guarded([&] {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
                armed_ = false;
                swallowed = true;
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                armed_ = false;
                break;
            default:
                break;
        }
    });
    return swallowed;
}

}  // namespace tarkel::views
