// The Input list: filling it from the backend's lists with the kit boards preferred, and turning
// its current row into the window's input, which recorder slots are shaped and gated by.
#include "audio/audio_broker.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/model/loaded_file.h"
#include "gui/model/window_constants.h"
#include "gui/window_context.h"
#include "views/cascading_combo_box.h"
#include "views/selector_roles.h"
#include "views/slot_guard.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMainWindow>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {

using foundation::fill;

void DevicesSlice::_connect_input_list() {
    QComboBox* combo = ctx_.ui.input_device_combo;
    if (!combo) return;
    views::connect_guarded(combo, &QComboBox::currentIndexChanged, &ctx_.window,
                           [this](int idx) { _on_input_device_changed(idx); });
}

void DevicesSlice::_populate_input_devices() {
    QComboBox* combo = ctx_.ui.input_device_combo;
    if (!combo) return;
    DeviceSnapshot snapshot;
    {
        // No row may reach the selection while the list is half built; the selection runs once,
        // below, with the final row.
        const QSignalBlocker blocker(combo);
        combo->clear();
        std::optional<DeviceSnapshot> queried = _query_device_lists();
        if (!queried) return;
        snapshot = std::move(*queried);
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
                               .supported_rates = [this](int idx) { return _input_supported_rates(idx); },
                               .previous_seen = _seen_input_devices,
                               .declined = _raw_declined_devices,
                               .current_text = _input_device_name,
                               .current_rate = ctx_._input_device_rate,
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
    QComboBox* combo = ctx_.ui.input_device_combo;
    std::optional<InputDeviceRow> row;
    bool enabled = true;
    if (combo && combo_idx >= 0 && combo_idx < combo->count()) {
        const QVariant data = combo->itemData(combo_idx);
        if (data.canConvert<InputDeviceRow>()) row = data.value<InputDeviceRow>();
        const auto* items = qobject_cast<const QStandardItemModel*>(combo->model());
        if (const QStandardItem* item = items ? items->item(combo_idx) : nullptr) enabled = item->isEnabled();
    }

    if (!row || !enabled) {
        ctx_._input_device_idx.reset();
        _input_device_name.clear();
        ctx_._input_device_channels = RECORDER_INPUT_CHANNELS;
        ctx_._input_device_is_quonn = true;
        ctx_._input_device_rate = 48000;
        ctx_._input_device_fallback = false;
        ctx_._input_fallback_wasapi_name.clear();
    } else {
        ctx_._input_device_idx = row->device_index;
        ctx_._input_device_channels = row->max_input_channels;
        ctx_._input_device_is_quonn = row->is_quonn;
        ctx_._input_device_rate = row->rate == 0 ? 48000 : row->rate;
        _input_device_name = combo->itemText(combo_idx).toStdString();
        // An open stream proves the device works, and a take's fallback stays what the take
        // records from.
        const bool busy = _input_broker->is_open() || ctx_._recording_path.has_value();
        if (!busy) {
            ctx_._input_device_fallback = false;
            ctx_._input_fallback_wasapi_name.clear();
        }
    }

    _refresh_recorder_slots_for_device();
    ctx_.upper.call(&UpperCalls::_update_add_recorder_btn_state);
    _update_input_status_widget();
    _update_input_fallback_indicator();
}

std::vector<int> DevicesSlice::_input_supported_rates(int device_idx) const {
    return input_supported_rates(*ctx_.deps.audio_backend, ctx_.deps.platform_rules, device_idx);
}

void DevicesSlice::_refresh_recorder_slots_for_device() {
    const int n_ch = ctx_._input_device_channels;
    // A copy: re-gating a block must not disturb the walk.
    const std::vector<FileWidget*> widgets = ctx_._file_widgets;
    for (const FileWidget* fw : widgets) {
        const std::string key = fw->file_path().toStdString();
        if (!key.starts_with(LIVE_KEY_PREFIX)) continue;
        // The recording slot keeps its buffer, layout and gates for the whole take.
        if (ctx_._recording_path == key) continue;
        if (const std::shared_ptr<LoadedFile>* registered = ctx_._files.find(key)) {
            LoadedFile& lf = **registered;
            if (!lf.live.load()) {
                lf.n_channels = n_ch;
                lf.set_audio(signal::AudioBuffer::matrix(0, static_cast<std::size_t>(n_ch)));
                lf.set_sample_rate(ctx_._input_device_rate);
            }
        }
        files_._sync_hw_for_file(key);
    }
}

// The Input status label and the fallback glyph come with the input status; until then there is
// nothing to show them on.
void DevicesSlice::_update_input_status_widget() {}
void DevicesSlice::_update_input_fallback_indicator() {}

}  // namespace tarkel::gui
