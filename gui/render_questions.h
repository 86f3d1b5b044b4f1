#pragma once
#include "gui/model/owner_key.h"         // OwnerKey taken by set_renders
#include "gui/model/render_key.h"        // RenderKey
#include "gui/model/window_constants.h"  // PaneId
#include "gui/pane_canvas.h"             // PaneCanvas returned by canvas
#include "kits/processing_sources.h"     // SourceFactory held by value
#include "signal/audio_buffer.h"         // the raw channel held by value

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FileWidget;
class ProcessorPane;

// What the render slice asks of the panes slice, which is built before it and implements this; the
// render slice holds nothing else of the panes slice once built. The one question of every render
// request is what to render for a pane, answered whole in one call that changes nothing; the rows
// it reads are brought to the pane's rate first, by a call of their own:
//
//     panes_.rebuild_stale_source_rows(proc_id);
//     const RenderRequest answer = panes_.render_request(proc_id);
//     if (answer.factory && !answer.raw) ... start a render under *answer.key
//
// The GUI thread.
namespace tarkel::gui {

class LoadedFile;
class RenderPipeline;
class RenderSlice;

/// What to render for one track pane, as its settings stand: each field is set as far as the one
/// before it was found (a pane, then its recording, then its factory), the rest left empty.
struct RenderRequest {
    /// The pane and the block holding it, to read; null for a pane id no block holds.
    const ProcessorPane* pane = nullptr;
    const FileWidget* block = nullptr;
    /// The recording the block shows; null while the registry holds none under its key.
    std::shared_ptr<const LoadedFile> file;
    /// The pane is the first track of the first block with any: the others follow its time axis.
    bool leader = false;
    /// Seconds of each section of the recording, in section order; empty without sections.
    std::vector<double> section_lengths;
    /// The Source row's label, the pane's kit id and the rate its output runs at.
    std::string source_label;
    std::optional<std::string> hw_id;
    int out_sr = 0;
    /// The row's factory; none for the placeholder or a label without a row. It runs at another
    /// rate than `out_sr` while the rows are stale (RenderQuestions::rebuild_stale_source_rows).
    std::optional<kits::SourceFactory> factory;
    /// With a factory: the render key of the pane's output, whether the pane shows a channel of its
    /// recording unprocessed, and that channel's column of the active section (none when the
    /// recording has no such column).
    std::optional<RenderKey> key;
    bool raw = false;
    std::optional<signal::AudioBuffer> raw_buf;
};

class RenderQuestions {
public:
    /// Hands the render pipeline down to the panes (PanesSlice::set_renders).
    virtual void set_renders(RenderPipeline* renders, OwnerKey<RenderSlice>) = 0;
    /// What to render for the pane as its settings stand (see RenderRequest); changes nothing.
    [[nodiscard]] virtual RenderRequest render_request(PaneId proc_id) const = 0;
    /// Rebuilds the pane's rates, Source rows and Settings button when its row's factory runs at
    /// another rate than the pane's output (the rows were built for another rate); nothing else.
    virtual void rebuild_stale_source_rows(PaneId proc_id) = 0;
    /// Every track pane whose render key rebuilt from its settings now equals `cache_key`
    /// (PanesSlice::procs_matching).
    [[nodiscard]] virtual std::vector<std::pair<PaneId, const ProcessorPane*>> procs_matching(
        const RenderKey& cache_key) const = 0;
    /// The first block showing this file key, or null.
    [[nodiscard]] virtual const FileWidget* file_widget_for(std::string_view file_path) const = 0;
    /// What the render slice draws on the pane (gui/pane_canvas.h); none for a pane id no block
    /// holds.
    [[nodiscard]] virtual std::optional<PaneCanvas> canvas(PaneId proc_id, OwnerKey<RenderSlice>) const = 0;
    /// The active section's column of the channel the pane's source key names, or none
    /// (PanesSlice::raw_buffer_for).
    [[nodiscard]] virtual std::optional<signal::AudioBuffer> raw_buffer_for(PaneId proc_id) const = 0;
    /// Rebuilds the pane's rates, Source rows and Settings button (a section's silent channels
    /// changed).
    virtual void rebuild_source_list_for_proc(PaneId proc_id) = 0;
    /// After a take stopped: the L and Settings buttons follow, then the armed pane's monitor
    /// starts again (PanesSlice::update_monitor_btn_enabled_states,
    /// PanesSlice::resume_mic_monitor_after_recording).
    virtual void update_monitor_btn_enabled_states() = 0;
    virtual void resume_mic_monitor_after_recording() = 0;

protected:
    RenderQuestions() = default;
    ~RenderQuestions() = default;
    RenderQuestions(const RenderQuestions&) = default;
    RenderQuestions& operator=(const RenderQuestions&) = default;
};

}  // namespace tarkel::gui
