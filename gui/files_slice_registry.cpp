// FilesSlice, this file's share: the track registry's entries and blocks: recordings opened into
// the registry under their keys, creating and wiring a recording's block with its first tracks, the
// kit presets of a recorder slot, the kit drop-down's lists and the gates of each block's kit.
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/job_control.h"
#include "foundation/json_value.h"
#include "foundation/stack_trace.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set_launcher.h"
#include "gui/file_row_actions.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/file_load_worker.h"
#include "gui/model/gui_constants.h"
#include "gui/model/gui_predicates.h"
#include "gui/model/loaded_file.h"
#include "gui/panes_slice.h"
#include "gui/render_pipeline.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "kits/processors.h"
#include "kits/tarkel_config.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/job_runner.h"
#include "views/processor_pane.h"
#include "views/quiet_fill.h"
#include "views/slot_guard.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace tarkel::gui {

using foundation::fill;

namespace {

// Whether the block's kit drop-down has a row with this text that is not greyed out.
bool offered_enabled(const FileWidget& fw, const QString& label) {
    const auto* items = qobject_cast<const QStandardItemModel*>(fw.hardware_combo()->model());
    const int row = fw.hardware_combo()->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0) return false;
    const QStandardItem* item = items ? items->item(row) : nullptr;
    return !item || item->isEnabled();
}

}  // namespace

// ---- opening recordings ----

void FilesSlice::add_record(std::string key, std::shared_ptr<LoadedFile> record) {
    _files.set(std::move(key), std::move(record));
}

std::shared_ptr<LoadedFile> FilesSlice::load_record(std::string_view key, OwnerKey<RenderSlice>) {
    return _files.find(key);
}

std::shared_ptr<LoadedFile> FilesSlice::take_record(std::string_view key, OwnerKey<RecorderSlice>) {
    return _files.find(key);
}

void FilesSlice::reshape_idle_slot(std::string_view key, int n_channels, int sample_rate) {
    const std::shared_ptr<LoadedFile> registered = _files.find(key);
    if (!registered || registered->live()) return;
    registered->reshape_idle(n_channels, sample_rate, {});
}

void FilesSlice::cancel_loads() {
    for (const auto& [key, file] : _files.items()) _files.find(key)->request_cancel({});
}

void FilesSlice::_handle_drop(const std::vector<std::string>& paths, bool initial_load,
                              const std::optional<QString>& hw_hint) {
    _open_recordings(paths, true, [this, initial_load, hw_hint](OpenedRecording opened) {
        const std::string path = opened.path;
        // Whatever failed before the record would be registered (above all a buffer too large to
        // hold) is said per file, so one bad file never keeps the others from loading.
        if (opened.failure) {
            _show_open_failure(path, *opened.failure);
            return;
        }
        const std::shared_ptr<LoadedFile> lf = _record_of(std::move(opened));
        // The block looks its record up by key, so the record is registered first; it goes again
        // when its block cannot be built, so no entry is left loading for ever. The load starts
        // before the block is built, so the first chunk is read while the block's widgets are made
        // (as long as the read, or longer).
        _files.set(lf->key(), lf);
        _start_file_load(lf);
        try {
            _create_file_widget(lf->key(), *lf, initial_load, false, hw_hint);
        } catch (const std::exception& e) {
            _close_entry(lf->key());
            _show_open_failure(path, e.what());
        }
    });
}

void FilesSlice::_open_recordings(std::vector<std::string> paths, bool regular_only,
                                  std::function<void(OpenedRecording)> then) {
    if (paths.empty()) return;
    // Off the GUI thread: a header read on a busy disk held it 58 ms, a WAV's chunk list seconds.
    (void)views::start_job<std::monostate, OpenedRecording>(
        ctx_.window,
        // One of the window's workers, so that its close stops the opening between two files.
        {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers), .thread_name = "file-open"},
        [paths = std::move(paths), regular_only](const foundation::JobControl& control,
                                                 const views::PartialSink<OpenedRecording>& hand_back) {
            for (const std::string& path : paths) {
                control.throw_if_stopped();
                std::error_code ec;
                if (regular_only && (path.empty() || !std::filesystem::is_regular_file(path, ec))) continue;
                hand_back(open_recording(path));
            }
            return std::monostate{};
        },
        {},
        // At the boundary of the event loop, as a slot is.
        [then = std::move(then)](OpenedRecording opened) { views::guarded([&] { then(std::move(opened)); }); },
        [this](const views::JobOutcome<std::monostate>& outcome) {
            --_openings;
            if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
                foundation::write_err("[open] opening recordings stopped: " + foundation::describe_exception(*error) +
                                      "\n");
        });
    ++_openings;
}

