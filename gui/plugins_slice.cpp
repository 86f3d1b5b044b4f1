#include "gui/plugins_slice.h"

#include "audio/audio_player.h"
#include "foundation/console.h"
#include "foundation/error_text.h"
#include "foundation/file_io.h"
#include "foundation/runtime_paths.h"
#include "foundation/stack_trace.h"
#include "foundation/text.h"
#include "foundation/translated_text.h"
#include "foundation/worker_set_launcher.h"
#include "gui/desktop_handoff.h"
#include "gui/devices_slice.h"
#include "gui/file_widget.h"
#include "gui/files_slice.h"
#include "gui/launcher_windows.h"
#include "gui/model/cache_folders.h"
#include "gui/model/sample_download.h"
#include "gui/model/sample_library_seam.h"
#include "gui/model/sample_menu.h"
#include "gui/panes_slice.h"
#include "gui/playback_slice.h"
#include "gui/render_slice.h"
#include "gui/window_context.h"
#include "gui/window_signals.h"
#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/plugin_archive.h"
#include "plugin_hosts/plugin.h"
#include "transcription/model_catalogue.h"
#include "transcription/speech_model.h"
#include "views/dialogs.h"
#include "views/job_runner.h"
#include "views/painted_icons.h"
#include "views/processor_pane.h"
#include "views/progress_value.h"
#include "views/slot_guard.h"

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QStatusBar>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace tarkel::gui {

namespace fs = std::filesystem;
using foundation::fill;
using foundation::menu_text;
using foundation::qt_text;

namespace {

constexpr const char* LAST_PLUGIN_DIR_KEY = "last_plugin_dir";

void close_all(const std::vector<kits::KitInterfacePtr>& interfaces) {
    for (const auto& iface : interfaces) iface->close();
}

// Registers a freshly loaded build and hands it back. Registration is all or nothing: a refused
// build holds no kit and no stream, so its interfaces are closed before the refusal goes on.
std::vector<kits::KitInterfacePtr> registered(std::vector<kits::KitInterfacePtr> interfaces) {
    try {
        (void)kits::kit_registry().register_plugin_kit(interfaces);
    } catch (...) {
        close_all(interfaces);
        throw;
    }
    return interfaces;
}

// A report's entry for a file that failed: its name, then the refusal, which may name the file itself.
std::string failure_line(const fs::path& path, const std::exception& refused) {
    return foundation::final_component(path) + ": " + foundation::without_path(refused.what(), path);
}

// The failure lines of a plug-in report: each after a bullet, one a line.
std::string bullet_lines(const std::vector<std::string>& failures) {
    std::string details;
    for (const std::string& failure : failures) details += (details.empty() ? "" : "\n") + ("• " + failure);
    return details;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Autoload's search: the name test ignores case only where the file system does.
bool is_autoload_name(const std::string& name) {
#ifdef _WIN32
    const std::string key = foundation::ascii_lower(name);
#else
    const std::string& key = name;
#endif
    return key.ends_with(kits::NATIVE_SUFFIX) || key.ends_with(kits::WASM_SUFFIX);
}

// Every matching entry at any depth below `folder`, files and folders alike. A link to a folder is
// not entered (a loop through one would never end) and a folder that cannot be listed is passed
// over, so one unreadable vendor folder costs only its own modules.
void collect_modules(const fs::path& folder, std::vector<fs::path>& found) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& entry = it->path();
        if (is_autoload_name(entry.filename().string())) found.push_back(entry);
        std::error_code status_error;
        if (fs::symlink_status(entry, status_error).type() == fs::file_type::directory) collect_modules(entry, found);
    }
}

}  // namespace

PluginsSlice::PluginsSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render,
                           PlaybackSlice& playback, DevicesSlice& devices)
    : ctx_(ctx), panes_(panes), files_(files), render_(render), playback_(playback), devices_(devices) {}

fs::path PluginsSlice::_plugins_dir() { return foundation::user_data_dir() / "plugins"; }

