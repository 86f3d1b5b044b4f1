#pragma once
#include <QtCore/QCoreApplication>

#include <vector>

class FileWidget;

namespace tarkel::gui {

class PanesSlice;
class WindowContext;

/// The track registry: loading recordings into `_files`, drops, closing, undo, duplicate and swap,
/// and the file widgets in display order. Needs the panes slice for the tracks it creates.
class FilesSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    FilesSlice(WindowContext& ctx, PanesSlice& panes);
    FilesSlice(const FilesSlice&) = delete;
    FilesSlice& operator=(const FilesSlice&) = delete;

    /// The file widgets in display order (children of the file area).
    std::vector<FileWidget*> _file_widgets;

private:
    WindowContext& ctx_;
    PanesSlice& panes_;
};

}  // namespace tarkel::gui
