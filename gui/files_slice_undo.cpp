// FilesSlice, this file's share: the track registry's closing and Undo: a recording's block closed
// with its undo entry, and the closed recordings and removed tracks the Undo key brings back.
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/json_value.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/render_pipeline.h"
#include "gui/track_settings_store.h"
#include "gui/window_context.h"
#include "kits/processors.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/quiet_fill.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace tarkel::gui {

using foundation::fill;

namespace {

// Uses the error_code overload, so a path that can't be examined (missing, or in a folder that may
// not be read) counts as no regular file instead of throwing. Links are followed.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A key without a separator comes back whole; one ending in a separator gives the empty string.
std::string last_component(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// ---- closing ----

void FilesSlice::_on_file_remove_requested(const std::string& key) {
    const FileWidget* fw = block(key);
    // This shared pointer keeps the record alive past _close_entry, which takes it out of the
    // registry; the status line below still reads its name.
    const std::shared_ptr<LoadedFile> lf = _files.find(key);
    // Must run before _close_entry, which forgets the panes the snapshot reads. The entry stores
    // the path rather than the key, because a duplicated recording has a key of its own while Undo
    // has to open the file.
    _snapshot_for_undo(key, lf ? lf->path() : key, fw);
    _close_entry(key);
    ctx_.show_status(fill(tr("Closed {basename}."), {{"basename", lf ? lf->basename() : last_component(key)}}));
}

// The newest entry sits at the back and the trimming takes from the front. With UNDO_STACK_LIMIT
// entries stored, one more push drops the oldest and the depth stays at the limit.
void FilesSlice::_push_undo(UndoEntry entry) {
    _undo_stack.push_back(std::move(entry));
    while (_undo_stack.size() > UNDO_STACK_LIMIT) _undo_stack.pop_front();
}

// Records what _restore_file_entry needs to rebuild the block: path, kit, and each track's source,
// variant, rate and gain in display order. Track colours and plug-in settings are not part of it,
// unlike the TrackState that Duplicate copies. The null test on fw has to stay first, since
// everything after the early return dereferences it.
void FilesSlice::_snapshot_for_undo(const std::string& key, const std::string& source_path, const FileWidget* fw) {
    std::string skipped;
    if (!fw)
        skipped = "no FileWidget for this path";
    else if (source_path.starts_with(LIVE_KEY_PREFIX))
        skipped = "recorder slot (in-memory audio)";
    else if (!is_regular_file(source_path))
        skipped = "file no longer on disk: " + foundation::quoted(source_path);
    if (!skipped.empty()) {
        foundation::write_err("[undo] skipped snapshot for " + foundation::quoted(key) + ": " + skipped + "\n");
        return;
    }
    // A failed snapshot costs the undo entry, never the close.
    try {
        FileUndoEntry entry{.path = source_path, .hardware = fw->selected_hardware().toStdString(), .processors = {}};
        for (const ProcessorPane* pp : fw->processor_panes()) {
            std::optional<std::string> variant;
            if (const std::optional<QString> v = pp->selected_variant()) variant = v->toStdString();
            entry.processors.push_back(PaneDescription{.source = pp->selected_source().toStdString(),
                                                       .variant = std::move(variant),
                                                       .sample_rate = pp->selected_sample_rate(),
                                                       .gain_db = pp->selected_gain_db()});
        }
        // Put together before the push, because the entry is moved from there. The depth is added
        // afterwards so that it counts the new entry, after any trimming.
        const std::string line = "[undo] pushed file-remove snapshot path=" + foundation::quoted(source_path) +
                                 " hw=" + foundation::quoted(entry.hardware);
        _push_undo(std::move(entry));
        foundation::write_err(line + " depth=" + std::to_string(_undo_stack.size()) + "\n");
    } catch (const std::exception& e) {
        foundation::write_err("[undo] file-remove snapshot failed: " + foundation::describe_error(e) + "\n");
    }
}

// Also the way back for a Duplicate or a restore that failed halfway, so it has to cope with a key
// that has a record but no block yet. It takes no snapshot itself; only _on_file_remove_requested
// does, so a rolled back block leaves nothing on the undo stack.
void FilesSlice::_close_entry(const std::string& key) {
    const std::shared_ptr<LoadedFile> lf = _files.find(key);
    _files.erase(key);
    // The worker that fills it stops at its next chunk; it holds the record and buffer till then.
    if (lf) lf->request_cancel({});
    // The recorder stops naming a take it recorded into; a finished take's video waiting for
    // Export goes with its slot, and every render.
    _files.events().closing.publish(key);

    if (FileWidget* fw = block(key)) {
        for (const ProcessorPane* pp : fw->processor_panes()) panes_._forget_pane(pp->proc_id());
        // The list lets go of the block at once although the widget lives on until the event loop
        // deletes it; otherwise later walks over the blocks would still meet it, and then a
        // dangling pointer.
        std::erase(_file_widgets, fw);
        if (ctx_.ui.files_layout) ctx_.ui.files_layout->removeWidget(fw);
        // Leaving the layout doesn't make a widget invisible, so without this it would stay
        // painted until its deletion.
        fw->hide();
        // Later: the close may come from one of the block's own signals.
        fw->deleteLater();
    }
    panes_._restretch_files();
    panes_._update_x_links();
    // Subscribers to `closed` run when record and block have left the registry, whereas those of
    // `closing` run while the block is still in place.
    _files.events().closed.publish(key);
}

// ---- Undo ----

void FilesSlice::_undo() {
    foundation::write_err("[undo] _undo fired; stack depth=" + std::to_string(_undo_stack.size()) + "\n");
    if (_undo_stack.empty()) {
        ctx_.show_status(tr("Nothing to undo."));
        return;
    }
    // Consumed whatever its rebuild gives: the next Undo takes the next older entry.
    const UndoEntry entry = std::move(_undo_stack.back());
    _undo_stack.pop_back();
    // Whatever is not a file entry is taken for a track. A further kind added to UndoEntry would
    // need its own branch here, or std::get throws std::bad_variant_access.
    if (const auto* file = std::get_if<FileUndoEntry>(&entry))
        _undo_file(*file);
    else
        _undo_pane(std::get<PaneUndoEntry>(entry));
}

void FilesSlice::_undo_file(const FileUndoEntry& entry) {
    // Asked again because the file may have gone since the snapshot. The entry has already left
    // the stack, so putting the file back and pressing Undo once more doesn't retry it.
    if (!is_regular_file(entry.path)) {
        ctx_.show_status(tr("Can't undo -- the file is no longer on disk."));
        return;
    }
    // The entry is captured by value: the reference points at a local of _undo, which may have
    // returned by the time the recording is open.
    _open_recordings({entry.path}, false, [this, entry](OpenedRecording opened) {
        if (_restore_file_entry(entry, std::move(opened), true))
            ctx_.show_status(fill(tr("Restored {basename}."), {{"basename", last_component(entry.path)}}));
    });
}

// True means the block stands and its load has started, not that the audio is there. On false the
// failure has been shown and nothing of the block remains, so the caller adds no message. The key
// comes from the new record and need not be the one the recording had when it was closed.
bool FilesSlice::_restore_file_entry(const FileUndoEntry& entry, OpenedRecording opened, bool initial_load) {
    if (opened.failure) {
        _show_open_failure(entry.path, *opened.failure);
        return false;
    }
    const std::shared_ptr<LoadedFile> lf = _record_of(std::move(opened));
    const std::string key = lf->key();
    _files.set(key, lf);
    // What was built goes again when a later step fails, so no entry is left loading for ever.
    try {
        FileWidget& fw = build_block(key, *lf, initial_load, false, std::nullopt, std::nullopt);
        {
            const views::QuietFill quiet(*fw.hardware_combo());
            fw.set_selected_hardware(QString::fromStdString(entry.hardware.empty() ? "External" : entry.hardware));
        }
        _sync_hw_for_file(key);
        // A copy, since the entry is const and a recording closed without tracks comes back with
        // one that has no source.
        std::vector<PaneDescription> tracks = entry.processors;
        if (tracks.empty())
            tracks.push_back(PaneDescription{.source = std::string(kits::NO_SOURCE_KEY), .variant = std::nullopt});
        for (const PaneDescription& track : tracks) {
            const PaneId id = panes_._add_processor_pane(fw).proc_id();
            _apply_pane_choices(id, track.source, track.variant, track.sample_rate, track.gain_db);
            if (renders_) renders_->refresh_proc(id);
        }
    } catch (const std::exception& e) {
        _close_entry(key);
        _show_open_failure(entry.path, e.what());
        return false;
    }
    // Last, and outside the try block: loading begins only once the block and its tracks exist, so
    // a failed build never has a running load to stop.
    _start_file_load(lf);
    return true;
}

// The entry's file_path is a registry key, so a track removed from a duplicate returns to that
// duplicate. Swap Recording rewrites the key in stored entries, which lets a track removed before
// a swap come back afterwards.
void FilesSlice::_undo_pane(const PaneUndoEntry& entry) {
    FileWidget* fw = entry.file_path.empty() ? nullptr : block(entry.file_path);
    if (!fw) {
        ctx_.show_status(tr("Can't undo track -- its recording is no longer open."));
        return;
    }
    const PaneId id = panes_._add_processor_pane(*fw, entry.color).proc_id();
    _apply_pane_choices(id, entry.source, entry.variant, entry.sample_rate, entry.gain_db);
    // After the choices, so that the render starts from the restored source, rate and gain.
    if (renders_) renders_->refresh_proc(id);
    panes_._restretch_files();
    panes_._update_x_links();
    ctx_.show_status(tr("Restored track."));
}

TrackState FilesSlice::_track_state(const ProcessorPane& pp) const {
    TrackState state{.source = pp.selected_source().toStdString(),
                     .variant = std::nullopt,
                     .sample_rate = pp.selected_sample_rate(),
                     .gain_db = pp.selected_gain_db(),
                     .color = pp.color(),
                     .cfg = {}};
    if (const std::optional<QString> v = pp.selected_variant()) state.variant = v->toStdString();
    // Keeps the last two parts of the settings key and drops the first; _add_track_from_state
    // files the values under the new pane's id instead. Keys without a value are skipped.
    for (const auto& [key, entry] : panes_.plugin_pane_cfg().entries_of(pp.proc_id()))
        if (entry) state.cfg.emplace(std::pair(std::get<1>(key), std::get<2>(key)), *entry);
    return state;
}

// Rebuilds a track from what _track_state took, in an order that matters: settings, source, rate,
// then gain. It starts no render; Duplicate does that itself once its cached renders have been
// copied.
const ProcessorPane& FilesSlice::_add_track_from_state(FileWidget& fw, const TrackState& state) {
    const ProcessorPane& pp = panes_._add_processor_pane(fw, state.color);
    const PaneId id = pp.proc_id();
    // The settings first: the Source rows a kit mode gets are wrapped over them.
    for (const auto& [key, params] : state.cfg) panes_._store_pane_cfg(id, key.first, key.second, params);
    panes_.select_source(id, QString::fromStdString(state.source),
                         state.variant ? std::optional(QString::fromStdString(*state.variant)) : std::nullopt);
    panes_.rebuild_source_list_for_proc(id);
    // _apply_saved_sample_rate takes the rate in its saved form, an object with one member: 48000
    // goes in as {"sample_rate": 48000}.
    foundation::Object rate;
    rate.set("sample_rate", foundation::Value(state.sample_rate));
    panes_._apply_saved_sample_rate(id, foundation::Value(std::move(rate)));
    // Again at the restored rate, which decides the rows a kit offers.
    panes_.rebuild_source_list_for_proc(id);
    panes_.set_gain(id, state.gain_db);
    panes_._refresh_metrics(id);
    return pp;
}

// The shorter counterpart of _add_track_from_state for the two Undo paths, without plug-in
// settings; the colour is given when the pane is added. The source goes before the rate because
// the rates a track can run at depend on its kit. An empty source selects the "no source" row. The
// caller starts the render.
void FilesSlice::_apply_pane_choices(PaneId proc_id, const std::string& source,
                                     const std::optional<std::string>& variant, int sample_rate, int gain_db) {
    panes_.select_source(proc_id, QString::fromStdString(source.empty() ? std::string(kits::NO_SOURCE_KEY) : source),
                         variant ? std::optional(QString::fromStdString(*variant)) : std::nullopt);
    foundation::Object rate;
    rate.set("sample_rate", foundation::Value(sample_rate));
    panes_._apply_saved_sample_rate(proc_id, foundation::Value(std::move(rate)));
    panes_.set_gain(proc_id, gain_db);
}

}  // namespace tarkel::gui