std::vector<kits::KitInterfacePtr> PluginsSlice::_load_plugin_file(const fs::path& given, bool reload) {
    // The archive is unpacked here, not by the loader, so a refusal names the module inside it.
    fs::path path = given;
    if (kits::is_plugin_archive(path)) path = kits::extract_plugin_archive(path, reload);
    std::vector<kits::KitInterfacePtr> interfaces = kits::kit_interfaces_of(kits::_load_plugins_any(path, reload));
    for (const auto& iface : interfaces) {
        const int n_loopback = iface->n_loopback().value_or(0);
        if (n_loopback <= kits::MAX_LOOPBACK_CHANNELS) continue;
        const std::string name = iface->name().empty() ? std::string("an interface") : iface->name();
        close_all(interfaces);
        throw plugin_hosts::PluginError(path.filename().string() + ": " + name + " reads " +
                                        std::to_string(n_loopback) + " loopback channels; this app plays " +
                                        std::to_string(kits::MAX_LOOPBACK_CHANNELS));
    }
    return interfaces;
}

void PluginsSlice::_autoload_plugins() {
    const fs::path folder = _plugins_dir();
    std::error_code error;
    const bool plugins = fs::is_directory(folder, error);
    std::function<void()> calibrations = ctx_._is_dev_channel ? ctx_.deps.register_bundled_dod : nullptr;
    if (!plugins && !calibrations) {
        _on_kits_in();
        return;
    }
    const QString loading = tr("Loading plugins…");
    ctx_.show_status(loading);
    struct Arrived {
        fs::path path;
        std::string version;
    };
    // The job registers on its worker while the window's own changes of the registry wait in
    // after_kits_in(), so the registry changes on one thread at a time.
    (void)views::start_job<bool, Arrived>(
        ctx_.window,
        // One of the window's workers, so that its close stops the job between two modules.
        {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers), .thread_name = "kit-arrival"},
        [folder, plugins, calibrations](const foundation::JobControl& control,
                                        const views::PartialSink<Arrived>& hand_back) {
            std::vector<fs::path> found;
            if (plugins) collect_modules(folder, found);
#ifdef _WIN32
            std::ranges::sort(found, [](const fs::path& a, const fs::path& b) {
                return fs::path(foundation::ascii_lower(a.string())) < fs::path(foundation::ascii_lower(b.string()));
            });
#else
            std::ranges::sort(found);
#endif
            for (const fs::path& path : found) {
                control.throw_if_stopped();
                try {
                    const std::vector<kits::KitInterfacePtr> interfaces = registered(_load_plugin_file(path));
                    hand_back({path, interfaces.front()->version()});
                } catch (const plugin_hosts::PluginError& refused) {
                    foundation::write_err("[plugin] skipped " + failure_line(path, refused) + "\n");
                } catch (const kits::KitRegistryError& refused) {
                    foundation::write_err("[plugin] skipped " + failure_line(path, refused) + "\n");
                } catch (const std::system_error& failed) {
                    foundation::write_err("[plugin] skipped " + failure_line(path, failed) + "\n");
                } catch (const std::exception& failed) {
                    foundation::write_err("[plugin] skipped " + foundation::final_component(path) + ": " +
                                          foundation::describe_error(failed) + "\n");
                }
            }
            // After the user's plug-ins, so a Vavoroziziv Uzizevirar loaded from the plugins
            // folder wins over the shipped one.
            if (calibrations) {
                control.throw_if_stopped();
                try {
                    calibrations();
                } catch (const std::exception& failed) {
                    foundation::write_err(std::string("[plugin] Vavoroziziv Uzizevirar skipped: ") + failed.what() +
                                          "\n");
                }
            }
            return true;
        },
        {}, [this](Arrived arrived) { _loaded_plugin_paths.set(arrived.version, arrived.path); },
        [this, loading](views::JobOutcome<bool> outcome) {
            if (const auto* failed = std::get_if<std::exception_ptr>(&outcome))
                foundation::write_err(
                    "[plugin] loading the plugins stopped: " + foundation::describe_exception(*failed) + "\n");
            if (ctx_.ui.status && ctx_.ui.status->currentMessage() == loading) ctx_.ui.status->clearMessage();
            _on_kits_in();
        });
}

