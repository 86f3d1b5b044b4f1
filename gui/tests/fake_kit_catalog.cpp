/*
 * Builds a KitCatalog from plain tables, handing each function that reads a table its own copy, so
 * a catalog stays usable after its FakeKits is gone. The variant split and the list of a family's
 * variants come from the kits library instead. sample_kits() fills the tables and
 * sample_kit_labels() lists the rows for them; nothing ties the two together, so a kit added to
 * one has to be added to the other.
 */
#include "gui/tests/fake_kit_catalog.h"

#include "kits/kit_registry.h"

namespace tarkel::gui::testing {

KitCatalog FakeKits::catalog() const {
    KitCatalog catalog;
    catalog.display_label = [display = display](std::string_view label) {
        const auto it = display.find(std::string(label));
        return it == display.end() ? std::string(label) : it->second;
    };
    // With "Tolkar" in the family list, "Tolkar VMQ2200" gives {"Tolkar", "VMQ2200"}, while
    // "Tolkar" alone stays whole with no variant. The length test comes first because it keeps
    // label[family.size()] inside the label. The first family that fits wins.
    catalog.split_family_variant = [](std::string_view label) -> std::pair<std::string, std::optional<std::string>> {
        for (std::string_view family : kits::HW_VARIANT_FAMILIES)
            if (label.size() > family.size() && label.starts_with(family) && label[family.size()] == ' ')
                return {std::string(family), std::string(label.substr(family.size() + 1))};
        return {std::string(label), std::nullopt};
    };
    catalog.plugin_family_version = [families =
                                         plugin_families](std::string_view family) -> std::optional<std::string> {
        const auto it = families.find(std::string(family));
        if (it == families.end()) return std::nullopt;
        return it->second.first;
    };
    catalog.plugin_family_group = [families = plugin_families](std::string_view family) -> std::optional<std::string> {
        const auto it = families.find(std::string(family));
        if (it == families.end()) return std::nullopt;
        return it->second.second;
    };
    // Asks the real registry, so nothing put in the tables changes this answer.
    catalog.family_variants_in_tarkel = [](std::string_view family) {
        return kits::KitRegistry::family_variants_in_tarkel(family);
    };
    catalog.kit_is_dev_only = [dev = dev_only](std::string_view label) { return dev.contains(std::string(label)); };
    catalog.kit_has_doa_camera = [doa = doa_camera](std::string_view label) {
        return doa.contains(std::string(label));
    };
    catalog.kit_image_path = [photos = photos](std::string_view label) -> std::optional<std::filesystem::path> {
        const auto it = photos.find(std::string(label));
        if (it == photos.end()) return std::nullopt;
        return it->second;
    };
    return catalog;
}

FakeKits sample_kits() {
    FakeKits kits;
    // Lookups are by the exact label, so each variant needs its own entry; its name is not put
    // together from the family's.
    kits.display = {
        {"Tolkar", "Modules Tarkel (Tolkar)"},
        {"Tolkar VMQ2200", "Modules Tarkel (Tolkar) · VMQ2200"},
        {"Tolkar VMQ2210", "Modules Tarkel (Tolkar) · VMQ2210"},
        {"Sound Tracking", "Sound Tracking Tarkel"},
    };
    kits.plugin_families = {
        {"Grellis (tarkels_1.2.0)", {"tarkels_1.2.0", "Boom Headset Tarkel (Grellis)"}},
        {"VMQ2200 (tarkels_1.2.0)", {"tarkels_1.2.0", "Modules Tarkel (Tolkar) · VMQ2200"}},
    };
    kits.dev_only = {"Pellow"};
    kits.doa_camera = {"Sound Tracking"};
    return kits;
}

QStringList sample_kit_labels() {
    // "External" and the desk kit stand in no table, so they show as themselves and answer as
    // unknown kits.
    return {"External",       "Tolkar VMQ2200", "Tolkar VMQ2210",          "Vavoroziziv Uzizevirar · desk",
            "Sound Tracking", "Pellow",         "Grellis (tarkels_1.2.0)", "VMQ2200 (tarkels_1.2.0)"};
}

}  // namespace tarkel::gui::testing
