// The Debug menu's Dunt firmware dialog over the window, in five of its states at one height, over a
// scripted flasher: no board is needed and nothing is written anywhere.
#include "foundation/error.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/dunt_update_dialog.h"
#include "views/tests/dunt_update_dialog_probe.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/scripted_dunt.h"

#include <QtWidgets/QPushButton>

#include <chrono>
#include <functional>
#include <memory>

namespace tarkel::tools {
namespace {

using views::testing::DuntUpdateDialogProbe;
using views::testing::ScriptedDunt;

void settle(const DuntUpdateDialogProbe& probe) {
    if (!views::testing::pump_until([&] { return !probe.busy(); })) throw Error("the Dunt dialog's step did not end");
}

// The dialog over the window (on the shipped benchmark tables) once `arrange` has taken it to the
// state shown, its region "dialog"; `with_image` false for a build that ships no firmware image.
Picture dialog_picture(const std::function<void(ScriptedDunt&, const DuntUpdateDialogProbe&)>& arrange,
                       bool with_image = true) {
    ShownWindow shown(QSize(1100, 640), shipped_benchmark_tables);
    auto dunt = std::make_shared<ScriptedDunt>();
    if (!with_image) dunt->firmware.reset();
    DuntUpdateDialog dialog(dunt, shown.window.get());
    const DuntUpdateDialogProbe probe(dialog);
    dialog.show();
    arrange(*dunt, probe);
    dialog.adjustSize();
    views::testing::pump_for(std::chrono::milliseconds(50));
    Picture picture = centred_over(*shown.window, dialog);
    dunt->gate.open();
    settle(probe);
    return picture;
}

void connect(ScriptedDunt&, const DuntUpdateDialogProbe& probe) {
    probe.connect_btn()->click();
    settle(probe);
}

}  // namespace

std::vector<PictureScene> dunt_scenes() {
    return {
        // As it opens in a build without an image, as this project's: the red line, Connect greyed.
        {"dunt_update_no_image",
         [] { return dialog_picture([](ScriptedDunt&, const DuntUpdateDialogProbe&) {}, false); }},
        // As it opens with an installed image: the four steps naming it, Connect enabled, Update not.
        {"dunt_update_ready", [] { return dialog_picture([](ScriptedDunt&, const DuntUpdateDialogProbe&) {}); }},
        // Flashing at 40 %: the bar under the "do not unplug" line, every button disabled.
        {"dunt_update_flashing",
         [] {
             return dialog_picture([](ScriptedDunt& dunt, const DuntUpdateDialogProbe& probe) {
                 connect(dunt, probe);
                 dunt.progress = {{4096, 10240}};
                 dunt.gate.shut();
                 probe.update_btn()->click();
                 if (!views::testing::pump_until([&] { return probe.progress()->value() == 40; }))
                     throw Error("the Dunt dialog's bar did not reach 40 %");
             });
         }},
        // The flash verified: the bar full, the green line, only Close left.
        {"dunt_update_flashed",
         [] {
             return dialog_picture([](ScriptedDunt& dunt, const DuntUpdateDialogProbe& probe) {
                 connect(dunt, probe);
                 dunt.progress = {{5120, 10240}, {10240, 10240}};
                 probe.update_btn()->click();
                 settle(probe);
             });
         }},
        // The loader stopped answering mid-write: its message in red, the bar gone, Connect again.
        {"dunt_update_failed",
         [] {
             return dialog_picture([](ScriptedDunt& dunt, const DuntUpdateDialogProbe& probe) {
                 connect(dunt, probe);
                 dunt.progress = {{4096, 10240}};
                 dunt.flash_refusal = "Timeout waiting for bootloader response (command 0x11).";
                 probe.update_btn()->click();
                 settle(probe);
             });
         }},
    };
}

}  // namespace tarkel::tools