void PluginsSlice::after_kits_in(std::function<void()> action) {
    if (_kits_in) {
        action();
        return;
    }
    _waiting_for_kits.push_back(std::move(action));
}

void PluginsSlice::_on_kits_in() {
    _kits_in = true;
    for (const FileWidget* fw : std::vector<const FileWidget*>(files_.blocks().begin(), files_.blocks().end()))
        files_._sync_hw_for_file(fw->file_path().toStdString());
    devices_._refresh_aec_output_visible();
    // Each runs on its own: one that fails leaves the others theirs, as separate events would.
    for (std::function<void()>& action : std::exchange(_waiting_for_kits, {})) views::guarded(action);
}

void PluginsSlice::_load_plugin_paths(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    if (!_kits_in) {
        after_kits_in([this, paths] { _load_plugin_paths(paths); });
        return;
    }
    std::vector<std::pair<std::string, std::size_t>> loaded;  // version, interface count
    std::vector<std::string> failures;                        // file name: message
    for (const std::string& path : paths) {
        try {
            const std::vector<kits::KitInterfacePtr> interfaces = registered(_load_plugin_file(path));
            const std::string version = interfaces.front()->version();
            loaded.emplace_back(version, interfaces.size());
            _loaded_plugin_paths.set(version, fs::path(path));
            std::vector<std::string> names;
            for (const auto& iface : interfaces) names.push_back(foundation::quoted(iface->name()));
            foundation::write_err("[plugin] loaded " + foundation::quoted(version) + ": " +
                                  foundation::literal_list(names) + "\n");
        } catch (const plugin_hosts::PluginError& refused) {
            failures.push_back(failure_line(path, refused));
        } catch (const kits::KitRegistryError& refused) {
            failures.push_back(failure_line(path, refused));
        }
    }

    ctx_.settings.setValue(LAST_PLUGIN_DIR_KEY, qt_text(fs::path(paths.back()).parent_path().string()));
    if (!loaded.empty()) {
        for (const FileWidget* fw : files_.blocks()) files_._sync_hw_for_file(fw->file_path().toStdString());
        devices_._refresh_aec_output_visible();
    }

    if (!failures.empty())
        ctx_.deps.dialogs->warning(
            &ctx_.window, tr("Load Plugin"),
            fill(tr("These plugins could not be loaded:\n\n{details}"), {{"details", bullet_lines(failures)}}));
    if (loaded.size() == 1) {
        ctx_.show_status(fill(tr("Loaded plugin “{version}” ({n} interface(s))."),
                              {{"version", loaded.front().first}, {"n", loaded.front().second}}));
    } else if (loaded.size() > 1) {
        std::vector<std::string> versions;
        for (const auto& [version, count] : loaded) versions.push_back(version);
        ctx_.show_status(
            fill(tr("Loaded {count} plugins: {names}."), {{"count", loaded.size()}, {"names", joined(versions)}}));
    }
}

