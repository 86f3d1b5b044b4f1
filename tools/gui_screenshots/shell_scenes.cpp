// The main window's shell: the toolbar row with the benchmark-platform selector, and its menus open.
#include "gui/devices_slice.h"
#include "gui/shell_slice.h"
#include "gui/tests/main_window_probe.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/tests/qt_test_support.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <functional>
#include <memory>

namespace tarkel::tools {
namespace {

// The window with the menu `menu` of its bar open.
QImage menu_open(const std::function<QMenu*(gui::ShellSlice&)>& menu, const char* name) {
    ShownWindow shown({1100, 520});
    QMenu* open = menu(shown.window->shell());
    shown.window->menuBar()->setActiveAction(open->menuAction());
    views::testing::pump_for(std::chrono::milliseconds(100));
    QImage picture = views::testing::grab_with_popups(*shown.window, name);
    open->hide();
    return picture;
}

}  // namespace

std::vector<PictureScene> shell_scenes() {
    return {
        // The window as it opens with benchmark tables: Live Recording (disabled until an input
        // device is chosen), Spectrogram, the platform selector and the device pickers, with the
        // red "No input device" beside the empty Input list.
        {"window_toolbar",
         [] {
             ShownWindow shown({1500, 300});
             return shown.window->grab().toImage();
         }},
        // The File menu open: Load Recording, the empty Samples submenu and the plug-in entries
        // greyed until their features exist, Exit.
        {"menu_file_open", [] { return menu_open([](gui::ShellSlice& s) { return s._file_menu; }, "menu_file_open"); }},
        // The Help menu open: User Manuals, Check for Update, the information dialogs greyed, View Logs.
        {"menu_help_open", [] { return menu_open([](gui::ShellSlice& s) { return s._help_menu; }, "menu_help_open"); }},
        // The offer to switch a maker's board in a processed mode to raw capture, over the window.
        {"raw_mode_offer",
         [] {
             ShownWindow shown({900, 400});
             QMessageBox box(QMessageBox::Question, gui::DevicesSlice::raw_offer_title(),
                             gui::DevicesSlice::raw_offer_text("Velmora Tarkel: USB Audio (hw:2,0)", "/dev/ttyACM0"),
                             QMessageBox::Yes | QMessageBox::No, shown.window.get());
             box.setDefaultButton(QMessageBox::Yes);
             box.show();
             views::testing::pump_for(std::chrono::milliseconds(100));
             return box.grab().toImage();
         }},
        // The Languages menu open, English checked.
        {"menu_languages_open",
         [] { return menu_open([](gui::ShellSlice& s) { return s._language_menu; }, "menu_languages_open"); }},
    };
}

}  // namespace tarkel::tools
