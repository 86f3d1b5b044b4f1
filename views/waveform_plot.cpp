#include "views/waveform_plot.h"

#include "plot/colormap.h"
#include "views/slot_guard.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <span>
#include <utility>

namespace tarkel::views {

const plot::TextStyle& tick_font() {
    static const plot::TextStyle font{{"Arial", "Helvetica", "DejaVu Sans", "Liberation Sans"}, 8.0, false, {}};
    return font;
}

}  // namespace tarkel::views

namespace {

using tarkel::plot::AxisLimits;
using tarkel::plot::ChannelView;
using tarkel::plot::Color;
using tarkel::plot::Curve;
using tarkel::plot::Image;
using tarkel::plot::Range;
using tarkel::plot::Spectrogram;
using tarkel::plot::Text;
using tarkel::plot::VLine;
using tarkel::signal::AudioBuffer;
using tarkel::views::PlotLane;
using tarkel::views::ViewBox;

constexpr double LEFT_AXIS_WIDTH = 40.0;
constexpr double TIME_AXIS_HEIGHT = 20.0;
constexpr double MAIN_TOP_MARGIN = 7.0;  // free space above the main lane's data view
constexpr double GRID_OPACITY = 0.15;
constexpr int MINIMUM_HEIGHT = 60;
constexpr double LABEL_X_PX = 4.0;
constexpr double LABEL_Y_PX = 2.0;
constexpr double LABEL_Z = 10.0;  // above every data item

// A spectrogram is computed from this many valid frames on, at every rate: the not yet rendered
// remainder of a buffer is zeros, and fewer frames tell too little.
constexpr std::int64_t SPECTROGRAM_MIN_FRAMES = 1024;
constexpr double TOP_LEVEL_PERCENTILE = 99.5;
constexpr double DYNAMIC_RANGE_DB = 80.0;
// The spectrogram's y axis is linear in log10(Hz) units; the ticks name the frequencies.
constexpr const char* FREQUENCY_AXIS_TITLE = "Hz";

constexpr double WHEEL_BASE = 1.001;  // zoom per unit of wheel angle (an eighth of a degree)
// No synthetic delta may zoom by more than this in one event, so none can collapse the range.
constexpr double WHEEL_FACTOR_LIMIT = 16.0;

constexpr const char* PLAYHEAD_COLOR = "#ffaa00";
constexpr double PLAYHEAD_WIDTH_PX = 2.0;
constexpr const char* LOCK_LINE_COLOR = "#888888";
constexpr const char* LABEL_COLOR = "#aaaaaa";

// "magma", else "viridis"; with neither the images keep an empty table and draw transparent.
const std::vector<Color>& image_table() {
    static const std::vector<Color> table = tarkel::plot::named_table("magma").value_or(
        tarkel::plot::named_table("viridis").value_or(std::vector<Color>{}));
    return table;
}

// Axes, grid and margins that both lanes share.
void style_lane(PlotLane& lane) {
    tarkel::plot::Panel& panel = lane.panel();
    panel.x.grid = {true, false, GRID_OPACITY};
    panel.y.extent_px = LEFT_AXIS_WIDTH;
    panel.x.extent_px = TIME_AXIS_HEIGHT;
    panel.x.tick_style = panel.y.tick_style = tarkel::views::tick_font();
    panel.y.title_style = tarkel::views::tick_font();
}

// The times of a buffer's frames, kept only for a buffer short enough to be drawn sample by
// sample: a longer one is drawn as strokes whose times the envelope works out, and the times of a
// five-minute take would weigh over 100 MB per plot.
tarkel::plot::DoubleArray build_time_axis(std::size_t frames, int sample_rate) {
    if (frames == 0 || frames > static_cast<std::size_t>(2 * WaveformPlot::DOWNSAMPLE_BUCKETS)) return nullptr;
    std::vector<double> times(frames);
    for (std::size_t i = 0; i < frames; ++i) times[i] = static_cast<double>(i) / sample_rate;
    return std::make_shared<const std::vector<double>>(std::move(times));
}

// Frames the plot reads of a buffer handed with `valid_end`: all without one, else the end within
// the buffer.
std::size_t frames_read(std::size_t frames, std::optional<std::int64_t> valid_end) {
    if (!valid_end) return frames;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(*valid_end, 0, static_cast<std::int64_t>(frames)));
}

