// The main window's shell: the toolbar row with the benchmark-platform selector, and its menus open.
#include "foundation/job_control.h"
#include "gui/devices_slice.h"
#include "gui/plugins_slice.h"
#include "gui/shell_slice.h"
#include "gui/tests/main_window_probe.h"
#include "gui/tests/slice_access.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "tools/gui_screenshots/scenes.h"
#include "transcription/model_catalogue.h"
#include "views/cascading_combo_box.h"
#include "views/dialogs.h"
#include "views/info_dialogs.h"
#include "views/recording_dialog.h"
#include "views/tests/qt_test_support.h"
#include "views/update_dialogs.h"

#include <QtCore/QRect>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tarkel::tools {
namespace {

// The window, on the shipped benchmark tables, with the menu `menu` of its bar open; the menu is
// its region "menu", a window over the main window.
Picture menu_open(const std::function<QMenu*(gui::ShellSlice&)>& menu, const char* name) {
    ShownWindow shown({1100, 520}, shipped_benchmark_tables);
    QMenu* open = menu(shown.window->shell());
    QMenuBar& bar = *shown.window->menuBar();
    bar.setActiveAction(open->menuAction());
    views::testing::pump_for(std::chrono::milliseconds(100));
    Picture picture(views::testing::grab_with_popups(*shown.window, name));
    picture.read(*shown.window);
    picture.read(*open, *shown.window);
    picture.mark_window("menu",
                        QRect(open->mapToGlobal(QPoint(0, 0)) - shown.window->mapToGlobal(QPoint(0, 0)), open->size()));
    open->hide();
    return picture;
}

// `dialog` shown over a shown window, as a Help entry opens it.
template <class Dialog>
QImage dialog_over_window(QSize window_size) {
    ShownWindow shown(window_size);
    Dialog dialog(shown.window.get());
    dialog.show();
    views::testing::pump_for(std::chrono::milliseconds(100));
    return dialog.grab().toImage();
}

// The toolbar's Input list open over the window on a Linux machine: the sound card, the headset
// that takes 16 kHz only, the microphone that takes no pipeline rate (greyed, with its reason) and
// the Quonn board in raw mode, chosen as a new board is, its submenu of two rates open.
Picture input_list_open() {
    ShownWindow shown({1300, 360});
    gui::testing::MainWindowProbe probe(*shown.window);
    input_devices(probe);
    auto* list = qobject_cast<views::CascadingComboBox*>(probe.ui().input_device_combo);
    if (!list) throw Error("the Input list is not a cascading selector");
    return popup_picture(*shown.window, *list, QString(), QStringLiteral("Velmora Raw: USB Audio (hw:2,0)  (12 ch)"),
                         "input_devices");
}

}  // namespace

// The box as QtDialogs makes it, its short lines kept whole.
void picture_warnings(ShownWindow& shown, QImage& picture) {
    shown.seams.dialogs->while_open = [&shown, &picture](const views::testing::ScriptedDialogs::Call& call) {
        QMessageBox box(QMessageBox::Warning, call.caption, call.dir_or_text, QMessageBox::Ok, shown.window.get());
        views::fit_message_lines(box);
        box.show();
        views::testing::pump_for(std::chrono::milliseconds(100));
        picture = box.grab().toImage();
    };
}

