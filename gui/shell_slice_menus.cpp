// ShellSlice, this file's share: the main window's menu bar: File, Options, Languages, Tools, Help
// and Debug, their texts in the current language, and the File menu's Load Recording.
#include "foundation/i18n.h"
#include "foundation/translated_text.h"
#include "gui/devices_slice.h"
#include "gui/files_slice.h"
#include "gui/launchers_slice.h"
#include "gui/model/gui_constants.h"
#include "gui/model/shipped_assets.h"
#include "gui/plugins_slice.h"
#include "gui/shell_slice.h"
#include "gui/window_context.h"
#include "kits/kit_registry.h"
#include "views/dialogs.h"
#include "views/slot_guard.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <set>
#include <string>

namespace tarkel::gui {

using foundation::qt_text;
namespace {

using views::connect_guarded;

}  // namespace

// Builds every menu once, top to bottom, with actions that carry no text yet, then lets
// _retranslate_menubar name them all. The bar's addMenu appends, so a second run would add a
// second set of menus; a language change needs only the retranslation.
void ShellSlice::_build_menubar() {
    QMainWindow& window = ctx_.window;
    QMenuBar* bar = window.menuBar();
    // Read once, so which development entries show is settled while the menus are built; switching
    // channel later does not change them from here.
    const bool dev = ctx_._is_dev_channel;
    // An entry of `menu` without text (the retranslation sets it) that runs `handler`.
    auto entry = [&](QMenu* menu, auto handler) {
        // The window is the parent and so the owner of each action; the menu merely lists it. An
        // action therefore outlives its removal from a menu and dies with the window.
        auto* action = new QAction(&window);
        connect_guarded(action, &QAction::triggered, &window, std::move(handler));
        menu->addAction(action);
        return action;
    };

    _file_menu = bar->addMenu(QString());
    _open_action = entry(_file_menu, [this] { _on_load_clicked(); });
    _open_action->setShortcut(QKeySequence::Open);
    ctx_.ui.samples_menu = _file_menu->addMenu(QString());
    // Its clips are offered on their kits, so it is filled once the kits of the start are in.
    ctx_.ui.samples_menu->setEnabled(false);
    // The callback looks up ctx_.ui.samples_menu when it runs, not when it is registered, so that
    // pointer must still name a live menu once the kits are in.
    plugins_.after_kits_in([this] { plugins_._populate_samples_menu(*ctx_.ui.samples_menu); });
    _load_plugin_action = entry(_file_menu, [this] { plugins_._on_load_plugin_clicked(); });
    _open_plugins_action = entry(_file_menu, [this] { plugins_._on_open_plugins_folder_clicked(); });
    _load_dod_action = entry(_file_menu, [this] { launchers_._on_load_dod_clicked(); });
    // Outside the development channel the entry is hidden, not left out: _retranslate_menubar
    // dereferences this pointer on every channel, so the action has to exist.
    _load_dod_action->setVisible(dev);
    _open_dod_action = entry(_file_menu, [this] { plugins_._on_open_dod_folder_clicked(); });
    _open_dod_action->setVisible(dev);
    _file_menu->addSeparator();
    // Closing the window, rather than quitting the application, sends it a close event first,
    // which gives the window its chance to react or refuse.
    _exit_action = entry(_file_menu, [&window] { window.close(); });
    _exit_action->setShortcut(QKeySequence::Quit);

    _options_menu = bar->addMenu(QString());
    auto* normalize = new QAction(&window);
    normalize->setCheckable(true);
    normalize->setChecked(ctx_._auto_normalize);
    // Connected only once checked, so building the menu never runs the handler.
    connect_guarded(normalize, &QAction::toggled, &window, [this](bool on) { _on_auto_normalize_toggled(on); });
    _options_menu->addAction(normalize);
    // The connection is to toggled, so a setChecked through this shared pointer runs the handler
    // as a click does. The handler returns at once when the value already equals
    // ctx_._auto_normalize, so setting the same state again costs nothing.
    ctx_.ui.auto_normalize_action = normalize;

    _language_menu = bar->addMenu(QString());
    _language_group = new QActionGroup(&window);
    // Exclusive, so checking one language unchecks the one before it and a click cannot leave the
    // menu without a check mark. If the current code matches no supported language, the menu
    // starts with none checked.
    _language_group->setExclusive(true);
    const std::string current = foundation::current_language(&ctx_.settings);
    for (const auto& [code, native_name] : foundation::SUPPORTED_LANGUAGES) {
        // The native name is the final text: _retranslate_menubar has no row for these entries, so
        // each language reads the same whatever the interface language is.
        auto* language = new QAction(qt_text(native_name), &window);
        language->setCheckable(true);
        language->setChecked(code == current);
        // Uses triggered, not toggled, so the setChecked above and the unchecking done by the
        // group do not start a language change. Choosing the language already checked still calls
        // the handler with its code. Each closure holds its own copy of the code, since it runs
        // long after the loop.
        connect_guarded(language, &QAction::triggered, &window, [this, code = code] { _on_language_changed(code); });
        _language_group->addAction(language);
        _language_menu->addAction(language);
    }

    _tools_menu = bar->addMenu(QString());
    _apply_doa_action = entry(_tools_menu, [this] { launchers_._on_apply_doa_clicked(); });
    _dod_calibrate_action = entry(_tools_menu, [this] { launchers_._on_dod_calibrate_clicked(); });
    // All three conditions must hold: on the development channel with a calibration dialog but no
    // generator, for example, the entry stays hidden.
    _dod_calibrate_action->setVisible(dev && ctx_.deps.dod_calibration_dialog && ctx_.deps.dod_generator);

    _help_menu = bar->addMenu(QString());
    _manuals_menu = _help_menu->addMenu(QString());
    // Needs _manuals_menu from the line above and sets _app_manual_action, which the retranslation
    // at the end dereferences; keep it between the two.
    build_user_manuals();
    _check_update_action = entry(_help_menu, [this] { _on_check_update_clicked(); });
    // A source-tree run keeps the entry for its message; an installed build needs the updater.
    _check_update_action->setEnabled(!ctx_.deps.installed_build || ctx_.deps.updater != nullptr);
    _changelog_action = entry(_help_menu, [this] { _on_changelog_clicked(); });
    _licenses_action = entry(_help_menu, [this] { _on_licenses_clicked(); });
    _view_logs_action = entry(_help_menu, [this] { _on_view_logs_clicked(); });

    _debug_menu = bar->addMenu(QString());
    _reload_plugins_action = entry(_debug_menu, [this] { plugins_._on_reload_plugins_clicked(); });
    _clear_cache_action = entry(_debug_menu, [this] { plugins_._on_clear_cache_clicked(); });
    // Made without `entry`, which would add it to the menu at once. With METRICS_STALE set, the
    // action exists and gets its text but appears in no menu.
    _open_benchmark_action = new QAction(&window);
    connect_guarded(_open_benchmark_action, &QAction::triggered, &window, [this] { _on_open_benchmark_clicked(); });
    if (!METRICS_STALE) _debug_menu->addAction(_open_benchmark_action);
    _debug_menu->addSeparator();
    _open_samples_action = entry(_debug_menu, [this] { plugins_._on_open_samples_folder_clicked(); });
    _view_settings_action = entry(_debug_menu, [this] { _on_view_settings_clicked(); });
    _debug_menu->addSeparator();
    _update_dunt_action = entry(_debug_menu, [this] { devices_._on_update_dunt_firmware_clicked(); });
    // Without the update dialog the entry stays visible but greyed out.
    _update_dunt_action->setEnabled(static_cast<bool>(ctx_.deps.dunt_update_dialog));
    // Hiding the menu's own action removes the whole Debug title from the bar; the entries inside
    // are still built and translated.
    _debug_menu->menuAction()->setVisible(dev);

    // Has to come last, because it dereferences the menus and actions created above.
    _retranslate_menubar();
}

// Adds the application's manual right away and leaves the kits' manuals to a callback, as their
// labels are known only once the kits are in. Until then the separator is the last item, and QMenu
// by default does not draw a trailing one.
void ShellSlice::build_user_manuals() {
    QMainWindow& window = ctx_.window;
    _app_manual_action = new QAction(qt_text(_APP_MANUAL_NAME), &window);
    _app_manual_action->setShortcut(QKeySequence::HelpContents);
    connect_guarded(_app_manual_action, &QAction::triggered, &window, [this] { _open_manual(_APP_MANUAL_NAME); });
    _manuals_menu->addAction(_app_manual_action);
    _manuals_menu->addSeparator();
    plugins_.after_kits_in([this] { fill_kit_manuals(); });
}

void ShellSlice::fill_kit_manuals() {
    QMainWindow& window = ctx_.window;
    // One entry per manual file, at the first kit that leads to it: variants sharing their
    // family's manual list it once.
    _kit_manual_actions.clear();
    std::set<std::filesystem::path> offered;
    for (const QString& label : files_._hw_labels_for()) {
        const auto path = _kit_manual_path(kits::kit_registry(), label.toStdString(), ctx_.deps.shipped_folders);
        // Labels without a manual are skipped as well. Paths are compared by their spelling, not
        // by the file they reach, so one file reached through two spellings would be listed twice.
        if (!path || !offered.insert(*path).second) continue;
        // The stem drops just the last extension: "kit_1.2.pdf" is shown as "kit_1.2".
        const QString kit_name = QString::fromStdString(path->stem().string());
        auto* manual = new QAction(kit_name, &window);
        // The path is copied into the closure because the loop's optional is gone by the time the
        // entry is clicked.
        connect_guarded(manual, &QAction::triggered, &window, [this, path = *path] { _open_manual_path(path); });
        _manuals_menu->addAction(manual);
        // The name is kept beside its action so that the retranslation can rebuild the tip around
        // it.
        _kit_manual_actions.emplace_back(manual, kit_name);
    }
}

// Looks up each text afresh through tr(), which answers in the translator installed at that
// moment, so the tables must be built on every call and not cached. It changes only titles, texts
// and tips, and can be repeated freely.
void ShellSlice::_retranslate_menubar() {
    // One row per entry. An action built through `entry` but given no row here would show up
    // blank.
    struct Text {
        QAction* action;
        QString text;
        QString tip;
    };
    // The letter after & is the keyboard mnemonic, underlined where the platform shows it. The
    // English letters are distinct within a menu: File uses L, S, P, F, C, V and X.
    const std::vector<std::pair<QMenu*, QString>> titles = {
        {_file_menu, tr("&File")},
        {ctx_.ui.samples_menu, tr("Load &Sample Recording")},
        {_options_menu, tr("&Options")},
        {_language_menu, tr("&Languages")},
        {_tools_menu, tr("&Tools")},
        {_help_menu, tr("&Help")},
        {_manuals_menu, tr("&User Manuals")},
        {_debug_menu, tr("&Debug")},
    };
    for (const auto& [menu, title] : titles) menu->setTitle(title);
    const std::vector<Text> texts = {
        {_open_action, tr("&Load Recording…"), tr("Load one or more .wav or .flac files.")},
        {_load_plugin_action, tr("Load &Plugin…"),
         tr("Load one or more plugin Tarkels from .vmp / .vmp2 plugin files, or from a .zip / .tar.bz2 archive "
            "holding one.")},
        {_open_plugins_action, tr("Open Plugins &Folder"),
         tr("Open the folder the app loads .vmp plugins from in the file explorer.")},
        {_load_dod_action, tr("Load Vavoroziziv Uzizevirar &Calibration…"),
         tr("Load .dod calibrations for this session; those in the calibrations folder load at every start.")},
        {_open_dod_action, tr("Open &Vavoroziziv Uzizevirar Folder"),
         tr("Open the folder of your Vavoroziziv Uzizevirar calibrations, which load at every start, in the file "
            "explorer.")},
        {_exit_action, tr("E&xit"), tr("Quit the application.")},
        {ctx_.ui.auto_normalize_action, tr("Automatic &Normalization"),
         tr("Peak-normalize each processed track for display so its waveform fills the ±1 range. When off, tracks "
            "display at their raw output amplitude. Exported .wav files always carry the raw output either way.")},
        {_apply_doa_action, tr("&Apply DoA to Recording…"),
         tr("Run direction-of-arrival (DoA) tracking over a recording already on disk. Pick the .wav or the .avi; "
            "writes the tracked directions as <name>_doa.txt and the video with the dot drawn on it as "
            "<name>_doa.avi. A Pellow recording has no video: pick its .wav for the directions alone. With an "
            "Audacity label file <name>.txt beside it, also scores the result and writes <name>_score.png.")},
        {_dod_calibrate_action, tr("Generate Vavoroziziv Uzizevirar &Calibration…"),
         tr("Measure a device from one of its 3QUEST takes and save the calibration as a .dod file, which the "
            "Vavoroziziv Uzizevirar lists.")},
        {_check_update_action, tr("&Check for Update…"),
         tr("Ask the Velmora download server whether a newer version of the Tarkel Interface is available.")},
        {_changelog_action, tr("Change&log…"), tr("Show the per-version history of changes to the Tarkel Interface.")},
        {_licenses_action, tr("&Third-Party Licenses…"),
         tr("Show the open-source notices and license texts of the third-party components bundled with this "
            "application.")},
        {_view_logs_action, tr("&View Logs"),
         tr("Open the current session's diagnostic log (application.log) in the default text editor.")},
        {_reload_plugins_action, tr("&Reload Plugins"),
         tr("Reload every loaded plugin (built-in and .vmp) from disk and invalidate every cached result, so a "
            "recompile takes effect without restarting (development channel only).")},
        {_clear_cache_action, tr("&Clear Cache…"),
         tr("Delete the downloaded sample recordings and speech-to-text models; they download again when next "
            "needed (development channel only).")},
        {_open_benchmark_action, tr("Open &Benchmark Results"),
         tr("Open the benchmark results behind each track's MCPS and memory, in the application that opens CSV "
            "files (development channel only).")},
        {_open_samples_action, tr("Open Samples Folder"),
         tr("Open the folder downloaded samples are cached in, in the file explorer.")},
        {_view_settings_action, tr("View &Settings File"),
         tr("Open the user settings file (language, last export folder, ...) in the default text editor.")},
        {_update_dunt_action, tr("Update &Dunt Firmware…"),
         tr("Flash the Dunt with the raw firmware the tarkel needs (development channel only).")},
    };
    // No null check: each action listed must have been created, even one that is hidden or in no
    // menu.
    for (const Text& t : texts) {
        t.action->setText(t.text);
        t.action->setStatusTip(t.tip);
    }
    // The manuals keep their names; only their tips follow the language.
    const QString manual_tip = tr("Open the {name} user manual (PDF).");
    // The name is filled in after translation, so all manuals share one translatable sentence and
    // a translation may place {name} wherever its grammar needs it.
    _app_manual_action->setStatusTip(foundation::fill(manual_tip, {{"name", _APP_MANUAL_NAME}}));
    for (const auto& [action, kit_name] : _kit_manual_actions)
        action->setStatusTip(foundation::fill(manual_tip, {{"name", kit_name}}));
}

// Hands the chosen files to _on_drop, the same entry that dropped files and command-line
// recordings take, so all of them load alike. The "All files" filter lets other types through, and
// nothing here checks the extensions.
void ShellSlice::_on_load_clicked() {
    const QStringList paths = ctx_.deps.dialogs->open_file_names(
        &ctx_.window, tr("Load recording(s)"), QString(),
        tr("Audio files (*.wav *.flac);;WAV files (*.wav);;FLAC files (*.flac);;All files (*)"));
    // An empty list means the dialog was cancelled; nothing is loaded.
    if (paths.isEmpty()) return;
    _on_drop(paths);
}

}  // namespace tarkel::gui
