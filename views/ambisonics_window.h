#pragma once
#include "ambisonics/ambisonics_types.h"  // AmbisonicsTrack, InputChoice, OutputChoice
#include "ambisonics/window_model.h"      // AudioChoice, PlayablePart, PreparedTrack, Schedule
#include "foundation/ordered_map.h"       // the source dots
#include "views/ambisonics_room.h"        // SourceDot, the scene nodes
#include "views/gui_mailbox.h"            // GuiMailbox held by value

#include <QtWidgets/QDialog>  // base class

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCloseEvent;
class QEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShortcut;
class QShowEvent;
class QSlider;
class QTimer;
class QToolButton;
class QRect;
class QVBoxLayout;
class QComboBox;

namespace Qt3DCore {
class QEntity;
class QNode;
}
namespace tarkel::audio {
class AudioBackend;
}
namespace tarkel::ambisonics {
class AmbisonicsPlayer;
class ViewRenderer;
}  // namespace tarkel::ambisonics
namespace tarkel::views {
class CascadingComboBox;
class LookView;
namespace testing {
class AmbisonicsWindowProbe;
}
}  // namespace tarkel::views

namespace tarkel::views {

/// What an Ambisonics window reaches outside itself: the audio devices its player opens (a backend
/// is required) and the renderer the player is built on. The program hands the main window's
/// backend and the default renderer; tests hand the fake backend and a renderer on test tables.
struct AmbisonicsServices {
    std::shared_ptr<audio::AudioBackend> audio_backend;
    /// The player's renderer; none: a ViewRenderer on the shipped tables. Its failure (a missing
    /// horizontal table) ends the window's construction.
    std::function<std::shared_ptr<ambisonics::ViewRenderer>()> make_renderer;
};

}  // namespace tarkel::views

/// The ambisonic listening window: a Pellow recording's parts, or the live Pellow, heard on
/// headphones from inside the measurement room's 3-D model, the sound turning with the view. A
/// modal dialog that deletes itself when closed; the launcher builds it (from a PreparedTrack made
/// on a worker, or from the track itself) and shows it.
///
/// Without OpenGL the room's place holds a line saying so, and the view exists unshown, so the
/// camera and head logic run as usual. With OpenGL the view and its scene are made when the
/// window is first shown: a Qt 3D window that is never shown brings the renderer down.
///
/// The player's streams open and close on the audio library's owner: no control waits for a device.
/// The outcome of each is posted back here; a failure of the last one asked for stops the player
/// and shows in the status line, a stream whose stop outlived the owner's bound among them.
///
/// Outside any namespace, so that tr() uses the context "AmbisonicsWindow". GUI thread only; every
/// slot and event handler runs behind views/slot_guard.h.
class AmbisonicsWindow : public QDialog {
    Q_OBJECT
public:
    using Track = std::shared_ptr<const tarkel::ambisonics::AmbisonicsTrack>;

    /// Prepares `track` here (its rate, playable parts and front), then builds the window.
    AmbisonicsWindow(QWidget* parent, Track track, std::vector<tarkel::ambisonics::InputChoice> inputs,
                     std::vector<tarkel::ambisonics::OutputChoice> outputs, int input_index = 0, int output_index = 0,
                     tarkel::views::AmbisonicsServices services = {});
    /// Builds the window on a track already prepared (by the launcher's worker).
    AmbisonicsWindow(QWidget* parent, tarkel::ambisonics::PreparedTrack prepared,
                     std::vector<tarkel::ambisonics::InputChoice> inputs,
                     std::vector<tarkel::ambisonics::OutputChoice> outputs, int input_index = 0, int output_index = 0,
                     tarkel::views::AmbisonicsServices services = {});
    ~AmbisonicsWindow() override;

    /// The mode every new window starts in: the last one chosen in any window of this run.
    [[nodiscard]] static const std::string& last_render_mode();

