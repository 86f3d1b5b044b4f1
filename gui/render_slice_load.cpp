// RenderSlice, this file's share: loading: a file's progress, completion and failure, for
// recordings read from disk and takes captured by a recorder slot alike.
#include "doa/doa_take.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/placeholders.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "views/job_runner.h"
#include "views/processor_pane.h"
#include "views/waveform_plot.h"

#include <QtCore/QStringList>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarkel::gui {
namespace {

using foundation::fill;
using signal::AudioBuffer;

// The section load completion selects: the first whose name, lower-cased, holds "standard 3quest";
// else the first.
int default_section(const std::vector<AudacitySection>& sections) {
    constexpr std::string_view wanted = "standard 3quest";
    const auto found = std::ranges::find_if(sections, [&](const AudacitySection& section) {
        // Lower-casing makes an ASCII letter of no character but an ASCII capital and two others
        // (İ an i, the Kelvin sign a k, neither of them wanted), so a name that does not hold the
        // words in ASCII of any case cannot hold them lower-cased: 10,000 names of 1,024 characters
        // lower-cased whole held the window 35 ms.
        const auto ascii_match = [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        };
        if (std::ranges::search(section.name, wanted, ascii_match).empty()) return false;
        return foundation::lower_unicode(section.name).find(wanted) != std::string::npos;
    });
    return found == sections.end() ? 0 : static_cast<int>(found - sections.begin());
}

// The loader's stretch of the column `track` shows, a column of the file's buffer as the loader
// reads it (not a section, which only a finished load has); none for anything else.
std::span<const plot::EnvelopeSummary::Stretch> column_stretch(
    const LoadedFile& lf, const AudioBuffer& track, const std::vector<plot::EnvelopeSummary::Stretch>& stretches) {
    const AudioBuffer audio = lf.audio();
    if (track.channels() != 1 || track.frames() != audio.frames() || track.frame_stride() != audio.channels())
        return {};
    const std::ptrdiff_t column = track.first_sample() - audio.first_sample();
    if (column < 0 || static_cast<std::size_t>(column) >= stretches.size()) return {};
    return {&stretches[static_cast<std::size_t>(column)], 1};
}

}  // namespace

void RenderSlice::fit_panes(const std::string& path, double duration) {
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!fw) return;
    for (const ProcessorPane* pp : fw->processor_panes()) {
        if (const std::optional<PaneCanvas> canvas = panes_.canvas(pp->proc_id(), {})) {
            canvas->set_x_limits(0.0, duration);
            canvas->set_initial_x_range(0.0, duration);
        }
        _proc_xlimits_for[pp->proc_id()] = path;
    }
}

void RenderSlice::show_initial_x_range(const std::string& path, double t_max) {
    if (const FileWidget* fw = panes_.file_widget_for(path))
        for (const ProcessorPane* pp : fw->processor_panes())
            if (const std::optional<PaneCanvas> canvas = panes_.canvas(pp->proc_id(), {}))
                canvas->set_initial_x_range(0.0, t_max);
}

