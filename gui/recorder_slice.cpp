#include "gui/recorder_slice.h"

#include "audio/audio_player.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launcher_windows.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/model/recorder_take.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/plugins_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "signal/out_of_memory.h"
#include "views/processor_pane.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

using foundation::fill;
using foundation::qt_text;

namespace {

bool is_slot(const FileWidget* fw) { return fw->file_path().toStdString().starts_with(LIVE_KEY_PREFIX); }

// How often a Record that waits for its take's echo reference looks again.
constexpr int RECORD_WAIT_POLL_MS = 20;

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    return parts;
}

}  // namespace

RecorderSlice::RecorderSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                             PlaybackSlice& playback, DevicesSlice& devices, PluginsSlice& plugins)
    : ctx_(ctx),
      panes_(panes),
      files_(files),
      render_(render),
      playback_(playback),
      devices_(devices),
      plugins_(plugins),
      mailbox_(&ctx.window) {
    // The slices built before it test whether a take records.
    panes_.recording_path.set(&_recording_path);
    files_.recording_path.set(&_recording_path);
    render_.recording_path.set(&_recording_path);
    playback_.recording_path.set(&_recording_path);
    devices_.recording_path.set(&_recording_path);
    // Every block's Echo Reference track follows the blocks, their kits and their loads; a take's
    // camera video goes with its slot.
    FileEvents& events = files_.events();
    LoadEvents& loads = render_.load_events();
    const auto refresh = [this](const std::string&) { _refresh_echo_ref_panes(); };
    events.added.subscribe(events_, refresh);
    loads.loaded.subscribe(events_, refresh);
    events.kit_changed.subscribe(events_, refresh);
    events.reloaded.subscribe(events_, refresh);
    events.copied.subscribe(events_, [this](const std::string&, const std::string&) { _refresh_echo_ref_panes(); });
    events.closing.subscribe(events_, [this](const std::string& path) {
        if (_recording_path == path) {
            _recording_path.reset();
            ++_doa_arming;
        }
        if (_record_waiting == path) _record_waiting.reset();
        _cancel_echo_ref_read(path);
        _forget_take_echo_ref(path);
        _discard_doa_video_capture(path);
    });
    // A take that ends writes out its video and stops its AEC Speaker; one that fails drops both.
    // Either way no take records any more.
    loads.take_ended.subscribe(events_, [this](const std::string& path) {
        if (_recording_path == path) {
            _recording_path.reset();
            ++_doa_arming;
        }
        _finalize_doa_video_capture(path);
        _stop_echo_ref_playback(path);
    });
    loads.take_failed.subscribe(events_, [this](const std::string& path) {
        _recording_path.reset();
        ++_doa_arming;
        _discard_doa_video_capture(path);
        _stop_echo_ref_playback(path);
    });
    // The Live Recording button follows the input and the closing of a block; a slot's takes play
    // its echo reference at the input's rate, made ahead for the one now.
    devices_.input_changed.subscribe(events_, [this] {
        _update_add_recorder_btn_state();
        for (const FileWidget* fw : files_.blocks())
            if (is_slot(fw)) _prepare_take_echo_ref(fw->file_path().toStdString());
    });
    events.closed.subscribe(events_, [this](const std::string&) { _update_add_recorder_btn_state(); });
}

RecorderSlice::~RecorderSlice() {
    for (auto& [path, read] : _echo_ref_reads) read.cancel();
    for (auto& [path, preparation] : _take_echo_refs) preparation.job.cancel();
    panes_.recording_path.set(nullptr);
    files_.recording_path.set(nullptr);
    render_.recording_path.set(nullptr);
    playback_.recording_path.set(nullptr);
    devices_.recording_path.set(nullptr);
}

// ---- the Live Recording button and the slot ----

bool RecorderSlice::_has_active_recorder() const { return std::ranges::any_of(files_.blocks(), is_slot); }

void RecorderSlice::_update_add_recorder_btn_state() {
    QPushButton* button = ctx_.ui.add_recorder_btn;
    if (!button) return;
    const bool busy = _has_active_recorder();
    const bool detected = devices_.input().device_idx.has_value();
    button->setEnabled(detected && !busy);
    if (busy)
        button->setStatusTip(tr("One Live Recording at a time — close the current one (its ×) to add another."));
    else if (!detected)
        button->setStatusTip(
            tr("No input device available. Connect an input device — it appears in the Input dropdown automatically."));
    else
        button->setStatusTip(tr("Add a Live Recording. Choose its Tarkel, then click Record."));
}

