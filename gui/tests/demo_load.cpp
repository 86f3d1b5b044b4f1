#include "gui/tests/demo_load.h"

#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "gui/model/loaded_file.h"
#include "gui/tests/main_window_probe.h"
#include "views/cascading_combo_box.h"
#include "views/processor_pane.h"

#include <filesystem>
#include <memory>

namespace tarkel::gui::testing {
namespace {

// One drop of `wav` on `kit`; returns its file key. Its first track must be on `source`.
std::string load_into_block(MainWindowProbe& probe, const std::filesystem::path& wav, const QString& kit,
                            const QString& source) {
    probe.files()._handle_drop({wav.string()}, false, kit);
    if (!probe.opened() || probe.files().blocks().empty()) throw Error("the demo recording did not load");
    FileWidget& block = *probe.blocks().back();
    if (block.selected_hardware() != kit) throw Error("the kit '" + kit.toStdString() + "' is not offered");
    const ProcessorPane& pane = *block.processor_panes().at(0);
    if (pane.selected_source() != source) {
        std::string offered;
        for (int i = 0; i < pane.option_combo()->count(); ++i)
            offered += (i ? ", " : "") + pane.option_combo()->itemText(i).toStdString();
        throw Error("the first track is on '" + pane.selected_source().toStdString() + "', not '" +
                    source.toStdString() + "', among: " + offered);
    }
    return block.file_path().toStdString();
}

}  // namespace

std::vector<std::string> load_demo_recording(MainWindowProbe& probe) {
    const std::optional<std::filesystem::path> wav =
        foundation::find_shipped_file(std::filesystem::path("assets") / "demo" / "tarkel_quad_demo.wav");
    if (!wav) throw Error("the demo recording is not among the shipped files");
    // A block shows either raw channels or one kit's modes, so the kit's track is a second load.
    return {load_into_block(probe, *wav, "External", "Channel 0"),
            load_into_block(probe, *wav, "Tarkel Quad", "Delay and Sum")};
}

}  // namespace tarkel::gui::testing
