#pragma once
#include "gui/model/file_events.h"       // SubscriberToken held by value
#include "gui/model/handed_down.h"       // recording_path
#include "gui/model/window_constants.h"  // PaneId
#include "gui/pane_playback.h"           // PanePlayback implemented

#include <QtCore/QCoreApplication>

#include <optional>
#include <string>

class EchoReferencePane;
class FileWidget;
class ProcessorPane;
class QTimer;

namespace tarkel::views {
class DisplayPane;
}

namespace tarkel::gui {

class FilesSlice;
class PanesSlice;
class RecorderSlice;
class RenderSlice;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// Playback of a pane on the file player (the player lives in the window context, the playback
/// state here): click-to-play, play/pause, the play-from-here lock, the pause of a playing pane
/// while it re-renders, the view switch, the playhead every 33 ms and the recording/playback
/// interlock. Needs the panes, files and render slices, and hands itself down to them as their
/// PanePlayback.
class PlaybackSlice : public PanePlayback {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    static constexpr int PLAYHEAD_INTERVAL_MS = 33;

    /// Makes the playhead timer (a child of the window), not started; every track pane added from
    /// now on is connected (_connect_pane).
    PlaybackSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render);
    ~PlaybackSlice();
    PlaybackSlice(const PlaybackSlice&) = delete;
    PlaybackSlice& operator=(const PlaybackSlice&) = delete;

    void start_timers();

    /// Connects a track pane's clicks: click-to-play, the lock toggle, play/pause.
    void _connect_pane(const ProcessorPane& pp);
    /// Connects an echo-reference pane's double and right clicks (its own click-to-play is the
    /// recorder's).
    void _connect_echo_pane(const EchoReferencePane& pane);

    /// Every 33 ms: the interlock, then, while the player plays, the active pane's playhead (a
    /// track pane's, else the echo-reference pane's with that id) to the player's position.
    void _tick_playhead();
    /// Space and a pane's right click: refused while a slot records; with nothing in the player,
    /// click-to-play of the first pane (widget order, pane order) showing a buffer at 0.0;
    /// otherwise the pending resume dropped and the player toggled.
    void _toggle_play_pause();
    /// Plays the buffer the pane shows from `time_seconds` (the lock's time while it is set); while
    /// its file loads only the loaded prefix, as a copy. Refused while a slot records; nothing,
    /// silently, for a pane without a buffer, pane, widget or registered file, or an empty prefix.
    void _on_proc_clicked(PaneId proc_id, double time_seconds);
    /// Plays `buffer` (mono, at `rate` Hz, scaled by `scale`) on the file player as pane
    /// `proc_id`'s, a track pane's or an echo-reference pane's, from `time_seconds` (the lock's
    /// time while it is set): the pane made the active one with its playhead there, and "{basename}:
    /// {source}  ▶  from {time_seconds} s" in the status bar. How every slice plays a pane's audio.
    void _play_pane_audio(PaneId proc_id, const signal::AudioBuffer& buffer, int rate, double scale,
                          double time_seconds, const std::string& basename, const QString& source);
    /// Sets the lock at max(0, time) when none is set, else clears it, and shows it on every pane.
    void _on_proc_double_clicked(PaneId proc_id, double time_seconds);
    /// Every displayed pane of every widget draws the lock line, or none.
    void _apply_lock_to_all_panes();
    /// The recording/playback interlock: every block's Record, "+ Add Track", export and
    /// Ambisonics buttons, then the three device drop-downs and Automatic Normalization, from the
    /// state now.
    void _update_record_btns_enabled();
    /// Whether the block offers the Ambisonics window.
    [[nodiscard]] bool _ambisonics_button_applies(const FileWidget& fw) const;

    // ---- PanePlayback ----

    [[nodiscard]] std::optional<double> _lock_position() const override { return _lock_time; }
    void _stop_pane_playback(PaneId proc_id) override;
    void _follow_pane_output(PaneId proc_id, const signal::AudioBuffer& base, int rate, double scale) override;
    void _pause_for_render(PaneId proc_id) override;
    void _drop_resume_after_render() override { _resume_after_render.reset(); }
    /// Makes `proc_id` the pane the file player plays, no other pane's playback waiting for its
    /// render, and draws every displayed pane as active or not by it.
    void _make_active(PaneId proc_id);

    // ---- read-only views of its state; written by this slice alone ----

    /// The 33 ms playhead (a child of the window).
    [[nodiscard]] QTimer* playhead_timer() const { return playhead_timer_; }
    /// The pane the file player was last started with.
    [[nodiscard]] const std::optional<PaneId>& active_proc() const { return _active_proc; }
    /// The pane whose playback waits for its render.
    [[nodiscard]] const std::optional<PaneId>& resume_after_render() const { return _resume_after_render; }

    /// The file key of the recorder slot now recording, handed down by the recorder slice.
    HandedDown<RecorderSlice, std::optional<std::string>> recording_path;

private:
    friend struct testing::SliceAccess;

    QTimer* playhead_timer_ = nullptr;
    std::optional<PaneId> _active_proc;
    std::optional<PaneId> _resume_after_render;
    // The play-from-here lock position, seconds (_lock_position).
    std::optional<double> _lock_time;

    // Double click and right click, which track and echo-reference panes share.
    void connect_lock_and_toggle(const tarkel::views::DisplayPane& pane);

    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    RenderSlice& render_;
    // Its pane-event subscriptions; last, so they end first.
    SubscriberToken events_;
};

}  // namespace tarkel::gui