// What lane `lane_index` draws of a buffer: a column of a two-column buffer, else the mean of
// all its columns (at least one), worked out where it is read (one column is itself).
tarkel::plot::DrawnLanes lanes_of(const AudioBuffer& buffer) {
    return tarkel::plot::drawn_lanes(buffer.first_sample(), buffer.frames(), buffer.frame_stride(),
                                     buffer.is_vector() ? 1 : buffer.channels());
}

ChannelView channel_of(const AudioBuffer& buffer, std::size_t lane_index) { return lanes_of(buffer).lane(lane_index); }

// The first `n` samples of a drawn channel as contiguous samples: the buffer's own when they
// already are, else a copy (a column of a wider buffer, or the mean of several).
std::span<const float> contiguous_channel(ChannelView channel, std::size_t n, std::vector<float>& scratch) {
    if (channel.stride == 1 && channel.columns == 1) return {channel.first, n};
    scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) scratch[i] = channel[i];
    return scratch;
}

}  // namespace

// ---- construction ----

WaveformPlot::WaveformPlot(std::string_view color) : PlotWidget(nullptr), color_(Color::hex(color)) {
    PlotLane& main = main_lane();
    ViewBox& main_view = main.view_box();
    main_view.set_mouse_enabled(true, false);
    viewport()->installEventFilter(this);
    style_lane(main);
    main.panel().inner_margins.top = MAIN_TOP_MARGIN;
    lanes_[0] = build_lane(main, "Ch1");

    PlotLane& right = add_lane();
    right.set_visible(false);
    style_lane(right);
    ViewBox& right_view = right.view_box();
    right_view.set_mouse_enabled(true, false);
    right_view.set_x_limits({0.0, std::nullopt, std::nullopt});
    right_view.set_auto_range(false, false);
    right_view.link_x(main_view);
    lanes_[1] = build_lane(right, "Ch2");

    auto user_moved = [this] { _on_view_changed_manually(); };
    tarkel::views::connect_guarded(&right_view, &ViewBox::range_changed_by_user, this, user_moved);
    tarkel::views::connect_guarded(&main_view, &ViewBox::range_changed_by_user, this, user_moved);

    setMinimumHeight(MINIMUM_HEIGHT);
    main_view.set_x_limits({0.0, std::nullopt, std::nullopt});
    _apply_waveform_y_range();
    main_view.set_auto_range(false, false);

    _retranslate_ui();
    tarkel::views::connect_guarded(this, &PlotWidget::scene_clicked, this,
                                   [this](QPointF pos, Qt::MouseButton button) { _on_scene_clicked(pos, button); });
}

WaveformPlot::~WaveformPlot() = default;

WaveformPlot::Lane WaveformPlot::build_lane(PlotLane& lane, const char* caption) {
    Lane items;
    items.lane = &lane;

    Curve curve;
    curve.pen = {color_, 1.0};
    items.curve = lane.add_item(std::move(curve));

    Image image;
    image.table = image_table();
    image.visible = false;
    items.image = lane.add_item(std::move(image));

    items.playhead = lane.add_item(VLine{0.0, {Color::hex(PLAYHEAD_COLOR), PLAYHEAD_WIDTH_PX}, false});
    items.lock_line =
        lane.add_item(VLine{0.0, {Color::hex(LOCK_LINE_COLOR), 1.0, tarkel::plot::WidthUnit::pixels, true}, false});

    Text label;
    label.text = caption;  // a channel's caption, the same in every language
    label.coords = tarkel::plot::TextCoords::pixels;
    label.x = LABEL_X_PX;
    label.y = LABEL_Y_PX;
    label.anchor = tarkel::plot::TextAnchor::top_left;
    label.style = tarkel::views::tick_font();
    label.style.color = Color::hex(LABEL_COLOR);
    label.visible = false;
    label.z = LABEL_Z;
    items.label = lane.add_item(std::move(label));
    lane.changed();
    return items;
}