std::vector<PictureScene> shell_scenes() {
    return {
        // The Input list open after a fill, the new Quonn board chosen.
        {"input_devices", input_list_open},
        // The window as it opens with benchmark tables: Live Recording (disabled until an input
        // device is chosen), Spectrogram, the platform selector and the device pickers, with the
        // red "No input device" beside the empty Input list.
        {"window_toolbar",
         [] {
             ShownWindow shown({1500, 300});
             return shown.window->grab().toImage();
         }},
        // The File menu open: Load Recording, the empty Samples submenu, Load Plugin, Open Plugins
        // Folder, Exit.
        {"menu_file_open",
         [] { return menu_open([](gui::ShellSlice& s) { return s.file_menu(); }, "menu_file_open"); }},
        // The Help menu open: User Manuals, Check for Update, Changelog, Third-Party Licenses, View Logs.
        {"menu_help_open",
         [] { return menu_open([](gui::ShellSlice& s) { return s.help_menu(); }, "menu_help_open"); }},
        // Help > Third-Party Licenses: the shipped notices in the Application tab, beside the
        // Audio Processing Library tab, monospace and unwrapped, Close at the bottom right.
        {"licenses_dialog",
         [] {
             return dialog_over_window<LicensesDialog>({1100, 720});
         }},
        // Help > Changelog: the shipped change history, version headers and indented bullets as written.
        {"changelog_dialog",
         [] {
             return dialog_over_window<ChangelogDialog>({1100, 720});
         }},
        // The live recording's pre-flight dialog: a raw Quonn board and a laptop's input, the kit
        // preselected, 300 s, the grey note and Start.
        {"recording_dialog",
         [] {
             ShownWindow shown({900, 400});
             RecordingDialog dialog(
                 {{3, "Velmora Raw: USB Audio (hw:2,0)", 12}, {0, "HDA Intel PCH: ALC257 Analog (hw:0,0)", 2}},
                 {"Tarkel Quad", "Tolkar VMQ2200", "Tolkar VMQ2210"}, "Tolkar VMQ2200", shown.window.get());
             dialog.show();
             views::testing::pump_for(std::chrono::milliseconds(100));
             return dialog.grab().toImage();
         }},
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
        // Help > Check for Update finding a newer version: the in-place offer, Yes the default.
        {"update_offer",
         [] {
             ShownWindow shown({900, 400});
             QMessageBox box(QMessageBox::Question, views::update_text({updater::UpdateText::title, {}}),
                             views::update_text(
                                 {updater::UpdateText::in_place_offer, {{"new", "2026.12.1"}, {"old", "2026.11.6"}}}),
                             QMessageBox::Yes | QMessageBox::No);
             box.setDefaultButton(QMessageBox::Yes);
             box.show();
             views::testing::pump_for(std::chrono::milliseconds(100));
             return grabbed(box);
         }},
        // The update's download at 40 %, with its Cancel button.
        {"update_download",
         [] {
             ShownWindow shown({900, 400});
             views::QtUpdaterUi ui;
             bool ended = false;
             ui.download(
                 ui.title(), {updater::UpdateText::downloading, {{"new", "2026.12.1"}}}, 1000,
                 [](const foundation::JobControl& control) {
                     control.progress(updater::DOWNLOAD_STAGE, 400, 1000);
                     std::mutex mutex;
                     std::condition_variable_any changed;
                     std::unique_lock lock(mutex);
                     changed.wait(lock, control.stop_token(), [] { return false; });
                     control.throw_if_stopped();
                 },
                 [&ended](std::exception_ptr) { ended = true; });
             auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
             if (dialog) views::testing::pump_until([dialog] { return dialog->value() == 400; });
             views::testing::pump_for(std::chrono::milliseconds(100));
             QImage picture = dialog ? dialog->grab().toImage() : QImage();
             if (dialog) dialog->cancel();
             views::testing::pump_until([&ended] { return ended; });
             return picture;
         }},
        // File > Load Plugin with two files that fail: the warning box names each one with the
        // extractor's or the host's reason, over the window.
        {"plugin_load_report",
         [] {
             ShownWindow shown({900, 400});
             QImage picture;
             picture_warnings(shown, picture);
             const std::filesystem::path folder = shown.seams.dir / "kits";
             std::filesystem::create_directories(folder);
             shown.seams.dir.write("kits/vmblock-pellow-2.1.zip", "not an archive");
             shown.seams.dir.write("kits/beam_v3.vmp2", "not a module");
             shown.window->plugins()._load_plugin_paths(
                 {(folder / "vmblock-pellow-2.1.zip").string(), (folder / "beam_v3.vmp2").string()});
             return picture;
         }},
        // Debug > Reload Plugins after a loaded native kit was cut short on disk: the warning box
        // as the program's dialogs make it, the reader's reason wrapped whole beside short lines.
        {"plugin_reload_report",
         [] {
             ShownWindow shown({900, 400});
             QImage picture;
             picture_warnings(shown, picture);
             const std::filesystem::path kit = shown.seams.dir.write("kits/live.vmp",
                                                                     "\x7f"
                                                                     "ELF");
             gui::testing::SliceAccess::loaded_plugin_paths(shown.window->plugins()).set("live-1.0", kit);
             shown.window->plugins()._on_reload_plugins_clicked();
             return picture;
         }},
        // File > Load Sample Recording open with the Tolkar submenu: the Tarkel Quad clip on disk
        // (no icon), a Tolkar module and a 3QUEST clip still to download (the icon).
        {"menu_samples_open",
         [] {
             ShownWindow shown({1100, 520});
             gui::testing::FakeSampleLibrary& library = *shown.seams.samples;
             const kits::KitRegistry& registry = kits::kit_registry();
             const std::string token(64, 'a');
             library.shipped = shown.seams.dir / "mirror";
             std::filesystem::create_directories(*library.shipped);
             std::ofstream(*library.shipped / (registry.hardware_display_label("Tarkel Quad") + "." + token + ".wav"))
                 << "clip";
             library.publish(registry.hardware_display_label("Tolkar VMQ2200") + "." + token + ".flac");
             library.publish("Office 3quest SNR=38dB." + token + ".wav");
             gui::WindowContext& ctx = shown.window->context();
             shown.window->plugins()._populate_samples_menu(*ctx.ui.samples_menu);

             QMenu* file = shown.window->shell().file_menu();
             shown.window->menuBar()->setActiveAction(file->menuAction());
             views::testing::pump_for(std::chrono::milliseconds(100));
             file->setActiveAction(ctx.ui.samples_menu->menuAction());
             views::testing::pump_for(std::chrono::milliseconds(100));
             QMenu* samples = ctx.ui.samples_menu;
             for (QAction* action : samples->actions())
                 if (action->menu()) samples->setActiveAction(action);
             views::testing::pump_for(std::chrono::milliseconds(100));
             QImage picture = views::testing::grab_with_popups(*shown.window, "menu_samples_open");
             file->hide();
             return picture;
         }},
        // A sample download under way: the window-modal "Samples" dialog over the window, its bar
        // at half of a 4 MiB batch, with Cancel.
        {"sample_download_progress",
         [] {
             ShownWindow shown({900, 420});
             gui::PluginsSlice& plugins = shown.window->plugins();
             const std::string token(64, 'a');
             plugins._start_sample_download({samples::RemoteSample("Desk." + token + ".wav", token)}, [] {});
             plugins._on_sample_dl_total(4096);
             plugins._on_sample_dl_progress(qint64{2048} * 1024);
             views::testing::pump_for(std::chrono::milliseconds(100));
             auto* dialog = shown.window->findChild<QProgressDialog*>();
             QImage picture = shown.window->grab().toImage();
             QPainter painter(&picture);
             // An offscreen grab of a top-level dialog leaves its background transparent: lay the
             // dialog's own window colour and a frame under it, as a window manager would show it.
             const QImage box = dialog->grab().toImage();
             const QRect at((picture.width() - box.width()) / 2, (picture.height() - box.height()) / 2, box.width(),
                            box.height());
             painter.fillRect(at, dialog->palette().window());
             painter.drawImage(at.topLeft(), box);
             painter.setPen(dialog->palette().color(QPalette::Mid));
             painter.drawRect(at.adjusted(-1, -1, 0, 0));
             painter.end();
             return picture;
         }},
        // Debug > Clear Cache asking first: the size of both folders (38 MB of sparse files) and
        // their paths, Yes and No, over the window.
        {"clear_cache_question",
         [] {
             ShownWindow shown({900, 420});
             QImage picture;
             shown.seams.dialogs->while_open = [&](const views::testing::ScriptedDialogs::Call& call) {
                 QMessageBox box(QMessageBox::Question, call.caption, call.dir_or_text,
                                 QMessageBox::Yes | QMessageBox::No, shown.window.get());
                 box.show();
                 views::testing::pump_for(std::chrono::milliseconds(100));
                 picture = box.grab().toImage();
             };
             const SparseFile clip(shown.seams.samples->cache / "Desk.wav", 12'600'000);
             const SparseFile model(transcription::models_dir() / "ggml-small.bin", 25'800'000);
             shown.window->plugins()._on_clear_cache_clicked();  // answered No: nothing goes
             return picture;
         }},
        // The Languages menu open, English checked.
        {"menu_languages_open",
         [] { return menu_open([](gui::ShellSlice& s) { return s.language_menu(); }, "menu_languages_open"); }},
    };
}

}  // namespace tarkel::tools
