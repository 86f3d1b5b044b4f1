/*
 * Fills the Output and AEC Speaker lists and carries the choice made there to the player, the pane
 * monitors and the settings. Device queries go through ask_owner, which runs them on the audio
 * owner and applies the answer on the window's thread; the two halves meet in a shared_ptr that
 * the query fills and the answer reads. A refill keeps a fixed order: the Output rows, then
 * _on_device_changed, then the AEC Speaker list, which copies its rows from the Output list. The
 * slice also holds the selected input, which the panes and files slices reach through pointers.
 */
#include "gui/devices_slice.h"

#include "audio/audio_broker.h"
#include "audio/audio_player.h"
#include "foundation/translated_text.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/coreaudio_listener.h"
#include "gui/model/gui_constants.h"
#include "gui/model/quonn_console.h"
#include "gui/model/window_constants.h"
#include "gui/panes_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <exception>
#include <thread>

namespace tarkel::gui {

using foundation::qt_text;

using foundation::fill;

namespace {

/// A row's bare device name under OUTPUT_NAME_ROLE; empty when the row carries none.
QString bare_name_of(const QComboBox& combo, int row) { return combo.itemData(row, OUTPUT_NAME_ROLE).toString(); }

/// The device index a row carries under the user role; none for a row without one.
std::optional<int> device_of(const QComboBox& combo, int row) {
    // toInt turns an invalid variant into 0, which could be taken for a device index, so a row
    // without data is sorted out first. "Same as Output" is such a row, and so is row -1 of an
    // empty list.
    const QVariant data = combo.itemData(row, Qt::UserRole);
    if (!data.isValid() || data.isNull()) return std::nullopt;
    return data.toInt();
}

}  // namespace

DevicesSlice::DevicesSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files)
    : _input_broker(std::make_shared<audio::InputBroker>(*ctx.deps.audio_backend, ctx.deps.clock)),
      _device_change_timer(new QTimer(&ctx.window)),
      _post_reboot_timer(new QTimer(&ctx.window)),
      ctx_(ctx),
      panes_(panes),
      files_(files),
      mailbox_(&ctx.window) {
    // Starting a running QTimer begins its interval again, so a burst of starts ends in a single
    // _handle_device_change, one full interval after the last start.
    _device_change_timer->setSingleShot(true);
    _device_change_timer->setInterval(DEVICE_CHANGE_DEBOUNCE_MS);
    views::connect_guarded(_device_change_timer, &QTimer::timeout, &ctx.window, [this] { _handle_device_change(); });
    _post_reboot_timer->setSingleShot(true);
    _post_reboot_timer->setInterval(REBOOT_WAIT_MS);
    views::connect_guarded(_post_reboot_timer, &QTimer::timeout, &ctx.window, [this] { _post_reboot_rescan(); });
    // The AEC Speaker list shows while a block's kit plays a loopback; the L buttons follow the
    // blocks' kits.
    FileEvents& events = files_.events();
    events.kit_changed.subscribe(events_, [this](const std::string&) {
        _refresh_aec_output_visible();
        _apply_monitor_visibility();
    });
    // The closed block may have been the last one whose kit has a loopback, in which case the AEC
    // Speaker list has to go.
    events.closed.subscribe(events_, [this](const std::string&) { _refresh_aec_output_visible(); });
    // The live monitor of a pane subscribes to the same capture stream as the recorder.
    panes_._use_input_broker(_input_broker);
    // Both slices now point into this object; the destructor takes the pointers back.
    panes_.selected_input.set(&_input);
    files_.selected_input.set(&_input);
}

// The panes and files slices are used here through references, so they must outlive this one.
// Their pointers are cleared while _input still exists.
DevicesSlice::~DevicesSlice() {
    panes_.selected_input.set(nullptr);
    files_.selected_input.set(nullptr);
    _remove_coreaudio_listener();
}

