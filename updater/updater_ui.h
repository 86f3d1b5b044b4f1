#pragma once
#include <memory>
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

/// The download's progress dialog: shown, modal, from its making to close().
class UpdateProgress {
public:
    virtual ~UpdateProgress() = default;
    /// Processes pending events, which is how the Cancel click gets through.
    virtual void set_value(int value) = 0;
    [[nodiscard]] virtual bool was_canceled() const = 0;
    virtual void close() = 0;
};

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
    /// A progress dialog labelled `label`, with a Cancel button and the range 0 to `maximum`.
    [[nodiscard]] virtual std::unique_ptr<UpdateProgress> progress(const std::string& title, const UpdateMessage& label,
                                                                   int maximum) = 0;
    /// Hands `url` to the desktop's browser; whether it opened is not told.
    virtual void open_url(const std::string& url) = 0;
};

}  // namespace tarkel::updater
