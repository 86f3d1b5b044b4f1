/*
 * Builds keys and new parameter maps before taking the store's mutex, so render workers and the
 * GUI thread wait on each other for little more than map lookups and pointer moves. The wrapped
 * factory joins the two sides: it looks its key up when a source is made, so a replaced entry
 * reaches the sources made after it.
 */
#include "gui/track_settings_store.h"

#include <utility>

namespace tarkel::gui {
namespace {

TrackSettingsStore::Key key_of(PaneId proc_id, std::string_view kit_id, std::string_view algo_key) {
    return {proc_id, std::string(kit_id), std::string(algo_key)};
}

}  // namespace

TrackSettingsStore::Entry TrackSettingsStore::find(PaneId proc_id, std::string_view kit_id,
                                                   std::string_view algo_key) const {
    const Key key = key_of(proc_id, kit_id, algo_key);
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

bool TrackSettingsStore::seed(PaneId proc_id, std::string_view kit_id, std::string_view algo_key,
                              const kits::ParamConfig& defaults) {
    Key key = key_of(proc_id, kit_id, algo_key);
    auto copy = std::make_shared<const kits::ParamConfig>(defaults);
    const std::lock_guard lock(mutex_);
    // An existing entry wins: try_emplace inserts nothing and `second` is false, so seeding again
    // cannot undo values that replace() stored.
    return entries_.try_emplace(std::move(key), std::move(copy)).second;
}

void TrackSettingsStore::replace(PaneId proc_id, std::string_view kit_id, std::string_view algo_key,
                                 kits::ParamConfig values) {
    Key key = key_of(proc_id, kit_id, algo_key);
    // Declared before the lock and so destroyed after it; the swap leaves the previous map here,
    // or null when operator[] has just created the slot.
    Entry entry = std::make_shared<const kits::ParamConfig>(std::move(values));
    const std::lock_guard lock(mutex_);
    // The old map is released after the lock when this was its last holder.
    entries_[std::move(key)].swap(entry);
}

void TrackSettingsStore::drop_pane(PaneId proc_id) {
    // Must stay above the lock: locals go in reverse order, so maps that the store held last are
    // freed with the mutex already released.
    std::vector<Entry> released;
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (std::get<0>(it->first) == proc_id) {
            released.push_back(std::move(it->second));
            // erase() returns the next position, so the iterator advances by itself just in the
            // other branch.
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

bool TrackSettingsStore::empty() const {
    const std::lock_guard lock(mutex_);
    return entries_.empty();
}

std::vector<std::pair<TrackSettingsStore::Key, TrackSettingsStore::Entry>> TrackSettingsStore::entries_of(
    PaneId proc_id) const {
    std::vector<std::pair<Key, Entry>> found;
    const std::lock_guard lock(mutex_);
    // Copies the pointers, not the maps; the result stays readable after a later replace() or
    // drop_pane().
    for (const auto& [key, entry] : entries_)
        if (std::get<0>(key) == proc_id) found.emplace_back(key, entry);
    return found;
}

kits::SourceFactory wrap_plugin_factory(kits::SourceFactory fac, std::shared_ptr<const TrackSettingsStore> store,
                                        PaneId proc_id, std::string kit_id, std::string algo_key) {
    if (!fac.make) return {};
    kits::SourceFactory wrapped;
    wrapped.output_sample_rate = fac.output_sample_rate;
    wrapped.output_channels = fac.output_channels;
    wrapped.make = [inner = std::move(fac.make), store = std::move(store), proc_id, kit_id = std::move(kit_id),
                    algo_key = std::move(algo_key)]() {
        std::unique_ptr<kits::SourceStream> source = inner();
        // The cast gives null for a null source as well as for one that takes no configuration;
        // both are returned as they were made.
        if (auto* configurable = dynamic_cast<kits::ConfigurableSource*>(source.get())) {
            const TrackSettingsStore::Entry entry = store->find(proc_id, kit_id, algo_key);
            configurable->set_config(entry ? std::optional<kits::ParamConfig>(*entry) : std::nullopt);
        }
        return source;
    };
    return wrapped;
}

}  // namespace tarkel::gui
