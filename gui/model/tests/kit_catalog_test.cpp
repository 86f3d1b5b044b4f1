#include "gui/model/kit_catalog.h"

#include "gui/model/gui_predicates.h"
#include "gui/model/shipped_assets.h"
#include "kits/kit_registry.h"
#include "kits/tarkel_config.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

// The program's catalog answers every lookup as the process-wide registry, the kit predicates and
// the photo lookup do, for every line the kit drop-down lists and for a few it never does.
TEST(ProgramKitCatalog, AnswersFromTheProcessWideRegistry) {
    kits::testing::CapturedStderr quiet;  // the registry's load-time notes
    const KitCatalog catalog = program_kit_catalog();
    const kits::KitRegistry& registry = kits::kit_registry();
    std::vector<std::string> labels = registry.hardware_families();
    ASSERT_GT(labels.size(), 1u) << "the shipped kits are listed";
    for (const auto& record : registry.hardware_list()) labels.push_back(record->label());
    labels.insert(labels.end(), {"", "No Such Kit", "Tolkar VMQ2200"});
    for (const std::string& label : labels) {
        SCOPED_TRACE(label);
        EXPECT_EQ(catalog.display_label(label), registry.hardware_display_label(label));
        EXPECT_EQ(catalog.split_family_variant(label), registry._split_family_variant(label));
        EXPECT_EQ(catalog.plugin_family_version(label), registry.plugin_family_version(label));
        EXPECT_EQ(catalog.plugin_family_group(label), registry.plugin_family_group(label));
        EXPECT_EQ(catalog.family_variants_in_tarkel(label), kits::KitRegistry::family_variants_in_tarkel(label));
        EXPECT_EQ(catalog.kit_is_dev_only(label), kit_is_dev_only(registry, kits::dev_channel(), label));
        EXPECT_EQ(catalog.kit_has_doa_camera(label), kit_has_doa_camera(registry, label));
        EXPECT_EQ(catalog.kit_image_path(label), _kit_image_path(registry, label, foundation::shipped_folders()));
    }
    EXPECT_TRUE(catalog.family_variants_in_tarkel("Tolkar"));
    EXPECT_EQ(catalog.display_label("External"), "External");
}

}  // namespace
}  // namespace tarkel::gui
