/*
 * Switches a pane between its waveform plot and a placeholder text, and relays the plot's clicks
 * with the pane's id added. _build_stack has to run before any display operation, since those use
 * the plot without checking that it exists. The view mode and the leader plot are stored in the
 * pane, so _show_audio can apply both again after handing over new audio.
 */
#include "views/display_pane.h"

#include "views/waveform_plot.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>

namespace tarkel::views {

namespace {

// These indexes must match the order in which _build_stack adds the two widgets.
constexpr int PLOT_PAGE = 0;
constexpr int PLACEHOLDER_PAGE = 1;
// A fraction of the range's length: 0 to 10 seconds is shown as -0.2 to 10.2, before the plot's
// limits apply.
constexpr double INITIAL_RANGE_PADDING = 0.02;

}  // namespace

DisplayPane::DisplayPane(int proc_id, QWidget* parent) : QWidget(parent), proc_id_(proc_id) {}

void DisplayPane::_build_stack(QBoxLayout& outer, std::string_view color, int min_height) {
    stack_host_ = new QWidget;
    stack_host_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack_host_->setMinimumHeight(min_height);
    stack_ = new QStackedLayout(stack_host_);
    stack_->setContentsMargins(0, 0, 0, 0);
    outer.addWidget(stack_host_, 1);

    plot_ = new WaveformPlot(color);
    connect(plot_, &WaveformPlot::clicked_at, this, [this](double t) { emit clicked_at_time(proc_id_, t); });
    connect(plot_, &WaveformPlot::double_clicked_at, this,
            [this](double t) { emit double_clicked_at_time(proc_id_, t); });
    connect(plot_, &WaveformPlot::right_clicked, this, &DisplayPane::right_clicked);
    stack_->addWidget(plot_);

    placeholder_ = new QLabel;
    placeholder_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(placeholder_);
    // A stacked layout shows the first widget added to it, here the plot, so the placeholder has
    // to be selected explicitly.
    stack_->setCurrentIndex(PLACEHOLDER_PAGE);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DisplayPane::_show_audio(const tarkel::signal::AudioBuffer& audio, int sample_rate,
                              std::optional<std::int64_t> valid_end, double scale) {
    plot_->set_audio(audio, sample_rate, valid_end, scale);
    plot_->set_view_mode(view_mode_);
    stack_->setCurrentIndex(PLOT_PAGE);
    _reapply_x_link();
}

void DisplayPane::_show_placeholder() {
    // Only the audio goes; the stored view mode and leader stay for the next _show_audio.
    plot_->clear_audio();
    stack_->setCurrentIndex(PLACEHOLDER_PAGE);
}

// ---- display operations ----

void DisplayPane::set_view_mode(std::string_view mode) {
    // Kept as an own string, because `mode` is only a view and the text is needed again with later
    // audio.
    view_mode_ = mode;
    plot_->set_view_mode(mode);
}

void DisplayPane::set_playhead(double time_seconds) { plot_->set_playhead(time_seconds); }

void DisplayPane::set_lock_line(std::optional<double> time_seconds) { plot_->set_lock_line(time_seconds); }

void DisplayPane::set_live_follow(bool enable) { plot_->set_live_follow(enable); }

void DisplayPane::set_active(bool active) { plot_->set_playhead_visible(active); }

void DisplayPane::set_x_limits(double t_min, double t_max) { plot_->set_x_limits(t_min, t_max); }

void DisplayPane::set_initial_x_range(double t_min, double t_max) {
    plot_->set_x_range(t_min, t_max, INITIAL_RANGE_PADDING);
}

void DisplayPane::link_x_to(WaveformPlot* leader) {
    // Links go both ways and last until a plot goes, so a link to an earlier leader would keep
    // pulling this plot (and, once it leads, every pane that follows it) along with that pane.
    if (x_link_plot_ && x_link_plot_ != plot_ && x_link_plot_ != leader) plot_->drop_x_link(*x_link_plot_);
    // Stored even when it is the pane's own plot; _reapply_x_link then skips it, so a plot is
    // never linked to itself.
    x_link_plot_ = leader;
    _reapply_x_link();
}

void DisplayPane::_reapply_x_link() {
    if (x_link_plot_ && x_link_plot_ != plot_) plot_->set_x_link(*x_link_plot_);
}

}  // namespace tarkel::views
