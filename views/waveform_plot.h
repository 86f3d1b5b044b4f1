#pragma once
#include "plot/envelope.h"        // DOWNSAMPLE_BUCKETS, ChannelView
#include "plot/figure.h"          // Curve, Image, VLine, Text, TextStyle
#include "plot/spectrogram.h"     // Spectrogram held by value in the cache
#include "signal/audio_buffer.h"  // AudioBuffer held by value
#include "views/plot_widget.h"    // base class

#include <QtCore/QPointF>
#include <QtCore/QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QEvent;
class QMouseEvent;

// The plot of a track pane: the pane's audio against time, as a min/max waveform or as a
// log-frequency spectrogram, in one lane, or in two lanes on one time axis for a two-column
// (stereo) buffer; with a playhead, a dashed play-from-here marker and the pane's pointer input.
//
//     WaveformPlot plot(tarkel::views::PANE_COLORS[1]);
//     plot.set_x_limits(0.0, duration_s);
//     plot.set_audio(output, 48000, frames_rendered);  // again with each chunk; the valid part grows
//     plot.set_view_mode("spectrogram");
//     QObject::connect(&plot, &WaveformPlot::clicked_at, pane, [](double t) { /* play from t */ });
//
// The main lane (lane 0 of the base) shows a mono buffer, or the left column of a stereo one; the
// R lane below it (hidden unless the buffer has two columns) shows the right column and follows
// the main lane's time range through an x link. Every range, limit and axis setting goes to both
// lanes, so a hidden R lane is already right when it appears. A plain wheel goes to the parent
// widget (the track list scrolls); Ctrl and the wheel zoom the time axis about the cursor.
//
// Everything here runs on the GUI thread. The plot shares the buffer it is given (never a copy)
// and reads only the frames below a valid end, so a render or a load may go on writing the rest.
namespace tarkel::views {

/// The colours of new track panes, in the order a file widget hands them out.
inline constexpr std::array<std::string_view, 3> PANE_COLORS = {"#4ea1ff", "#ff8a4e", "#7ed957"};

/// The font of every tick label and lane label of a WaveformPlot: 8 points, the first of "Arial",
/// "Helvetica", "DejaVu Sans" and "Liberation Sans" found, else a sans-serif face. Built on first
/// use; needs no application. GUI thread.
[[nodiscard]] const plot::TextStyle& tick_font();

}  // namespace tarkel::views

/// Outside any namespace, so that its texts keep the translation context "WaveformPlot".
class WaveformPlot : public tarkel::views::PlotWidget {
    Q_OBJECT

public:
    /// Half the height of the waveform's vertical view, in sample units: every lane shows -1 .. +1.
    static constexpr double Y_EXTENT = 1.0;
    /// Height in pixels of the main lane's time axis while two lanes show (the gap between them);
    /// the axis is 20 pixels high otherwise.
    static constexpr double STEREO_GAP = 13.0;
    /// Target number of min/max strokes per drawn channel.
    static constexpr std::int64_t DOWNSAMPLE_BUCKETS = tarkel::plot::DOWNSAMPLE_BUCKETS;

    /// A plot without audio, in waveform mode, showing one lane; `color` ("#rrggbb") is the pen of
    /// both curves. Throws plot::FigureError for a colour of another form.
    explicit WaveformPlot(std::string_view color = tarkel::views::PANE_COLORS[0]);
    ~WaveformPlot() override;

    // ---- audio, time range, markers ----