std::shared_ptr<LoadedFile> FilesSlice::_record_of(OpenedRecording opened) const {
    std::string key = _new_file_key(opened.path);
    std::string basename = _basename_for_key(opened.path, key);
    return std::make_shared<LoadedFile>(LoadedFile::Fields{.path = std::move(opened.path),
                                                           .basename = std::move(basename),
                                                           .sample_rate = opened.info.sample_rate,
                                                           .n_channels = opened.info.channels,
                                                           .audio = std::move(opened.audio),
                                                           .key = std::move(key),
                                                           .loading = true,
                                                           .channel_names = std::move(opened.channel_names)});
}

void FilesSlice::_show_open_failure(const std::string& path, const std::string& error) {
    ctx_.show_status(fill(tr("Failed to open {filename}: {error}"),
                          {{"filename", std::filesystem::path(path).filename().string()}, {"error", error}}));
}

std::string FilesSlice::_new_file_key(const std::string& path) const {
    if (!_files.find(path)) return path;
    for (int n = 2;; ++n) {
        std::string key = path + "#" + std::to_string(n);
        if (!_files.find(key)) return key;
    }
}

std::string FilesSlice::_basename_for_key(std::string_view path, std::string_view key) {
    std::string base = _display_basename(path);
    if (key == path) return base;
    return base + " (" + std::string(key.substr(key.rfind('#') + 1)) + ")";
}

void FilesSlice::_on_sample_clicked(const std::string& path, const std::optional<QString>& kit_hint) {
    _handle_drop({path}, false, kit_hint);
}

// ---- kit drop-down lists and gates ----

QStringList FilesSlice::_hw_labels_for() const {
    QStringList labels;
    for (const std::string& family : kits::kit_registry().hardware_families())
        if (_kit_visible_in_ui(family)) labels.append(QString::fromStdString(family));
    return labels;
}

bool FilesSlice::_kit_visible_in_ui(std::string_view family) const {
    if (std::ranges::find(_ALWAYS_HIDDEN_KITS, family) != _ALWAYS_HIDDEN_KITS.end()) return false;
    if (ctx_._is_dev_channel) return true;
    const kits::KitRegistry& registry = kits::kit_registry();
    // A plug-in the user loaded shows on every channel.
    return registry.family_show_stable(family) || registry.is_plugin_family(family);
}

std::vector<bool> FilesSlice::_recorder_hw_enabled(const QStringList& labels, const LoadedFile* lf) const {
    const kits::KitRegistry& registry = kits::kit_registry();
    const bool audiodev = selected_input.get().slot_live_audiodev(lf);
    const bool has_take = lf && lf->audio().frames() > 0;
    const int rate = has_take ? lf->sample_rate() : selected_input.get().rate;
    const int width = has_take ? static_cast<int>(lf->audio().channels()) : selected_input.get().channels;
    std::vector<bool> enabled;
    enabled.reserve(static_cast<std::size_t>(labels.size()));
    for (const QString& text : labels) {
        const std::string label = text.toStdString();
        if (label == kits::EXTERNAL) {
            enabled.push_back(audiodev);
            continue;
        }
        const bool routed = audiodev ? registry.family_supports_audiodev(label) : registry.family_supports_quonn(label);
        enabled.push_back(routed && panes_._family_supports_input_sr(label, rate) &&
                          _family_fits_input_channels(label, width));
    }
    return enabled;
}

bool FilesSlice::_family_fits_input_channels(std::optional<std::string_view> family_or_kit, int n_ch) const {
    if (!family_or_kit || family_or_kit->empty() || *family_or_kit == kits::EXTERNAL) return true;
    const std::optional<std::string> kit = panes_._representative_hw_id(family_or_kit);
    if (!kit) return true;
    const auto required = kits::kit_registry().hardware_requirements(*kit);
    // A missing, empty or zero requirement counts as 0.
    return !required || n_ch >= required->first;
}

