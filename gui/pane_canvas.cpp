/*
 * Forwards the canvas's calls to the wrapped pane with their arguments unchanged. The methods can
 * be const and still change the pane, because constness stops at the pointer. The pane's full type
 * is included here, as the header only declares it.
 */
#include "gui/pane_canvas.h"

#include "views/processor_pane.h"
#include "views/waveform_plot.h"

namespace tarkel::gui {

void PaneCanvas::set_audio(const std::optional<signal::AudioBuffer>& mono, int sample_rate,
                           std::optional<std::int64_t> valid_end, double scale) const {
    pane_->set_audio(mono, sample_rate, valid_end, scale);
}

void PaneCanvas::show_processing() const { pane_->show_processing(); }

void PaneCanvas::show_waiting_for_recording() const { pane_->show_waiting_for_recording(); }

void PaneCanvas::set_live_follow(bool enable) const { pane_->set_live_follow(enable); }

void PaneCanvas::set_x_limits(double t_min, double t_max) const { pane_->set_x_limits(t_min, t_max); }

void PaneCanvas::set_initial_x_range(double t_min, double t_max) const { pane_->set_initial_x_range(t_min, t_max); }

void PaneCanvas::summarise(const signal::AudioBuffer& mono, std::optional<std::int64_t> valid_end,
                           std::span<const plot::EnvelopeSummary::Stretch> stretches) const {
    // Unlike the others, this goes to the pane's plot directly.
    pane_->plot()->summarise(mono, valid_end, stretches);
}

}  // namespace tarkel::gui
