#pragma once
#include "foundation/ordered_map.h"  // _loaded_plugin_paths
#include "gui/model/owner_key.h"     // OwnerKey
#include "kits/kit_interface.h"      // KitInterfacePtr returned by value
#include "samples/sample_library.h"  // _sample_manifest, _sample_cache_index

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>  // SampleDownloadRecord's dialog
#include <QtGui/QIcon>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QProgressDialog;

namespace tarkel::gui {

class DevicesSlice;
class FilesSlice;
class LauncherWindows;
class LaunchersSlice;
class PanesSlice;
class PlaybackSlice;
class RenderSlice;
struct SampleDlOutcome;
class WindowContext;

namespace testing {
struct SliceAccess;  // sets up a slice's state for a test (gui/tests/slice_access.h)
}

/// Kit modules and samples: loading, autoloading and reloading plug-ins, the sample menu and its
/// downloads. Needs the panes, files, render, playback and devices slices (a plug-in reload pauses
/// the player, re-renders the panes and restarts the live monitor).
class PluginsSlice {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    PluginsSlice(WindowContext& ctx, PanesSlice& panes, FilesSlice& files, RenderSlice& render, PlaybackSlice& playback,
                 DevicesSlice& devices);
    PluginsSlice(const PluginsSlice&) = delete;
    PluginsSlice& operator=(const PluginsSlice&) = delete;

    /// The Transcription windows Clear Cache waits for, handed down by the launchers slice for as
    /// long as it lives (null before it is built and once it is gone: none is open then).
    void set_launcher_windows(const LauncherWindows* windows, OwnerKey<LaunchersSlice>) { windows_ = windows; }

    /// The user's plug-in folder, "plugins" in the per-user data folder; nothing is created.
    [[nodiscard]] static std::filesystem::path _plugins_dir();
    /// The one gate of every kit module the window loads: the interfaces of the module that `path`
    /// names (a module file, a folder holding one, or an archive, unpacked first), nothing
    /// registered. `reload` reads everything from disk again (a fresh unpacking, a fresh
    /// compilation); a native library always maps a private copy, whichever the load. Refuses the whole module, with
    /// plugin_hosts::PluginError, when one interface reads more loopback channels than the
    /// window plays; passes every host's and the extractor's errors on. What a WebAssembly
    /// module's load may take is its own budget, the engine's limits (what a module may declare,
    /// what its store may hold), as in the batch program: the window sets no cap on its own growth,
    /// which the samples of its own large recordings, anonymous memory, would meet. A load the
    /// system has no memory for is refused as the module's ("<module>: out of memory while
    /// loading it").
    [[nodiscard]] static std::vector<kits::KitInterfacePtr> _load_plugin_file(const std::filesystem::path& path,
                                                                              bool reload = false);
    /// Brings in the kits of the window's start, on a worker and in this order: every "*.vmp" and
    /// "*.vmp2" below _plugins_dir(), in path order, each loaded and registered (one "[plugin]
    /// skipped" line on standard error for each that fails), then on the development channel the
    /// shipped module's calibration kits (deps.register_bundled_dod; "[plugin] Vavoroziziv
    /// Uzizevirar skipped: <why>" when that fails). Returns at once, so the window shows while they
    /// come, with "Loading plugins…" in the status bar; once they are in, every block's kit
    /// drop-down and what waits in after_kits_in() (the menus that list kits among it) follow.
    /// With nothing to bring in (no plugins folder, the stable channel) the kits are in before it
    /// returns. Once.
    void _autoload_plugins();
    /// Whether the kits of the window's start are in (_autoload_plugins).
    [[nodiscard]] bool kits_in() const { return _kits_in; }
    /// Runs `action` now when the kits of the window's start are in, else once they are, after
    /// the actions handed in before it: what chooses a recording's kit or changes the kit registry
    /// waits so, the registry then changing on one thread at a time. Actions left waiting when the
    /// window goes never run.
    void after_kits_in(std::function<void()> action);
    // ---- File and Debug menu entries ----

    void _on_load_plugin_clicked();
    void _on_open_plugins_folder_clicked();
    void _on_open_dod_folder_clicked();
    /// Debug → Reload Plugins: refused while a render runs; otherwise pauses playback, replaces
    /// the shipped module and every loaded plug-in by what is on disk now (a build that fails keeps
    /// the previous one), closes the replaced builds, drops every cached render, re-renders every
    /// pane and restarts the live monitor on the new build; then the report.
    void _on_reload_plugins_clicked();
    /// Debug → Clear Cache: refused while a sample batch runs or a Transcription window is
    /// registered (and, after the question, while a speech model loads); asks with the size and
    /// both folders, then empties the loaded speech models and removes the sample cache and the
    /// models folder, naming in the status bar what could not go.
    void _on_clear_cache_clicked();
    void _on_open_samples_folder_clicked();