// ---- lanes ----

void WaveformPlot::_set_stereo(bool stereo) {
    if (stereo == stereo_) return;
    stereo_ = stereo;
    PlotLane& main = main_lane();
    PlotLane& right = plot_r();
    right.set_visible(stereo);
    // The main lane's time axis stays: it draws the vertical grid, and its 13 pixels keep the left
    // axis's lowest label from being cut. The R lane's time axis, with values, ends the pair.
    main.panel().x.tick_values = !stereo;
    main.panel().x.extent_px = stereo ? STEREO_GAP : TIME_AXIS_HEIGHT;
    if (stereo) {
        const Range x = main.view_box().x_range();
        right.view_box().set_x_range(x.lo, x.hi);
    }
    for (const Lane& lane : lanes_) {
        edit<Text>(lane, &Lane::label).visible = stereo;
        lane.lane->changed();
    }
}

std::vector<PlotLane*> WaveformPlot::_lane_plots(bool all_lanes) {
    if (stereo_ || all_lanes) return {&main_lane(), &plot_r()};
    return {&main_lane()};
}

ViewBox* WaveformPlot::_lane_vb_at(QPointF scene_pos) {
    for (PlotLane* lane : _lane_plots()) {
        if (lane->view_box().rect_in_canvas().contains(scene_pos)) return &lane->view_box();
    }
    return nullptr;
}

void WaveformPlot::changeEvent(QEvent* event) {
    tarkel::views::guarded([&] {
        if (event->type() == QEvent::LanguageChange) _retranslate_ui();
    });
    PlotWidget::changeEvent(event);
}

void WaveformPlot::_retranslate_ui() {
    setStatusTip(
        tr("Left click: play from cursor  •  Double click: lock/unlock play-from-here marker  •  "
           "Right click / Space: pause  •  Scroll: zoom  •  Drag: pan"));
}

// ---- audio and waveform ----

void WaveformPlot::set_audio(const AudioBuffer& mono, int sample_rate, std::optional<std::int64_t> valid_end,
                             double scale) {
    // Times for every sample only where the curve is drawn sample by sample: an hour of audio
    // would otherwise hold 1.4 GB of them.
    if (mono.frames() > static_cast<std::size_t>(2 * DOWNSAMPLE_BUCKETS))
        time_axis_.reset();
    else if (sr_ != sample_rate || !time_axis_ || time_axis_->size() != mono.frames())
        time_axis_ = build_time_axis(mono.frames(), sample_rate);
    // The same finished samples at another scale (a gain change, normalisation switched) keep
    // their spectrogram: its colours do not depend on the scale. A buffer still filling may be
    // written anywhere below its end (a take's trim moves rows), so it is computed again.
    const bool same_finished = raw_ && !valid_end_ && !valid_end && raw_->same_samples(mono) && sr_ == sample_rate;
    if (!same_finished) spec_cache_.reset();
    raw_ = mono;
    sr_ = sample_rate;
    valid_end_ = valid_end;
    scale_ = scale;
    _set_stereo(!mono.is_vector() && mono.channels() == 2);
    if (mode_ == "spectrogram") {
        _refresh_spectrogram();
    } else {
        _refresh();
    }

    if (!live_follow_ || live_user_panned_ || !valid_end || sample_rate <= 0) return;
    const double t_end = static_cast<double>(*valid_end) / sample_rate;
    ViewBox& view = main_lane().view_box();
    const Range x = view.x_range();
    // The left edge stays; the view widens to the end of the valid data. The R lane follows.
    if (t_end > x.hi) view.set_x_range(x.lo, t_end);
}