bool FilesSlice::_loaded_file_fits_kit(std::string_view label, int n_channels, int sample_rate) const {
    if (label == kits::EXTERNAL) return true;
    const kits::KitRegistry& registry = kits::kit_registry();
    std::vector<std::string> candidates;
    if (registry.hardware_record(label)) {
        candidates.emplace_back(label);
    } else {
        for (const kits::FamilyVariant& member : registry.hardware_variants_of(label))
            candidates.push_back(member.second);
    }
    // Exactly the kit's width: a recording made for a kit holds that kit's channels, so a wider one
    // is another kit's. Rates are only ever lowered into a kit.
    return std::ranges::any_of(candidates, [&](const std::string& kit) {
        const auto required = registry.hardware_requirements(kit);
        return required && required->first == n_channels &&
               !kits::available_pipeline_rates(kit, static_cast<double>(sample_rate)).empty();
    });
}

void FilesSlice::_sync_hw_for_file(std::string_view file_path) {
    FileWidget* fw = block(file_path);
    if (!fw) return;
    const std::shared_ptr<const LoadedFile> lf = _files.find(file_path);
    const bool recorder = file_path.starts_with(LIVE_KEY_PREFIX);
    const QStringList labels = _hw_labels_for();

    // Options, then locks, then the tracks' rows (each reads the kit the block settled on), then
    // the buttons.
    if (!lf) {
        fw->set_hardware_options(labels, recorder ? _recorder_hw_enabled(labels)
                                                  : std::vector<bool>(static_cast<std::size_t>(labels.size()), true));
        fw->set_hardware_locked(std::nullopt);
        for (const ProcessorPane* pane : fw->processor_panes()) panes_.clear_source_list(pane->proc_id());
        _refresh_doa_button(*fw);
        return;
    }
    // A file still loading has its header's channels and rate, though a file whose length only
    // reading tells has no rows yet.
    const bool empty = lf->audio().frames() == 0 && !lf->loading();
    if (recorder || empty) {
        fw->set_hardware_options(labels, recorder ? _recorder_hw_enabled(labels, lf.get())
                                                  : std::vector<bool>(static_cast<std::size_t>(labels.size()), true));
        fw->set_hardware_locked(std::nullopt);
        fw->reconcile_hw_recording_lock(recording_path.get() && *recording_path.get() == file_path);
    } else {
        std::vector<bool> enabled;
        enabled.reserve(static_cast<std::size_t>(labels.size()));
        bool any_kit = false;
        for (const QString& label : labels) {
            const std::string text = label.toStdString();
            const bool fits = _loaded_file_fits_kit(text, lf->n_channels(), lf->sample_rate());
            enabled.push_back(fits);
            any_kit = any_kit || (fits && text != kits::EXTERNAL);
        }
        fw->set_hardware_options(labels, enabled);
        fw->set_hardware_locked(
            any_kit ? std::nullopt
                    : std::optional<QString>(QString::fromUtf8(kits::EXTERNAL.data(), kits::EXTERNAL.size())));
    }
    for (const ProcessorPane* pane : fw->processor_panes()) panes_.rebuild_source_list_for_proc(pane->proc_id());
    _refresh_doa_button(*fw);
}

void FilesSlice::_refresh_doa_button(FileWidget& fw) {
    // A block without its row actions (none handed out yet) offers none of their buttons.
    FileRowActions* actions = fw.row_actions();
    const FileWidget& block = fw;
    fw.set_doa_button_visible(actions && actions->doa_applies(block));
    fw.set_ambisonics_button_visible(actions && actions->ambisonics_applies(block));
    fw.set_transcription_button_visible(actions && actions->transcription_applies(block));
    if (actions) actions->sync_live_doa_window(block);
    fw._refresh_export_btn_text();
}

// ---- what a block shows ----

void FilesSlice::show_basename(std::string_view key) {
    const std::shared_ptr<LoadedFile> registered = _files.find(key);
    if (FileWidget* fw = block(key); fw && registered) fw->set_basename(QString::fromStdString(registered->basename()));
}

void FilesSlice::show_sections(std::string_view key) {
    FileWidget* fw = block(key);
    const std::shared_ptr<LoadedFile> registered = _files.find(key);
    if (!fw || !registered) return;
    const LoadedFile& lf = *registered;
    QStringList names;
    if (lf.sections())
        for (const AudacitySection& section : *lf.sections()) names.append(QString::fromStdString(section.name));
    fw->set_sections(names, lf.section_idx());
}

