#pragma once
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>  // base of both targets

#include <functional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMimeData;

// The two drop targets of the main window's central area, which share one filter so the same files
// are taken whichever surface is under the pointer: the hint shown while no file is loaded, and the
// content widget of the scroll area holding the file widgets. A drag that carries nothing the
// window takes is refused (its events ignored), silently; a drop delivers its files synchronously,
// so the drop handler has run to its end before the drop is accepted. Each event runs inside the
// slot guard (views/slot_guard.h): a handler that throws is reported, its drop refused, and the
// target goes on taking drags:
//
//     auto* hint = new EmptyHintWidget([this](const QStringList& paths) { _on_drop(paths); });
//     auto* content = new ScrollContent;
//     connect(content, &ScrollContent::files_dropped, this, &MainWindow::_on_drop);
//
// Neither keeps anything of a drag between events: the filter runs afresh on every enter, move and
// drop. GUI thread only.
namespace tarkel::gui {

/// The dragged local regular files (links followed) the window takes, in the order the drag lists
/// its URLs, as the local-path conversion gives them (no normalisation, duplicates kept): a
/// recording suffix, else a plug-in name, else a calibration name on the development channel
/// (gui/model/drop_filter.h). Empty for data without URLs; web addresses, folders and missing files
/// are left out. Asks the file system once per URL. `skipped`, when given, receives the paths left
/// out that the window would take by their name (a folder called "take.wav"), so a drop can say
/// why nothing came of them.
[[nodiscard]] QStringList _dropped_paths_from_mime(const QMimeData* mime, QStringList* skipped = nullptr);

/// The big centred hint of the empty window; files dropped on it go to its drop callable.
class EmptyHintWidget : public QWidget {
    Q_OBJECT

public:
    /// Takes the accepted paths of one drop; what it returns is not used.
    using DropCallable = std::function<void(const QStringList& paths)>;

    /// The hint's text, catalogued under HINT_CONTEXT (the main window translates it again, in its
    /// own context, when the language changes).
    static constexpr const char* HINT_CONTEXT = "_EmptyHintWidget";
    static constexpr const char* HINT_TEXT =
        QT_TRANSLATE_NOOP("_EmptyHintWidget", "Drag a .wav or .flac file here\nor click Load Recording");

    /// Without a parent; its owner places it.
    explicit EmptyHintWidget(DropCallable on_drop);

    /// The hint label, owned through the widget's layout.
    [[nodiscard]] QLabel* _empty_label() const { return empty_label_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DropCallable on_drop_;
    QLabel* empty_label_;
};

/// The content widget inside the file list's scroll area; the main window installs the list's
/// layout on it. Files dropped anywhere on it are announced by files_dropped.
class ScrollContent : public QWidget {
    Q_OBJECT

public:
    /// Without a parent.
    ScrollContent();

signals:
    /// The accepted paths of one drop, emitted inside the drop event.
    void files_dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace tarkel::gui