void WaveformPlot::summarise(const AudioBuffer& mono, std::optional<std::int64_t> valid_end,
                             std::span<const tarkel::plot::EnvelopeSummary::Stretch> stretches) {
    if (mode_ == "spectrogram" || mono.frames() == 0 || mono.channels() == 0) return;
    const tarkel::plot::DrawnLanes lanes = lanes_of(mono);
    for (std::size_t lane_index = 0; lane_index < lanes.count; ++lane_index) {
        const ChannelView channel = lanes.lane(lane_index);
        if (stretches.size() == lanes.count) summaries_[lane_index].append(channel, stretches[lane_index]);
        summaries_[lane_index].extend(channel, static_cast<std::int64_t>(frames_read(channel.frames, valid_end)));
    }
}

void WaveformPlot::adopt_summary(const AudioBuffer& mono, tarkel::plot::EnvelopeSummary summary) {
    if (mono.frames() == 0 || mono.channels() == 0) return;
    const tarkel::plot::DrawnLanes lanes = lanes_of(mono);
    if (lanes.count == 1 && summary.covers(lanes.lane(0), 0)) summaries_[0] = std::move(summary);
}

void WaveformPlot::clear_audio() {
    raw_.reset();
    time_axis_.reset();
    summaries_ = {};
    spec_cache_.reset();
    for (const Lane& lane : lanes_) {
        empty_curve(lane);
        Image& image = edit<Image>(lane, &Lane::image);
        image.data.reset();
        image.rows = image.columns = 0;
        lane.lane->changed();
    }
}

void WaveformPlot::_refresh() {
    if (!raw_ || raw_->frames() == 0 || raw_->channels() == 0) {  // a buffer of no columns has no samples
        for (const Lane& lane : lanes_) empty_curve(lane);
        return;
    }
    _draw_channel(0, channel_of(*raw_, 0));
    if (stereo_) {
        _draw_channel(1, channel_of(*raw_, 1));
    } else {
        empty_curve(lanes_[1]);  // no right channel of an earlier buffer survives
    }
}

void WaveformPlot::_draw_channel(std::size_t lane_index, ChannelView channel) {
    const Lane& lane = lanes_[lane_index];
    tarkel::plot::EnvelopeSummary& summary = summaries_[lane_index];
    summary.extend(channel, static_cast<std::int64_t>(frames_read(channel.frames, valid_end_)));
    double px = 0.0;
    try {
        px = lane.lane->view_box().pixel_size().height();
    } catch (const std::exception&) {
        px = 0.0;  // no usable size yet: the envelope takes its default stroke height
    }
    tarkel::plot::Envelope envelope = tarkel::plot::minmax_envelope(channel, sr_, valid_end_, px, &summary, scale_);
    Curve& curve = edit<Curve>(lane, &Lane::curve);
    curve.mode = envelope.mode;
    if (envelope.mode == tarkel::plot::CurveMode::connected) {
        // Sample by sample: the shared times of the buffer, as far as the samples drawn.
        curve.x = time_axis_;
        curve.points = envelope.y.size();
    } else {
        curve.x = std::make_shared<const std::vector<double>>(std::move(envelope.x));
        curve.points.reset();
    }
    curve.y = std::make_shared<const std::vector<float>>(std::move(envelope.y));
    lane.lane->changed();
}

void WaveformPlot::empty_curve(const Lane& lane) {
    Curve& curve = edit<Curve>(lane, &Lane::curve);
    curve.x.reset();
    curve.y = tarkel::plot::FloatArray{};
    curve.points.reset();
    lane.lane->changed();
}

void WaveformPlot::_apply_waveform_y_range() {
    for (PlotLane* lane : _lane_plots(true)) {
        ViewBox& view = lane->view_box();
        view.set_y_limits({-Y_EXTENT, Y_EXTENT, 2.0 * Y_EXTENT});
        view.set_y_range(-Y_EXTENT, Y_EXTENT);
    }
}

void WaveformPlot::set_x_limits(double t_min, double t_max) {
    const AxisLimits limits{t_min, t_max, t_max - t_min};
    for (PlotLane* lane : _lane_plots(true)) lane->view_box().set_x_limits(limits);
}

