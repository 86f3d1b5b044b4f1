// DevicesSlice, this file's share: the Input list: filling it from the backend's lists with the kit
// boards preferred, and turning its current row into the window's input, which recorder slots are
// shaped and gated by.
#include "audio/audio_broker.h"
#include "foundation/console.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/capture_lookup.h"
#include "gui/model/gui_constants.h"
#include "gui/model/quonn_console.h"
#include "gui/model/window_constants.h"
#include "gui/window_context.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/selector_roles.h"
#include "views/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QStandardItemModel>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {

using foundation::fill;

struct DevicesSlice::InputLists {
    DeviceSnapshot snapshot;
    /// The pipeline rates of each input device, by index.
    std::map<int, std::vector<int>> rates;
};

void DevicesSlice::_connect_input_list() {
    QComboBox* combo = ctx_.ui.input_device_combo;
    if (!combo) return;
    views::connect_guarded(combo, &QComboBox::currentIndexChanged, &ctx_.window,
                           [this](int idx) { _on_input_device_changed(idx); });
}

void DevicesSlice::_populate_input_devices(std::function<void()> then) {
    if (!ctx_.ui.input_device_combo) {
        if (then) then();
        return;
    }
    auto lists = std::make_shared<InputLists>();
    ask_owner(
        [lists, backend = ctx_.deps.audio_backend, rules = ctx_.deps.platform_rules] {
            lists->snapshot = query_device_snapshot(*backend);
            for (std::size_t k = 0; k < lists->snapshot.devices.size(); ++k)
                if (lists->snapshot.devices[k].max_input_channels > 0) {
                    const int index = static_cast<int>(k);
                    lists->rates[index] = input_supported_rates(*backend, rules, index);
                }
        },
        [this, lists, then = std::move(then)](const std::optional<std::string>& failure) {
            if (!failure) {
                remember_names(lists->snapshot);
                fill_input_list(lists.get());
            } else if (lists_answered(failure)) {
                remember_names({});
                fill_input_list(nullptr);
            }
            if (then) then();
        });
}

void DevicesSlice::fill_input_list(const InputLists* lists) {
    QComboBox* combo = ctx_.ui.input_device_combo;
    if (!combo) return;
    {
        // No row may reach the selection while the list is half built; the selection runs once,
        // below, with the final row.
        const QSignalBlocker blocker(combo);
        combo->clear();
        if (!lists) return;
        const DeviceSnapshot& snapshot = lists->snapshot;
        std::unique_ptr<const BoardSnapshot> boards;
        try {
            boards = ctx_.deps.board_identity->snapshot();
        } catch (const std::exception&) {
            // Boards that cannot be read only cost their rows the board id.
        }
        if (!boards) boards = no_board_identity()->snapshot();
        const std::string unsupported = tr("  — unsupported sample rate").toStdString();
        const InputDeviceList list =
            input_device_list({.snapshot = snapshot,
                               .rules = ctx_.deps.platform_rules,
                               .boards = *boards,
                               .supported_rates =
                                   [lists](int idx) {
                                       const auto found = lists->rates.find(idx);
                                       return found == lists->rates.end() ? std::vector<int>() : found->second;
                                   },
                               .previous_seen = _seen_input_devices,
                               .declined = _raw_declined_devices,
                               .current_text = _input_device_name,
                               .current_rate = _input.rate,
                               .unsupported_suffix = unsupported});
        auto* items = qobject_cast<QStandardItemModel*>(combo->model());
        for (const InputListRow& row : list.rows) {
            combo->addItem(QString::fromStdString(row.text), QVariant::fromValue(row.data));
            const int pos = combo->count() - 1;
            if (row.variant_key)
                combo->setItemData(pos, QString::fromStdString(*row.variant_key), views::VariantKeyRole);
            if (items)
                if (QStandardItem* item = items->item(pos)) item->setEnabled(row.enabled);
        }
        auto* cascading = qobject_cast<views::CascadingComboBox*>(combo);
        if (list.selected >= 0) {
            // The cascading list's own override also marks the row in its popup.
            if (cascading)
                cascading->setCurrentIndex(list.selected);
            else
                combo->setCurrentIndex(list.selected);
        }
        _seen_input_devices = list.seen;
        if (cascading) cascading->rebuild_menu();
    }
    _on_input_device_changed(combo->currentIndex());
}

