/*
 * Merges the clips of the mirror, the cache and the manifest into one inventory keyed by clip
 * name, then turns that into the ordered menu. The three sources meet because each name loses its
 * content token before it is used as a key, so one record can hold a local, a cached and a remote
 * copy. The plan sorts the records, ties them to kits by display label and asks the caller's
 * resolve function whether each clip still needs a download. The index and the cache folder are
 * therefore read by the caller, not by the plan.
 */
#include "gui/model/sample_menu.h"

#include "foundation/text.h"
#include "gui/model/sample_library_seam.h"
#include "kits/kit_registry.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace tarkel::gui {
namespace {

// Compares the last suffix with its dot, in lower case: "Kick.WAV" is tested as ".wav". A name
// without a dot is no recording.
bool is_recording_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = foundation::ascii_lower(name.substr(dot));
    return std::ranges::find(SUPPORTED_INPUT_EXTS, ext) != SUPPORTED_INPUT_EXTS.end();
}

// The name without its last dot-suffix.
std::string_view stem_of(std::string_view name) {
    // Only the last suffix goes: "a.b.wav" gives "a.b". The result is a view into the argument and
    // must not outlive it.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace

// The member pointer lets one pass fill either the local or the cached path. Other fields of a
// record that already exists stay as they are, which is how the sources add up. Of two files that
// differ only in their token, the one listed later is kept.
void _overlay_sample_files(SampleInventory& files, const std::filesystem::path& directory,
                           std::optional<std::filesystem::path> SampleFileInfo::*field,
                           const std::set<std::string>* allowed) {
    std::error_code ec;
    std::filesystem::directory_iterator listing(directory, ec);
    if (ec) return;
    for (const std::filesystem::directory_entry& item : listing) {
        std::error_code status_ec;
        if (!item.is_regular_file(status_ec)) continue;  // folders and broken links
        const std::string name = item.path().filename().string();
        if (name.starts_with('.')) continue;
        // From here on the tests see the clip name, while the record keeps the real path with its
        // token.
        std::string clip = samples::strip_hash_token(name);
        if (!is_recording_name(clip)) continue;
        if (allowed && !allowed->contains(clip)) continue;
        SampleFileInfo* info = files.find(clip);
        // A new clip gets an empty record first, and the second lookup yields the stored one to
        // write to.
        if (!info) {
            files.set(clip, SampleFileInfo{});
            info = files.find(clip);
        }
        info->*field = item.path();
    }
}

SampleInventory _collect_sample_files(const std::optional<std::filesystem::path>& mirror,
                                      const std::filesystem::path& cache, const samples::Manifest& manifest) {
    SampleInventory files;
    if (mirror) _overlay_sample_files(files, *mirror, &SampleFileInfo::local);
    std::error_code ec;
    if (std::filesystem::is_directory(cache, ec)) {
        // A cache file the manifest no longer lists (an older release's clip) is left out while a
        // manifest is loaded; without one, everything cached is all there is.
        std::optional<std::set<std::string>> allowed;
        if (!manifest.empty()) {
            // Engaged before the loop, so a loaded manifest whose keys give no cache path admits
            // nothing. Left disengaged, it becomes the null pointer below, which means no filter.
            allowed.emplace();
            for (const auto& [key, entry] : manifest)
                if (std::optional<std::string> rel = samples::cache_rel_path(key)) allowed->insert(std::move(*rel));
        }
        _overlay_sample_files(files, cache, &SampleFileInfo::cached, allowed ? &*allowed : nullptr);
    }
    for (const auto& [key, entry] : manifest) {
        if (key.find('/') != std::string::npos) continue;  // echo clips and other folders
        std::string clip = samples::strip_hash_token(key);
        if (!is_recording_name(clip)) continue;
        // A clip already found on disk keeps its place and its paths and gains the manifest entry;
        // only an unknown one is appended.
        if (SampleFileInfo* info = files.find(clip)) {
            info->remote = entry;
        } else {
            files.set(std::move(clip), SampleFileInfo{.local = std::nullopt, .cached = std::nullopt, .remote = entry});
        }
    }
    return files;
}

// The family list is taken once, here, but the label functions ask the registry at each call
// through a captured reference. The registry must outlive the view.
SampleKitView sample_kit_view(const kits::KitRegistry& registry,
                              std::function<bool(const std::string& family)> visible) {
    return SampleKitView{
        .families = registry.hardware_families(),
        .display_label = [&registry](const std::string& label) { return registry.hardware_display_label(label); },
        .split_family_variant = [&registry](const std::string& label) { return registry._split_family_variant(label); },
        .family_variants_in_tarkel =
            [](const std::string& family) { return kits::KitRegistry::family_variants_in_tarkel(family); },
        .visible = std::move(visible),
    };
}

std::optional<std::string> _kit_hint_for_sample(std::string_view stem, const SampleKitView& kits) {
    for (const std::string& family : kits.families) {
        if (family == "External") continue;
        // The whole stem must match, and the result is the family's own label, not the display
        // label it was matched by.
        if (kits.display_label(family) == stem) return family;
    }
    return std::nullopt;
}

SampleSortKey _sample_sort_key(std::string_view filename, const SampleKitView& kits) {
    const std::string_view stem = stem_of(filename);
    const std::optional<std::string> hint = _kit_hint_for_sample(stem, kits);
    // The first member outweighs the rest, so every generic clip sorts after every kit clip: the
    // third family gives {0, 2, ...}, a clip without a kit {1, NO_KIT_POSITION, ...}.
    if (!hint) return {1, NO_KIT_POSITION, _3quest_sort_key(stem)};
    const auto found = std::ranges::find(kits.families, *hint);
    const std::int64_t position =
        found == kits.families.end() ? NO_KIT_POSITION : static_cast<std::int64_t>(found - kits.families.begin());
    return {0, position, _3quest_sort_key(stem)};
}

SampleResolution _resolve_sample_file(const SampleFileInfo& info, const SampleLibrarySeam& library,
                                      const std::filesystem::path& cache, const samples::CacheIndex& index) {
    if (info.local) return {info.local, std::nullopt};
    // A cached file without a manifest entry has no published copy to compare with, so it loads
    // without a look at the index.
    if (!info.remote) return {info.cached, std::nullopt};
    const std::optional<std::string> rel = samples::cache_rel_path(info.remote->path());
    // With a manifest entry the cached path in the record is not consulted. A file that is present
    // but fails this check leads to a download.
    if (rel && library.is_cached(*info.remote, cache, index)) return {cache / *rel, std::nullopt};
    return {std::nullopt, info.remote};
}

std::vector<samples::RemoteSample> _sample_sidecar_entries(std::string_view rel_path,
                                                           const samples::Manifest& manifest) {
    std::vector<samples::RemoteSample> found;
    const std::optional<std::string> clip = samples::cache_rel_path(rel_path);
    if (!clip) return found;
    // A cache path "echo/a.wav" gives the stem "echo/a" and so looks for "echo/a_labels.txt"; the
    // folder stays part of the match.
    const std::string stem(stem_of(*clip));
    for (const std::string_view suffix : {"_labels.txt", "_transcript.txt"}) {
        const std::string wanted = stem + std::string(suffix);
        for (const auto& [key, entry] : manifest) {
            if (samples::cache_rel_path(key) == wanted) {
                found.push_back(entry);
                // Ends the search for this suffix only. Without a label file the transcript comes
                // first in the result, so position does not tell the two apart.
                break;
            }
        }
    }
    return found;
}

std::vector<SampleMenuEntry> sample_menu_plan(const SampleInventory& inventory, const SampleKitView& kits,
                                              const std::function<SampleResolution(const SampleFileInfo&)>& resolve) {
    std::vector<const SampleInventory::Item*> order;
    for (const SampleInventory::Item& item : inventory.items()) order.push_back(&item);
    // Sorting pointers leaves the inventory in its own order. Being stable, the sort keeps clips
    // with equal keys in the order they were first met.
    std::ranges::stable_sort(
        order, {}, [&kits](const SampleInventory::Item* item) { return _sample_sort_key(item->first, kits); });

    std::vector<SampleMenuEntry> plan;
    for (const SampleInventory::Item* item : order) {
        const std::string& name = item->first;
        const std::string stem(stem_of(name));
        std::optional<std::string> hint = _kit_hint_for_sample(stem, kits);
        // Clips without a kit are not subject to visibility and stay in the menu.
        if (hint && !kits.visible(*hint)) continue;
        SampleMenuEntry entry{
            .container = std::nullopt, .text = stem, .download = false, .name = name, .kit_hint = hint};
        if (hint) {
            const auto [family, variant] = kits.split_family_variant(*hint);
            if (kits.family_variants_in_tarkel(family)) {
                const std::string title = kits.display_label(family);
                const std::string prefix = title + std::string(kits::GROUP_LEVEL_SEP);
                // Under the title "T" a stem of "T", separator and "X" shows as "X", since the
                // submenu already names the family. Otherwise the variant serves as text, and
                // without one the full stem stays.
                if (stem.starts_with(prefix)) {
                    entry.text = stem.substr(prefix.size());
                } else if (variant && !variant->empty()) {
                    entry.text = *variant;
                }
                entry.container = title;
            }
        }
        // Asked after the visibility test, so hidden clips cost no resolve call.
        entry.download = resolve(item->second).download.has_value();
        plan.push_back(std::move(entry));
    }
    return plan;
}

}  // namespace tarkel::gui