// The answer gets null on failure, otherwise a pointer into the shared vector; a receiver that
// needs the entries later should copy them. It can be called twice: with null when the query is
// given up on, then with the entries once the library returns.
void DevicesSlice::ask_capture_devices(CaptureDevicesAnswer answer) {
    auto entries = std::make_shared<std::vector<CaptureDeviceEntry>>();
    ask_owner([entries, backend = ctx_.deps.audio_backend,
               rules = ctx_.deps.platform_rules] { *entries = gui::_enumerate_capture_devices(*backend, rules); },
              [entries, answer = std::move(answer)](const std::optional<std::string>& failure) {
                  answer(failure ? nullptr : entries.get());
              });
}

// Call it on the window's thread: the thread id taken here decides where apply runs. The query may
// run on another thread, so it should capture what it needs by value and leave widgets and members
// alone. With an owner that runs calls in place, apply can finish before ask_owner returns.
void DevicesSlice::ask_owner(std::function<void()> query,
                             std::function<void(const std::optional<std::string>&)> apply) {
    using Apply = std::function<void(const std::optional<std::string>&)>;
    // Told on the window's thread (a refused call, an owner that runs calls on the caller's
    // thread), an outcome is applied there and then; told on the owner's, it is posted.
    auto tell = [post = mailbox_.poster(), gui = std::this_thread::get_id()](
                    const Apply& to, const std::optional<std::string>& outcome) {
        if (std::this_thread::get_id() == gui)
            views::guarded([&] { to(outcome); });
        else
            post([to, outcome] { to(outcome); });
    };
    // Either lambda below may have to tell the outcome, so they share one apply.
    auto shared_apply = std::make_shared<const Apply>(std::move(apply));
    // The answer is told by the body itself: a query given up on still brings its answer when the
    // library lets go, after the not-answering outcome, so the lists catch up by themselves.
    ctx_.deps.audio_backend->owner().post(
        [query = std::move(query), tell, shared_apply](audio::AudioOwner::Call& call) -> std::optional<std::string> {
            query();
            audio::AudioOwner::claim_in_order(call);  // given up on, it returns once the outcome was told
            tell(*shared_apply, std::nullopt);
            return std::nullopt;
        },
        [tell, shared_apply](const std::optional<std::string>& failure) {
            // Success was already told by the body above; passing it on here too would apply the
            // same answer twice.
            if (failure) tell(*shared_apply, failure);
        },
        false, audio::OUTPUT_NOT_ANSWERING);
}

// True means the caller may replace what the lists show: with new rows on success, with nothing
// after an ordinary failure. Each failure is reported in the status line, including the one that
// returns false.
bool DevicesSlice::lists_answered(const std::optional<std::string>& failure) const {
    if (!failure) return true;
    ctx_.show_status(fill(tr("Couldn't list the audio devices: {error}"), {{"error", *failure}}));
    // A library that does not answer says nothing about the devices: the lists shown stay.
    return *failure != audio::OUTPUT_NOT_ANSWERING;
}

// ---- the Output and AEC Speaker lists ----

void DevicesSlice::_connect_output_lists() {
    WindowUi& ui = ctx_.ui;
    // These handlers serve changes made outside a refill; the refills block the combos' signals
    // and call the handlers themselves.
    views::connect_guarded(ui.device_combo, &QComboBox::currentIndexChanged, &ctx_.window,
                           [this](int idx) { _on_device_changed(idx); });
    views::connect_guarded(ui.aec_device_combo, &QComboBox::currentIndexChanged, &ctx_.window,
                           [this](int idx) { _on_aec_device_changed(idx); });
}

void DevicesSlice::_populate_devices() {
    auto snapshot = std::make_shared<DeviceSnapshot>();
    ask_owner([snapshot, backend = ctx_.deps.audio_backend] { *snapshot = query_device_snapshot(*backend); },
              [this, snapshot](const std::optional<std::string>& failure) {
                  if (!failure) {
                      remember_names(*snapshot);
                      fill_output_list(*snapshot);
                  } else if (lists_answered(failure)) {
                      // Names and rows are emptied together, so both describe the same failed
                      // scan. When the library does not answer, neither is touched.
                      remember_names({});
                      fill_output_list(std::nullopt);
                  }
              });
}