void DevicesSlice::_on_input_device_changed(int combo_idx) {
    const std::uint64_t pick = ++input_picks_;
    QComboBox* combo = ctx_.ui.input_device_combo;
    std::optional<InputDeviceRow> row;
    bool enabled = true;
    if (combo && combo_idx >= 0 && combo_idx < combo->count()) {
        const QVariant data = combo->itemData(combo_idx);
        if (data.canConvert<InputDeviceRow>()) row = data.value<InputDeviceRow>();
        const auto* items = qobject_cast<const QStandardItemModel*>(combo->model());
        if (const QStandardItem* item = items ? items->item(combo_idx) : nullptr) enabled = item->isEnabled();
    }

    auto told_inline = std::make_shared<bool>(true);
    if (!row || !enabled) {
        _input.device_idx.reset();
        _input_device_name.clear();
        _input.channels = RECORDER_INPUT_CHANNELS;
        _input.is_quonn = true;
        _input.rate = 48000;
        _input.fallback = false;
        _input.fallback_wasapi_name.clear();
    } else {
        _input.device_idx = row->device_index;
        _input.channels = row->max_input_channels;
        _input.is_quonn = row->is_quonn;
        _input.rate = row->rate == 0 ? 48000 : row->rate;
        _input_device_name = combo->itemText(combo_idx).toStdString();
        // An open stream proves the device works, and a take's fallback stays what the take
        // records from.
        const bool busy = _input_broker->is_open() || recording_path.get().has_value();
        if (!busy) {
            _input.fallback = false;
            _input.fallback_wasapi_name.clear();
            if (!row->is_quonn && ctx_.deps.platform_rules.supports_phantom_pin_probe)
                probe_picked_pin(row->device_index, pick, told_inline);
        }
    }
    *told_inline = false;
    after_input_change();
}

void DevicesSlice::after_input_change() {
    _refresh_recorder_slots_for_device();
    input_changed.publish();
    _update_input_status_widget();
    _update_input_fallback_indicator();
}

void DevicesSlice::probe_picked_pin(int device_idx, std::uint64_t pick, std::shared_ptr<bool> told_inline) {
    struct Probe {
        std::map<std::string, bool> known;  // the cache's copy: a pin tried before is not opened again
        std::string name;                   // the library's name of the pin; "" when it cannot be read
        bool learnt = false;                // whether `opens` comes from a trial open of this probe
        bool opens = true;
        std::optional<InputFallback> fallback;
    };
    auto probe = std::make_shared<Probe>();
    probe->known = _wdmks_probe_ok;
    ask_owner(
        [probe, device_idx, rate = _input.rate, channels = _input.channels, backend = ctx_.deps.audio_backend,
         rules = ctx_.deps.platform_rules] {
            try {
                const std::vector<audio::DeviceInfo> devices = backend->devices();
                if (device_idx >= 0 && device_idx < static_cast<int>(devices.size()))
                    probe->name = devices[static_cast<std::size_t>(device_idx)].name;
            } catch (const std::exception&) {
                // An unnamed device is used untested.
            }
            if (probe->name.empty()) return;
            const auto cached = probe->known.find(probe->name);
            probe->learnt = cached == probe->known.end();
            probe->opens = probe->learnt ? wdmks_input_opens(*backend, device_idx, rate, channels) : cached->second;
            if (!probe->opens) probe->fallback = wasapi_input_fallback(*backend, rules, probe->name, channels, rate);
        },
        [this, probe, pick, told_inline](const std::optional<std::string>& failure) {
            if (failure || probe->name.empty()) return;
            if (probe->learnt) _wdmks_probe_ok.emplace(probe->name, probe->opens);
            // A later pick, an open stream or a take started meanwhile keeps the input as it is now.
            if (!probe->fallback || pick != input_picks_ || _input_broker->is_open() || recording_path.get()) return;
            _apply_wasapi_fallback(*probe->fallback);
            if (!*told_inline) after_input_change();
        });
}

