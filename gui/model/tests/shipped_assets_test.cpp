/*
 * Checks how kit photos, kit manuals and the program's own manual, icon and logo are found on
 * disk. A kit label is first turned into asset keys, the display name and then its family root,
 * and each key is tried as a file name under the folders that the build type allows. The
 * ShippedAssets fixture supplies a registry with configured and plug-in kits plus two temporary
 * folders, one for the program directory and one for the source tree. Tests place files with put()
 * and then ask for them through photo() or the lookup functions directly. Native plug-in
 * interfaces opened in SetUp are closed again in TearDown.
 */
#include "gui/model/shipped_assets.h"

#include "kits/kit_registry.h"
#include "kits/kit_registry_adapters.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using foundation::shipped_folders_for;
using foundation::ShippedFolders;
using kits::testing::CapturedStderr;
using kits::testing::Harness;
using kits::testing::TempDir;

// The middle dot with a blank on each side separates the levels of a group. The root is the text
// before the first one.
constexpr const char* TOLKAR_GROUP = "Modules Tarkel (Tolkar) \u00b7 VMQ2200";
constexpr const char* TOLKAR_ROOT = "Modules Tarkel (Tolkar)";

// A registry with a variant, a kit shown by its display label, one without either, a kit whose
// group has two levels, the native test kit's plug-in family (group "Tests", family
// "Tests (mix-1.0)") and plug-in families whose groups would climb out of the photo folder.
class ShippedAssets : public ::testing::Test {
protected:
    void SetUp() override {
        Harness harness;
        harness.set_config(std::string(R"([
          {"label": "Tolkar VMQ2200", "algorithm": "a", "required_channels": 2, "required_sample_rate": 16000,
           "abi_group_name": ")") +
                           TOLKAR_GROUP + R"(", "show_stable": true},
          {"label": "Shown Kit", "algorithm": "a", "required_channels": 2, "required_sample_rate": 16000,
           "display_label": "Shown Kit Tarkel", "show_stable": true},
          {"label": "Bare Kit", "algorithm": "a", "required_channels": 2, "required_sample_rate": 16000,
           "show_stable": true},
          {"label": "Deep Kit", "algorithm": "a", "required_channels": 2, "required_sample_rate": 16000,
           "abi_group_name": "Deep \u00b7 Middle \u00b7 Leaf", "show_stable": true}])");
        // The configuration has to be in place before this call builds the registry from it. The
        // harness is local, while the registry lives on in the fixture.
        registry_ = harness.make();
        native_ = kits::load_native_kit_interfaces(KITS_NATIVE_MIX);
        registry_->register_plugin_kit(native_);
        // Both fakes share the kit name "Beam", so the differing versions and groups keep them
        // apart.
        registry_->register_plugin_kit({kits::testing::fake("../x", "Beam", "2.0")});
        registry_->register_plugin_kit({kits::testing::fake("a/b", "Beam", "3.0")});
    }
    // Unregistering hands back the interfaces of the native family, and closing them is left to
    // the caller. This happens before the fixture's members are destroyed.
    void TearDown() override {
        for (const auto& iface : registry_->unregister_plugin_kit("mix-1.0")) iface->close();
    }

    // Writes an empty file (or makes a folder) named `relative` under `root`.
    static void put(const fs::path& root, const std::string& relative, bool folder = false) {
        // With `folder` set, the path itself becomes a directory. Otherwise its parents are
        // created and an empty file is put in place, closed before the function returns.
        const fs::path path = root / fs::path(relative);
        fs::create_directories(folder ? path : path.parent_path());
        if (!folder) std::ofstream(path) << "";
    }
    // The drop-down line of the loaded plug-in family whose group is `group`.
    [[nodiscard]] std::string family_of_group(std::string_view group) const {
        // Returns the first family whose group matches, or an empty string. Callers should rule
        // out the empty result before using it as a label, because an empty label finds no photo
        // either and would let a negative test pass for the wrong reason.
        for (const std::string& family : registry_->hardware_families())
            if (registry_->plugin_family_group(family) == group) return family;
        return {};
    }
    // The key is appended directly, so KIT_IMAGE_DIR has to end with its separator.
    static std::string image(const std::string& key, const char* extension) {
        return std::string(KIT_IMAGE_DIR) + key + extension;
    }
    [[nodiscard]] std::optional<fs::path> photo(std::optional<std::string_view> label,
                                                const ShippedFolders& folders) const {
        return _kit_image_path(*registry_, label, folders);
    }
    // Both paths are passed in, but for a development run the program directory is dropped from
    // the result.
    [[nodiscard]] ShippedFolders development() const {
        return shipped_folders_for(false, program_.path(), source_.path());
    }
    [[nodiscard]] ShippedFolders shipped() const { return shipped_folders_for(true, program_.path(), source_.path()); }

    // Members are destroyed in reverse order, so being declared first makes this one outlast the
    // registry, the interfaces and the temporary folders.
    CapturedStderr quiet_;  // the plug-in builds keep their own modes
    TempDir program_;
    TempDir source_;
    std::shared_ptr<kits::KitRegistry> registry_;
    std::vector<kits::KitInterfacePtr> native_;
};

