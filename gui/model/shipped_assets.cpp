/*
 * Finds shipped images and manuals by building a relative path and handing it to one lookup over
 * the shipped folders. Kit photos and kit manuals share one search, which turns a kit label into
 * asset keys and tries each with the given extensions. Names that become part of a path pass the
 * key check first, in the kit search and in the lookup of a manual by name alike.
 */
#include "gui/model/shipped_assets.h"

#include "kits/kit_registry.h"

namespace tarkel::gui {

std::optional<std::filesystem::path> _bundled_path(const std::filesystem::path& filename,
                                                   const foundation::ShippedFolders& folders) {
    return foundation::find_shipped_file(filename, folders);
}

std::vector<std::string> _kit_asset_keys(const kits::KitRegistry& registry, std::optional<std::string_view> hw_label) {
    if (!hw_label || hw_label->empty()) return {};
    std::string display = registry.plugin_family_group(hw_label).value_or("");
    // An absent group name and an empty one are treated alike: both fall back to the registry's
    // display label.
    if (display.empty()) display = registry.hardware_display_label(hw_label);
    const std::size_t sep = display.find(kits::GROUP_LEVEL_SEP);
    if (sep == std::string::npos) return {display};
    // Cuts at the first separator, so a name of three levels A, B and C yields the full name and
    // A, but not A with B.
    std::string root = display.substr(0, sep);
    return {std::move(display), std::move(root)};
}

std::vector<std::string> _kit_asset_keys(std::optional<std::string_view> hw_label) {
    return _kit_asset_keys(kits::kit_registry(), hw_label);
}

bool _is_safe_asset_key(std::string_view key) {
    if (key == "." || key == "..") return false;
    // The length is given because a string_view made from the bare literal would end at the NUL
    // and leave that character out of the search.
    return key.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::filesystem::path> _kit_asset_path(const kits::KitRegistry& registry,
                                                     std::optional<std::string_view> hw_label, std::string_view folder,
                                                     std::span<const std::string_view> extensions,
                                                     const foundation::ShippedFolders& folders) {
    // Without the folder in any shipped folder no name can be there: one look, not one a name (a
    // drop-down asks for every kit).
    if (!_bundled_path(std::filesystem::path(folder), folders)) return std::nullopt;
    // Keys form the outer loop, so a variant's own ".jpeg" wins over the family's ".png".
    for (const std::string& key : _kit_asset_keys(registry, hw_label)) {
        // Skips just this key: a variant name with a slash can still find the family's file
        // through the root key.
        if (!_is_safe_asset_key(key)) continue;
        for (std::string_view extension : extensions) {
            // The extension is appended, not substituted, so a key with a dot stays whole: "K 2.0"
            // becomes "K 2.0.png".
            std::string relative = std::string(folder) + key + std::string(extension);
            if (auto path = _bundled_path(std::filesystem::path(std::move(relative)), folders)) return path;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> _kit_image_path(const kits::KitRegistry& registry,
                                                     std::optional<std::string_view> hw_label,
                                                     const foundation::ShippedFolders& folders) {
    return _kit_asset_path(registry, hw_label, KIT_IMAGE_DIR, KIT_IMAGE_EXTENSIONS, folders);
}

std::optional<std::filesystem::path> _icon_path(const foundation::ShippedFolders& folders) {
    return _bundled_path(std::filesystem::path(_ICON_FILENAME), folders);
}

std::optional<std::filesystem::path> _logo_path(const foundation::ShippedFolders& folders) {
    return _bundled_path(std::filesystem::path(_LOGO_FILENAME), folders);
}

std::optional<std::filesystem::path> _manual_path(std::string_view name, const foundation::ShippedFolders& folders) {
    // The key check lets an empty name through, which would otherwise ask for a file called just
    // ".pdf".
    if (name.empty() || !_is_safe_asset_key(name)) return std::nullopt;
    std::string relative = std::string(MANUAL_DIR) + std::string(name) + std::string(MANUAL_EXTENSIONS[0]);
    return _bundled_path(std::filesystem::path(std::move(relative)), folders);
}

std::filesystem::path _manual_folder(const foundation::ShippedFolders& folders) {
    // MANUAL_DIR ends in a slash, so parent_path() removes only that and keeps the "manuals"
    // folder itself.
    return (folders.source_root / std::filesystem::path(MANUAL_DIR)).parent_path();
}

std::optional<std::filesystem::path> _kit_manual_path(const kits::KitRegistry& registry,
                                                      std::optional<std::string_view> hw_label,
                                                      const foundation::ShippedFolders& folders) {
    return _kit_asset_path(registry, hw_label, MANUAL_DIR, MANUAL_EXTENSIONS, folders);
}

std::optional<std::filesystem::path> _kit_manual_path(std::optional<std::string_view> hw_label) {
    return _kit_manual_path(kits::kit_registry(), hw_label, foundation::shipped_folders());
}

}  // namespace tarkel::gui