void RecorderSlice::_on_add_recorder_clicked() {
    // A slot opens on the kit it had last, which may be one the start is still bringing in.
    if (!plugins_.kits_in()) {
        plugins_.after_kits_in([this] { _on_add_recorder_clicked(); });
        return;
    }
    if (_has_active_recorder()) {
        ctx_.show_status(tr("There is already a Live Recording — close it (its ×) before adding another."));
        return;
    }
    if (!devices_.input().device_idx) {
        ctx_.show_status(tr("No input device selected. Pick one from the Input dropdown."));
        _update_add_recorder_btn_state();
        return;
    }
    // A snapshot: each close takes its key out of the registry.
    std::vector<std::string> keys;
    for (const auto& [key, record] : files_.registry().items()) keys.push_back(key);
    for (const std::string& key : keys) files_._on_file_remove_requested(key);
    _add_recorder_slot(PreloadDefaults::yes);
}

void RecorderSlice::_add_recorder_slot(PreloadDefaults preload_defaults) {
    const auto open_slots = std::ranges::count_if(files_.blocks(), is_slot);
    const std::string basename = fill(tr("Recording {n}"), {{"n", open_slots + 1}}).toStdString();
    const std::string key = files_._new_file_key(std::string(LIVE_KEY_PREFIX) + basename);
    const int n_channels = devices_.input().channels;
    auto lf = std::make_shared<LoadedFile>(
        LoadedFile::Fields{.path = key,
                           .basename = basename,
                           .sample_rate = devices_.input().rate,
                           .n_channels = n_channels,
                           .audio = signal::AudioBuffer::matrix(0, static_cast<std::size_t>(n_channels)),
                           .key = key});
    files_.add_record(key, lf);

    const QStringList labels = files_._hw_labels_for();
    const std::vector<bool> flags = files_._recorder_hw_enabled(labels);
    std::vector<std::string> selectable;
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (static_cast<std::size_t>(i) < flags.size() && flags[static_cast<std::size_t>(i)])
            selectable.push_back(labels[i].toStdString());
    const std::string saved = ctx_.settings.value(qt_text(LAST_RECORDER_KIT_KEY)).toString().toStdString();
    const std::string default_kit = default_recorder_kit(selectable, saved);

    const FileWidget& fw = files_._create_file_widget(key, *lf, false, true);
    views::connect_guarded(&fw, &FileWidget::record_clicked, &ctx_.window,
                           [this](const QString& file_path) { _on_recorder_record_clicked(file_path.toStdString()); });
    views::connect_guarded(&fw, &FileWidget::export_wav_clicked, &ctx_.window,
                           [this](const QString& file_path) { _on_recorder_export_clicked(file_path.toStdString()); });
    // Like a pick of the user's: a changed selection reaches the kit-change handler at once, which
    // remembers the kit and lays out its panes.
    if (!default_kit.empty()) files_.select_kit(key, qt_text(default_kit));
    files_._sync_hw_for_file(key);
    if (preload_defaults == PreloadDefaults::yes && !default_kit.empty())
        files_._apply_recorder_config_for_family(key, default_kit);
    _refresh_echo_ref_pane(&fw);
    devices_._update_input_status_widget();
    _update_add_recorder_btn_state();
    playback_._update_record_btns_enabled();
    ctx_.show_status(fill(tr("{basename}: pick hardware then click ● Record."), {{"basename", basename}}));
}

// ---- a take ----

