#include "views/gui_mailbox.h"

#include "views/slot_guard.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <mutex>
#include <utility>

namespace tarkel::views {

struct GuiMailbox::Box {
    std::mutex lock;  // guards `target`: a post and the close never cross
    QObject* target = nullptr;
    // Read on the target's thread only: a call queued before the close still finds it closed.
    bool closed = false;
};

GuiMailbox::GuiMailbox(QObject* target) : box_(std::make_shared<Box>()) { box_->target = target; }

GuiMailbox::~GuiMailbox() { close(); }

GuiMailbox::Poster GuiMailbox::poster() const {
    return [box = box_](std::function<void()> call) {
        const std::lock_guard guard(box->lock);
        if (box->target == nullptr) return;
        QMetaObject::invokeMethod(
            box->target,
            [box, call = std::move(call)] {
                if (!box->closed) guarded(call);
            },
            Qt::QueuedConnection);
    };
}

void GuiMailbox::close() {
    const std::lock_guard guard(box_->lock);
    box_->target = nullptr;
    box_->closed = true;
}

}  // namespace tarkel::views
