// FilesSlice, this file's share: the track registry's second block of a recording and its change of
// file: Duplicate, which opens the recording again below its block with every track and cached
// render, and Swap Recording, which keeps a block and its tracks and puts another file under them.
#include "audio/audio_player.h"
#include "audio/sound_file.h"
#include "foundation/error.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/loaded_file.h"
#include "gui/pane_playback.h"
#include "gui/panes_slice.h"
#include "gui/render_pipeline.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "kits/processors.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/processor_pane.h"
#include "views/quiet_fill.h"

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

using foundation::fill;

namespace {

// A rate in kHz as the refusals write it: 48, 44.1, 22.05.
std::string rate_text(int sample_rate_hz) { return foundation::format_g(sample_rate_hz / 1000.0, 6); }

}  // namespace

std::pair<FileWidget*, std::shared_ptr<LoadedFile>> FilesSlice::_loaded_block(const std::string& key) {
    FileWidget* fw = block(key);
    const std::shared_ptr<LoadedFile> registered = _files.find(key);
    if (!fw || !registered || fw->is_recorder()) return {};
    // Until its load completes the buffer is still being written: it can be neither shared nor
    // left for another file.
    if (registered->loading()) {
        ctx_.show_status(fill(tr("Wait for {basename} to finish loading."), {{"basename", registered->basename()}}));
        return {};
    }
    return {fw, registered};
}

// ---- Duplicate ----

void FilesSlice::_on_duplicate_recording(const std::string& key) {
    const auto [source_fw, source] = _loaded_block(key);
    if (!source_fw) return;
    const std::string copy_key = _new_file_key(source->path());
    const std::shared_ptr<LoadedFile> copy =
        source->duplicate(copy_key, _basename_for_key(source->path(), copy_key), {});
    _files.set(copy_key, copy);
    const auto source_at = std::ranges::find(_file_widgets, source_fw) - _file_widgets.begin();

    // A copy left half built would stay loading for ever: whatever fails takes it away again.
    try {
        FileWidget& fw = build_block(copy_key, *copy, true, false, std::nullopt, static_cast<int>(source_at) + 1);
        {
            const views::QuietFill quiet(*fw.hardware_combo());
            fw.set_selected_hardware(source_fw->selected_hardware());
        }
        _sync_hw_for_file(copy_key);
        for (const ProcessorPane* pp : source_fw->processor_panes()) _add_track_from_state(fw, _track_state(*pp));
        fw.set_color_idx(source_fw->color_idx());
        // Before any render: a track of a recording marked loading only shows its placeholder.
        copy->end_duplicate_load({});
        fw.set_recording_actions_enabled(true);

        if (copy->sections() && !copy->sections()->empty()) {
            show_sections(copy_key);
            const auto [start, end] = copy->section_slice();
            const double duration = std::max(static_cast<double>(end - start) / copy->sample_rate(), 0.001);
            if (renders_) renders_->fit_panes(copy_key, duration);
        }
        // In place before the first render, so a fully rendered recording duplicates without one; a
        // copy whose renders could not follow goes again.
        if (const std::exception_ptr failed = _files.events().copied.publish(key, copy_key))
            std::rethrow_exception(failed);
        if (renders_)
            for (const ProcessorPane* pp : fw.processor_panes()) renders_->refresh_proc(pp->proc_id());
    } catch (const std::exception& e) {
        _close_entry(copy_key);
        _show_open_failure(source->path(), e.what());
        return;
    }
    panes_._restretch_files();
    panes_._update_x_links();
    ctx_.show_status(fill(tr("Duplicated {basename}."), {{"basename", source->basename()}}));
}

// ---- Swap Recording ----