void RecorderSlice::_on_recorder_record_clicked(const std::string& path) {
    if (_recording_path == path) {
        _stop_recording();
        return;
    }
    // A second click while the take waits for its echo reference is the same wish.
    if (_record_waiting == path) return;
    // Playback first: a click racing the button updates gets the playback message even while
    // another slot records.
    if (ctx_.player->is_playing()) {
        ctx_.show_status(tr("Stop playback before recording."));
        return;
    }
    if (_recording_path) {
        ctx_.show_status(tr("Another recorder is already capturing — stop it first."));
        return;
    }
    const std::shared_ptr<LoadedFile> lf = files_.take_record(path, {});
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!lf || !fw) return;

    const int sample_rate = devices_.input().rate;
    // The AEC Speaker plays from the take's first block, so its signal must be ready before the
    // take starts, and an hour of it takes seconds to make: until a worker has made it, Record
    // looks again on the event loop and starts the take then, every check above run afresh.
    if (!_take_echo_ref_ready(path, *lf, *fw, sample_rate)) {
        _record_waiting = path;
        QTimer::singleShot(RECORD_WAIT_POLL_MS, &ctx_.window, [this, path] {
            views::guarded([&] {
                if (_record_waiting != path) return;
                _record_waiting.reset();
                _on_recorder_record_clicked(path);
            });
        });
        return;
    }
    const std::string kit = fw->selected_hardware().toStdString();
    const int n_channels = devices_.input().channels;
    const std::int64_t n_total = std::int64_t{RECORDER_MAX_SEC} * sample_rate;
    // Zeros whose pages are committed only as capture writes them, so Record costs no time on
    // this thread and little memory until the take grows.
    std::optional<signal::AudioBuffer> take;
    try {
        take = signal::AudioBuffer::matrix(static_cast<std::size_t>(n_total), static_cast<std::size_t>(n_channels));
    } catch (const signal::OutOfMemory&) {
        ctx_.show_status(fill(tr("Couldn't allocate {n_total} × {n_channels} float32 — reduce RECORDER_MAX_SEC."),
                              {{"n_total", n_total}, {"n_channels", n_channels}}));
        return;
    }
    const std::optional<int> device_idx = devices_.input().device_idx;
    const std::string device_name =
        devices_.input_device_name().empty() ? tr("input device").toStdString() : devices_.input_device_name();
    devices_._update_input_status_widget();
    if (!device_idx) {
        ctx_.show_status(tr("No input device selected. Pick one from the Input dropdown, then try again."));
        return;
    }

    // Every field of the take is written here, before its capture thread starts, which publishes them.
    lf->start_take(std::move(*take), n_channels, sample_rate, devices_.input().is_quonn, {});
    _snapshot_take_echo_ref(*lf, *fw, sample_rate);
    _refresh_echo_ref_pane(fw);
    lf->name_take(take_name(kit, local_now()), {});
    files_.show_basename(path);
    _recording_path = path;
    files_.set_recorder_state(path, RecorderState::recording);
    playback_._update_record_btns_enabled();
    playback_._drop_resume_after_render();
    if (ctx_.player->is_playing()) ctx_.player->pause();
    // The previous take's renders, in flight or cached; other files keep theirs.
    render_._forget_file_renders(path);
    panes_.update_monitor_btn_enabled_states();
    for (const ProcessorPane* pp : fw->processor_panes()) {
        render_._forget_proc_xlimits(pp->proc_id());
        render_.refresh_proc(pp->proc_id());
    }
    QTimer::singleShot(0, &ctx_.window, [this, path] { views::guarded([&] { _reassert_live_initial_range(path); }); });
    ctx_.show_status(
        fill(tr("Recording {basename} ({n_channels} ch @ {khz:g} kHz, max {max_sec}s) from {device_name}…"),
             {{"basename", lf->basename()},
              {"n_channels", n_channels},
              {"khz", foundation::format_g(sample_rate / 1000.0)},
              {"max_sec", RECORDER_MAX_SEC},
              {"device_name", device_name}}));
    _start_input_stream_worker(lf, *device_idx, n_channels, sample_rate);
    _arm_echo_ref_playback(path, *lf);
    _arm_doa_video_capture(path, *lf, sample_rate);
    if (windows_) windows_->_raise_doa_window(path);
}

void RecorderSlice::_stop_recording() {
    if (!_recording_path) return;
    // A block that comes between the stop and the take's end starts no video.
    ++_doa_arming;
    if (const std::shared_ptr<LoadedFile> lf = files_.take_record(*_recording_path, {})) lf->stop_take({});
}

void RecorderSlice::_reassert_live_initial_range(const std::string& path) {
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(path);
    if (!registered || !registered->live()) return;
    const LoadedFile& lf = *registered;
    const double duration = std::max(0.001, static_cast<double>(lf.audio().frames()) / lf.sample_rate());
    render_.show_initial_x_range(path, std::min(10.0, duration));
}

}  // namespace tarkel::gui
