#include "gui/drop_targets.h"

#include "foundation/console.h"
#include "gui/model/drop_filter.h"
#include "kits/tarkel_config.h"
#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tarkel::gui {
namespace {

constexpr int HINT_MARGIN_PX = 40;
constexpr const char* HINT_STYLE = "color: #666; font-style: italic; font-size: 18pt;";

// Enter and move alike: the drag is taken exactly when something in it would be delivered, or is
// named like something that would, so that its drop can say why nothing came of it (a folder
// called "take.wav"). An error while filtering leaves the drag refused.
void filter_drag(QDragMoveEvent* event) {
    event->ignore();
    views::guarded([&] {
        QStringList skipped;
        if (!_dropped_paths_from_mime(event->mimeData(), &skipped).isEmpty() || !skipped.isEmpty())
            event->acceptProposedAction();
    });
}

// The drop is accepted only once the handler has taken the whole list; a handler that fails
// leaves it refused, and the target takes the next drag as before.
void deliver_drop(QDropEvent* event, const std::function<void(const QStringList&)>& deliver) {
    event->ignore();
    views::guarded([&] {
        QStringList skipped;
        const QStringList paths = _dropped_paths_from_mime(event->mimeData(), &skipped);
        for (const QString& path : skipped)
            foundation::write_err("[drop] " + path.toStdString() + ": not a regular file -- skipped\n");
        if (paths.isEmpty()) return;
        deliver(paths);
        event->acceptProposedAction();
    });
}

}  // namespace

QStringList _dropped_paths_from_mime(const QMimeData* mime, QStringList* skipped) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    const bool dev_channel = kits::dev_channel();
    for (const QUrl& url : mime->urls()) {
        const QString local = url.toLocalFile();  // empty for a URL that names no local file
        if (local.isEmpty() || !is_droppable_path(local.toStdString(), dev_channel)) continue;
        const QFileInfo info(local);
        if (info.isFile())
            paths.append(local);
        else if (skipped && info.exists())
            skipped->append(local);
    }
    return paths;
}

// ---- EmptyHintWidget ----

EmptyHintWidget::EmptyHintWidget(DropCallable on_drop) : on_drop_(std::move(on_drop)) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(HINT_MARGIN_PX, HINT_MARGIN_PX, HINT_MARGIN_PX, HINT_MARGIN_PX);
    empty_label_ = new QLabel(QCoreApplication::translate(HINT_CONTEXT, HINT_TEXT));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setStyleSheet(HINT_STYLE);
    layout->addWidget(empty_label_, 1, Qt::AlignCenter);
}

void EmptyHintWidget::dragEnterEvent(QDragEnterEvent* event) { filter_drag(event); }
void EmptyHintWidget::dragMoveEvent(QDragMoveEvent* event) { filter_drag(event); }
void EmptyHintWidget::dropEvent(QDropEvent* event) { deliver_drop(event, on_drop_); }

// ---- ScrollContent ----

ScrollContent::ScrollContent() { setAcceptDrops(true); }

void ScrollContent::dragEnterEvent(QDragEnterEvent* event) { filter_drag(event); }
void ScrollContent::dragMoveEvent(QDragMoveEvent* event) { filter_drag(event); }
void ScrollContent::dropEvent(QDropEvent* event) {
    deliver_drop(event, [this](const QStringList& paths) { emit files_dropped(paths); });
}

}  // namespace tarkel::gui