SwapCheck FilesSlice::_swap_recording_problem(const FileWidget& fw, const LoadedFile& lf, const std::string& path,
                                              int n_channels, int sample_rate,
                                              const std::optional<std::vector<std::string>>& channel_names) const {
    const std::string name = _display_basename(path);
    const std::string rate_k = rate_text(sample_rate);
    const std::string kit = fw.selected_hardware().toStdString();
    SwapCheck check;
    if (!_loaded_file_fits_kit(kit, n_channels, sample_rate)) {
        check.reason = fill(tr("{kit} can't run on {name} ({channels} channels, {rate} kHz)."),
                            {{"kit", kits::kit_registry().hardware_display_label(kit)},
                             {"name", name},
                             {"channels", n_channels},
                             {"rate", rate_k}});
        return check;
    }
    // Names the new file's channels as a registered record would.
    const LoadedFile probe(
        LoadedFile::Fields{.path = path,
                           .basename = name,
                           .sample_rate = sample_rate,
                           .n_channels = n_channels,
                           .audio = signal::AudioBuffer::matrix(0, static_cast<std::size_t>(std::max(n_channels, 0))),
                           .channel_names = channel_names});

    int n = 0;
    for (const ProcessorPane* pp : fw.processor_panes()) {
        ++n;  // every track counts, also one without a mode
        const std::string source = pp->selected_source().toStdString();
        if (kits::names_no_source(source)) continue;
        if (kit == kits::EXTERNAL) {
            const std::optional<int> ch = lf.channel_index_for_label(source);
            if (!ch) continue;
            if (*ch >= n_channels) {
                check.reason =
                    fill(tr("Track {n} plays channel {ch}, which {name} doesn't have ({channels} channels)."),
                         {{"n", n}, {"ch", *ch}, {"name", name}, {"channels", n_channels}});
                return check;
            }
            check.relabel[pp->proc_id()] = probe.channel_label(*ch);
            continue;
        }
        const std::optional<std::string> hw = panes_._pane_hw_id(*pp, fw);
        if (!hw) continue;
        if (!_loaded_file_fits_kit(*hw, n_channels, sample_rate)) {
            check.reason =
                fill(tr("Track {n} ({mode}) can't run on {name} ({channels} channels, {rate} kHz)."),
                     {{"n", n}, {"mode", source}, {"name", name}, {"channels", n_channels}, {"rate", rate_k}});
            return check;
        }
        const int track_rate = pp->selected_sample_rate();
        if (track_rate == 0) continue;
        const std::vector<int> rates = kits::available_pipeline_rates(*hw, sample_rate);
        if (std::ranges::find(rates, track_rate) == rates.end()) {
            check.reason = fill(tr("Track {n} runs at {track_rate} kHz, which {name} ({rate} kHz) can't provide."),
                                {{"n", n}, {"track_rate", rate_text(track_rate)}, {"name", name}, {"rate", rate_k}});
            return check;
        }
    }
    return check;
}

void FilesSlice::_on_swap_recording(const std::string& key) {
    const auto [fw, old] = _loaded_block(key);
    if (!fw) return;
    const QString picked = ctx_.deps.dialogs->open_file_name(
        &ctx_.window, fill(tr("Swap {basename} for another recording"), {{"basename", old->basename()}}),
        QString::fromStdString(std::filesystem::path(old->path()).parent_path().string()),
        tr("Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)"), nullptr, {});
    if (picked.isEmpty()) return;
    _open_recordings({picked.toStdString()}, false,
                     [this, key](OpenedRecording opened) { _swap_in(key, std::move(opened)); });
}

void FilesSlice::_swap_in(const std::string& key, OpenedRecording opened) {
    // The block as it is now: it may have been closed, swapped or Duplicated meanwhile.
    const auto [fw, old] = _loaded_block(key);
    if (!fw) return;
    const std::string path = opened.path;
    // Everything that can fail comes before the old recording is retired, the new buffer
    // included, so a refused or failed swap leaves the block as it was.
    if (opened.failure) {
        _show_open_failure(path, *opened.failure);
        return;
    }
    const audio::SoundFileInfo info = opened.info;
    const SwapCheck check =
        _swap_recording_problem(*fw, *old, path, info.channels, info.sample_rate, opened.channel_names);
    if (check.reason) {
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Can't swap in this recording"),
                                   *check.reason + "\n\n" + tr("The current recording is unchanged."), QMessageBox::Ok,
                                   QMessageBox::NoButton);
        return;
    }

    // The old recording goes: its load, windows, renders and what its tracks showed.
    old->request_cancel({});
    _files.events().replacing.publish(key);
    for (const ProcessorPane* pp : fw->processor_panes()) {
        const PaneId id = pp->proc_id();
        // What it showed goes, and its first render after the swap fits the time axis to the new
        // recording.
        if (renders_) renders_->forget_proc_render_state(id);
        if (playback_) playback_->_stop_pane_playback(id);
    }
    _files.erase(key);

    // Keyed once the old entry has left, so a file swapped for itself gets its key back.
    const std::shared_ptr<LoadedFile> lf = _record_of(std::move(opened));
    const std::string new_key = lf->key();
    _files.set(new_key, lf);

    const QString block_key = QString::fromStdString(new_key);
    fw->set_file_path(block_key);
    fw->set_basename(QString::fromStdString(lf->basename()));
    fw->set_source_path(QString::fromStdString(path));
    fw->set_sections({}, 0);
    fw->set_recording_actions_enabled(false);
    for (UndoEntry& entry : _undo_stack)
        if (auto* pane = std::get_if<PaneUndoEntry>(&entry); pane && pane->file_path == key) pane->file_path = new_key;

    _sync_hw_for_file(new_key);
    for (const ProcessorPane* pp : fw->processor_panes()) {
        const PaneId id = pp->proc_id();
        if (const auto label = check.relabel.find(id); label != check.relabel.end()) {
            panes_.select_source(id, QString::fromStdString(label->second));
            panes_.rebuild_source_list_for_proc(id);
        }
        if (renders_) renders_->refresh_proc(id);
        panes_._refresh_metrics(id);
    }
    _files.events().reloaded.publish(new_key);
    panes_._update_x_links();
    _start_file_load(lf);
    ctx_.show_status(fill(tr("Swapping in {basename}…"), {{"basename", lf->basename()}}));
}

}  // namespace tarkel::gui
