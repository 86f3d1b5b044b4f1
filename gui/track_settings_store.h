#pragma once
#include "gui/model/window_constants.h"  // PaneId
#include "kits/kit_interface.h"          // ParamConfig held by the entries
#include "kits/processing_sources.h"     // SourceFactory wrapped by wrap_plugin_factory

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The per-track plug-in settings: for each (pane id, kit id, algo key) the parameter values that
// pane runs that kit mode with. Render workers read it through wrapped factories while the GUI
// thread replaces entries, so an entry is an immutable map behind a shared pointer: a change puts
// a new map in place under the lock, a lookup copies the pointer under the lock and reads the map
// afterwards without it, and a source keeps the map it was handed however the store changes.
//
//     store->seed(pane, "Tarkel Quad", "Delay and Sum", iface->param_defaults());  // once
//     store->replace(pane, "Tarkel Quad", "Delay and Sum", edited);                // on Save
//     std::shared_ptr<const kits::ParamConfig> now = store->find(pane, kit, mode); // any thread
namespace tarkel::gui {

class TrackSettingsStore {
public:
    using Entry = std::shared_ptr<const kits::ParamConfig>;
    using Key = std::tuple<PaneId, std::string, std::string>;

    /// The map stored now, or null. Any thread.
    [[nodiscard]] Entry find(PaneId proc_id, std::string_view kit_id, std::string_view algo_key) const;
    /// Stores a copy of `defaults` unless an entry exists; true when it stored one. GUI thread.
    bool seed(PaneId proc_id, std::string_view kit_id, std::string_view algo_key, const kits::ParamConfig& defaults);
    /// Puts `values` in place of whatever the key held. GUI thread.
    void replace(PaneId proc_id, std::string_view kit_id, std::string_view algo_key, kits::ParamConfig values);
    /// Forgets every entry of the pane; nothing for a pane without entries. GUI thread.
    void drop_pane(PaneId proc_id);
    /// No entry at all. Any thread.
    [[nodiscard]] bool empty() const;
    /// Every entry of the pane, in key order. Any thread.
    [[nodiscard]] std::vector<std::pair<Key, Entry>> entries_of(PaneId proc_id) const;

private:
    mutable std::mutex mutex_;
    std::map<Key, Entry, std::less<>> entries_;
};

/// A factory whose every call makes `fac`'s source and, when that source takes a configuration,
/// hands it the entry `store` holds under the key at that moment (none without one). It carries
/// `fac`'s output_sample_rate and output_channels. An empty `fac` (no make) gives an empty factory.
/// The factory holds the store, not the values, so it may run on any thread after the window goes.
[[nodiscard]] kits::SourceFactory wrap_plugin_factory(kits::SourceFactory fac,
                                                      std::shared_ptr<const TrackSettingsStore> store, PaneId proc_id,
                                                      std::string kit_id, std::string algo_key);

}  // namespace tarkel::gui