void FilesSlice::select_kit(std::string_view key, const QString& label) {
    if (FileWidget* fw = block(key)) fw->set_selected_hardware(label);
}

void FilesSlice::set_recorder_state(std::string_view key, RecorderState state) {
    if (FileWidget* fw = block(key)) fw->set_recorder_state(state);
}

void FilesSlice::enable_recorder_export(std::string_view key, bool enabled) {
    if (FileWidget* fw = block(key)) fw->enable_recorder_export(enabled);
}

void FilesSlice::set_recording_actions_enabled(std::string_view key, bool enabled) {
    if (FileWidget* fw = block(key)) fw->set_recording_actions_enabled(enabled);
}

void FilesSlice::set_block_buttons(std::string_view key, const BlockButtons& buttons) {
    FileWidget* fw = block(key);
    if (!fw) return;
    fw->set_record_enabled(buttons.record);
    fw->set_add_track_enabled(buttons.add_track);
    fw->enable_recorder_export(buttons.recorder_export);
    fw->set_ambisonics_button_visible(buttons.ambisonics_shown);
    fw->set_ambisonics_enabled(buttons.ambisonics);
}

// ---- blocks and their tracks ----

FileWidget* FilesSlice::block(std::string_view key) const {
    for (FileWidget* fw : _file_widgets)
        if (fw->file_path().toStdString() == key) return fw;
    return nullptr;
}

const FileWidget& FilesSlice::_create_file_widget(const std::string& path, const LoadedFile& lf, bool initial_load,
                                                  bool is_recorder, const std::optional<QString>& hw_hint,
                                                  std::optional<int> index) {
    return build_block(path, lf, initial_load, is_recorder, hw_hint, index);
}

