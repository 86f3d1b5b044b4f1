#include "gui/model/gui_predicates.h"

#include "doa/doa_take.h"
#include "gui/model/doa_take_seam.h"
#include "kits/plugin_sidecars.h"
#include "kits/tests/kit_registry_fakes.h"
#include "kits/tests/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarkel::gui {
namespace {

namespace fs = std::filesystem;
using foundation::Object;
using foundation::Value;
using kits::testing::CapturedStderr;
using kits::testing::Harness;
using kits::testing::TempDir;

constexpr const char* THREE_MICS = R"("mics": [{"pos_mm": [0, 0, 0]}, {"pos_mm": [10, 0, 0]}, {"pos_mm": [20, 0, 0]}])";

// The built-in camera kits: label, ABI group (the name of its DoA folder), what its mic array
// file adds to the three microphones, and whether a camera calibration lies beside it.
struct CameraKit {
    const char* label;
    const char* group;
    const char* extra;
    bool calibration;
};
constexpr CameraKit CAMERA_KITS[] = {
    {"Sound Tracking", "Cam Group", "", true},
    {"Bare Cam", "Bare Group", "", false},
    {"Grid Half", "Half Group", R"(, "search_grids": ["halfsphere"])", false},
    {"Grid Ring", "Ring Group", R"(, "search_grids": ["ring"])", false},
    {"Grid Both", "Both Group", R"(, "search_grids": ["halfsphere", "ring"])", false},
    {"Grid Empty", "Empty Group", R"(, "search_grids": [])", false},
    {"Grid Text", "Text Group", R"(, "search_grids": "halfsphere")", false},
};

// Besides the camera kits: a Pellow-like kit with a doa_viz block and no camera, and two plain
// kits on either side of the stable channel.
constexpr const char* OTHER_KITS = R"(
  {"label": "Pellow", "algorithm": "pellow", "required_channels": 4, "required_sample_rate": 48000,
   "abi_group_name": "Pellow", "show_stable": true, "doa_viz": {"doa_azimuth_trim_deg": 0}},
  {"label": "Stable Kit", "algorithm": "b", "required_channels": 2, "required_sample_rate": 16000, "show_stable": true},
  {"label": "Dev Kit", "algorithm": "b", "required_channels": 2, "required_sample_rate": 16000, "show_stable": false})";

// The test registry over the real sidecar reader: the kits above, and one runtime plug-in build of
// group "Acme · Cam", whose folder holds a mic array and a camera calibration and whose entry
// carries no show_stable (so false).
class PredicateRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        std::string config = "[";
        for (const CameraKit& kit : CAMERA_KITS) {
            board(fs::path("doa") / kit.group, kit.extra, kit.calibration);
            config += std::string(R"({"label": ")") + kit.label +
                      R"(", "algorithm": "a", "required_channels": 4, "required_sample_rate": 48000, )" +
                      R"("abi_group_name": ")" + kit.group + R"(", "show_stable": true},)";
        }
        board("acme", "", true);

        Harness harness;
        harness.set_config(config + OTHER_KITS + "]");
        kits::RegistrySources sources = harness.sources();
        sources.doa_profile = kits::doa_profile;
        const fs::path doa_root = dir_ / "doa";
        sources.builtin_doa_dir = [doa_root](std::string_view group) { return doa_root / std::string(group); };
        registry_ = std::make_shared<kits::KitRegistry>(std::move(sources));

        auto plugin = kits::testing::fake("Acme · Cam", "Beam", "9.9");
        plugin->directory_ = dir_ / "acme";
        const auto entries = registry_->register_plugin_kit({plugin});
        ASSERT_EQ(entries.size(), 1u);
        plugin_kit_ = entries.front().get("label")->as_text();
        ASSERT_EQ(registry_->plugin_kit_labels().size(), 1u);
        plugin_family_ = registry_->plugin_kit_labels().front();
    }

    void board(const fs::path& folder, const std::string& extra, bool calibration) {
        dir_.write(folder / kits::MIC_ARRAY_FILENAME, std::string("{") + THREE_MICS + extra + "}");
        if (calibration) dir_.write(folder / kits::CAMERA_CALIBRATION_FILENAME, "{}");
    }

    [[nodiscard]] const kits::KitRegistry& registry() const { return *registry_; }

    CapturedStderr quiet_;  // the plug-in keeps its own modes: this build has no DoA Array templates
    TempDir dir_;
    std::shared_ptr<kits::KitRegistry> registry_;
    std::string plugin_kit_;
    std::string plugin_family_;
};