void DevicesSlice::remember_names(const DeviceSnapshot& snapshot) {
    listed_names_.clear();
    for (const audio::DeviceInfo& device : snapshot.devices) listed_names_.push_back(device.name);
}

void DevicesSlice::fill_output_list(const std::optional<DeviceSnapshot>& snapshot) {
    QComboBox& combo = *ctx_.ui.device_combo;
    {
        // Without the blocker, the first addItem would make row 0 current, and _on_device_changed
        // would switch the player to it and store it as the saved device before the right row is
        // chosen.
        const QSignalBlocker blocker(combo);
        combo.clear();
        // Without a snapshot the Output list stays empty and the steps below are skipped: the
        // player's device, the saved name and the AEC Speaker list remain as they were.
        if (!snapshot) return;
        const std::string saved = ctx_.settings.value(qt_text(OUTPUT_DEVICE_KEY), QString()).toString().toStdString();
        const OutputDeviceList list =
            output_device_list(*snapshot, ctx_.deps.platform_rules.preferred_output_hostapi, saved);
        for (const OutputDeviceRow& row : list.rows) {
            combo.addItem(QString::fromStdString(row.text), row.device_index);
            combo.setItemData(combo.count() - 1, QString::fromStdString(row.bare_name), OUTPUT_NAME_ROLE);
        }
        combo.setCurrentIndex(list.current_row);
    }
    // The signals were blocked, so the chosen row is applied by hand; with no rows the index is
    // -1, which only hides the warning glyph. The AEC Speaker list comes last because it reads the
    // finished rows of this one.
    _on_device_changed(combo.currentIndex());
    _populate_aec_devices();
}

void DevicesSlice::_on_device_changed(int combo_idx) {
    const QComboBox& combo = *ctx_.ui.device_combo;
    if (combo_idx < 0) {
        ctx_.ui.device_warn->hide();
        return;
    }
    const std::optional<int> device_idx = device_of(combo, combo_idx);
    ctx_.player->set_device(device_idx);
    panes_._set_monitor_device(device_idx);
    const QString bare = bare_name_of(combo, combo_idx);
    // The setting holds a name, not the device index; fill_output_list reads it back to find the
    // row again. A row without a bare name is stored by its shown text.
    ctx_.settings.setValue(qt_text(OUTPUT_DEVICE_KEY), bare.isEmpty() ? combo.currentText() : bare);
    _refresh_device_warning(device_idx);
}

void DevicesSlice::_refresh_device_warning(std::optional<int> device_idx) {
    auto takes_48k = std::make_shared<bool>(false);
    ask_owner([takes_48k, device_idx,
               backend = ctx_.deps.audio_backend] { *takes_48k = output_device_takes_48k(*backend, device_idx); },
              [this, takes_48k](const std::optional<std::string>& failure) {
                  QLabel& glyph = *ctx_.ui.device_warn;
                  // A library that does not answer leaves the glyph as the last answer set it.
                  if (failure) return;
                  if (*takes_48k) {
                      glyph.hide();
                      glyph.setToolTip(QString());
                      return;
                  }
                  glyph.setToolTip(output_format_warning(ctx_.deps.platform_rules.os));
                  glyph.show();
              });
}

QString DevicesSlice::output_format_warning(audio::Os os) {
    const QString header = tr("This output device isn't configured for 48 kHz.\nTo fix this issue:");
    // Linux leaves the switch for the return below, which also covers a value outside the enum.
    // With no default label, a compiler can warn when a new Os has no case.
    switch (os) {
        case audio::Os::Windows:
            return header + "\n" +
                   tr("  1. Right-click the speaker icon in the taskbar → “Sound settings”.\n"
                      "  2. Click the device under “Output” → “Properties”.\n"
                      "  3. Under “Format”, choose a 48000 Hz option (e.g. “24 bit, 48000 Hz”).");
        case audio::Os::macOS:
            return header + "\n" +
                   tr("  1. Open Audio MIDI Setup (Applications → Utilities).\n"
                      "  2. Select this device in the sidebar.\n"
                      "  3. Set “Format” to 48000 Hz.");
        case audio::Os::Linux:
            break;
    }
    return header + "\n" +
           tr("  1. Open your sound settings (e.g. pavucontrol, or GNOME/KDE Sound).\n"
              "  2. Select this device's output profile.\n"
              "  3. Choose a 48000 Hz sample rate, or set default-sample-rate = 48000 in your PipeWire / "
              "PulseAudio configuration.");
}