FileWidget& FilesSlice::build_block(const std::string& path, const LoadedFile& lf, bool initial_load, bool is_recorder,
                                    const std::optional<QString>& hw_hint, std::optional<int> index) {
    const QString key = QString::fromStdString(path);
    QVBoxLayout* layout = ctx_.ui.files_layout;
    // Built inside the file area, so its controls take the window's style sheet as they are made
    // rather than all over again as the finished block joins the area. Its kit drop-down is filled
    // once, by the sync below: the kits may be a thousand.
    auto made = std::make_unique<FileWidget>(key, QString::fromStdString(lf.basename()), QStringList(),
                                             std::vector<int>{48000}, is_recorder, QString::fromStdString(lf.path()),
                                             program_kit_catalog(), layout ? layout->parentWidget() : nullptr);
    FileWidget& fw = *made;
    fw.set_row_actions(row_actions_);

    // Every handler reads the key from the block when the signal fires, so a block that Swap
    // re-points reports its new key; its own buttons go to the row actions it holds then.
    const QObject* context = &ctx_.window;
    const auto key_of = [](const QString& file_path) { return file_path.toStdString(); };
    const auto row = [block = &fw](const auto& act) {
        if (FileRowActions* actions = block->row_actions()) act(*actions);
    };
    views::connect_guarded(&fw, &FileWidget::hardware_changed, context,
                           [this, key_of](const QString& file_path) { _on_file_hw_changed(key_of(file_path)); });
    views::connect_guarded(&fw, &FileWidget::remove_requested, context,
                           [this, key_of](const QString& file_path) { _on_file_remove_requested(key_of(file_path)); });
    views::connect_guarded(&fw, &FileWidget::add_processor_clicked, context, [this, key_of](const QString& file_path) {
        panes_._on_add_processor_clicked(key_of(file_path));
    });
    views::connect_guarded(&fw, &FileWidget::section_changed, context,
                           [this, key_of](const QString& file_path, int section_idx) {
                               _on_file_section_changed(key_of(file_path), section_idx);
                           });
    if (is_recorder) {
        views::connect_guarded(&fw, &FileWidget::doa_clicked, context, [row, key_of](const QString& file_path) {
            row([&](FileRowActions& actions) { actions.doa_clicked(key_of(file_path)); });
        });
    }
    views::connect_guarded(&fw, &FileWidget::ambisonics_clicked, context, [row, key_of](const QString& file_path) {
        row([&](FileRowActions& actions) { actions.ambisonics_clicked(key_of(file_path)); });
    });
    views::connect_guarded(&fw, &FileWidget::transcription_clicked, context, [row, key_of](const QString& file_path) {
        row([&](FileRowActions& actions) { actions.transcription_clicked(key_of(file_path)); });
    });
    if (!is_recorder) {
        views::connect_guarded(
            &fw, &FileWidget::duplicate_requested, context,
            [this, key_of](const QString& file_path) { _on_duplicate_recording(key_of(file_path)); });
        views::connect_guarded(&fw, &FileWidget::swap_requested, context,
                               [this, key_of](const QString& file_path) { _on_swap_recording(key_of(file_path)); });
    }

    const EchoReferencePane& echo = *fw.echo_ref_pane();
    const auto block_key = [block = &fw] { return block->file_path().toStdString(); };
    views::connect_guarded(&echo, &EchoReferencePane::load_requested, context, [row, block_key] {
        row([&](FileRowActions& actions) { actions.echo_ref_load_clicked(block_key()); });
    });
    views::connect_guarded(echo.sample_menu(), &QMenu::aboutToShow, context, [row, block_key] {
        row([&](FileRowActions& actions) { actions.echo_ref_menu_about_to_show(block_key()); });
    });
    views::connect_guarded(&echo, &EchoReferencePane::clear_requested, context, [row, block_key] {
        row([&](FileRowActions& actions) { actions.echo_ref_clear_clicked(block_key()); });
    });
    views::connect_guarded(
        &echo, &views::DisplayPane::clicked_at_time, context, [row, block_key](int, double time_seconds) {
            row([&](FileRowActions& actions) { actions.echo_ref_pane_clicked(block_key(), time_seconds); });
        });
    // Its double click toggles the lock and its right click plays or pauses, as on a track.
    if (row_actions_) row_actions_->connect_echo_pane(echo);

    // The list and the layout keep one order; the layout takes the block over.
    std::vector<FileWidget*>& widgets = _file_widgets;
    if (!index || *index >= static_cast<int>(widgets.size())) {
        widgets.push_back(made.release());
        if (layout) layout->addWidget(&fw, 1);
    } else {
        const auto at = static_cast<std::ptrdiff_t>(std::max(*index, 0));
        widgets.insert(widgets.begin() + at, made.release());
        const int layout_at = layout ? layout->indexOf(widgets[static_cast<std::size_t>(at) + 1]) : -1;
        if (layout) layout->insertWidget(layout_at, &fw, 1);
    }

    fw.set_recording_actions_enabled(!lf.loading());
    _sync_hw_for_file(path);
    // A hint never overrides the gate: a greyed-out row (a kit the recording cannot drive) stays
    // unselected, and so does the drop-down locked on External.
    if (hw_hint && !hw_hint->isEmpty() && offered_enabled(fw, *hw_hint)) {
        const views::QuietFill quiet(*fw.hardware_combo());
        fw.set_selected_hardware(*hw_hint);
    }
    if (!initial_load) {
        const std::string family = fw.selected_hardware().toStdString();
        const std::vector<foundation::Value> presets =
            is_recorder && !family.empty() ? _default_panes_for_family(family) : std::vector<foundation::Value>{};
        if (!presets.empty())
            _apply_recorder_config_for_family(path, family);
        else
            panes_._add_processor_pane(fw);
    }
    _files.events().added.publish(path);
    panes_._restretch_files();
    return fw;
}

std::vector<foundation::Value> FilesSlice::_default_panes_for_family(std::string_view family) const {
    std::vector<foundation::Value> panes = kits::default_recording_panes_for_family(family);
    if (!panes.empty()) return panes;
    for (const std::string& source : kits::default_recording_sources()) {
        foundation::Object entry;
        entry.set("source", foundation::Value(source));
        panes.emplace_back(std::move(entry));
    }
    return panes;
}

void FilesSlice::_apply_single_first_mode(FileWidget& fw) {
    if (fw.processor_panes().empty()) panes_._add_processor_pane(fw);
    while (fw.processor_panes().size() > 1) panes_._remove_proc_pane(fw.processor_panes().back()->proc_id(), false);
    const ProcessorPane& first = *fw.processor_panes().front();
    const PaneId id = first.proc_id();
    if (first.option_combo()->count() > 0) {
        panes_.select_first_source(id);
        panes_.rebuild_source_list_for_proc(id);
    }
    if (renders_) renders_->refresh_proc(id);
    panes_._refresh_metrics(id);
}