TEST_F(ShippedAssets, AssetKeysAreTheDisplayNameThenItsFamilyRoot) {
    struct Case {
        std::optional<std::string> label;
        std::vector<std::string> keys;
    };
    // A missing and an empty label give no key at all. A label whose group has a single level
    // gives one key, because the root would only repeat it.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"", {}},
        {"Tolkar VMQ2200", {TOLKAR_GROUP, TOLKAR_ROOT}},
        {"Shown Kit", {"Shown Kit Tarkel"}},
        {"Bare Kit", {"Bare Kit"}},
        {"Deep Kit", {"Deep \u00b7 Middle \u00b7 Leaf", "Deep"}},  // the middle level is never tried
        {"Tests (mix-1.0)", {"Tests"}},                            // the group, without the version
        {"No Such Kit (x)", {"No Such Kit (x)"}},                  // exactly as given
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label.value_or("(none)"));
        EXPECT_EQ(_kit_asset_keys(*registry_, row.label), row.keys);
    }
}

// Puts all six candidates in place, then removes the current winner in each round. Every lookup
// must therefore return the next name in `order`, which proves the complete ranking and not just
// the first choice.
TEST_F(ShippedAssets, AVariantTriesItsThreeNamesThenTheFamilysThree) {
    const std::vector<std::string> order = {
        image(TOLKAR_GROUP, ".png"), image(TOLKAR_GROUP, ".jpg"), image(TOLKAR_GROUP, ".jpeg"),
        image(TOLKAR_ROOT, ".png"),  image(TOLKAR_ROOT, ".jpg"),  image(TOLKAR_ROOT, ".jpeg"),
    };
    for (const std::string& file : order) put(source_.path(), file);
    for (const std::string& file : order) {
        SCOPED_TRACE(file);
        const auto found = photo("Tolkar VMQ2200", development());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, source_.path() / fs::path(file));
        EXPECT_TRUE(found->is_absolute());
        fs::remove(source_.path() / fs::path(file));
    }
    // With the sixth file removed there is nothing left to fall back to.
    EXPECT_EQ(photo("Tolkar VMQ2200", development()), std::nullopt);
}

TEST_F(ShippedAssets, PngBeatsJpgUnderOneKeyAndAVariantsJpegBeatsAFamilyPng) {
    put(source_.path(), image("Bare Kit", ".jpg"));
    put(source_.path(), image("Bare Kit", ".png"));
    EXPECT_EQ(photo("Bare Kit", development()), source_.path() / image("Bare Kit", ".png"));

    put(source_.path(), image(TOLKAR_ROOT, ".png"));
    // ".jpeg" is the last extension tried for the variant, yet it beats ".png", the first one for
    // the family. The key is the outer loop of the search, the extension the inner one.
    put(source_.path(), image(TOLKAR_GROUP, ".jpeg"));
    EXPECT_EQ(photo("Tolkar VMQ2200", development()), source_.path() / image(TOLKAR_GROUP, ".jpeg"));
}

TEST_F(ShippedAssets, NoOrAnEmptyKitAndAKitWithoutAFileGetNothing) {
    // This file is what an empty key would lead to. Its presence shows that the lookup gives up on
    // the label and does not merely miss a file.
    put(source_.path(), image("", ".png"));  // "assets/images/.png" names no kit
    for (const std::optional<std::string_view> label :
         {std::optional<std::string_view>(), std::optional<std::string_view>("")})
        EXPECT_EQ(photo(label, development()), std::nullopt);
    EXPECT_EQ(photo("Bare Kit", development()), std::nullopt);
}

