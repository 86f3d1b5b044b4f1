// RecorderSlice, this file's share: capture and export: the worker that fills a take from the
// capture broker, and the take's export as a WAV file laid out the way the slot's kit reads a
// loaded recording.
#include "audio/sound_file.h"
#include "foundation/console.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/model/capture_worker.h"
#include "gui/model/loaded_file.h"
#include "gui/model/recorder_take.h"
#include "gui/panes_slice.h"
#include "gui/recorder_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/dialogs.h"

#include <QtWidgets/QMainWindow>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarkel::gui {

using foundation::fill;
using foundation::qt_text;

// ---- capture ----

void RecorderSlice::_start_input_stream_worker(std::shared_ptr<LoadedFile> lf, int device_idx, int n_channels,
                                               int sample_rate) {
    CaptureSeams seams{.broker = devices_.input_broker(),
                       .backend = ctx_.deps.audio_backend,
                       .queue = ctx_._result_q,
                       .sleep = ctx_.deps.sleep};
    ctx_.workers.start(
        "recorder-capture",
        [lf, device_idx, n_channels, sample_rate, seams = std::move(seams)](std::stop_token) {
            _input_stream_worker(lf, device_idx, n_channels, sample_rate, seams);
        },
        [lf] { lf->stop_take({}); });
}

// ---- export ----

void RecorderSlice::_on_recorder_export_clicked(const std::string& path) {
    // Held, not looked up again: the dialog's event loop may close the slot meanwhile.
    const std::shared_ptr<const LoadedFile> held = files_.registry().find(path);
    const FileWidget* fw = panes_.file_widget_for(path);
    if (!held || !fw) return;
    const LoadedFile& take = *held;
    // The capture callback still writes a live take's rows.
    if (take.live()) return;
    const signal::AudioBuffer audio = take.audio();
    if (audio.frames() == 0 || audio.channels() == 0) {
        ctx_.show_status(tr("Nothing to export — record first."));
        return;
    }
    const std::string label = fw->selected_hardware().toStdString();
    std::vector<int> cols;
    try {
        const std::optional<std::string> kit_id = panes_._representative_hw_id(label);
        cols = _recorder_export_cols(kit_id ? kits::kit_registry().hardware_config(*kit_id) : std::nullopt, take);
    } catch (const std::exception& error) {
        ctx_.show_status(fill(tr("Export failed: {error}"), {{"error", error.what()}}));
        return;
    }

    // The name typed is used unchanged, its extension choosing the container.
    const QString chosen = ctx_.deps.dialogs->save_file_name(
        &ctx_.window, tr("Export recording"), qt_text(panes_._suggested_export_path(take.basename() + ".wav")),
        tr("WAV files (*.wav)"));
    if (chosen.isEmpty()) return;
    const std::string out_path = chosen.toStdString();
    std::size_t n_export = 0;
    try {
        const std::vector<int> loopback = kits::kit_registry().loopback_wav_columns(label);
        const signal::AudioBuffer data =
            _recorder_export_audio(take, cols, loopback.empty() ? std::nullopt : std::optional<int>(loopback.front()));
        n_export = data.channels();
        audio::write_float_sound_file(std::filesystem::path(out_path), data.view(), take.sample_rate());
    } catch (const std::exception& error) {
        ctx_.show_status(fill(tr("Export failed: {error}"), {{"error", error.what()}}));
        return;
    }
    panes_._remember_export_dir(out_path);

    const double duration_s = static_cast<double>(audio.frames()) / take.sample_rate();
    const auto [note, video_error] = _export_doa_take(path, out_path);
    QString text = fill(tr("Exported {filename} ({n_export} ch, {duration_s:.2f}s).{extra}"),
                        {{"filename", std::filesystem::path(out_path).filename().string()},
                         {"n_export", static_cast<std::int64_t>(n_export)},
                         {"duration_s", duration_s},
                         {"extra", note}});
    if (!video_error.empty()) {
        // The WAV stands; the status says the video did not follow it.
        text += QStringLiteral(" ") + fill(tr("Video export failed: {error}."), {{"error", video_error}});
        foundation::write_err("[doa-take] export of the video failed: " + video_error + "\n");
    }
    ctx_.show_status(text);
}

}  // namespace tarkel::gui