    /// Shows `mono` at `sample_rate` Hz in the current view mode, drawn up to `valid_end` frames
    /// (none or past the end: all; 0 or below: none, as for a buffer whose loader has not
    /// delivered yet), each sample multiplied by `scale` (the pane's gain and normalisation; the
    /// buffer itself is never scaled). A buffer of exactly two columns is drawn as two lanes; any
    /// other number of columns as the mean of its columns, worked out as it is drawn. While live
    /// follow is on and the user has not moved the view, the view widens to take in the data up
    /// to `valid_end`. The buffer is shared, never copied. Each lane keeps a min/max summary of
    /// its channel (plot::EnvelopeSummary), extended when the same buffer comes again with a later
    /// valid end, so a growing or a long buffer, or a new scale, costs its new samples and its
    /// strokes, never all its samples.
    void set_audio(const tarkel::signal::AudioBuffer& mono, int sample_rate,
                   std::optional<std::int64_t> valid_end = std::nullopt, double scale = 1.0);
    /// Extends the lanes' summaries over `mono` up to `valid_end` as set_audio of the same buffer
    /// would, drawing nothing: a buffer that fills between two redraws keeps its summaries growing
    /// with it, so no redraw pays for more than the samples since the step before. Each lane's
    /// summary takes its stretch of `stretches` first (one per lane, as plot::drawn_lanes counts
    /// them; any other number is ignored), the blocks its producer worked out from the same
    /// samples, where it continues the summary: then only what the stretch does not cover is read.
    /// Nothing in spectrogram mode, which draws from no summary.
    void summarise(const tarkel::signal::AudioBuffer& mono, std::optional<std::int64_t> valid_end,
                   std::span<const tarkel::plot::EnvelopeSummary::Stretch> stretches = {});
    /// Takes `summary`, made of `mono` where its samples are at hand (a worker that wrote them), as
    /// the summary of the lane that draws `mono` (a buffer drawn in one lane): the next set_audio
    /// of `mono` then reads no sample and copies no block that it covers. A summary of another
    /// channel, or a buffer drawn in two lanes, changes nothing.
    void adopt_summary(const tarkel::signal::AudioBuffer& mono, tarkel::plot::EnvelopeSummary summary);
    /// Drops the buffer, its times and its spectrograms, and empties both curves and both images.
    /// The rate, the valid end, the lane state, the ranges and the markers stay.
    void clear_audio();
    /// Bounds panning and zoom-out of every lane to t_min .. t_max seconds. Throws
    /// plot::FigureError for bounds that are not finite or leave no room; the previous ones stay.
    void set_x_limits(double t_min, double t_max);
    /// Live follow on (the view follows the growing end of the data again, even after the user
    /// moved it) or off; re-applies the waveform's vertical range in waveform mode.
    void set_live_follow(bool enable);
    /// Moves both playhead lines to `time_seconds`; their visibility stays.
    void set_playhead(double time_seconds);
    void set_playhead_visible(bool visible);
    /// Shows both dashed play-from-here lines at `time_seconds`, or hides them for none.
    void set_lock_line(std::optional<double> time_seconds);
    /// "waveform" or "spectrogram"; any other text changes nothing.
    void set_view_mode(std::string_view mode);

    // ---- what the plot holds and shows (the pane's tests and the screenshot scenes read it) ----

    [[nodiscard]] const std::string& mode() const { return mode_; }
    [[nodiscard]] bool stereo() const { return stereo_; }
    [[nodiscard]] const std::optional<tarkel::signal::AudioBuffer>& raw() const { return raw_; }
    [[nodiscard]] int sample_rate() const { return sr_; }
    [[nodiscard]] std::optional<std::int64_t> valid_end() const { return valid_end_; }
    /// What every sample is drawn multiplied by.
    [[nodiscard]] double scale() const { return scale_; }
    /// Lane `lane_index`'s summary (0 or 1).
    [[nodiscard]] const tarkel::plot::EnvelopeSummary& summary(std::size_t lane_index) const {
        return summaries_.at(lane_index);
    }
    [[nodiscard]] bool live_follow() const { return live_follow_; }
    [[nodiscard]] bool live_user_panned() const { return live_user_panned_; }
    /// The times in seconds of the buffer's frames, shared by both lanes; null when there is no
    /// buffer, it has no frames, or it is too long to be drawn sample by sample.
    [[nodiscard]] const tarkel::plot::DoubleArray& time_axis() const { return time_axis_; }
    /// What the spectrogram view shows of the current buffer, computed once per buffer.
    struct SpectrogramCache {
        /// One per drawn channel, in channel order.
        std::vector<tarkel::plot::Spectrogram> results;
        /// The top colour level of both: the largest 99.5th percentile of their finite levels, dB;
        /// none when no level is finite.
        std::optional<double> top_db;
    };
    /// None until the spectrogram view computes it.
    [[nodiscard]] const std::optional<SpectrogramCache>& spec_cache() const { return spec_cache_; }
    [[nodiscard]] tarkel::views::PlotLane& main_lane() { return lane(0); }
    [[nodiscard]] const tarkel::views::PlotLane& main_lane() const { return lane(0); }
    [[nodiscard]] tarkel::views::PlotLane& plot_r() { return lane(1); }
    [[nodiscard]] const tarkel::views::PlotLane& plot_r() const { return lane(1); }
    [[nodiscard]] const tarkel::plot::Curve& curve() const { return item<tarkel::plot::Curve>(0, &Lane::curve); }
    [[nodiscard]] const tarkel::plot::Curve& curve_r() const { return item<tarkel::plot::Curve>(1, &Lane::curve); }
    [[nodiscard]] const tarkel::plot::Image& spec_img() const { return item<tarkel::plot::Image>(0, &Lane::image); }
    [[nodiscard]] const tarkel::plot::Image& spec_img_r() const { return item<tarkel::plot::Image>(1, &Lane::image); }
    [[nodiscard]] const tarkel::plot::VLine& playhead() const { return item<tarkel::plot::VLine>(0, &Lane::playhead); }
    [[nodiscard]] const tarkel::plot::VLine& playhead_r() const {
        return item<tarkel::plot::VLine>(1, &Lane::playhead);
    }
    [[nodiscard]] const tarkel::plot::VLine& lock_line() const {
        return item<tarkel::plot::VLine>(0, &Lane::lock_line);
    }
    [[nodiscard]] const tarkel::plot::VLine& lock_line_r() const {
        return item<tarkel::plot::VLine>(1, &Lane::lock_line);
    }
    /// The caption of the main lane ("Ch1") or of the R lane ("Ch2").
    [[nodiscard]] const tarkel::plot::Text& lane_label(std::size_t lane_index) const {
        return item<tarkel::plot::Text>(lane_index, &Lane::label);
    }