void WaveformPlot::set_live_follow(bool enable) {
    live_follow_ = enable;
    live_user_panned_ = false;
    if (mode_ == "waveform") _apply_waveform_y_range();
}

void WaveformPlot::_on_view_changed_manually() {
    if (live_follow_) live_user_panned_ = true;
}

void WaveformPlot::set_playhead(double time_seconds) {
    for (const Lane& lane : lanes_) {
        edit<VLine>(lane, &Lane::playhead).x = time_seconds;
        lane.lane->changed();
    }
}

void WaveformPlot::set_playhead_visible(bool visible) {
    for (const Lane& lane : lanes_) {
        edit<VLine>(lane, &Lane::playhead).visible = visible;
        lane.lane->changed();
    }
}

void WaveformPlot::set_lock_line(std::optional<double> time_seconds) {
    for (const Lane& lane : lanes_) {
        VLine& line = edit<VLine>(lane, &Lane::lock_line);
        line.visible = time_seconds.has_value();
        if (time_seconds) line.x = *time_seconds;
        lane.lane->changed();
    }
}

// ---- spectrogram and view mode ----

template <class Change>
void WaveformPlot::keeping_x_range(Change&& change) {
    ViewBox& view = main_lane().view_box();
    const Range x = view.x_range();
    std::forward<Change>(change)();
    view.set_x_range(x.lo, x.hi);
}

void WaveformPlot::_refresh_spectrogram() {
    auto hide_images = [this] {
        for (const Lane& lane : lanes_) {
            edit<Image>(lane, &Lane::image).visible = false;
            lane.lane->changed();
        }
    };
    if (!raw_ || sr_ <= 0 || raw_->channels() == 0) {
        hide_images();
        return;
    }
    // Only the valid part: the zeros of a buffer still filling would pull the top level down to
    // the silence floor and paint the whole image in the top colour.
    const auto frames = static_cast<std::int64_t>(raw_->frames());
    const std::int64_t n = valid_end_ ? std::clamp<std::int64_t>(*valid_end_, 0, frames) : frames;
    if (n < SPECTROGRAM_MIN_FRAMES) {
        hide_images();
        spec_cache_.reset();
        return;
    }
    if (!spec_cache_) {
        SpectrogramCache cache;
        std::vector<float> scratch;
        const std::size_t channels = stereo_ ? 2 : 1;
        for (std::size_t c = 0; c < channels; ++c) {
            cache.results.push_back(tarkel::plot::_compute_spectrogram(
                contiguous_channel(channel_of(*raw_, c), static_cast<std::size_t>(n), scratch), sr_));
        }
        // One pair of levels for both channels, set by the louder one, so that their colours
        // compare. Kept with the results: a view switch costs no pass over the matrices.
        for (const Spectrogram& result : cache.results) {
            if (!result.Sxx_log) continue;  // nothing to draw: the images hide below
            const std::optional<double> top = tarkel::plot::percentile_finite(*result.Sxx_log, TOP_LEVEL_PERCENTILE);
            if (top && (!cache.top_db || *top > *cache.top_db)) cache.top_db = top;
        }
        spec_cache_ = std::move(cache);
    }
    const std::vector<Spectrogram>& results = spec_cache_->results;
    if (std::any_of(results.begin(), results.end(), [](const Spectrogram& s) { return !s.Sxx_log; })) {
        hide_images();
        return;
    }
    const std::optional<double> hi = spec_cache_->top_db;
    if (!hi) {  // nothing finite to scale by
        hide_images();
        return;
    }
    const Spectrogram& first = results.front();
    for (std::size_t i = 0; i < std::min(lanes_.size(), results.size()); ++i) {
        const Spectrogram& result = results[i];
        Image& image = edit<Image>(lanes_[i], &Lane::image);
        image.data = result.Sxx_log;
        image.rows = result.n_log;
        image.columns = result.n_frames;
        // The unscaled samples' levels against their own top: a scale multiplies every power by its
        // square, which moves every level and the top by the same decibels, so these are the
        // colours of the scaled samples (the power floor aside, far below the range shown).
        image.levels = {*hi - DYNAMIC_RANGE_DB, *hi};
        image.rect = {0.0, first.log10_f_min, first.t_max, first.log10_f_max - first.log10_f_min};
        image.visible = true;
    }
    const std::vector<tarkel::plot::TickLevel> ticks =
        tarkel::plot::_spectrogram_freq_ticks(first.log10_f_min, first.log10_f_max);
    keeping_x_range([&] {
        for (PlotLane* lane : _lane_plots(true)) {
            lane->panel().y.set_ticks(ticks);
            lane->panel().y.title = FREQUENCY_AXIS_TITLE;
            lane->changed();
        }
    });
    _apply_spectrogram_y_range(first.log10_f_min, first.log10_f_max);
}

