#pragma once
#include "gui/model/kit_catalog.h"

#include <QtCore/QStringList>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace tarkel::gui::testing {

/// A kit catalog over plain tables, for file widgets in tests and screenshot scenes. Labels split
/// into family and variant by the registry's own rule (a variant family, a blank, the variant);
/// every table a label is missing from answers as for a kit the registry does not know.
struct FakeKits {
    /// Display names by label or family; a label without one shows as itself.
    std::map<std::string, std::string> display;
    /// Loaded plug-in families: family label → (plug-in version, ABI group name).
    std::map<std::string, std::pair<std::string, std::string>> plugin_families;
    std::set<std::string> dev_only;
    std::set<std::string> doa_camera;
    std::map<std::string, std::filesystem::path> photos;

    /// A catalog over copies of the tables as they are now.
    [[nodiscard]] KitCatalog catalog() const;
};

/// Kits of every kind a kit drop-down lists, as the registry names them: "External"; the variants
/// "Tolkar VMQ2200" and "Tolkar VMQ2210" of the family shown as "Modules Tarkel (Tolkar)"; a
/// calibration kit "Vavoroziziv Uzizevirar · desk"; the DoA camera kit "Sound Tracking" (shown as
/// "Sound Tracking Tarkel"); the development-only "Pellow"; and two loaded plug-in families of
/// version "tarkels_1.2.0", "Grellis (tarkels_1.2.0)" of group "Boom Headset Tarkel (Grellis)" and
/// "VMQ2200 (tarkels_1.2.0)" of the leveled group "Modules Tarkel (Tolkar) · VMQ2200". No photos.
[[nodiscard]] FakeKits sample_kits();

/// The labels of sample_kits(), in the order a kit drop-down lists them.
[[nodiscard]] QStringList sample_kit_labels();

}  // namespace tarkel::gui::testing