void DevicesSlice::_apply_wasapi_fallback(const InputFallback& fallback) {
    _input.device_idx = fallback.device_index;
    _input.rate = fallback.rate;
    _input.fallback = true;
    _input.fallback_wasapi_name = fallback.twin_name;
}

struct DevicesSlice::PinPass {
    bool probe = false;                    // a trial open may run now
    std::map<std::string, bool> probe_ok;  // the cache's copy, with what the pass learnt
    std::optional<CaptureDeviceSignature> last_no_raw_log_sig;
    audio::PlatformRules rules;
    DeviceChoice found{std::nullopt, {}};

    // ---- the library's owner ----
    DeviceChoice wkm_or_wasapi(audio::AudioBackend& backend, int wkm_idx, const std::string& name, int want_channels) {
        if (!probe) return {wkm_idx, name};
        auto cached = probe_ok.find(name);
        if (cached == probe_ok.end())
            cached = probe_ok.emplace(name, wdmks_input_opens(backend, wkm_idx, 48000, want_channels)).first;
        if (cached->second) return {wkm_idx, name};
        DeviceChoice twin{std::nullopt, {}};
        try {
            twin = find_wasapi_shared_twin(query_device_snapshot(backend), rules, name, want_channels);
        } catch (const audio::AudioDeviceError&) {
            return {wkm_idx, name};  // lists that cannot be read name no twin
        }
        if (!twin.first) return {wkm_idx, name};
        foundation::write_err("[input] Velmora Raw WDM-KS pin idx=" + std::to_string(wkm_idx) +
                              " won't open (-9996); using WASAPI-shared twin idx=" + std::to_string(*twin.first) +
                              " (" + foundation::quoted(twin.second) + ")\n");
        return twin;
    }
};

void DevicesSlice::find_on_owner(std::function<DeviceChoice(audio::AudioBackend&, PinPass&)> find,
                                 DeviceAnswer answer) {
    auto pass = std::make_shared<PinPass>();
    pass->rules = ctx_.deps.platform_rules;
    // A live stream proves the pin works, and a trial open of the exclusive pin would cut it.
    pass->probe = pass->rules.supports_phantom_pin_probe && !_input_broker->is_open() && !recording_path.get();
    if (pass->probe) pass->probe_ok = _wdmks_probe_ok;
    pass->last_no_raw_log_sig = _last_no_raw_log_sig;
    auto answered = std::make_shared<bool>(false);
    ask_owner(
        [pass, find = std::move(find), backend = ctx_.deps.audio_backend] { pass->found = find(*backend, *pass); },
        [this, pass, answered, answer = std::move(answer)](const std::optional<std::string>& failure) {
            if (!failure) {
                for (const auto& [name, opens] : pass->probe_ok) _wdmks_probe_ok.emplace(name, opens);
                _last_no_raw_log_sig = pass->last_no_raw_log_sig;
            }
            // A lookup given up on finds nothing, as one whose lists could not be read; its late
            // answer only fills the cache.
            if (std::exchange(*answered, true)) return;
            answer(failure ? DeviceChoice{std::nullopt, {}} : pass->found);
        });
}

void DevicesSlice::_wkm_or_wasapi(int wkm_idx, const std::string& name, int want_channels, DeviceAnswer answer) {
    find_on_owner(
        [wkm_idx, name, want_channels](audio::AudioBackend& backend, PinPass& pass) {
            return pass.wkm_or_wasapi(backend, wkm_idx, name, want_channels);
        },
        std::move(answer));
}

