// LaunchersSlice, this file's share: the Ambisonics launcher: a Pellow slot reduced to the track
// the listening window plays, the live captures and outputs it may use, and the window opened over
// the main window.
#include "gui/launchers_slice.h"

#include "ambisonics/ambisonics_types.h"
#include "audio/audio_player.h"
#include "foundation/console.h"
#include "foundation/error.h"
#include "foundation/file_io.h"
#include "foundation/stack_trace.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"  // InputDeviceRow's metatype
#include "gui/file_row_actions.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/input_device_list.h"
#include "gui/model/loaded_file.h"
#include "gui/model/transcript_sidecar.h"
#include "gui/panes_slice.h"
#include "gui/recorder_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"

#include <QtGui/QShortcut>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>

#include <algorithm>
#include <array>
#include <exception>
#include <variant>

namespace tarkel::gui {

namespace amb = ambisonics;

namespace {

constexpr const char* PELLOW = "Pellow";

// The first four entries of a channel list, the W, L, R and Z capsules' columns; none when the
// list is shorter.
std::optional<std::array<int, 4>> capsule_columns(const std::vector<int>& channels) {
    // The size test has to come before the unchecked indexing. Entries past the fourth are
    // ignored, so {4, 5, 6, 7, 8} gives {4, 5, 6, 7}.
    if (channels.size() < 4) return std::nullopt;
    return std::array<int, 4>{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace

// Goes from the slot's representative hardware id to its registry record and takes the first
// interface bundled there. A gap at any step gives nullptr, which the click handler turns into a
// status message.
kits::KitInterfacePtr LaunchersSlice::_pellow_iface() const {
    const std::optional<std::string> hw_id = panes_._representative_hw_id(PELLOW);
    if (!hw_id) return nullptr;
    const kits::HardwareRecordPtr record = kits::kit_registry().hardware_record(*hw_id);
    if (!record || !record->bundled_ifaces || record->bundled_ifaces->empty()) return nullptr;
    return record->bundled_ifaces->items().front().second;
}

// Builds a new four-column buffer from the loaded file. An empty result is no error: the click
// handler still opens the window, just without a track or sources.
std::optional<amb::AmbisonicsTrack> LaunchersSlice::_ambisonics_track(const LoadedFile& lf,
                                                                      const kits::KitInterface& iface,
                                                                      bool is_recorder) {
    const signal::AudioBuffer audio = lf.audio();
    if (audio.is_vector() || audio.frames() == 0) return std::nullopt;
    // A recorder row counts only once its file is no longer live and its capture is quonn, because
    // the quonn channel list is applied to it below.
    if (is_recorder && (lf.live() || !lf.capture_is_quonn())) return std::nullopt;
    const std::optional<std::array<int, 4>> columns =
        capsule_columns(is_recorder ? iface.quonn_channels() : iface.wav_channels());
    // Testing for missing columns first keeps the dereferences after it valid. With columns {0, 1,
    // 2, 5} and a 4-channel file, 5 >= 4 and there is no track. A negative column would turn into
    // a huge index in the size_t cast of the copy loop.
    if (!columns || *std::ranges::max_element(*columns) >= static_cast<int>(audio.channels()) ||
        *std::ranges::min_element(*columns) < 0)
        return std::nullopt;
    std::vector<amb::Section> sections;
    // A file without sections yields an empty list. Sample positions carry over unchanged because
    // the copy below keeps every frame.
    for (const AudacitySection& section : lf.sections().value_or(std::vector<AudacitySection>{}))
        sections.emplace_back(section.name, section.start_sample, section.end_sample);
    // Output column k comes from input column columns[k], so with {2, 0, 1, 3} the W capsule in
    // column 0 is read from channel 2.
    signal::AudioBuffer capsules = signal::AudioBuffer::matrix(audio.frames(), columns->size());
    for (std::size_t frame = 0; frame < audio.frames(); ++frame)
        for (std::size_t k = 0; k < columns->size(); ++k)
            capsules(frame, k) = audio(frame, static_cast<std::size_t>((*columns)[k]));
    return amb::AmbisonicsTrack(lf.basename(), std::move(capsules), lf.sample_rate(), std::move(sections));
}

// Returns a reader instead of the spans, so the sidecar is read only when the reader is called.
// Path and rate are captured by value, which leaves the reader independent of the LoadedFile. Only
// a refused file becomes an empty list; other exceptions reach the caller.
std::function<std::vector<amb::SourceSpan>()> LaunchersSlice::_ambisonics_sources(const LoadedFile& lf) {
    return [wav = lf.path(), rate = lf.sample_rate()] {
        try {
            return _load_source_spans(wav, rate);
        } catch (const foundation::FileRefusedError& refused) {
            // As a label sidecar refused: one line, and the recording goes on without it.
            foundation::write_err("[ambisonics] " + std::string(refused.what()) + "\n");
            return std::vector<amb::SourceSpan>{};
        }
    };
}

// Filters the input combo down to devices that can deliver the capsule columns. The returned index
// points into the filtered list, not the combo, and stays 0 when the current row was filtered out
// or nothing is selected.
std::pair<std::vector<amb::InputChoice>, int> LaunchersSlice::_ambisonics_inputs(
    const kits::KitInterface& iface) const {
    std::pair<std::vector<amb::InputChoice>, int> result{{}, 0};
    const QComboBox* combo = ctx_.ui.input_device_combo;
    if (!combo) return result;
    const std::optional<std::array<int, 4>> columns = capsule_columns(iface.quonn_channels());
    const auto* model = qobject_cast<const QStandardItemModel*>(combo->model());
    for (int row = 0; row < combo->count(); ++row) {
        const QVariant data = combo->itemData(row);
        // Rows without data are passed over before the type check, which would otherwise throw on
        // them.
        if (!data.isValid()) continue;
        if (model && model->item(row) && !model->item(row)->isEnabled()) continue;
        if (!data.canConvert<InputDeviceRow>())
            throw InternalError("Input row " + std::to_string(row) + " holds no input device");
        const InputDeviceRow device = data.value<InputDeviceRow>();
        if (!device.is_quonn || device.rate != amb::SAMPLE_RATE) continue;
        // Columns count from 0, so a highest column of 3 needs at least 4 input channels. Without
        // a usable channel list every row is dropped.
        if (!columns || device.max_input_channels <= *std::ranges::max_element(*columns)) continue;
        const bool current = row == combo->currentIndex();
        // Must run before the emplace, while the size still equals the index the new entry will
        // get: if the current row is the third to pass, that is 2.
        if (current) result.second = static_cast<int>(result.first.size());
        // For the current row, the device index held by the devices slice takes precedence over
        // the one stored in the row.
        result.first.emplace_back(
            combo->itemText(row).toStdString(),
            current && devices_.input().device_idx ? *devices_.input().device_idx : device.device_index,
            device.max_input_channels, *columns);
    }
    return result;
}

// Checks that the row applies and the audio devices are free, then gathers track, sources, inputs
// and outputs and hands them to the window opener. The opener reports back through a callback with
// a dialog, a cancellation or an error.
void LaunchersSlice::_on_ambisonics_clicked(const std::string& path) {
    // Holding the shared pointer keeps the file alive while lf refers to it.
    const std::shared_ptr<const LoadedFile> registered = files_.registry().find(path);
    const FileWidget* fw = panes_.file_widget_for(path);
    const FileRowActions* actions = fw ? fw->row_actions() : nullptr;
    if (!registered || !fw || registered->loading() || !actions || !actions->ambisonics_applies(*fw)) return;
    const LoadedFile& lf = *registered;
    if (recorder_.recording_path() || ctx_.player->is_playing() || panes_._mic_monitor_running()) {
        ctx_.show_status(tr("Stop playback first — the Ambisonics window uses the audio devices itself."));
        return;
    }
    const kits::KitInterfacePtr iface = _pellow_iface();
    if (!iface) {
        ctx_.show_status(tr("The Pellow kit isn't available — can't open the Ambisonics window."));
        return;
    }
    // Shared by the catch below and the opener's callback, which takes its own copy. Rethrowing
    // recovers the exception's type, since what() exists only for std::exception.
    const auto failed = [this](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            foundation::write_err("[ambisonics] open failed: " + foundation::describe_error(e) + "\n");
            ctx_.show_status(
                foundation::fill(tr("Couldn't open the Ambisonics window: {error}"), {{"error", e.what()}}));
        } catch (...) {
            foundation::write_err("[ambisonics] open failed: " + foundation::describe_exception(error) + "\n");
            ctx_.show_status(foundation::fill(tr("Couldn't open the Ambisonics window: {error}"),
                                              {{"error", foundation::describe_exception(error)}}));
        }
    };
    try {
        const std::optional<amb::AmbisonicsTrack> track = _ambisonics_track(lf, *iface, fw->is_recorder());
        AmbisonicsSourcesRead sources;
        // Sources stay empty for recorder rows and when there is no track.
        if (track && !fw->is_recorder()) sources = _ambisonics_sources(lf);
        const auto [inputs, input_index] = _ambisonics_inputs(*iface);
        std::vector<amb::OutputChoice> outputs;
        int output_index = 0;
        if (const QComboBox* combo = ctx_.ui.device_combo) {
            // Unlike the inputs, every output row is kept, so the combo's own index fits this
            // list. A row without a device number becomes nullopt.
            for (int row = 0; row < combo->count(); ++row) {
                const QVariant data = combo->itemData(row);
                outputs.emplace_back(combo->itemText(row).toStdString(), data.isValid() && !data.isNull()
                                                                             ? std::optional<int>(data.toInt())
                                                                             : std::nullopt);
            }
            // Qt gives -1 when nothing is selected; that becomes 0.
            output_index = std::max(combo->currentIndex(), 0);
        }
        ctx_.deps.ambisonics_window(&ctx_.window, track, std::move(sources), inputs, outputs, input_index, output_index,
                                    [this, failed](std::variant<QDialog*, Cancelled, std::exception_ptr> opened) {
                                        if (std::holds_alternative<Cancelled>(opened)) {
                                            ctx_.show_status(tr("Opening the Ambisonics window was cancelled."));
                                        } else if (const auto* error = std::get_if<std::exception_ptr>(&opened)) {
                                            failed(*error);
                                        } else {
                                            _show_ambisonics_window(*std::get<QDialog*>(opened));
                                        }
                                    });
    } catch (const Cancelled&) {
        ctx_.show_status(tr("Opening the Ambisonics window was cancelled."));
    } catch (...) {
        failed(std::current_exception());
    }
}

void LaunchersSlice::_show_ambisonics_window(QDialog& window) {
    // Space belongs to the window while it is open. The shortcut itself is the connections'
    // context: at quit the window can be destroyed after the main window's other children, and a
    // shortcut already gone then takes its connections with it.
    if (QShortcut* shortcut = ctx_.ui.space_shortcut) {
        shortcut->setEnabled(false);
        const auto restore = [shortcut] { shortcut->setEnabled(true); };
        // Both signals are needed, as a dialog may be destroyed without ever finishing. If both
        // fire, enabling the shortcut twice changes nothing.
        QObject::connect(&window, &QDialog::finished, shortcut, restore);
        QObject::connect(&window, &QObject::destroyed, shortcut, restore);
    }
    // show() returns at once, so restoring the shortcut has to hang on the signals connected
    // above.
    window.show();
}

}  // namespace tarkel::gui
