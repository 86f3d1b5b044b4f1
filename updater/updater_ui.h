#pragma once
#include "foundation/job_control.h"  // JobControl handed to the download

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the updater shows, as a seam: the check is plain C++ and holds no translated text, so it
// names each message by an id with its values, and the windowed program's implementation looks
// the text up, fills the values in and shows the dialog. Tests hand a scripted fake.
namespace tarkel::updater {

/// The updater's texts. Each names the values it takes.
enum class UpdateText {
    title,             ///< "Software Update"
    check_failed,      ///< error
    not_linux,         ///< none
    up_to_date,        ///< version
    browser_offer,     ///< new, old
    in_place_offer,    ///< new, old
    downloading,       ///< new; the progress dialog's label
    cancel,            ///< none; the progress dialog's button
    download_failed,   ///< error
    signature_failed,  ///< none
    install_failed,    ///< error
    installed,         ///< new; the restart question
    relaunch_failed,   ///< error
};

/// One text with its named values ("error", "version", "new", "old").
struct UpdateMessage {
    UpdateText text;
    std::vector<std::pair<std::string, std::string>> values;
    friend bool operator==(const UpdateMessage&, const UpdateMessage&) = default;
};

/// The stage the download reports under: bytes received of the dialog's maximum (0 while the
/// size is unknown).
inline constexpr std::string_view DOWNLOAD_STAGE = "download";

/// How a download behind its dialog ended: none when it finished, else what it threw
/// (tarkel::Cancelled once the user cancelled).
using DownloadEnded = std::function<void(std::exception_ptr error)>;

/// The dialogs and the browser. Every dialog is modal and has no parent window.
/// Thread: the GUI thread.
class UpdaterUi {
public:
    virtual ~UpdaterUi() = default;
    /// The translated title of every dialog of one check, looked up once per check.
    [[nodiscard]] virtual std::string title() = 0;
    virtual void critical(const std::string& title, const UpdateMessage& message) = 0;
    virtual void information(const std::string& title, const UpdateMessage& message) = 0;
    /// Yes and No with Yes the default; true only for Yes.
    [[nodiscard]] virtual bool question(const std::string& title, const UpdateMessage& message) = 0;
    /// Shows a modal progress dialog labelled `label`, with a Cancel button and the range 0 to
    /// `maximum`, starts `download` on a worker behind it and returns: the job's reports set the
    /// bar, and Cancel asks it to stop. `ended` runs once the job has ended and the dialog has
    /// closed. Throws std::system_error when no worker can start.
    virtual void download(const std::string& title, const UpdateMessage& label, int maximum,
                          std::function<void(const foundation::JobControl&)> download, DownloadEnded ended) = 0;
    /// Hands `url` to the desktop's browser; whether it opened is not told.
    virtual void open_url(const std::string& url) = 0;
};

}  // namespace tarkel::updater
