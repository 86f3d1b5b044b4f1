// Track panes as a user leaves them configured: the settings summary beside Settings, the cost
// figures of the chosen benchmark platform, the Polar Pattern button, and an export's message.
#include "gui/file_widget.h"
#include "gui/model/loaded_file.h"
#include "gui/tests/main_window_probe.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace tarkel::tools {
namespace {

// `seconds` of `channels` columns at 48 kHz: a 300 Hz tone under a slow swell, `level` at its peak.
signal::AudioBuffer swelling_tone(double seconds, std::size_t channels, float level) {
    const std::size_t frames = static_cast<std::size_t>(seconds * 48000);
    signal::AudioBuffer buf =
        channels == 1 ? signal::AudioBuffer::vector(frames) : signal::AudioBuffer::matrix(frames, channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / 48000;
        const double swell = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / seconds);
        const auto v = static_cast<float>(level * swell * std::sin(2 * std::numbers::pi * 300 * t));
        for (std::size_t c = 0; c < channels; ++c) buf.data()[f * channels + c] = v;
    }
    return buf;
}

// A four-channel recording on Tarkel Quad with two Delay and Sum tracks, the second on the Hann
// window steered to 30°, both rendered, the m33 platform picked and the first track exported.
QImage track_metrics() {
    ShownWindow shown({1500, 560}, gui::testing::quad_benchmarks);
    gui::testing::MainWindowProbe probe(*shown.window);
    probe.panes()._polar_index = std::make_shared<gui::testing::FixedPolarIndex>(
        std::vector<std::pair<std::string, std::string>>{{"Tarkel Quad", "Delay and Sum"}});
    const std::string path = (shown.seams.dir / "quad_take.wav").string();
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = path,
                                                                                  .basename = "quad_take.wav",
                                                                                  .sample_rate = 48000,
                                                                                  .n_channels = 4,
                                                                                  .audio = swelling_tone(2.0, 4, 0.5f),
                                                                                  .loaded_samples = 96000}));
    FileWidget& fw = probe.register_widget(
        std::make_unique<FileWidget>(QString::fromStdString(path), "quad_take.wav", QStringList{"Tarkel Quad"}));
    for (int i = 0; i < 2; ++i) {
        ProcessorPane& pp = probe.register_pane(fw);
        probe.panes()._rebuild_source_list_for_proc(pp.proc_id());
        pp.set_selected_source("Delay and Sum");
    }
    probe.panes()._restretch_files();  // the file list in place of the drop hint
    probe.panes()._update_x_links();
    ProcessorPane& steered = *fw.processor_panes().at(1);
    kits::ParamConfig values = *probe.panes()._plugin_pane_cfg->find(steered.proc_id(), "Tarkel Quad", "Delay and Sum");
    values["Window"] = std::int64_t{1};
    values["Steer Azimuth"] = 30.0;
    probe.panes()._plugin_pane_cfg->replace(steered.proc_id(), "Tarkel Quad", "Delay and Sum", values);
    float level = 0.8f;
    for (ProcessorPane* pp : fw.processor_panes()) {
        const gui::PaneAudio audio = probe.panes()._pane_audio_for(*pp, fw);
        probe.render()._proc_cache.put(*audio.key, swelling_tone(2.0, 1, level), 1.0);
        probe.render()._refresh_proc(pp->proc_id());
        level = 0.4f;
    }
    probe.ui().chipset_combo->setCurrentIndex(1);  // m33: refreshes every track

    shown.seams.dialogs->file_names.push_back(
        QString::fromStdString((shown.seams.dir / "quad_take_Delay_and_Sum.wav").string()));
    probe.panes()._on_proc_export(fw.processor_panes().at(0)->proc_id());
    views::testing::pump_for(std::chrono::milliseconds(50));
    return shown.window->grab().toImage();
}

// A recorder slot on the sound card with two tracks, the first one heard live: its monitor button
// pressed, the status bar naming the monitored mode.
QImage live_monitor() {
    ShownWindow shown({1200, 560});
    gui::testing::MainWindowProbe probe(*shown.window);
    input_devices(probe);
    probe.ui().input_device_combo->setCurrentIndex(0);  // the two-channel sound card
    const std::string key = "<live>/Recording 1";
    probe.register_file(std::make_shared<gui::LoadedFile>(gui::LoadedFile::Fields{.path = key,
                                                                                  .basename = "Recording 1",
                                                                                  .sample_rate = 48000,
                                                                                  .n_channels = 2,
                                                                                  .audio = swelling_tone(2.0, 2, 0.5f),
                                                                                  .key = key,
                                                                                  .loaded_samples = 96000}));
    FileWidget& fw = probe.files()._create_file_widget(key, **probe.ctx()._files.find(key), false, true, "External");
    probe.panes()._on_add_processor_clicked(key);
    fw.processor_panes().at(0)->monitor_btn()->click();
    views::testing::pump_for(std::chrono::milliseconds(50));
    return shown.window->grab().toImage();
}

}  // namespace

std::vector<PictureScene> track_scenes() {
    return {
        // Two configured tracks of one recording with their summaries, the m33 platform's figures
        // and the Polar Pattern button, and "Exported …" for the first in the status bar.
        {"track_metrics", track_metrics},
        // A recorder slot's first track monitored live: its monitor button green, its Settings greyed and the
        // status bar naming its mode.
        {"live_monitor", live_monitor},
    };
}

}  // namespace tarkel::tools
