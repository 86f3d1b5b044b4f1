#include "gui/tests/demo_load.h"

#include "audio/sound_file.h"
#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "gui/model/loaded_file.h"
#include "gui/tests/main_window_probe.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"

#include <QtCore/QSignalBlocker>

#include <filesystem>
#include <memory>

namespace tarkel::gui::testing {
namespace {

// One load of `wav` under `key`, its block on `kit` with one track on `source`.
void load_into_block(MainWindowProbe& probe, const std::filesystem::path& wav, const std::string& key,
                     const QString& kit, const QString& source) {
    const audio::SoundFileInfo info = audio::sound_file_info(wav);
    const std::string basename = wav.filename().string();
    auto lf = std::make_shared<LoadedFile>(LoadedFile::Fields{
        .path = wav.string(),
        .basename = basename,
        .sample_rate = info.sample_rate,
        .n_channels = info.channels,
        .audio =
            signal::AudioBuffer::matrix(static_cast<std::size_t>(info.frames), static_cast<std::size_t>(info.channels)),
        .key = key,
        .loading = true});
    probe.register_file(lf);

    FileWidget& block = probe.register_widget(std::make_unique<FileWidget>(
        QString::fromStdString(key), QString::fromStdString(basename), probe.files()._hw_labels_for()));
    {
        const QSignalBlocker quiet(block.hardware_combo());
        if (!block.set_selected_hardware(kit)) throw Error("the kit '" + kit.toStdString() + "' is not offered");
    }
    ProcessorPane& pane = probe.register_pane(block);
    probe.panes()._rebuild_source_list_for_proc(pane.proc_id());
    if (!pane.set_selected_source(source)) {
        std::string offered;
        for (int i = 0; i < pane.option_combo()->count(); ++i)
            offered += (i ? ", " : "") + pane.option_combo()->itemText(i).toStdString();
        throw Error("no Source row '" + source.toStdString() + "' among: " + offered);
    }
    probe.render()._refresh_proc(pane.proc_id());
    probe.files()._start_file_load(lf);
}

}  // namespace

std::vector<std::string> load_demo_recording(MainWindowProbe& probe) {
    const std::optional<std::filesystem::path> wav =
        foundation::find_shipped_file(std::filesystem::path("assets") / "demo" / "tarkel_quad_demo.wav");
    if (!wav) throw Error("the demo recording is not among the shipped files");
    // A block shows either raw channels or one kit's modes, so the kit's track is a second load.
    const std::vector<std::string> keys{wav->string(), wav->string() + "#2"};
    load_into_block(probe, *wav, keys[0], "External", "Channel 0");
    load_into_block(probe, *wav, keys[1], "Tarkel Quad", "Delay and Sum");
    return keys;
}

}  // namespace tarkel::gui::testing
