#pragma once
#include "foundation/job_control.h"  // JobControl taken by the flash
#include "foundation/worker_set.h"   // WorkerSet held by value

#include <QtCore/QString>
#include <QtWidgets/QDialog>  // base class

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// The guided reflash of a Dunt board with the firmware image installed with the program. The user
// holds the board's "+" button while plugging it in, so that its chip starts in the ROM loader;
// Connect then finds the loader's serial port and checks that it answers, and Update writes the
// image behind a progress bar. Both steps block on a serial conversation for seconds, so each runs
// as a job of views/job_runner on a worker of the dialog's own; its end comes back on the GUI
// thread, and the dialog refuses every close until the step in flight has reported.
namespace tarkel::views {

namespace testing {
class DuntUpdateDialogProbe;
}

/// The Dunt flasher as the update dialog reaches it. The program's instance is over devices/dunt
/// (gui/window_deps.h); tests hand a scripted one. A step the flasher refuses throws
/// devices::dunt::FlashError, whose text the dialog shows as it comes; any other error it shows
/// after the step's own "… failed:".
class DuntService {
public:
    virtual ~DuntService() = default;
    /// The installed firmware image ("dunt-*.bin"), or none. GUI thread.
    [[nodiscard]] virtual std::optional<std::filesystem::path> find_firmware() = 0;
    /// The serial port of a chip in ROM download mode, or none. Worker thread.
    [[nodiscard]] virtual std::optional<std::string> find_bootloader_port() = 0;
    /// The connect text once the ROM loader on `port` answers as an ESP32-S3's; a FlashError when
    /// it does not. Blocks; worker thread. May throw another error when the port fails in the
    /// middle of the conversation.
    [[nodiscard]] virtual std::string probe_bootloader(const std::string& port) = 0;
    /// Writes and verifies `image` through the loader on `port`, reporting (done, total) in
    /// compressed bytes to `control` on the calling thread after each block the chip has taken
    /// (`total` never 0); a FlashError when the flash fails. Blocks for tens of seconds; worker
    /// thread. May throw another error.
    virtual void flash_firmware(const std::string& port, const std::filesystem::path& image,
                                const foundation::JobControl& control) = 0;
};

}  // namespace tarkel::views

/// The firmware update dialog of the Debug menu, run modally by its opener. From top to bottom:
/// the instructions naming the image, the status line, the progress bar (hidden until a flash),
/// Connect to Dunt and Update Dunt at the left and Close at the right.
///
/// States: No image (final), Ready, Searching (busy), Connected, Not connected, Flashing (busy),
/// Flashed (final), Flash failed. Update needs a port from the last successful Connect; while a
/// step runs, Close, Escape and the window's close control do nothing.
///
/// Each step's worker is one of the dialog's own set, which the destructor joins, so no worker
/// outlives the dialog it reports to. Outside any namespace, so that tr() uses the context
/// "DuntUpdateDialog". GUI thread only.
class DuntUpdateDialog : public QDialog {
    Q_OBJECT
public:
    /// Looks the installed image up through `dunt` (which may not be null) once, here.
    explicit DuntUpdateDialog(std::shared_ptr<tarkel::views::DuntService> dunt, QWidget* parent = nullptr);
    /// Waits for the step in flight, if any.
    ~DuntUpdateDialog() override;

    /// Does nothing while a step runs.
    void reject() override;

protected:
    /// Ignored while a step runs.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class tarkel::views::testing::DuntUpdateDialogProbe;

    /// Red and bold for an error (which wins), green and bold for a success, else the default look.
    void _set_status(const QString& text, bool error = false, bool success = false);
    void _on_connect_clicked();
    void _on_connect_done(bool ok, const QString& com_port, const QString& message);
    void _on_update_clicked();
    void _on_flash_done(bool ok, const QString& message);

    std::shared_ptr<tarkel::views::DuntService> _dunt;
    std::optional<std::string> _com_port;
    bool _busy = false;
    std::optional<std::filesystem::path> _firmware;
    /// The image's file name, or "?" without one.
    QString _fw_name;
    /// The steps' workers, joined when the dialog goes.
    tarkel::foundation::WorkerSet _workers;
    std::shared_ptr<tarkel::foundation::Launcher> _launcher;

    QLabel* _instructions = nullptr;
    QLabel* _status = nullptr;
    QProgressBar* _progress = nullptr;
    QPushButton* _connect_btn = nullptr;
    QPushButton* _update_btn = nullptr;
    QPushButton* _close_btn = nullptr;
};
