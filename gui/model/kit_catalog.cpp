/*
 * Fills each slot of the table with a small forwarding function over the registry, the kit
 * predicates or the photo lookup. Only the folder list is captured; the registry is fetched inside
 * the calls, so making the catalog does not itself load it.
 */
#include "gui/model/kit_catalog.h"

#include "gui/model/gui_predicates.h"
#include "gui/model/shipped_assets.h"
#include "kits/kit_registry.h"

namespace tarkel::gui {

KitCatalog program_kit_catalog() {
    using kits::kit_registry;
    KitCatalog catalog;
    catalog.display_label = [](std::string_view label) { return kit_registry().hardware_display_label(label); };
    catalog.split_family_variant = [](std::string_view label) { return kit_registry()._split_family_variant(label); };
    catalog.plugin_family_version = [](std::string_view family) {
        return kit_registry().plugin_family_version(family);
    };
    catalog.plugin_family_group = [](std::string_view family) { return kit_registry().plugin_family_group(family); };
    // A static function of the class, so it needs no registry object.
    catalog.family_variants_in_tarkel = [](std::string_view family) {
        return kits::KitRegistry::family_variants_in_tarkel(family);
    };
    // The one-argument form reads the release channel as well, on every call.
    catalog.kit_is_dev_only = [](std::string_view label) { return gui::kit_is_dev_only(label); };
    catalog.kit_has_doa_camera = [](std::string_view label) { return gui::kit_has_doa_camera(label); };
    // The program's folders found once, not once a row: finding them reads the executable's link.
    catalog.kit_image_path = [folders = foundation::shipped_folders()](std::string_view label) {
        return _kit_image_path(kit_registry(), label, folders);
    };
    return catalog;
}

}  // namespace tarkel::gui