void FilesSlice::_apply_recorder_config_for_family(const std::string& key, std::string_view family) {
    const std::vector<foundation::Value> presets = _default_panes_for_family(family);
    FileWidget* fw = block(key);
    if (presets.empty() || !fw) return;
    while (fw->processor_panes().size() < presets.size()) panes_._add_processor_pane(*fw);
    while (fw->processor_panes().size() > presets.size())
        panes_._remove_proc_pane(fw->processor_panes().back()->proc_id(), false);

    const std::vector<const ProcessorPane*> tracks = fw->processor_panes();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const PaneId id = tracks[i]->proc_id();
        const foundation::Value& preset = presets[i];
        const foundation::Value* source = preset.get("source");
        const foundation::Value* variant = preset.get("variant");
        panes_.select_source(
            id, source && source->is_text() ? QString::fromStdString(source->as_text()) : QString(),
            variant && variant->is_text() ? std::optional(QString::fromStdString(variant->as_text())) : std::nullopt);
        if (const foundation::Value* rate = preset.get("sample_rate")) {
            foundation::Object only_rate;
            only_rate.set("sample_rate", *rate);
            panes_._apply_saved_sample_rate(id, foundation::Value(std::move(only_rate)));
        }
        if (renders_) renders_->refresh_proc(id);
        // The mode and rate were set quietly, so no change handler recomputed the summary.
        panes_._refresh_metrics(id);
    }
}

// ---- kit and section changes ----

void FilesSlice::_on_file_hw_changed(const std::string& key) {
    FileWidget* fw = block(key);
    if (!fw) return;
    const bool recorder = fw->file_path().startsWith(QString::fromUtf8(LIVE_KEY_PREFIX.data(), LIVE_KEY_PREFIX.size()));
    const QString new_kit = fw->selected_hardware();
    // QSettings reports a file it cannot write only through status(), which a remembered
    // convenience leaves unread: the change goes on either way.
    if (recorder && !new_kit.isEmpty())
        ctx_.settings.setValue(QString::fromUtf8(LAST_RECORDER_KIT_KEY.data(), LAST_RECORDER_KIT_KEY.size()), new_kit);
    for (const ProcessorPane* pane : fw->processor_panes()) panes_.rebuild_source_list_for_proc(pane->proc_id());

    const std::string family = new_kit.toStdString();
    if (recorder)
        _apply_recorder_config_for_family(key, family);
    else if (!family.empty() && !kits::default_recording_panes_for_family(family).empty())
        _apply_single_first_mode(*fw);

    for (const ProcessorPane* pane : fw->processor_panes()) {
        if (renders_) renders_->refresh_proc(pane->proc_id());
        panes_._refresh_metrics(pane->proc_id());
    }
    _refresh_doa_button(*fw);
    _files.events().kit_changed.publish(key);
}

void FilesSlice::_on_file_section_changed(const std::string& key, int section_idx) {
    const std::shared_ptr<LoadedFile> registered = _files.find(key);
    if (!registered) return;
    LoadedFile& lf = *registered;
    if (!lf.sections() || lf.sections()->empty()) return;
    // Compared as received: a stale index past the end still counts as a change.
    if (section_idx == lf.section_idx()) return;
    lf.select_section(std::clamp(section_idx, 0, static_cast<int>(lf.sections()->size()) - 1), {});
    _files.events().section_changed.publish(key, lf.section_idx());

    if (const FileWidget* fw = block(key)) {
        for (const ProcessorPane* pane : fw->processor_panes()) {
            panes_.rebuild_source_list_for_proc(pane->proc_id());
            if (renders_) renders_->refresh_proc(pane->proc_id());
        }
    }
    const auto [start, end] = lf.section_slice();
    const double length = std::max(static_cast<double>(end - start) / lf.sample_rate(), 0.001);
    // Through the block as it stands then: a render request may have reshaped it meanwhile.
    if (renders_) renders_->fit_panes(key, length);
}

}  // namespace tarkel::gui
