#pragma once
#include "foundation/ordered_map.h"   // SampleInventory
#include "gui/model/gui_constants.h"  // SampleFileInfo
#include "gui/model/label_sidecar.h"  // SectionSortKey inside SampleSortKey
#include "samples/sample_library.h"   // Manifest, CacheIndex, RemoteSample

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The File > Load Sample Recording submenu as data: which clips the local mirror, the download
// cache and the shipped manifest hold between them (the inventory, keyed by clip name, a file name
// without its content token), which kit each belongs to, their order, what each resolves to, the
// label and transcript files published with a clip, and the finished menu plan that the window
// turns into actions. Qt-free; GUI thread (it reads the file system).
namespace tarkel::kits {
class KitRegistry;
}

namespace tarkel::gui {

class SampleLibrarySeam;

/// Clip name -> its copies, in the order names were first met: mirror, cache, manifest.
using SampleInventory = foundation::OrderedMap<std::string, SampleFileInfo>;

/// Adds the ".wav"/".flac" files (extension in any case) lying directly in `directory` to `files`,
/// setting `field` of each clip's record to the file; dot names, folders and broken links are
/// skipped, and so is every clip name outside `allowed` when it is given. A folder that cannot be
/// listed adds nothing.
void _overlay_sample_files(SampleInventory& files, const std::filesystem::path& directory,
                           std::optional<std::filesystem::path> SampleFileInfo::*field,
                           const std::set<std::string>* allowed = nullptr);

/// The inventory: the mirror's clips unrestricted, the cache's (when it is a folder) only those
/// that are the cache path of a manifest key while `manifest` is not empty, then every manifest
/// key without a "/" whose clip name is a recording.
[[nodiscard]] SampleInventory _collect_sample_files(const std::optional<std::filesystem::path>& mirror,
                                                    const std::filesystem::path& cache,
                                                    const samples::Manifest& manifest);

/// What the sample menu needs of the kit registry; sample_kit_view fills it from a registry.
struct SampleKitView {
    /// hardware_families(): "External" first, then every family in the kit drop-down's order.
    std::vector<std::string> families;
    std::function<std::string(const std::string& label)> display_label;
    std::function<std::pair<std::string, std::optional<std::string>>(const std::string& label)> split_family_variant;
    std::function<bool(const std::string& family)> family_variants_in_tarkel;
    /// Whether the current release channel shows the kit family (the window's kit visibility).
    std::function<bool(const std::string& family)> visible;
};
[[nodiscard]] SampleKitView sample_kit_view(const kits::KitRegistry& registry,
                                            std::function<bool(const std::string& family)> visible);

/// The first family but "External" whose display label is exactly `stem`, or none.
[[nodiscard]] std::optional<std::string> _kit_hint_for_sample(std::string_view stem, const SampleKitView& kits);

/// Kit clips first, by their family's place (a family not in the sequence after all of them),
/// then generic clips; within each by the battery order of the stem.
struct SampleSortKey {
    int generic = 0;
    std::int64_t position = 0;
    SectionSortKey battery;
    friend auto operator<=>(const SampleSortKey&, const SampleSortKey&) = default;
};
inline constexpr std::int64_t NO_KIT_POSITION = 1'000'000'000;
[[nodiscard]] SampleSortKey _sample_sort_key(std::string_view filename, const SampleKitView& kits);

/// The copy to load now, or the manifest entry to download first; exactly one is set for every
/// record the inventory holds. A mirror copy wins; a cache-only record loads its cache copy; a
/// manifest clip loads from the cache only while the index records its current copy.
struct SampleResolution {
    std::optional<std::filesystem::path> path;
    std::optional<samples::RemoteSample> download;
};
[[nodiscard]] SampleResolution _resolve_sample_file(const SampleFileInfo& info, const SampleLibrarySeam& library,
                                                    const std::filesystem::path& cache,
                                                    const samples::CacheIndex& index);

/// The label file's entry, then the transcript's, each the first manifest key whose cache path is
/// the clip's cache path without its extension followed by "_labels.txt" / "_transcript.txt".
[[nodiscard]] std::vector<samples::RemoteSample> _sample_sidecar_entries(std::string_view rel_path,
                                                                         const samples::Manifest& manifest);

/// One entry of the sample menu, in menu order.
struct SampleMenuEntry {
    /// The family submenu's title, or none for a top-level entry.
    std::optional<std::string> container;
    std::string text;
    /// The clip must be downloaded before it opens: the entry carries the download icon.
    bool download = false;
    /// What a pick passes on: the clip name and its kit hint.
    std::string name;
    std::optional<std::string> kit_hint;
    friend bool operator==(const SampleMenuEntry&, const SampleMenuEntry&) = default;
};

/// The menu: the inventory stably sorted by _sample_sort_key, clips of hidden kits left out, the
/// clips of a family whose variants are picked in the kit drop-down under the family's title.
[[nodiscard]] std::vector<SampleMenuEntry> sample_menu_plan(
    const SampleInventory& inventory, const SampleKitView& kits,
    const std::function<SampleResolution(const SampleFileInfo&)>& resolve);

}  // namespace tarkel::gui