void PluginsSlice::_on_load_plugin_clicked() {
    const QStringList chosen = ctx_.deps.dialogs->open_file_names(
        &ctx_.window, tr("Select plugin(s)"), ctx_.settings.value(LAST_PLUGIN_DIR_KEY, QString()).toString(),
        tr("Velmora plugin (*.vmp *.vmp2 vmblock-*.zip vmblock-*_vmp.tar.bz2);;All files (*)"));
    if (chosen.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    _load_plugin_paths(paths);
}

namespace {

// Creates `folder` with every missing parent and hands it to the desktop; the failure's text, or
// none when the desktop took it.
std::optional<std::string> open_folder(const fs::path& folder) {
    try {
        fs::create_directories(folder);
        if (!_reveal_in_os(folder)) return std::string(NO_FILE_MANAGER);
        return std::nullopt;
    } catch (const fs::filesystem_error& error) {
        return error.code().message() + ": " + error.path1().string();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace

void PluginsSlice::_on_open_plugins_folder_clicked() {
    if (const auto failure = open_folder(_plugins_dir()))
        ctx_.show_status(fill(tr("Failed to open plugins folder: {error}"), {{"error", *failure}}));
}

void PluginsSlice::_on_open_dod_folder_clicked() {
    if (const auto failure = open_folder(kits::user_dod_dir()))
        ctx_.show_status(fill(tr("Failed to open the Vavoroziziv Uzizevirar folder: {error}"), {{"error", *failure}}));
}
void PluginsSlice::_on_reload_plugins_clicked() {
    if (!_kits_in) {
        after_kits_in([this] { _on_reload_plugins_clicked(); });
        return;
    }
    // A render calls into a module through its stream, and the command closes the replaced builds.
    if (render_.in_flight().size() > 0) {
        ctx_.show_status(tr("Can't reload plugins while processing is in progress — try again in a moment."));
        return;
    }
    playback_._drop_resume_after_render();
    if (ctx_.player && ctx_.player->is_playing()) ctx_.player->pause();

    std::vector<std::string> reloaded;
    std::vector<std::string> failures;
    std::vector<kits::KitInterfacePtr> to_close;
    try {
        to_close = kits::kit_registry().reload_bundled_kits();
        reloaded.push_back(tr("built-in kits").toStdString());
    } catch (const plugin_hosts::PluginError& refused) {
        failures.push_back(std::string(kits::BUNDLED_MODULE_NAME) + ": " + refused.what());
    }

    const auto snapshot = _loaded_plugin_paths.items();
    for (const auto& [version, path] : snapshot) {
        std::vector<kits::KitInterfacePtr> fresh;
        try {
            fresh = _load_plugin_file(path, true);
        } catch (const plugin_hosts::PluginError& refused) {
            failures.push_back(failure_line(path, refused));
            continue;
        } catch (const kits::KitRegistryError& refused) {
            failures.push_back(failure_line(path, refused));
            continue;
        }
        // One swap: refused, the previous build stays registered, open and remembered as it was.
        std::vector<kits::KitInterfacePtr> previous;
        try {
            previous = kits::kit_registry().replace_plugin_kit(version, fresh);
        } catch (const kits::KitRegistryError& refused) {
            close_all(fresh);
            failures.push_back(failure_line(path, refused));
            continue;
        } catch (...) {
            close_all(fresh);
            throw;
        }
        to_close.insert(to_close.end(), previous.begin(), previous.end());
        const std::string new_version = fresh.front()->version();
        _loaded_plugin_paths.erase(version);
        _loaded_plugin_paths.set(new_version, path);
        reloaded.push_back(new_version);
    }
    // A native image stays mapped while a stream opened before (the live monitor, a polar run)
    // still runs on it; it goes when that stream closes.
    close_all(to_close);

    render_.drop_cache();
    devices_._refresh_aec_output_visible();
    const std::vector<const FileWidget*> widgets(files_.blocks().begin(), files_.blocks().end());
    for (const FileWidget* fw : widgets) {
        files_._sync_hw_for_file(fw->file_path().toStdString());
        for (const ProcessorPane* pp : fw->processor_panes()) {
            render_.refresh_proc(pp->proc_id());
            panes_._refresh_metrics(pp->proc_id());
            panes_._restart_mic_monitor_if_active(pp->proc_id());
        }
    }

    if (!failures.empty())
        ctx_.deps.dialogs->warning(&ctx_.window, tr("Reload Plugins"),
                                   fill(tr("Some plugins failed to reload (previous build kept loaded):\n\n{details}"),
                                        {{"details", bullet_lines(failures)}}));
    if (!reloaded.empty()) ctx_.show_status(fill(tr("Reloaded: {names}."), {{"names", joined(reloaded)}}));
}
void PluginsSlice::_on_clear_cache_clicked() {
    const QString refusal =
        tr("Close the Transcription windows and wait for any sample download to finish before clearing the cache.");
    // The download worker writes into the sample cache; a Transcription window loads its model
    // from the models folder.
    if (_sample_dl || (windows_ && windows_->_has_transcription_windows())) {
        ctx_.show_status(refusal);
        return;
    }
    const std::vector<fs::path> folders = {ctx_.deps.sample_library->cache_dir(), transcription::models_dir()};
    const std::string size = cache_megabytes_text(cache_bytes(folders));
    const QMessageBox::StandardButton answer = ctx_.deps.dialogs->question(
        &ctx_.window, tr("Clear Cache"),
        fill(tr("Delete the downloaded sample recordings and speech-to-text models ({size} MB)?\n\n{folders}"),
             {{"size", size}, {"folders", cache_folder_lines(folders)}}));
    if (answer != QMessageBox::Yes) return;
    // A model being loaded (perhaps downloaded into the models folder) holds the cache's lock;
    // waiting for it would freeze the window, deleting under it would break the load.
    if (!transcription::clear_model_cache()) {
        ctx_.show_status(refusal);
        return;
    }
    std::vector<std::string> failed;
    for (const fs::path& folder : folders) remove_cache_folder(folder, failed);
    if (!failed.empty()) {
        ctx_.show_status(fill(tr("Cache partly cleared: {count} file(s) could not be deleted, e.g. {path}"),
                              {{"count", failed.size()}, {"path", failed.front()}}));
    } else {
        ctx_.show_status(fill(tr("Cache cleared ({size} MB)."), {{"size", size}}));
    }
}
void PluginsSlice::_on_open_samples_folder_clicked() {
    if (const auto failure = open_folder(ctx_.deps.sample_library->cache_dir()))
        ctx_.show_status(fill(tr("Failed to open samples folder: {error}"), {{"error", *failure}}));
}

std::optional<fs::path> PluginsSlice::_samples_dir() const { return ctx_.deps.sample_library->samples_dir(); }

void PluginsSlice::_populate_samples_menu(QMenu& menu) {
    menu.clear();
    const SampleLibrarySeam& library = *ctx_.deps.sample_library;
    _sample_manifest = library.load_manifest();
    const fs::path cache = library.cache_dir();
    _sample_cache_index = library.load_index(cache);
    const SampleInventory inventory = _collect_sample_files(_samples_dir(), cache, _sample_manifest);
    const SampleKitView kits = sample_kit_view(
        kits::kit_registry(), [this](const std::string& family) { return files_._kit_visible_in_ui(family); });
    const std::vector<SampleMenuEntry> plan = sample_menu_plan(inventory, kits, [&](const SampleFileInfo& info) {
        return _resolve_sample_file(info, library, cache, _sample_cache_index);
    });

    // Titles and texts are file and kit names: "&" is doubled so Qt shows no mnemonic.
    std::map<std::string, QMenu*> submenus;
    for (const SampleMenuEntry& entry : plan) {
        QMenu* container = &menu;
        if (entry.container) {
            QMenu*& submenu = submenus[*entry.container];
            if (!submenu) submenu = menu.addMenu(menu_text(*entry.container));
            container = submenu;
        }
        QAction* action = container->addAction(menu_text(entry.text));
        if (entry.download) action->setIcon(_sample_download_icon());
        views::connect_guarded(
            action, &QAction::triggered, &ctx_.window,
            [this, name = entry.name, hint = entry.kit_hint](bool) { _on_sample_menu_triggered(name, hint); });
    }
    menu.setEnabled(!plan.empty());
}

const QIcon& PluginsSlice::_sample_download_icon() {
    if (!_sample_dl_icon) _sample_dl_icon = views::download_icon(ctx_.window);
    return *_sample_dl_icon;
}

namespace {

std::optional<QString> qt_hint(const std::optional<std::string>& kit_hint) {
    if (!kit_hint) return std::nullopt;
    return qt_text(*kit_hint);
}

}  // namespace

void PluginsSlice::_on_sample_menu_triggered(const std::string& name, const std::optional<std::string>& kit_hint) {
    if (!_kits_in) {
        after_kits_in([this, name, kit_hint] { _on_sample_menu_triggered(name, kit_hint); });
        return;
    }
    const SampleLibrarySeam& library = *ctx_.deps.sample_library;
    const SampleInventory inventory = _collect_sample_files(_samples_dir(), library.cache_dir(), _sample_manifest);
    const SampleFileInfo* info = inventory.find(name);
    if (!info) {
        ctx_.show_status(tr("This sample is no longer available online — check for an application update."));
        return;
    }
    const auto load = [&](const fs::path& path) { files_._on_sample_clicked(path.string(), qt_hint(kit_hint)); };
    if (info->local) {
        const fs::path& local = *info->local;
        if (!info->remote || samples::hash_token_of(local.filename().string()) != info->remote->sha256()) {
            load(local);
            return;
        }
        // The published clip itself: it opens from the mirror only with every published sidecar
        // beside it, since the load reads them from the clip's folder.
        bool sidecars_beside = true;
        for (const samples::RemoteSample& sidecar : _sample_sidecar_entries(info->remote->path(), _sample_manifest)) {
            std::error_code ec;
            const fs::path stamped = local.parent_path() / fs::path(sidecar.path()).filename();
            if (!fs::exists(stamped, ec)) sidecars_beside = false;
        }
        if (sidecars_beside) {
            load(local);
        } else {
            _on_remote_file_clicked(info->remote->path(), kit_hint, local);
        }
        return;
    }
    if (info->remote) {
        _on_remote_file_clicked(info->remote->path(), kit_hint, std::nullopt);
    } else if (info->cached) {
        load(*info->cached);
    }
}

void PluginsSlice::_on_remote_file_clicked(const std::string& rel_path, const std::optional<std::string>& kit_hint,
                                           const std::optional<fs::path>& local_clip) {
    const SampleLibrarySeam& library = *ctx_.deps.sample_library;
    const fs::path cache = library.cache_dir();
    const samples::CacheIndex index = library.load_index(cache);
    const std::optional<std::string> rel = samples::cache_rel_path(rel_path);
    if (!rel) return;  // a key the manifest reader refuses never reaches the menu
    const std::string path = (cache / *rel).string();

    std::vector<samples::RemoteSample> wanted;
    const auto clip = std::ranges::find(_sample_manifest, rel_path, [](const auto& item) { return item.first; });
    if (clip != _sample_manifest.end()) wanted.push_back(clip->second);
    for (samples::RemoteSample& sidecar : _sample_sidecar_entries(rel_path, _sample_manifest))
        wanted.push_back(std::move(sidecar));
    std::vector<samples::RemoteSample> needed;
    for (const samples::RemoteSample& entry : wanted)
        if (!library.is_cached(entry, cache, index)) needed.push_back(entry);

    const std::optional<QString> hint = qt_hint(kit_hint);
    if (needed.empty()) {
        files_._on_sample_clicked(path, hint);
        return;
    }
    std::function<void()> load = [this, path, hint] { files_._on_sample_clicked(path, hint); };
    const bool clip_needed = clip != _sample_manifest.end() && needed.front() == clip->second;
    std::map<std::string, fs::path> sources;
    if (clip != _sample_manifest.end() && local_clip) sources.emplace(rel_path, *local_clip);
    _start_sample_download(std::move(needed), load, clip_needed ? std::function<void()>() : load, std::move(sources));
}

void PluginsSlice::_start_sample_download(std::vector<samples::RemoteSample> entries, std::function<void()> on_done,
                                          std::function<void()> on_fail, std::map<std::string, fs::path> sources) {
    if (_sample_dl) return;
    auto* dlg = new QProgressDialog(tr("Downloading samples…"), tr("Cancel"), 0, 0, &ctx_.window);
    dlg->setWindowTitle(tr("Samples"));
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setMinimumDuration(0);
    // The batch's end closes the dialog: a value held at the maximum (a failed adoption counted
    // twice) must not close it early.
    dlg->setAutoReset(false);
    dlg->setAutoClose(false);
    // The batch reaches the window only through its three signals, in the order it reported.
    WindowSignals* relay = &ctx_.window_signals;
    views::JobDialog view = views::progress_job_dialog(dlg, [relay](QProgressDialog&, const views::JobReport& report) {
        if (report.stage == SAMPLE_DL_SIZE_STAGE) {
            emit relay->_sample_dl_total(report.done);
        } else {
            emit relay->_sample_dl_progress(report.done);
        }
    });
    // A 0-0 dialog never shows itself: the runner shows it at once, so a batch of unknown size
    // has its Cancel too.
    _sample_dl = SampleDownloadRecord{dlg, std::move(on_done), std::move(on_fail)};
    std::shared_ptr<const SampleLibrarySeam> library = ctx_.deps.sample_library;
    try {
        views::run_modal_job<SampleDlOutcome>(
            std::move(view),
            // One of the window's workers, so that its close cancels the batch.
            {.launcher = std::make_shared<foundation::WorkerSetLauncher>(ctx_.workers),
             .thread_name = "sample-download"},
            [library, entries = std::move(entries),
             sources = std::move(sources)](const foundation::JobControl& control) {
                return run_sample_batch(entries, sources, *library, control);
            },
            [relay](views::JobOutcome<SampleDlOutcome> outcome) {
                if (auto* ended = std::get_if<SampleDlOutcome>(&outcome)) {
                    emit relay->_sample_dl_finished(*ended);
                } else if (std::holds_alternative<Cancelled>(outcome)) {
                    emit relay->_sample_dl_finished(SampleDlOutcome{.cancelled = true, .msg = {}});
                } else {
                    emit relay->_sample_dl_finished(
                        SampleDlOutcome{.msg = foundation::describe_exception(std::get<std::exception_ptr>(outcome))});
                }
            });
    } catch (...) {
        _sample_dl.reset();
        throw;
    }
}

void PluginsSlice::_on_sample_dl_total(std::int64_t kib) {
    if (_sample_dl && _sample_dl->dlg)
        _sample_dl->dlg->setMaximum(static_cast<int>(std::min<std::int64_t>(kib, INT_MAX)));
}

void PluginsSlice::_on_sample_dl_progress(std::int64_t bytes) {
    if (!_sample_dl || !_sample_dl->dlg) return;
    QProgressDialog* dlg = _sample_dl->dlg;
    if (dlg->maximum() <= 0) return;
    views::set_progress_value(*dlg, static_cast<int>(std::min<std::int64_t>(bytes / 1024, dlg->maximum())));
}

void PluginsSlice::_on_sample_dl_finished(const SampleDlOutcome& outcome) {
    if (!_sample_dl) return;
    const SampleDownloadRecord record = std::move(*_sample_dl);
    _sample_dl.reset();
    if (ctx_.ui.samples_menu) _populate_samples_menu(*ctx_.ui.samples_menu);
    if (outcome.complete) {
        if (record.on_done) record.on_done();
        return;
    }
    if (outcome.cancelled) {
        ctx_.show_status(tr("Sample download cancelled."));
    } else if (outcome.not_found) {
        ctx_.show_status(tr("This sample is no longer available online — check for an application update."));
    } else {
        ctx_.show_status(fill(tr("Sample download failed: {error}"), {{"error", outcome.msg}}));
    }
    if (record.on_fail) record.on_fail();
}

}  // namespace tarkel::gui
