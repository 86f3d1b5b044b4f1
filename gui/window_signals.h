#pragma once
#include <QtCore/QObject>

namespace tarkel::gui {

/// The main window's signal as the slices emit and connect it. It is emitted off the GUI thread
/// (Core Audio's listener thread); this object lives on the GUI thread, so Qt queues every
/// emission and each handler runs there. MainWindow declares the same and forwards its own
/// emissions here.
class WindowSignals : public QObject {
    Q_OBJECT

signals:
    /// The macOS device list changed (emitted on Core Audio's thread).
    void _coreaudio_devices_changed();
};

}  // namespace tarkel::gui