void WaveformPlot::_apply_spectrogram_y_range(double log10_f_min, double log10_f_max) {
    for (PlotLane* lane : _lane_plots(true)) {
        ViewBox& view = lane->view_box();
        view.set_y_limits({log10_f_min, log10_f_max, log10_f_max - log10_f_min});
        view.set_y_range(log10_f_min, log10_f_max);
    }
}

void WaveformPlot::set_view_mode(std::string_view mode) {
    if (mode != "waveform" && mode != "spectrogram") return;
    mode_ = mode;
    if (mode_ == "spectrogram") {
        for (const Lane& lane : lanes_) {
            edit<Curve>(lane, &Lane::curve).visible = false;
            lane.lane->changed();
        }
        _refresh_spectrogram();
        return;
    }
    for (const Lane& lane : lanes_) {
        edit<Image>(lane, &Lane::image).visible = false;
        edit<Curve>(lane, &Lane::curve).visible = true;
    }
    keeping_x_range([&] {
        for (PlotLane* lane : _lane_plots(true)) {
            lane->panel().y.set_auto_ticks();
            lane->panel().y.title.clear();
            lane->changed();
        }
    });
    _apply_waveform_y_range();
    _refresh();
}

// ---- pointer ----

bool WaveformPlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport() || event->type() != QEvent::Wheel) return false;
    tarkel::views::guarded([&] {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Always the main lane's time axis, whichever lane is under the cursor: the R lane
            // follows through its link.
            const QPoint angle = wheel->angleDelta();
            const int delta = angle.isNull() ? 0 : angle.y();
            if (delta == 0) return;
            const double scale = std::clamp(std::pow(WHEEL_BASE, delta), 1.0 / WHEEL_FACTOR_LIMIT, WHEEL_FACTOR_LIMIT);
            ViewBox& view = main_lane().view_box();
            view.scale_by(1.0 / scale, 1.0, view.map_to_view(wheel->position()));
            return;
        }
        // A plain wheel scrolls the list of tracks the plot sits in, never the plot.
        if (QWidget* parent = parentWidget()) QCoreApplication::sendEvent(parent, wheel);
    });
    return true;
}

void WaveformPlot::_on_scene_clicked(QPointF scene_pos, Qt::MouseButton button) {
    ViewBox* view = _lane_vb_at(scene_pos);
    if (!view) return;
    if (button == Qt::LeftButton) {
        emit clicked_at(view->map_to_view(scene_pos).x());
    } else if (button == Qt::RightButton) {
        emit right_clicked();
    }
}

void WaveformPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    bool handled = false;
    tarkel::views::guarded([&] {
        if (event->button() != Qt::LeftButton) return;
        const QPointF scene_pos(viewport()->mapFrom(this, event->position().toPoint()));
        ViewBox* view = _lane_vb_at(scene_pos);
        if (!view) return;
        emit double_clicked_at(view->map_to_view(scene_pos).x());
        event->accept();
        handled = true;
    });
    if (!handled) PlotWidget::mouseDoubleClickEvent(event);
}