TEST_F(ShippedAssets, ALoadedPluginFamilyFindsThePhotoOfItsGroup) {
    // The label carries a version, "Tests (mix-1.0)", but the key is the group "Tests", so one
    // photo serves every version of the plug-in.
    put(source_.path(), image("Tests", ".jpg"));  // as a built-in kit of that display name would ship it
    EXPECT_EQ(photo("Tests (mix-1.0)", development()), source_.path() / image("Tests", ".jpg"));
}

TEST_F(ShippedAssets, AFolderNamedLikeThePhotoCounts) {
    // The search asks whether the path exists, not whether it is a regular file.
    put(source_.path(), image("Bare Kit", ".png"), true);
    EXPECT_EQ(photo("Bare Kit", development()), source_.path() / image("Bare Kit", ".png"));
}

TEST_F(ShippedAssets, WhichFoldersAreSearchedDependsOnTheBuild) {
    // Each folder gets a photo of a different kit, so a hit tells which of the two folders was
    // searched.
    put(source_.path(), image("Bare Kit", ".png"));
    put(program_.path(), image("Shown Kit Tarkel", ".png"));
    {
        SCOPED_TRACE("a shipped build: the program directory only");
        EXPECT_EQ(shipped().program_dir, program_.path());
        // The source root is redirected to the program directory, which keeps a shipped build from
        // reaching files that exist in the source tree alone.
        EXPECT_EQ(shipped().source_root, program_.path());
        EXPECT_EQ(photo("Bare Kit", shipped()), std::nullopt) << "a file only in the source tree";
        EXPECT_EQ(photo("Shown Kit", shipped()), program_.path() / image("Shown Kit Tarkel", ".png"));
    }
    {
        SCOPED_TRACE("a development run: the source tree only");
        EXPECT_EQ(development().program_dir, std::nullopt);
        EXPECT_EQ(photo("Bare Kit", development()), source_.path() / image("Bare Kit", ".png"));
        EXPECT_EQ(photo("Shown Kit", development()), std::nullopt);
    }
    {
        SCOPED_TRACE("a shipped build whose program directory is unknown");
        // Without a program directory there is nothing to redirect to, so the source root is kept
        // and searched.
        const ShippedFolders unknown = shipped_folders_for(true, std::nullopt, source_.path());
        EXPECT_EQ(photo("Bare Kit", unknown), source_.path() / image("Bare Kit", ".png"));
    }
    {
        SCOPED_TRACE("both folders: the program directory first");
        put(program_.path(), image("Bare Kit", ".png"));
        // Built by hand, because neither development() nor shipped() yields two different folders.
        // "Bare Kit" now has a photo in both.
        const ShippedFolders both{program_.path(), source_.path()};
        EXPECT_EQ(photo("Bare Kit", both), program_.path() / image("Bare Kit", ".png"));
        // A folder is a valid result here as well. put() has created "assets" in both places, so
        // the answer shows the precedence.
        EXPECT_EQ(_bundled_path("assets", both), program_.path() / "assets");
        EXPECT_EQ(_bundled_path("icon.ico", both), std::nullopt);
    }
}

