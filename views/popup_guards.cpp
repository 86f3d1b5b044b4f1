#include "views/popup_guards.h"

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

bool PopupReleaseSwallowFilter::eventFilter(QObject*, QEvent* event) {
    if (!armed_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonRelease:
            armed_ = false;
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            armed_ = false;
            return false;
        default:
            return false;
    }
}

}  // namespace tarkel::views