    // ---- the Samples menu and its downloads ----

    /// The local mirror of the sample recordings, or none.
    [[nodiscard]] std::optional<std::filesystem::path> _samples_dir() const;
    /// Fills File → Load Sample Recording afresh from the manifest and the cache index, which it
    /// reloads: one entry per clip, the clips of a variants family in its submenu, the download
    /// icon on those that must be fetched first; a menu that lists no sample is disabled.
    void _populate_samples_menu(QMenu& menu);
    /// The download icon, made once for the window's lifetime.
    [[nodiscard]] const QIcon& _sample_download_icon();
    /// A pick of the Samples menu (the clip name and its kit hint), looked up in a fresh inventory:
    /// a clip gone says so; a mirror copy loads at once unless it is the published clip and a
    /// published sidecar is missing beside it; a manifest clip takes the cache route.
    void _on_sample_menu_triggered(const std::string& name, const std::optional<std::string>& kit_hint);
    /// The cache route of the clip under its manifest key: fetches the clip and its sidecars that
    /// the cache does not hold current (the clip adopted from `local_clip` when given), then opens
    /// the cache's copy on the kit; at once when nothing is missing.
    void _on_remote_file_clicked(const std::string& rel_path, const std::optional<std::string>& kit_hint,
                                 const std::optional<std::filesystem::path>& local_clip);
    /// Downloads `entries` into the cache behind a window-modal progress dialog on a worker;
    /// `on_done` once all are in, else the outcome in the status bar and `on_fail` when given.
    /// `sources` maps a key to a local copy adopted instead of a download. Ignored while a batch runs.
    void _start_sample_download(std::vector<samples::RemoteSample> entries, std::function<void()> on_done,
                                std::function<void()> on_fail = {},
                                std::map<std::string, std::filesystem::path> sources = {});
    /// A download batch's size in KiB, its progress in bytes and its outcome, as its job reports
    /// them (GUI thread); each does nothing while no batch runs.
    void _on_sample_dl_total(std::int64_t kib);
    void _on_sample_dl_progress(std::int64_t bytes);
    void _on_sample_dl_finished(const SampleDlOutcome& outcome);
    /// Loads and registers each plug-in file or archive as kits, in order, then offers the new
    /// kits in every block and reports the whole list: the failures in one warning box, then the
    /// loaded builds in the status bar. Errors of other kinds than a plug-in's or the registry's
    /// refusal end the list there, unreported.
    void _load_plugin_paths(const std::vector<std::string>& paths);

    /// The running sample batch: its progress dialog (the job's, gone once the batch has ended)
    /// and what runs when it ends.
    struct SampleDownloadRecord {
        QPointer<QProgressDialog> dlg;
        std::function<void()> on_done;
        std::function<void()> on_fail;
    };
    // ---- read-only views of its state; written by this slice alone ----

    /// The plug-in builds registered since start-up, in the order they came: version to the path
    /// it was loaded from (an archive's own path). The shipped module has no entry.
    [[nodiscard]] const foundation::OrderedMap<std::string, std::filesystem::path>& loaded_plugin_paths() const {
        return _loaded_plugin_paths;
    }
    /// The manifest as the Samples menu last loaded it.
    [[nodiscard]] const samples::Manifest& sample_manifest() const { return _sample_manifest; }
    /// The running sample batch, if any.
    [[nodiscard]] const std::optional<SampleDownloadRecord>& sample_dl() const { return _sample_dl; }

private:
    friend struct testing::SliceAccess;

    // The kits of the window's start are in: every block offers them, and what waited for them
    // runs.
    void _on_kits_in();

    // The plug-in builds registered since start-up, in the order they came: version to the path
    // it was loaded from (an archive's own path). The shipped module has no entry.
    foundation::OrderedMap<std::string, std::filesystem::path> _loaded_plugin_paths;
    // The manifest and the cache index as the Samples menu last loaded them.
    samples::Manifest _sample_manifest;
    samples::CacheIndex _sample_cache_index;
    std::optional<QIcon> _sample_dl_icon;
    std::optional<SampleDownloadRecord> _sample_dl;
    // The kits of the window's start are in, and what waits for them meanwhile, in order.
    bool _kits_in = false;
    std::vector<std::function<void()>> _waiting_for_kits;
    WindowContext& ctx_;
    PanesSlice& panes_;
    FilesSlice& files_;
    RenderSlice& render_;
    PlaybackSlice& playback_;
    DevicesSlice& devices_;
    const LauncherWindows* windows_ = nullptr;
};

}  // namespace tarkel::gui