TEST_F(PredicateRegistry, DoaCameraKits) {
    struct Case {
        std::optional<std::string> kit;
        bool camera;
    };
    const Case cases[] = {
        {"Sound Tracking", true}, {"Bare Cam", true},     {"Cam Group", true},  // a built-in group name places its kit
        {"Acme · Cam", true},                                                   // a plug-in's group name
        {plugin_kit_, true},      {"Pellow", false},  // a doa_viz block alone keeps the sphere window
        {"Stable Kit", false},    {"No Such Kit", false}, {"", false},         {std::nullopt, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kit.value_or("(none)"));
        EXPECT_EQ(kit_has_doa_camera(registry(), row.kit), row.camera);
    }
}

TEST_F(PredicateRegistry, CalibrationFileIsTheOneBesideTheMicArray) {
    struct Case {
        std::optional<std::string> kit;
        std::optional<fs::path> file;
    };
    const Case cases[] = {
        {"Sound Tracking", dir_ / "doa" / "Cam Group" / kits::CAMERA_CALIBRATION_FILENAME},
        {plugin_kit_, dir_ / "acme" / kits::CAMERA_CALIBRATION_FILENAME},
        {"Bare Cam", std::nullopt},    // a mic array file but no calibration beside it
        {"Stable Kit", std::nullopt},  // no DoA profile
        {"Pellow", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kit.value_or("(none)"));
        EXPECT_EQ(doa_calibration_file(registry(), row.kit), row.file);
    }
    EXPECT_EQ(doa_calibration_file(registry()), std::nullopt);  // the kit defaults to none
}

TEST_F(PredicateRegistry, RingSearchFollowsTheSearchGridsList) {
    struct Case {
        const char* kit;
        bool ring;
    };
    const Case cases[] = {
        {"Stable Kit", true},  // no doa_camera block
        {"Bare Cam", true},    // a block without search_grids
        {"Grid Text", true},   // search_grids that is no list
        {"Grid Half", false}, {"Grid Ring", true}, {"Grid Both", true}, {"Grid Empty", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kit);
        EXPECT_EQ(kit_allows_ring(registry(), row.kit), row.ring);
    }
}

TEST_F(PredicateRegistry, TakeKitPrefersTheRecordedGroup) {
    struct Case {
        const char* name;
        std::string group;
        std::string kit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"camera group over another camera kit", "Acme · Cam", "Sound Tracking", "Acme · Cam"},
        {"built-in group", "Cam Group", "", "Cam Group"},
        {"unplaced group, camera kit", "Gone · Plugin", "Grid Ring", "Grid Ring"},
        {"unplaced group, kit no camera kit", "Gone · Plugin", "Pellow", std::nullopt},
        {"unplaced group, no kit", "Gone · Plugin", "", std::nullopt},
        {"nothing recorded", "", "", "Sound Tracking"},
        {"no group, kit no camera kit", "", "Pellow", "Sound Tracking"},
        {"no group, camera kit", "", "Bare Cam", "Bare Cam"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        doa::DoaTake take;
        take.doa_group = row.group;
        take.kit = row.kit;
        EXPECT_EQ(_take_doa_kit(registry(), take), row.expected);
    }
}