void DevicesSlice::_find_velmora_raw_wkm(DeviceAnswer answer) {
    find_on_owner(
        [](audio::AudioBackend& backend, PinPass& pass) {
            const std::vector<CaptureDeviceEntry> entries = gui::_enumerate_capture_devices(backend, pass.rules);
            return find_velmora_raw_wkm(
                entries, RECORDER_INPUT_CHANNELS,
                [&](int index, const std::string& name, int want) {
                    return pass.wkm_or_wasapi(backend, index, name, want);
                },
                pass.last_no_raw_log_sig);
        },
        std::move(answer));
}

void DevicesSlice::_find_doa_capture_device(const std::optional<std::string>& hint, int want_channels,
                                            DeviceAnswer answer) {
    find_on_owner(
        [hint, want_channels, pinned = _doa_audio_host_api](audio::AudioBackend& backend, PinPass& pass) {
            return find_doa_capture_device(backend, pass.rules, hint, want_channels, pinned);
        },
        std::move(answer));
}

void DevicesSlice::_refresh_recorder_slots_for_device() {
    const int n_ch = _input.channels;
    // A copy: re-gating a block must not disturb the walk.
    const std::vector<const FileWidget*> widgets(files_.blocks().begin(), files_.blocks().end());
    for (const FileWidget* fw : widgets) {
        const std::string key = fw->file_path().toStdString();
        if (!key.starts_with(LIVE_KEY_PREFIX)) continue;
        // The recording slot keeps its buffer, layout and gates for the whole take.
        if (recording_path.get() == key) continue;
        files_.reshape_idle_slot(key, n_ch, _input.rate);
        files_._sync_hw_for_file(key);
    }
}

void DevicesSlice::_update_input_status_widget() {
    QLabel* label = ctx_.ui.input_status_label;
    if (!label) return;
    const bool device_selected = _input.device_idx.has_value();
    if (device_selected) {
        label->setText(QString());
    } else {
        label->setText(tr("No input device"));
        label->setStyleSheet(INPUT_STATUS_STYLE);
    }
    if (device_selected && _input.is_quonn) {
        // The raw board is the input: a second board in a processed mode is not offered now.
        _set_raw_offer_handled.clear();
        return;
    }
    ask_capture_devices([this](const std::vector<CaptureDeviceEntry>* entries) {
        // A library that does not answer says nothing about the boards.
        if (!entries) return;
        const auto [non_raw_idx, non_raw_name] = _find_velmora_non_raw_wdm(*entries);
        if (non_raw_idx) {
            _maybe_offer_set_tarkel_raw(non_raw_name, *entries);
            return;
        }
        // No board in a processed mode any more (unplugged, or back in raw mode): the plug cycle ends.
        _set_raw_offer_handled.clear();
        _raw_declined_devices.clear();
    });
}

std::optional<std::string> DevicesSlice::_board_id_of(std::span<const CaptureDeviceEntry> entries,
                                                      const std::string& product_name) const {
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const CaptureDeviceEntry& e) { return e.name == product_name; });
    if (entry == entries.end()) return std::nullopt;
    try {
        return ctx_.deps.board_identity->snapshot()->board_id_for(entry->name, entry->hostapi_name, std::nullopt,
                                                                  std::nullopt);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable board is one whose id is not known
    }
}

QString DevicesSlice::raw_offer_title() { return QStringLiteral("Velmora Tarkel Interface"); }

QString DevicesSlice::raw_offer_text(const QString& product_name, const QString& com_port) {
    // The names come from the device: escaped, they show as written and cannot add markup.
    return fill(tr("Detected <b>{product_name}</b>, which is not in raw mode.<br><br>The recorder needs the device "
                   "in raw mode (12 ch, 48 kHz). Switch it now by sending <code>{cmd}</code> on {com_port}?<br><br>"
                   "The device will reboot and re-enumerate as \"Velmora Raw\". If you decline, the device is left "
                   "out of the Input dropdown."),
                {{"product_name", product_name.toHtmlEscaped()},
                 {"cmd", foundation::qt_text(SET_RAW_CMD)},
                 {"com_port", com_port.toHtmlEscaped()}});
}