void DevicesSlice::_apply_monitor_visibility() { panes_.update_monitor_btn_enabled_states(); }

void DevicesSlice::_populate_aec_devices() {
    const QComboBox& output = *ctx_.ui.device_combo;
    QComboBox& combo = *ctx_.ui.aec_device_combo;
    int selected = 0;
    {
        const QSignalBlocker blocker(combo);
        combo.clear();
        // Row 0 carries neither a device nor a bare name, so Output row k becomes row k + 1 here:
        // two output devices give three rows, and the second of them is row 2.
        combo.addItem(same_as_output_text());
        std::vector<std::string> bare_names;
        for (int k = 0; k < output.count(); ++k) {
            const QString bare = bare_name_of(output, k);
            combo.addItem(output.itemText(k), output.itemData(k, Qt::UserRole));
            combo.setItemData(combo.count() - 1, bare, OUTPUT_NAME_ROLE);
            bare_names.push_back(bare.toStdString());
        }
        // The choice rests on names, not on rows or indices, which may shift between scans. The
        // names seen so far go in and the updated set replaces them for the next refill.
        AecOutputChoice choice = choose_aec_output(bare_names, _aec_output_name, _seen_aec_outputs);
        selected = choice.row;
        combo.setCurrentIndex(selected);
        _seen_aec_outputs = std::move(choice.seen);
    }
    _on_aec_device_changed(selected);
}

void DevicesSlice::_on_aec_device_changed(int combo_idx) {
    // An emptied list keeps the remembered name. Choosing "Same as Output" stores an empty one,
    // since that row has no bare name.
    if (combo_idx < 0) return;
    _aec_output_name = bare_name_of(*ctx_.ui.aec_device_combo, combo_idx).toStdString();
}

std::optional<int> DevicesSlice::_aec_output_device() const {
    const QComboBox& combo = *ctx_.ui.aec_device_combo;
    // "Same as Output" and an empty list both yield no device here and fall through to the one the
    // player uses at the time of the call.
    if (const std::optional<int> device = device_of(combo, combo.currentIndex())) return device;
    return ctx_.player->device();
}

void DevicesSlice::_refresh_aec_output_visible() {
    const kits::KitRegistry& registry = kits::kit_registry();
    // One block with a loopback kit is enough; with no blocks open, any_of is false and the list
    // hides. Hiding changes visibility only, so the chosen speaker is kept.
    const bool shown = std::any_of(files_.blocks().begin(), files_.blocks().end(), [&](const FileWidget* fw) {
        return registry.family_has_loopback(fw->selected_hardware().toStdString());
    });
    ctx_.ui.aec_output_label->setVisible(shown);
    ctx_.ui.aec_device_combo->setVisible(shown);
}

QString DevicesSlice::same_as_output_text() { return tr("Same as Output"); }

void DevicesSlice::_on_update_dunt_firmware_clicked() {
    if (recording_path.get()) {
        ctx_.show_status(tr("Stop recording before updating the Dunt's firmware."));
        return;
    }
    // Without a dialog in this build the menu entry is disabled; nothing opens.
    if (!ctx_.deps.dunt_update_dialog) return;
    // The factory may return null, and then nothing opens. exec returns when the dialog is closed,
    // after which the unique_ptr deletes it.
    if (const std::unique_ptr<QDialog> dialog = ctx_.deps.dunt_update_dialog(&ctx_.window)) dialog->exec();
}

}  // namespace tarkel::gui
