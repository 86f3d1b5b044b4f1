#pragma once
#include "foundation/runtime_paths.h"  // ShippedFolders, the default of every lookup

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarkel::kits {
class KitRegistry;
}

// The data files the program ships beside its executable (kit photos under assets/images/, the
// window icon and logo, the manuals), found through one lookup over the program directory and the source
// root. Kit assets are named by a kit's asset keys: its display name, then the family root before
// the first level separator, so every variant of a family can share one photo while a variant may
// have its own.
//
//     _kit_image_path(registry, "Tolkar VMQ2200", folders)
//         // assets/images/Modules Tarkel (Tolkar) · VMQ2200.png, …, then
//         // assets/images/Modules Tarkel (Tolkar).png, …
//
// Manuals follow the same keys under assets/manuals/ (".pdf" only); the program's own manual is
// assets/manuals/Velmora Tarkel Interface.pdf.
//
// Qt-free and stateless: every call tests the file system again, so a file added while the program
// runs is seen by the next call. The forms without a registry read kits::kit_registry(). Any thread.
namespace tarkel::gui {

/// The folder of the kit photos, relative to a shipped folder.
inline constexpr std::string_view KIT_IMAGE_DIR = "assets/images/";
/// The folder of the user manuals (PDF, one file for every interface language).
inline constexpr std::string_view MANUAL_DIR = "assets/manuals/";
inline constexpr std::string_view MANUAL_EXTENSIONS[] = {".pdf"};
/// The window icon on every platform, and the product logo, beside the executable.
inline constexpr std::string_view _ICON_FILENAME = "icon.ico";
inline constexpr std::string_view _LOGO_FILENAME = "logo.png";
/// The program's own manual: MANUAL_DIR + this + ".pdf". A proper name, never translated.
inline constexpr std::string_view _APP_MANUAL_NAME = "Velmora Tarkel Interface";
/// The extensions a kit photo may have, in the order they are tried under one key.
inline constexpr std::string_view KIT_IMAGE_EXTENSIONS[] = {".png", ".jpg", ".jpeg"};

/// The path of the shipped file or folder `filename` (relative, "/"-separated): the first that
/// exists of the program directory's and the source root's. None when neither has it.
[[nodiscard]] std::optional<std::filesystem::path> _bundled_path(
    const std::filesystem::path& filename, const foundation::ShippedFolders& folders = foundation::shipped_folders());

/// A kit's asset keys, most specific first: its display name (a loaded plug-in family's ABI group
/// name, else hardware_display_label), then, when it differs, the part before its first
/// kits::GROUP_LEVEL_SEP. Empty for none and the empty text. The keys are used exactly as they
/// come: case, blanks, parentheses and the middle dot stay.
[[nodiscard]] std::vector<std::string> _kit_asset_keys(const kits::KitRegistry& registry,
                                                       std::optional<std::string_view> hw_label);
[[nodiscard]] std::vector<std::string> _kit_asset_keys(std::optional<std::string_view> hw_label);

/// Whether `key` may name a file inside an asset folder. Keys come from plug-in group names, which
/// are outside input: one holding "/", "\\" or a NUL, or one that is "." or "..", names no asset.
[[nodiscard]] bool _is_safe_asset_key(std::string_view key);

/// The first shipped `folder` + key + extension over the kit's asset keys (outer) and
/// `extensions` (inner); keys that are not safe are skipped. None without a hit.
[[nodiscard]] std::optional<std::filesystem::path> _kit_asset_path(const kits::KitRegistry& registry,
                                                                   std::optional<std::string_view> hw_label,
                                                                   std::string_view folder,
                                                                   std::span<const std::string_view> extensions,
                                                                   const foundation::ShippedFolders& folders);

/// The kit's shipped photo under KIT_IMAGE_DIR with one of KIT_IMAGE_EXTENSIONS; none for a kit
/// without one (External, an unknown id with no file of its name).
[[nodiscard]] std::optional<std::filesystem::path> _kit_image_path(const kits::KitRegistry& registry,
                                                                   std::optional<std::string_view> hw_label,
                                                                   const foundation::ShippedFolders& folders);

/// The shipped window icon and logo; none when missing.
[[nodiscard]] std::optional<std::filesystem::path> _icon_path(
    const foundation::ShippedFolders& folders = foundation::shipped_folders());
[[nodiscard]] std::optional<std::filesystem::path> _logo_path(
    const foundation::ShippedFolders& folders = foundation::shipped_folders());

/// The shipped manual MANUAL_DIR + `name` + ".pdf"; none for an empty name, a name that is not a
/// safe asset key (the desktop opens what this finds) and a missing file.
[[nodiscard]] std::optional<std::filesystem::path> _manual_path(
    std::string_view name, const foundation::ShippedFolders& folders = foundation::shipped_folders());

/// The folder the manuals lie in: MANUAL_DIR of the program directory (of the source tree in a
/// development run), without a trailing separator. Looks at nothing.
[[nodiscard]] std::filesystem::path _manual_folder(const foundation::ShippedFolders& folders);

/// The first shipped manual over the kit's asset keys; none for a kit without one.
[[nodiscard]] std::optional<std::filesystem::path> _kit_manual_path(const kits::KitRegistry& registry,
                                                                    std::optional<std::string_view> hw_label,
                                                                    const foundation::ShippedFolders& folders);
[[nodiscard]] std::optional<std::filesystem::path> _kit_manual_path(std::optional<std::string_view> hw_label);

}  // namespace tarkel::gui