    [[nodiscard]] bool is_live_source() const;
    /// Pause / play the chosen part, or stop / start the live input.
    void toggle_play();
    /// Where the room shows, in the window's coordinates (a picture of the room may be painted
    /// there over a grab of the window: a grab never holds the 3-D view's own pixels).
    [[nodiscard]] QRect view_area() const;
    /// The sources playing at the playhead, as the dots and the legend show them.
    [[nodiscard]] std::set<std::string, std::less<>> playing_sources() const;
    /// Stops the tick and closes the player, then ends the dialog; any result code, safe twice.
    void done(int result) override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// Stops the tick and closes the player first, as done() does.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class tarkel::views::testing::AmbisonicsWindowProbe;

    void _construct(int input_index, int output_index);
    void _build_ui(int input_index, int output_index);
    void _build_view();
    void _retranslate_ui();
    void _fill_audio_combo();
    void _fill_render_combo();
    [[nodiscard]] std::optional<int> _current_output() const;
    [[nodiscard]] std::optional<tarkel::ambisonics::InputChoice> _current_input() const;
    void _on_source_changed();
    void _on_input_changed();
    void _on_output_changed();
    void _on_render_changed();
    void _on_gain_changed(int db);
    void _update_volume_label();
    /// The outcome of a player operation asked for now: posted back to _on_outcome(). Earlier
    /// operations' outcomes are dropped from here on.
    [[nodiscard]] std::function<void(const std::optional<std::string>&)> _outcome();
    /// A failure of the last operation asked for: the player stopped and the reason shown.
    void _on_outcome(std::uint64_t operation, const std::optional<std::string>& failure);
    void _set_hint();
    void _update_transport();
    void _on_seek_pressed();
    void _on_seek_moved();
    void _on_seek_released();
    void _on_view_key(const QKeyEvent& event);
    void _tick();
    void _shut();
    void _apply_camera();
    void _update_heading();
    void _update_sources();

    static std::string _last_render_mode;

    Track _track;
    std::vector<tarkel::ambisonics::InputChoice> _inputs;
    std::vector<tarkel::ambisonics::OutputChoice> _outputs;
    std::unique_ptr<tarkel::ambisonics::AmbisonicsPlayer> _player;
    tarkel::views::GuiMailbox _mailbox{this};
    /// The number of the last player operation asked for.
    std::uint64_t _operation = 0;
    std::vector<tarkel::ambisonics::PlayablePart> _parts;
    std::optional<double> _front;
    std::optional<tarkel::ambisonics::AudioChoice> _source;
    bool _scrubbing = false;
    tarkel::ambisonics::Schedule _spans;
    std::optional<std::set<std::string, std::less<>>> _lit;
    QTimer* _timer = nullptr;
    QShortcut* _space = nullptr;

    QLabel* _audio_label = nullptr;
    QComboBox* audio_combo = nullptr;
    QLabel* _input_label = nullptr;
    QComboBox* input_combo = nullptr;
    QLabel* _output_label = nullptr;
    QComboBox* output_combo = nullptr;
    QLabel* _render_label = nullptr;
    tarkel::views::CascadingComboBox* render_combo = nullptr;
    QLabel* _volume_label = nullptr;
    QSlider* volume_slider = nullptr;
    QLabel* _volume_value = nullptr;
    QPushButton* reset_btn = nullptr;
    /// The view; with OpenGL none until the window is first shown.
    std::unique_ptr<tarkel::views::LookView> view;
    Qt3DCore::QEntity* _root = nullptr;
    std::vector<Qt3DCore::QNode*> _scene_nodes;
    tarkel::foundation::OrderedMap<std::string, tarkel::views::room::SourceDot> _dots;
    /// Where the view goes: the container once it exists; before, the placeholder line (without
    /// OpenGL it says so, with OpenGL it stays empty until the first show).
    QVBoxLayout* _view_slot = nullptr;
    QWidget* _container = nullptr;
    QLabel* _placeholder = nullptr;
    bool _gl = false;
    QToolButton* play_btn = nullptr;
    QLabel* time_label = nullptr;
    QSlider* seek_slider = nullptr;
    QLabel* heading_label = nullptr;
    QLabel* sources_label = nullptr;
    QLabel* status_label = nullptr;
};