void RenderSlice::_on_load_progress(const std::string& path, std::int64_t samples_so_far,
                                    const std::vector<plot::EnvelopeSummary::Stretch>& column_summaries,
                                    const std::optional<AudioBuffer>& grown, std::optional<double> fraction_read) {
    const std::shared_ptr<LoadedFile> record = files_.load_record(path, {});
    if (!record) return;
    LoadedFile& lf = *record;
    // A take's fill level is the capture callback's to move.
    const bool live = lf.live();
    // The rows come before the fill level that covers them.
    if (!live && grown) lf.grow_load(*grown, {});
    if (!live) lf.advance_load(samples_so_far, {});
    // Of a file whose length is still being found, the time axes show what is read so far.
    if (!live && grown) fit_panes(path, std::max(0.001, static_cast<double>(grown->frames()) / lf.sample_rate()));
    if (live && lf.echo_cal_state() == EchoCalState::pending) return;
    const double now = ctx_.deps.clock();
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!fw) return;

    const double interval = live ? LIVE_PANE_REDRAW_INTERVAL_S : PANE_REDRAW_INTERVAL_S;
    for (const ProcessorPane* pp : fw->processor_panes()) {
        const PaneId pid = pp->proc_id();
        const std::optional<AudioBuffer> buf = panes_.raw_buffer_for(pid);
        const std::optional<PaneCanvas> canvas = panes_.canvas(pid, {});
        if (!buf || !canvas) continue;
        const std::int64_t valid_end = lf.loaded_samples();
        // Between redraws the track's summary keeps up with the load, from the blocks the loader
        // worked out, so neither this step nor a redraw reads the samples read since the last one.
        if (!live) canvas->summarise(*buf, valid_end, column_stretch(lf, *buf, column_summaries));
        const auto last = _last_proc_redraw.find(pid);
        if (now - (last == _last_proc_redraw.end() ? 0.0 : last->second) < interval) continue;
        _set_proc_audio(pid, *buf, lf.sample_rate(), valid_end);
        _last_proc_redraw[pid] = now;
    }
    if (live) return;
    // Divided by the rows allocated, so a file shorter than its header never reaches 100; a file
    // read into growing room counts its bytes instead.
    const double pct = fraction_read ? 100.0 * *fraction_read
                                     : 100.0 * static_cast<double>(lf.loaded_samples()) /
                                           static_cast<double>(std::max<std::size_t>(1, lf.audio().frames()));
    ctx_.show_status(fill(tr("Loading {basename}… {pct:.0f}%"), {{"basename", lf.basename()}, {"pct", pct}}));
}

void RenderSlice::_on_load_done(const std::string& path, std::int64_t total_samples,
                                std::optional<std::vector<AudacitySection>> sections, std::vector<float> column_peaks,
                                std::optional<std::shared_ptr<const doa::DoaTake>> found_take,
                                std::optional<AudioBuffer> grown, std::optional<std::string> length_note) {
    const std::shared_ptr<LoadedFile> lf = files_.load_record(path, {});
    if (!lf) return;
    // A file from disk holds the rows it was read to: grown to them, or cut where it ended early.
    const std::size_t rows_before = lf->audio().frames();
    if (!lf->live()) {
        if (grown) lf->grow_load(std::move(*grown), {});
        lf->keep_loaded_rows(total_samples, {});
    }
    const bool length_changed = !lf->live() && lf->audio().frames() != rows_before;
    lf->end_load(total_samples, {});

    if (lf->live()) {
        lf->end_capture(total_samples, {});
        // The recorder hears that its take ended and names none from then on.
        load_events_.take_ended.publish(path);
        files_.set_recorder_state(path, RecorderState::recorded);
        files_.enable_recorder_export(path, total_samples > 0);
        fit_panes(path, std::max(0.001, static_cast<double>(lf->audio().frames()) / lf->sample_rate()));
        panes_.update_monitor_btn_enabled_states();
        panes_.resume_mic_monitor_after_recording();
    }

    // The loader read the sidecar and found the peaks; a broken take costs the file its take,
    // never its load.
    lf->set_load_findings(std::move(sections), std::move(column_peaks), {});

    // The take's video index is walked on a worker: a long take would hold the window otherwise.
    if (found_take || !ctx_.deps.load_take) {
        _attach_take(*lf, found_take.value_or(nullptr));
    } else {
        // Until the worker is back the file holds no take, not the one of an earlier load.
        lf->set_doa_take(nullptr, {});
        using TakeFound = std::shared_ptr<const doa::DoaTake>;
        (void)views::start_job<TakeFound>(
            ctx_.window, {.launcher = ctx_.deps.launcher, .thread_name = "take-load", .clock = ctx_.deps.clock},
            [load = ctx_.deps.load_take, audio_path = std::filesystem::path(lf->path())](
                const foundation::JobControl&) -> TakeFound { return load(audio_path); },
            {},
            [this, path, lf, length_note](views::JobOutcome<TakeFound> outcome) {
                // A file removed or loaded anew meanwhile is not the one this take was read for.
                const std::shared_ptr<const LoadedFile> now = files_.registry().find(path);
                if (!now || now != lf) return;
                try {
                    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
                    if (const auto* take = std::get_if<TakeFound>(&outcome)) _attach_take(*lf, *take);
                    if (lf->doa_take() && !lf->doa_take()->sidecar_set_aside.empty())
                        ctx_.show_status(_loaded_status(*lf, length_note));
                } catch (const std::exception& error) {
                    foundation::write_err("[doa-take] load failed for " + lf->path() + ": " +
                                          foundation::error_text(error) + "\n");
                }
            });
    }

    // Selected before the selector is filled and the panes render, so every pane renders it.
    if (lf->sections()) lf->select_default_section(default_section(*lf->sections()), {});

    if (const FileWidget* fw = panes_.file_widget_for(path)) {
        files_.set_recording_actions_enabled(path, true);
        files_.show_sections(path);
        if (lf->sections()) {
            const auto [sec_start, sec_end] = lf->section_slice();
            // The time axis starts at 0 at the section's start.
            fit_panes(path, std::max(0.001, static_cast<double>(sec_end - sec_start) / lf->sample_rate()));
        } else if (length_changed) {
            fit_panes(path, std::max(0.001, static_cast<double>(lf->audio().frames()) / lf->sample_rate()));
        }
        for (const ProcessorPane* pp : fw->processor_panes()) {
            // The Source rows mark the channels silent in the active section.
            if (lf->sections()) panes_.rebuild_source_list_for_proc(pp->proc_id());
            refresh_proc(pp->proc_id());
        }
    }
    load_events_.loaded.publish(path);
    if (length_note) foundation::write_err("[load] " + *length_note + "\n");
    ctx_.show_status(_loaded_status(*lf, length_note));
}

