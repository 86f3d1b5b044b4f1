#pragma once
#include <string>

class EchoReferencePane;
class FileWidget;

// What a file block's own buttons do, and whether they show: its DoA, Ambisonics and
// Transcription buttons and the hooks of its Echo Reference track. The shell, built last, knows
// the slices that answer each (the launchers, the playback, the recorder) and hands one set to the
// files slice, which gives it to every block it builds; a block asks its set, never a slice:
//
//     fw.set_doa_button_visible(actions.doa_applies(fw));
//     connect(&fw, &FileWidget::doa_clicked, ..., [&](const QString& key) { actions.doa_clicked(key...); });
//
// The GUI thread.
namespace tarkel::gui {

class FileRowActions {
public:
    virtual ~FileRowActions() = default;

    /// Whether the block's DoA, Ambisonics and Transcription buttons apply to what it holds now.
    [[nodiscard]] virtual bool doa_applies(const FileWidget& fw) const = 0;
    [[nodiscard]] virtual bool ambisonics_applies(const FileWidget& fw) const = 0;
    [[nodiscard]] virtual bool transcription_applies(const FileWidget& fw) const = 0;
    /// The block's buttons were refreshed (its kit or its recording changed): its live DoA window,
    /// where one is open, follows.
    virtual void sync_live_doa_window(const FileWidget& fw) = 0;

    /// The buttons clicked on the block of the file key.
    virtual void doa_clicked(const std::string& key) = 0;
    virtual void ambisonics_clicked(const std::string& key) = 0;
    virtual void transcription_clicked(const std::string& key) = 0;

    /// The block's Echo Reference track: its double click and right click as on a track, its Load,
    /// its sample menu about to show, its Clear and a click at a time.
    virtual void connect_echo_pane(const EchoReferencePane& pane) = 0;
    virtual void echo_ref_load_clicked(const std::string& key) = 0;
    virtual void echo_ref_menu_about_to_show(const std::string& key) = 0;
    virtual void echo_ref_clear_clicked(const std::string& key) = 0;
    virtual void echo_ref_pane_clicked(const std::string& key, double time_seconds) = 0;
};

}  // namespace tarkel::gui
