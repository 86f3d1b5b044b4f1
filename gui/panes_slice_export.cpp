// PanesSlice, this file's share: what a track pane hands out of its output, and its Export: the
// suggested name, the save dialog, the write on a worker behind the window's progress dialog, and
// the export folder every export dialog of the window starts in.
#include "audio/sound_file.h"
#include "foundation/stack_trace.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set_launcher.h"
#include "gui/file_widget.h"
#include "gui/model/gui_constants.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/render_math.h"
#include "gui/model/track_texts.h"
#include "gui/panes_slice.h"
#include "gui/render_pipeline.h"
#include "gui/window_context.h"
#include "views/dialogs.h"
#include "views/job_runner.h"
#include "views/processor_pane.h"
#include "views/progress_value.h"

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressDialog>

#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <variant>

namespace tarkel::gui {

using foundation::fill;
using foundation::qt_text;

namespace {

// How long an export runs before its progress dialog shows.
constexpr int EXPORT_DIALOG_DELAY_MS = 400;

// The separators of this system's paths.
constexpr std::string_view SEPARATORS = std::filesystem::path::preferred_separator == '/' ? "/" : "/\\";

// Everything before the last path separator of `path`; empty for a bare name.
std::string folder_part(std::string_view path) {
    const std::size_t at = path.find_last_of(SEPARATORS);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

// Everything after it.
std::string file_name_part(std::string_view path) {
    const std::size_t at = path.find_last_of(SEPARATORS);
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

bool is_folder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), error);
}

}  // namespace

// ---- the audio hand-off ----

PaneAudio PanesSlice::pane_audio(const ProcessorPane& pp, const FileWidget& fw, bool& from_cache) const {
    from_cache = false;
    PaneAudio audio;
    std::optional<signal::AudioBuffer> buf;
    int rate = 48000;
    const LoadedFile* lf = file_of(fw);
    if (lf) {
        const std::optional<std::string> hw_id = _pane_hw_id(pp, fw);
        rate = _pane_output_sr(hw_id, lf->sample_rate(), &pp);
        const int section = lf->sections() && !lf->sections()->empty() ? lf->section_idx() : -1;
        audio.key = _proc_cache_key(pp.proc_id(), lf->key(), hw_id, pp.selected_source().toStdString(), section, rate);
        audio.pending = renders_ && renders_->render_in_flight(*audio.key);
        // A running render's partly written buffer is never handed out, whatever the cache holds.
        if (audio.pending) return audio;
        if (std::optional<ProcCacheEntry> hit = renders_ ? renders_->proc_cache_get(*audio.key) : std::nullopt) {
            buf = std::move(hit->buf);
            from_cache = true;
        }
    }
    if (!buf) {
        // A raw channel still loading, or a recording gone from the registry: what the pane shows,
        // at its scale, as far as the load has come (the rows past it are still being written).
        if (const DisplayBuffer* shown = renders_ ? renders_->shown_buffer(pp.proc_id()) : nullptr) {
            const std::optional<std::int64_t> loaded =
                lf && lf->loading() ? std::optional(lf->loaded_samples()) : std::nullopt;
            buf = scale_buf(shown->buf, shown->scale, loaded);
        }
    }
    if (!buf || buf->frames() == 0) {
        from_cache = false;
        return audio;
    }
    audio.buf = std::move(buf);
    audio.sample_rate = rate;
    return audio;
}

PaneAudio PanesSlice::_pane_audio_for(const ProcessorPane& pp, const FileWidget& fw) const {
    bool from_cache = false;
    return pane_audio(pp, fw, from_cache);
}

// ---- export ----