QString RenderSlice::_loaded_status(const LoadedFile& lf, const std::optional<std::string>& length_note) {
    const QString loaded =
        length_note ? fill(tr("Loaded {basename}: {note}"), {{"basename", lf.basename()}, {"note", *length_note}})
                    : fill(tr("Loaded {basename}."), {{"basename", lf.basename()}});
    const std::shared_ptr<const doa::DoaTake>& take = lf.doa_take();
    if (!take || take->sidecar_set_aside.empty()) return loaded;
    return loaded + " " +
           fill(tr("{reason}, so the video's timing is estimated from its frame count."),
                {{"reason", take->sidecar_set_aside}});
}

void RenderSlice::_attach_take(LoadedFile& lf, std::shared_ptr<const doa::DoaTake> take) {
    lf.set_doa_take(std::move(take), {});
    if (!lf.doa_take()) return;
    const std::array<foundation::Placeholder, 3> values{{{"basename", lf.basename()},
                                                         {"n", static_cast<std::int64_t>(lf.doa_take()->n_frames())},
                                                         {"d", lf.doa_take()->duration_s()}}};
    foundation::write_err(
        foundation::fill_placeholders("[doa-take] found take for {basename}: {n} frames, {d:.1f}s video\n", values));
}

void RenderSlice::_on_load_error(const std::string& path, const std::string& msg) {
    const std::shared_ptr<LoadedFile> lf = files_.load_record(path, {});
    const std::string name = lf ? lf->basename() : std::filesystem::path(path).filename().string();

    if (recording_path.get() == path || (lf && lf->live())) {
        // The slot stays, empty and idle, ready for another take; the recorder names none.
        load_events_.take_failed.publish(path);
        if (lf) {
            lf->empty_failed_take({});
        }
        files_.set_recorder_state(path, RecorderState::idle);
        panes_.update_monitor_btn_enabled_states();
        panes_.resume_mic_monitor_after_recording();
        foundation::write_err("[recorder] " + name + ": recording error: " + msg + "\n");
        ctx_.show_status(fill(tr("Recording error ({name}): {msg}"), {{"name", name}, {"msg", msg}}));
        return;
    }
    // One close path for the user's close and a failed read: the removal's own status is replaced.
    files_._on_file_remove_requested(path);
    ctx_.show_status(fill(tr("Load error ({name}): {msg}"), {{"name", name}, {"msg", msg}}));
}

}  // namespace tarkel::gui