TEST_F(PredicateRegistry, DevOnlyKitsOnBothChannels) {
    struct Case {
        std::optional<std::string> kit;
        bool on_development;
    };
    const Case cases[] = {
        {"Dev Kit", true},                              // built-in, show_stable false
        {"Stable Kit", false},   {plugin_kit_, false},  // the user loaded it: the channel says nothing about it
        {plugin_family_, false}, {"External", false},  {"", false}, {std::nullopt, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.kit.value_or("(none)"));
        EXPECT_EQ(kit_is_dev_only(registry(), true, row.kit), row.on_development);
        EXPECT_FALSE(kit_is_dev_only(registry(), false, row.kit));  // the stable channel lists no such kit
    }
}

TEST(DisplayBasename, LastComponentWithoutItsContentToken) {
    const std::string token(64, 'a');
    const std::string mixed = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"/data/sample_audio/Kit." + mixed + ".wav", "Kit.wav"},
        {"Kit." + token + ".flac", "Kit.flac"},
        {"/d/Kit." + std::string(64, 'A') + ".wav", "Kit." + std::string(64, 'A') + ".wav"},  // upper-case digits
        {"/d/Kit." + std::string(63, 'a') + ".wav", "Kit." + std::string(63, 'a') + ".wav"},
        {"/d/take_dut.wav", "take_dut.wav"},
        {"/d/Kit." + token + ".wav/", ""},  // a folder path names no file
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(_display_basename(row.path), row.shown);
    }
}

// The shipped configuration's DoA camera kit, which every bare take resolves to, on the
// process-wide registry over the program folder.
TEST(PellowExportStem, ExactlyThePrefixAndTheRecordersTimestamp) {
    struct Row {
        std::string_view stem;
        bool matches;
    };
    for (const Row& row : {Row{"Pellow_2026-01-02_030405", true}, Row{"Pellow_0000-00-00_000000", true},
                           Row{"Pellow_2026-01-02_03040", false}, Row{"Pellow_2026-01-02_0304056", false},
                           Row{"Pellow_202-01-02_030405", false}, Row{"Pellow_2026-1-02_030405", false},
                           Row{"Pellow_2026-01-2_030405", false}, Row{"xPellow_2026-01-02_030405", false},
                           Row{"Pellow_2026-01-02_030405 copy", false}, Row{"pellow_2026-01-02_030405", false},
                           Row{"Pellow_2026_01_02_030405", false}, Row{"Pellow_2026-01-02-030405", false},
                           Row{"Pellow_2026-0a-02_030405", false}, Row{"Pellow", false}, Row{"", false}})
        EXPECT_EQ(is_pellow_export_stem(row.stem), row.matches) << row.stem;
}

TEST(ShippedDoaKit, SoundTrackingHasItsCameraBlockAndTheRing) {
    const CapturedStderr quiet;  // the registry's load-time notes
    EXPECT_TRUE(kit_has_doa_camera("Sound Tracking"));
    EXPECT_TRUE(kit_allows_ring("Sound Tracking"));
    EXPECT_EQ(_take_doa_kit(doa::DoaTake{}), "Sound Tracking");
    EXPECT_TRUE(kit_has_doa_camera(*_take_doa_kit(doa::DoaTake{})));
    // Its nominal camera calibration, whose convention a take records.
    const std::shared_ptr<DoaTakeSeam> seam = doa_take_video();
    const std::optional<fs::path> calibration = seam->find_calibration_file("Sound Tracking");
    ASSERT_TRUE(calibration);
    EXPECT_EQ(calibration->filename(), kits::CAMERA_CALIBRATION_FILENAME);
    EXPECT_EQ(seam->read_frame_convention(*calibration), "unflipped");
}

TEST(StoredDoaView, OnlyAJsonObjectIsKept) {
    struct Case {
        const char* name;
        std::string text;
        Object expected;
    };
    Object stored;
    stored.set("vad", false);
    stored.set("n_speakers", 2);
    const Case cases[] = {
        {"empty text", "", {}},    {"not JSON", "{vad: false", {}},
        {"a list", "[1, 2]", {}},  {"a number", "3", {}},
        {"a text", "\"vad\"", {}}, {"an object", R"({"vad": false, "n_speakers": 2})", stored},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(doa_view_from_text(row.text), row.expected);
    }
}

}  // namespace
}  // namespace tarkel::gui
