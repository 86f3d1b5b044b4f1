#pragma once
#include "signal/audio_buffer.h"  // AudioBuffer in the signature of _show_audio

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>  // base class

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QBoxLayout;
class QLabel;
class QStackedLayout;
class WaveformPlot;

// What a track pane and the echo-reference pane share: the pane id, a stacked area showing the
// pane's WaveformPlot (page 0) or a placeholder label (page 1), and the display operations the
// main window fans out to every pane it shows. The main window never drives a pane's plot itself;
// it reads the leading pane's plot() only to hand it to the others' link_x_to.
//
//     for (DisplayPane* pane : file_widget.display_panes()) {
//         pane->set_view_mode(spectrogram_on ? "spectrogram" : "waveform");
//         pane->link_x_to(pane == leader ? nullptr : leader->plot());
//     }
//
// The pane keeps two settings across every change of the audio it shows: the view mode and the
// leader plot its time axis follows; both are handed to the plot again after each new audio. The
// display operations validate nothing, emit nothing and hand their arguments to the plot as they
// are. GUI thread only.
namespace tarkel::views {

namespace testing {
class DisplayPaneProbe;
}

class DisplayPane : public QWidget {
    Q_OBJECT
public:
    /// The pane id, unique over track and echo-reference panes for the whole run.
    [[nodiscard]] int proc_id() const { return proc_id_; }
    /// The pane's plot, const on a const pane: a reader of the pane cannot draw on it.
    [[nodiscard]] const WaveformPlot* plot() const { return plot_; }
    [[nodiscard]] WaveformPlot* plot() { return plot_; }

    // ---- display operations ----

    /// Stores `mode` ("waveform" or "spectrogram"), then hands it to the plot, which ignores any
    /// other text; the stored mode is handed on again with every new audio.
    void set_view_mode(std::string_view mode);
    /// Moves the playhead to `time_seconds` from the start of the recording; its visibility stays.
    void set_playhead(double time_seconds);
    /// Shows the dashed play-from-here marker at `time_seconds`, or hides it for none.
    void set_lock_line(std::optional<double> time_seconds);
    /// On while the pane's file is a live take: the view scrolls along with the newest sample.
    void set_live_follow(bool enable);
    /// Shows the playhead while this pane is the one being played, hides it otherwise.
    void set_active(bool active);
    /// Bounds panning and zooming out to t_min .. t_max seconds. Throws plot::FigureError as
    /// WaveformPlot::set_x_limits does.
    void set_x_limits(double t_min, double t_max);
    /// Shows t_min .. t_max seconds widened on each side by 0.02 of its length, within the limits.
    void set_initial_x_range(double t_min, double t_max);
    /// Makes `leader` the plot whose time range this pane's plot follows (null: none), dropping
    /// the link the plot made to an earlier leader, and links at once unless `leader` is the
    /// pane's own plot. A destroyed leader is forgotten and its link is gone with it.
    void link_x_to(WaveformPlot* leader);
    /// Links the plot to the stored leader when there is one other than the plot itself.
    void _reapply_x_link();

signals:
    /// A left click on the plot, with the time under the pointer in seconds.
    void clicked_at_time(int pane_id, double seconds);
    void double_clicked_at_time(int pane_id, double seconds);
    /// A right click on the plot (no pane id: it plays or pauses whatever plays).
    void right_clicked();

protected:
    /// A pane without its stacked area yet; the derived constructor lays out its controls and
    /// then calls _build_stack. A `parent` given at once styles its controls as they are added.
    explicit DisplayPane(int proc_id, QWidget* parent = nullptr);

    /// Adds to `outer`, with stretch 1, a host of at least `min_height` pixels that expands both
    /// ways and holds the stacked area without margins: the plot, drawn in `color` and relaying its
    /// clicks with the pane id, and a centred placeholder label, which is shown. The pane itself
    /// expands both ways.
    void _build_stack(QBoxLayout& outer, std::string_view color, int min_height);
    /// Hands new audio to the plot with the stored view mode, shows the plot and links it again.
    void _show_audio(const tarkel::signal::AudioBuffer& audio, int sample_rate, std::optional<std::int64_t> valid_end,
                     double scale = 1.0);
    /// Drops the plot's audio and shows the placeholder with the text it holds.
    void _show_placeholder();
    [[nodiscard]] QLabel* placeholder() const { return placeholder_; }

private:
    friend class testing::DisplayPaneProbe;

    int proc_id_;
    std::string view_mode_ = "waveform";
    QPointer<WaveformPlot> x_link_plot_;  // the leader plot; null for none and once it is destroyed
    QWidget* stack_host_ = nullptr;
    QStackedLayout* stack_ = nullptr;  // the plot at index 0, the placeholder at index 1
    WaveformPlot* plot_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

}  // namespace tarkel::views