TEST_F(ShippedAssets, GroupsThatWouldLeaveThePhotoFolderGetNothing) {
    const std::string climbing = family_of_group("../x");
    const std::string nested = family_of_group("a/b");
    // An empty label would also yield no photo, so the checks below mean something only when both
    // families were found.
    ASSERT_FALSE(climbing.empty());
    ASSERT_FALSE(nested.empty());
    // Both files exist where the keys would lead.
    put(source_.path(), "assets/x.png");
    // "assets/images/" followed by "../x.png" leads to the "assets/x.png" created above, and "a/b"
    // leads to this file. A missing photo is therefore due to the key being refused.
    put(source_.path(), image("a/b", ".png"));
    EXPECT_EQ(photo(climbing, development()), std::nullopt);
    EXPECT_EQ(photo(nested, development()), std::nullopt);

    struct Case {
        std::string key;
        bool safe;
    };
    // Separators of either kind, the names "." and ".." and an embedded NUL are refused, while
    // "..x" is an ordinary file name and passes. The last case gives its length of 3, since the
    // string would otherwise end at the NUL and become a plain "a".
    for (const Case& row :
         {Case{"Modules Tarkel (Tolkar) \u00b7 VMQ2200", true}, Case{"..x", true}, Case{".", false}, Case{"..", false},
          Case{"a/b", false}, Case{"a\\b", false}, Case{std::string("a\0b", 3), false}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(_is_safe_asset_key(row.key), row.safe);
    }
}

TEST_F(ShippedAssets, KitManualsFollowTheAssetKeysUnderTheManualFolder) {
    auto manual = [](const std::string& key) { return std::string(MANUAL_DIR) + key + ".pdf"; };
    const std::string climbing = family_of_group("../x");
    const std::string nested = family_of_group("a/b");
    // Manuals exist for both the variant and its family, so the variant's case below has a real
    // choice to make.
    for (const std::string& key : {std::string(TOLKAR_GROUP), std::string(TOLKAR_ROOT), std::string("Tests"),
                                   std::string("No Such Kit (x)"), std::string("Bare Kit")})
        put(source_.path(), manual(key));
    put(source_.path(), "assets/x.pdf");  // where "../x" would lead
    // As with the photos, the files exist where the unsuitable keys would lead, so an empty result
    // shows that the key was refused.
    put(source_.path(), manual("a/b"));
    put(program_.path(), manual("Shown Kit Tarkel"));
    struct Case {
        const char* name;
        std::optional<std::string> label;
        ShippedFolders folders;
        std::optional<fs::path> found;
    };
    // Manuals use the same keys and folders as photos but a single extension, so the search goes
    // from key to key.
    const std::vector<Case> cases = {
        {"no kit", std::nullopt, development(), std::nullopt},
        {"an empty kit id", "", development(), std::nullopt},
        {"a variant finds its own manual first", "Tolkar VMQ2200", development(),
         source_.path() / manual(TOLKAR_GROUP)},
        {"a loaded plug-in family finds its group's, without the version", "Tests (mix-1.0)", development(),
         source_.path() / manual("Tests")},
        {"an unknown id under its own text", "No Such Kit (x)", development(),
         source_.path() / manual("No Such Kit (x)")},
        {"a packaged build ignores a manual only in the source tree", "Bare Kit", shipped(), std::nullopt},
        {"a packaged build finds the program directory's", "Shown Kit", shipped(),
         program_.path() / manual("Shown Kit Tarkel")},
        {"a group climbing out of the folder", climbing, development(), std::nullopt},
        {"a group naming a subfolder", nested, development(), std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(_kit_manual_path(*registry_, row.label, row.folders), row.found);
    }
    // Once the variant's own manual is gone, the second key, the family root, takes over.
    fs::remove(source_.path() / manual(TOLKAR_GROUP));
    EXPECT_EQ(_kit_manual_path(*registry_, "Tolkar VMQ2200", development()), source_.path() / manual(TOLKAR_ROOT))
        << "then the family's";
}

TEST_F(ShippedAssets, TheProgramsOwnManualIconAndLogoAreFoundByName) {
    EXPECT_EQ(_APP_MANUAL_NAME, "Velmora Tarkel Interface");
    // Nothing has been placed yet, so all three lookups come back empty and do not return a path
    // to a missing file.
    EXPECT_EQ(_manual_path(_APP_MANUAL_NAME, development()), std::nullopt);
    EXPECT_EQ(_icon_path(development()), std::nullopt);
    EXPECT_EQ(_logo_path(development()), std::nullopt);
    put(source_.path(), "assets/manuals/Velmora Tarkel Interface.pdf");
    put(source_.path(), "icon.ico");
    put(source_.path(), "logo.png");
    EXPECT_EQ(_manual_path(_APP_MANUAL_NAME, development()),
              source_.path() / "assets/manuals/Velmora Tarkel Interface.pdf");
    EXPECT_EQ(_icon_path(development()), source_.path() / "icon.ico");
    EXPECT_EQ(_logo_path(development()), source_.path() / "logo.png");
    EXPECT_EQ(_icon_path(shipped()), std::nullopt) << "a packaged build looks beside its executable only";

    // The empty name would lead to this file and "../x" to the one below, so in these two cases
    // the empty result comes from the name being refused.
    put(source_.path(), "assets/manuals/.pdf");
    put(source_.path(), "assets/x.pdf");
    for (const std::string& name : {std::string(), std::string("../x"), std::string("..")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(_manual_path(name, development()), std::nullopt);
    }
}

}  // namespace
}  // namespace tarkel::gui
