#pragma once
#include "plot/envelope.h"        // the stretches summarise takes
#include "signal/audio_buffer.h"  // the buffers shown

#include <cstdint>
#include <optional>
#include <span>

class ProcessorPane;

// What the render slice draws on a track pane: what its plot shows (a buffer, or the placeholder
// of a render under way or of a take not started), how far it follows a live take, and its time
// axis. The pane is the panes slice's, which fills its controls; what it shows is the render
// slice's to decide, so the panes slice hands a pane's canvas to the render slice alone
// (RenderQuestions::canvas, taking the render slice's key), and a canvas writes nothing else of the
// pane:
//
//     if (const std::optional<PaneCanvas> canvas = panes_.canvas(proc_id, {})) canvas->show_processing();
//
// Held for one step, never kept: the pane may go on the next turn. The GUI thread.
namespace tarkel::gui {

class PanesSlice;

class PaneCanvas {
public:
    /// The pane drawn on, to read.
    [[nodiscard]] const ProcessorPane& pane() const { return *pane_; }

    /// ProcessorPane::set_audio.
    void set_audio(const std::optional<signal::AudioBuffer>& mono, int sample_rate,
                   std::optional<std::int64_t> valid_end = std::nullopt, double scale = 1.0) const;
    /// ProcessorPane::show_processing and show_waiting_for_recording.
    void show_processing() const;
    void show_waiting_for_recording() const;
    /// views::DisplayPane::set_live_follow, set_x_limits and set_initial_x_range.
    void set_live_follow(bool enable) const;
    void set_x_limits(double t_min, double t_max) const;
    void set_initial_x_range(double t_min, double t_max) const;
    /// WaveformPlot::summarise on the pane's plot.
    void summarise(const signal::AudioBuffer& mono, std::optional<std::int64_t> valid_end,
                   std::span<const plot::EnvelopeSummary::Stretch> stretches = {}) const;

private:
    friend class PanesSlice;
    explicit PaneCanvas(ProcessorPane& pane) : pane_(&pane) {}

    ProcessorPane* pane_;
};

}  // namespace tarkel::gui
