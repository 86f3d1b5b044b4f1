#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What a file widget asks about the kits its drop-down lists: display names, the family and
// variant behind a label, the loaded plug-in families' versions and groups, the development-only
// mark, the DoA camera and the shipped photo. One table of lookups, so the widget can be built and
// tested over a fake; program_kit_catalog() answers from the process-wide registry. Every lookup
// is pure and never fails. Qt-free; the GUI thread calls it.
namespace tarkel::gui {

struct KitCatalog {
    /// The name the drop-down shows for a kit label (kits::KitRegistry::hardware_display_label).
    std::function<std::string(std::string_view label)> display_label;
    /// (family, variant) of a kit label (kits::KitRegistry::_split_family_variant).
    std::function<std::pair<std::string, std::optional<std::string>>(std::string_view label)> split_family_variant;
    /// The plug-in version of a loaded plug-in family label; none for every other label.
    std::function<std::optional<std::string>(std::string_view family)> plugin_family_version;
    /// The ABI group name behind a loaded plug-in family label; none for every other label.
    std::function<std::optional<std::string>(std::string_view family)> plugin_family_group;
    /// Whether the family's variants are listed one by one in the kit drop-down.
    std::function<bool(std::string_view family)> family_variants_in_tarkel;
    /// Whether the kit is listed only on the development release channel.
    std::function<bool(std::string_view label)> kit_is_dev_only;
    /// Whether the kit drives the DoA camera machinery.
    std::function<bool(std::string_view label)> kit_has_doa_camera;
    /// The absolute path of the kit's shipped photo; none for a kit without one.
    std::function<std::optional<std::filesystem::path>(std::string_view label)> kit_image_path;
};

/// The catalog over kits::kit_registry(), the release channel in force, the kit predicates of
/// gui/model/gui_predicates.h and the photo lookup of gui/model/shipped_assets.h. The registry is
/// reached at each lookup, not when the catalog is made.
[[nodiscard]] KitCatalog program_kit_catalog();

}  // namespace tarkel::gui
