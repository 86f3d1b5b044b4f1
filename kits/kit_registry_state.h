#pragma once
#include "foundation/ordered_map.h"
#include "kits/kit_registry.h"  // KitRegistry::State is defined here

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The registry's tables as one copyable value, shared by the registry's source files only.
namespace tarkel::kits {

using foundation::OrderedMap;

/// (family, mode) of one plug-in kit.
using FamilyMode = std::pair<std::string, std::string>;

/// Each family's kits, (variant, kit id) in hardware-list order: what hardware_variants_of answers,
/// built once per change of the kits, so that a listing that asks for every family's variants
/// reads each kit once, not the whole list per family.
struct FamilyIndex {
    OrderedMap<std::string, std::vector<FamilyVariant>> members;
};

struct KitRegistry::State {
    std::vector<HardwareRecordPtr> hardware_list;
    OrderedMap<std::string, HardwareRecordPtr> hardware_by_id;
    std::vector<std::pair<std::string, std::optional<std::string>>> hardware_options;
    std::set<std::string, std::less<>> plugin_category_families;
    OrderedMap<std::string, FamilyMode> plugin_kit_family_variant;
    std::set<std::string, std::less<>> plugin_loaded_versions;
    OrderedMap<std::string, std::string> family_display;
    OrderedMap<std::string, HardwareRecordPtr> abi_group_to_builtin;
    std::vector<KitInterfacePtr> bundled_plugin_ifaces;

    // The template build the calibration kits were last expanded from, and their labels.
    bool dod_source_set = false;
    std::string dod_source_version;
    std::vector<KitInterfacePtr> dod_source_ifaces;
    OrderedMap<std::filesystem::path, std::string> dod_labels;
    std::vector<std::filesystem::path> dod_session_files;
    /// Of the kits above; shared by copies of the state until the kits change (index_families()).
    std::shared_ptr<const FamilyIndex> families = std::make_shared<const FamilyIndex>();

    [[nodiscard]] HardwareRecordPtr by_id(std::optional<std::string_view> label) const {
        if (!label) return nullptr;
        const HardwareRecordPtr* found = hardware_by_id.find(*label);
        return found ? *found : nullptr;
    }
    /// The kit-drop-down rules of the registry that read only the tables.
    [[nodiscard]] std::pair<std::string, std::optional<std::string>> split_family_variant(std::string_view label) const;
    /// The family's kits in the index; an empty list for a name that is no family.
    [[nodiscard]] const std::vector<FamilyVariant>& members_of(std::string_view family) const;
    /// Rebuilds `families` from the kits as they now stand; every change of the kits ends with it.
    void index_families();
    [[nodiscard]] std::optional<std::string> plugin_family_version(std::string_view family) const;
    [[nodiscard]] std::optional<std::string> plugin_family_group(std::string_view family) const;
};

// ---- helpers shared by the registry's source files ----

/// `entries` as a query walks them, each counted as lookup work (foundation::_count_table_work), so
/// that a test of a listing's cost sees the walks beside the keyed lookups.
template <class Table>
[[nodiscard]] const Table& walked(const Table& entries) {
    foundation::_count_table_work(entries.size());
    return entries;
}

/// The text trimmed of white space at both ends.
[[nodiscard]] std::string trimmed(std::string_view text);
/// Whether `text` begins with `prefix`.
[[nodiscard]] inline bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
/// The fully resolved form of a path (absolute, links resolved as far as they exist); never throws.
[[nodiscard]] std::filesystem::path resolved(const std::filesystem::path& path);

}  // namespace tarkel::kits