void DevicesSlice::_maybe_offer_set_tarkel_raw(const std::string& product_name,
                                               std::span<const CaptureDeviceEntry> entries) {
    if (_set_raw_offer_active) return;
    // Hardware is not rebooted mid-capture; nothing is remembered, so the next refresh offers.
    if (recording_path.get()) return;
    const std::string key = audio::folded_name(product_name);
    if (_set_raw_offer_handled.contains(key) || _raw_declined_devices.contains(key)) return;

    const QString name = QString::fromStdString(product_name);
    QuonnConsole& console = *ctx_.deps.quonn_console;
    const std::vector<QuonnPort> ports = console.ports();
    const ConsolePortChoice choice =
        choose_console_port(ports, ports.size() > 1 ? _board_id_of(entries, product_name) : std::nullopt);
    if (!choice.port) {
        ctx_.show_status(choice.ambiguous
                             ? fill(tr("{product_name} detected; more than one Velmora CDC port is connected — "
                                       "unplug the others to switch it to raw mode."),
                                    {{"product_name", name}})
                             : fill(tr("{product_name} detected; no Velmora CDC port found for raw-mode switch."),
                                    {{"product_name", name}}));
        return;
    }
    const std::string& com_port = *choice.port;
    const QString port = QString::fromStdString(com_port);
    const QString cmd = foundation::qt_text(SET_RAW_CMD);

    // The boxes run nested event loops, in which hot-plug rescans and timers refresh the status
    // again; this flag is what keeps a second box from opening, so it must drop on every way out.
    _set_raw_offer_active = true;
    struct ResetActive {
        bool& flag;
        ~ResetActive() { flag = false; }
    } reset_active{_set_raw_offer_active};

    const QString title = raw_offer_title();
    const QMessageBox::StandardButton answer = ctx_.deps.dialogs->question(
        &ctx_.window, title, raw_offer_text(name, port), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    _set_raw_offer_handled.insert(key);
    if (answer != QMessageBox::Yes) {
        _raw_declined_devices.insert(key);
        QTimer::singleShot(0, &ctx_.window, [this] { views::guarded([&] { _populate_input_devices(); }); });
        return;
    }
    ctx_.show_status(
        fill(tr("Switching {product_name} to raw mode on {com_port}…"), {{"product_name", name}, {"com_port", port}}));
    const ConsoleReply reply = console.send_set_tarkel_raw(com_port);
    if (!reply.ok) {
        ctx_.deps.dialogs->warning(
            &ctx_.window, title, fill(tr("Failed to send '{cmd}': {error}"), {{"cmd", cmd}, {"error", reply.message}}),
            QMessageBox::Ok, QMessageBox::NoButton);
        _set_raw_offer_handled.erase(key);
        return;
    }
    ctx_.show_status(
        fill(tr("Sent '{cmd}' — waiting for {product_name} to re-enumerate…"), {{"cmd", cmd}, {"product_name", name}}));
    _post_reboot_timer->start();
}

void DevicesSlice::_update_input_fallback_indicator() {
    QLabel* glyph = ctx_.ui.input_fallback_label;
    if (!glyph) return;
    if (!_input.fallback) {
        glyph->hide();
        glyph->setToolTip(QString());
        return;
    }
    const QString text = fill(tr("WDM-KS could not open this device, so it is being captured through WASAPI shared "
                                 "mode via \"{wasapi_name}\". Audio now passes through the Windows audio engine "
                                 "instead of bypassing it — you must configure the device manually (sample rate, "
                                 "channel count, and disable enhancements such as Voice Clarity) for correct "
                                 "operation."),
                              {{"wasapi_name", _input.fallback_wasapi_name}});
    // A device name is outside text: as plain text a "<b>" in it would turn the tooltip to markup.
    glyph->setToolTip(Qt::convertFromPlainText(text));
    glyph->show();
}

}  // namespace tarkel::gui
