#pragma once
#include "gui/model/sample_download.h"  // SampleDlOutcome carried by value

#include <QtCore/QMetaType>
#include <QtCore/QObject>

Q_DECLARE_METATYPE(tarkel::gui::SampleDlOutcome)

namespace tarkel::gui {

/// The main window's four signals as the slices emit and connect them. Each is emitted off the GUI
/// thread (a download worker, Core Audio's listener thread); this object lives on the GUI thread,
/// so Qt queues every emission and each handler runs there. MainWindow declares the same four and
/// forwards its own emissions here.
class WindowSignals : public QObject {
    Q_OBJECT

public:
    WindowSignals();

signals:
    /// Size of a download batch in KiB (sample_dl_total_kib), once it is known.
    void _sample_dl_total(qint64 kib);
    /// Bytes of the batch received so far, after each block.
    void _sample_dl_progress(qint64 bytes);
    /// How the batch ended.
    void _sample_dl_finished(tarkel::gui::SampleDlOutcome outcome);
    /// The macOS device list changed (emitted on Core Audio's thread).
    void _coreaudio_devices_changed();
};

}  // namespace tarkel::gui