void PanesSlice::_on_proc_export(PaneId proc_id) {
    const auto [pp, fw] = find_pane(proc_id);
    if (!pp || !fw) return;
    const LoadedFile* lf = file_of(*fw);
    bool from_cache = false;
    const PaneAudio audio = pane_audio(*pp, *fw, from_cache);
    if (!audio.buf || !from_cache) {
        // The shown buffer is scaled, or a prefix of a load: the raw output is rendered again instead.
        if (audio.buf && lf && renders_) renders_->refresh_proc(proc_id);
        ctx_.show_status(tr("Nothing to export — render hasn't completed."));
        return;
    }
    // Fixed here: a render that lands while the dialog is open changes nothing written. A cached
    // render is never written again, so its handle, held until the file is written, fixes it
    // without a copy, whatever becomes of the cache meanwhile.
    const signal::AudioBuffer samples = *audio.buf;
    const int sample_rate = *audio.sample_rate;

    const std::string file_key = fw->file_path().toStdString();
    std::string stem;
    if (lf && lf->path().starts_with(LIVE_KEY_PREFIX))
        stem = lf->basename();
    else if (lf)
        stem = _display_basename(lf->path());
    else
        stem = file_name_part(file_key);
    stem = drop_last_extension(stem);
    std::string start_folder = folder_part(lf ? lf->path() : file_key);
    if (!is_folder(start_folder)) start_folder.clear();

    const std::string suggested =
        _suggested_export_path(export_file_name(stem, pp->selected_source().toStdString()), start_folder);
    const QString chosen = ctx_.deps.dialogs->save_file_name(&ctx_.window, tr("Export processed .wav"),
                                                             qt_text(suggested), tr("WAV files (*.wav)"));
    if (chosen.isEmpty()) return;
    _write_export(chosen.toStdString(), samples, sample_rate);
}

void PanesSlice::_write_export(const std::string& out_path, const signal::AudioBuffer& samples, int sample_rate) {
    const std::string filename = file_name_part(out_path);
    auto* dialog = new QProgressDialog(&ctx_.window);
    dialog->setWindowTitle(tr("Export"));
    dialog->setLabelText(fill(tr("Exporting {filename}…"), {{"filename", filename}}));
    dialog->setCancelButtonText(tr("Cancel"));
    dialog->setRange(0, 100);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // At its minimum, so that the delay below starts the dialog's own timer afresh: a short export
    // is done before the dialog would show, and the window takes no input meanwhile.
    views::set_progress_value(*dialog, 0);
    dialog->setMinimumDuration(EXPORT_DIALOG_DELAY_MS);
    views::JobDialog view =
        views::progress_job_dialog(dialog, [](QProgressDialog& shown, const views::JobReport& report) {
            views::set_progress_value(shown, static_cast<int>(report.total > 0 ? 100 * report.done / report.total : 0));
        });
    view.shows_itself = true;
    views::run_modal_job<std::monostate>(
        std::move(view),
        // One of the window's workers, so that its close stops the write and leaves no file.
        {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers),
         .thread_name = "pane-export",
         .clock = ctx_.deps.clock},
        [out_path, samples, sample_rate](const foundation::JobControl& control) {
            audio::write_float_sound_file(std::filesystem::path(out_path), samples, sample_rate, control);
            return std::monostate{};
        },
        [this, out_path, filename](views::JobOutcome<std::monostate> outcome) {
            if (std::holds_alternative<Cancelled>(outcome)) {
                ctx_.show_status(fill(tr("Export of {filename} cancelled."), {{"filename", filename}}));
                return;
            }
            if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
                ctx_.show_status(
                    fill(tr("Export failed: {error}"), {{"error", foundation::exception_message(*error)}}));
                return;
            }
            _remember_export_dir(out_path);
            ctx_.show_status(fill(tr("Exported {filename}"), {{"filename", filename}}));
        });
}

// ---- the export folder ----

std::string PanesSlice::_suggested_export_path(const std::string& filename, const std::string& fallback_dir) const {
    std::string folder = ctx_.settings.value(qt_text(LAST_EXPORT_DIR_KEY)).toString().toStdString();
    if (!is_folder(folder)) folder = fallback_dir;
    if (folder.empty()) return filename;
    return (std::filesystem::path(folder) / filename).string();
}

void PanesSlice::_remember_export_dir(const std::string& out_path) {
    const std::string folder = folder_part(out_path);
    if (!folder.empty()) ctx_.settings.setValue(qt_text(LAST_EXPORT_DIR_KEY), qt_text(folder));
}

}  // namespace tarkel::gui