    // ---- the plot's own steps, public for its tests ----

    /// Shows (true) or hides the R lane with its caption and the main lane's short time axis
    /// without values; a call with the current state changes nothing.
    void _set_stereo(bool stereo);
    /// The lanes, main lane first: both while stereo or with `all_lanes`, else the main lane.
    [[nodiscard]] std::vector<tarkel::views::PlotLane*> _lane_plots(bool all_lanes = false);
    /// The data view of the visible lane whose data rectangle holds `scene_pos` (canvas pixels);
    /// null on an axis, in a margin or in the gap between the lanes.
    [[nodiscard]] tarkel::views::ViewBox* _lane_vb_at(QPointF scene_pos);
    /// Redraws the waveform of the buffer on one or both lanes.
    void _refresh();
    /// Pins every lane's vertical view and its bounds to -Y_EXTENT .. +Y_EXTENT.
    void _apply_waveform_y_range();
    /// (Re)computes, when nothing is cached, and shows the spectrogram of the valid part.
    void _refresh_spectrogram();
    /// Pins every lane's vertical view and its bounds to the plotted decades (log10 Hz).
    void _apply_spectrogram_y_range(double log10_f_min, double log10_f_max);
    /// Sets the translated status tip.
    void _retranslate_ui();

    /// The wheel of the viewport: Ctrl zooms the time axis about the cursor, a plain wheel goes to
    /// the parent widget; either way the event is consumed. Every other event passes.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    /// A left click in a visible lane's data view, with the time under the pointer in seconds.
    void clicked_at(double seconds);
    /// A left double click in a visible lane's data view, with the time under the pointer.
    void double_clicked_at(double seconds);
    /// A right click in a visible lane's data view.
    void right_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // One lane's items, by their index in the lane's panel.
    struct Lane {
        tarkel::views::PlotLane* lane = nullptr;
        std::size_t curve = 0;
        std::size_t image = 0;
        std::size_t playhead = 0;
        std::size_t lock_line = 0;
        std::size_t label = 0;
    };

    template <class T>
    [[nodiscard]] const T& item(std::size_t lane_index, std::size_t Lane::*which) const {
        const Lane& l = lanes_.at(lane_index);
        return std::get<T>(l.lane->panel().items.at(l.*which));
    }
    template <class T>
    [[nodiscard]] T& edit(const Lane& l, std::size_t Lane::*which) {
        return l.lane->item<T>(l.*which);
    }

    Lane build_lane(tarkel::views::PlotLane& lane, const char* caption);
    void _draw_channel(std::size_t lane_index, tarkel::plot::ChannelView channel);
    void _on_view_changed_manually();
    void _on_scene_clicked(QPointF scene_pos, Qt::MouseButton button);
    void empty_curve(const Lane& lane);
    // Keeps the main lane's time range across `change` (a refresh or a view switch).
    template <class Change>
    void keeping_x_range(Change&& change);

    tarkel::plot::Color color_;
    std::array<Lane, 2> lanes_;  // the main lane, then the R lane
    bool stereo_ = false;
    std::optional<tarkel::signal::AudioBuffer> raw_;
    int sr_ = 48000;
    double scale_ = 1.0;
    std::string mode_ = "waveform";
    std::optional<SpectrogramCache> spec_cache_;
    std::optional<std::int64_t> valid_end_;
    bool live_follow_ = false;
    bool live_user_panned_ = false;
    tarkel::plot::DoubleArray time_axis_;                     // built only for a buffer drawn sample by sample
    std::array<tarkel::plot::EnvelopeSummary, 2> summaries_;  // one per lane
};
