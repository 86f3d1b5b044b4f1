#include "foundation/error.h"
#include "gui/launchers_slice.h"
#include "gui/tests/window_test.h"
#include "kits/kit_registry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarkel::gui::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Calibration files as a registry would take them: a known file gives its label (again when it
// is loaded again), any other is refused with its reason.
class LaunchersToolsTest : public WindowTest {
protected:
    LaunchersToolsTest() {
        ctx()._is_dev_channel = true;
        ctx().deps.load_dod_calibration = [this](const fs::path& path) -> std::string {
            asked_.push_back(path.filename().string());
            if (path.filename() == "desk.dod") return "Vavoroziziv Uzizevirar · Desk";
            if (path.filename() == "room.dod") return "Vavoroziziv Uzizevirar · Room (custom)";
            throw kits::KitRegistryError(path.filename().string() + " holds no calibration");
        };
    }
    LaunchersSlice& launchers() { return probe().launchers(); }
    std::vector<views::testing::ScriptedDialogs::Call>& calls() { return seams_.dialogs->calls; }
    Strings asked_;
};

TEST_F(LaunchersToolsTest, LoadingReportsTheTakenKitsThenTheRefusedFilesByName) {
    launchers()._load_dod_paths({"/cal/desk.dod", "/cal/sub/broken.dod", "/cal/room.dod", "/cal/desk.dod", "/x/bad.dod"});
    EXPECT_EQ(asked_, (Strings{"desk.dod", "broken.dod", "room.dod", "desk.dod", "bad.dod"}));
    EXPECT_EQ(statuses_, (Strings{"Calibration loaded: Tarkel > Vavoroziziv Uzizevirar > Desk, Vavoroziziv Uzizevirar > "
                                  "Room (custom), Vavoroziziv Uzizevirar > Desk"}));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, "warning");
    EXPECT_EQ(calls()[0].caption.toStdString(), "Load Vavoroziziv Uzizevirar Calibration");
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(),
              "These calibrations could not be loaded:\n\n"
              "• broken.dod: broken.dod holds no calibration\n"
              "• bad.dod: bad.dod holds no calibration");
}

TEST_F(LaunchersToolsTest, NothingTakenShowsOnlyTheWarningAndNoListShowsNothing) {
    launchers()._load_dod_paths({});
    EXPECT_TRUE(statuses_.empty());
    EXPECT_TRUE(calls().empty());
    launchers()._load_dod_paths({"/cal/bad.dod"});
    EXPECT_TRUE(statuses_.empty());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(),
              "These calibrations could not be loaded:\n\n• bad.dod: bad.dod holds no calibration");
}

TEST_F(LaunchersToolsTest, ARunningToolJobRefusesLoadingByMenuAndByDrop) {
    launchers()._tool_job_running = true;
    seams_.dialogs->file_lists.push_back({"/cal/desk.dod"});
    launchers()._on_load_dod_clicked();
    launchers()._load_dod_paths({"/cal/desk.dod"});
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(statuses_, (Strings(2, "Wait for the running job to finish first.")));

    launchers()._tool_job_running = false;
    launchers()._on_load_dod_clicked();
    EXPECT_EQ(asked_, (Strings{"desk.dod"}));
}

TEST_F(LaunchersToolsTest, TheMenuEntryOpensInTheLastChosenFolder) {
    launchers()._on_load_dod_clicked();  // cancelled: nothing stored, nothing loaded
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, "open_file_names");
    EXPECT_EQ(calls()[0].caption.toStdString(), "Load Vavoroziziv Uzizevirar Calibration");
    EXPECT_EQ(calls()[0].dir_or_text.toStdString(), kits::user_dod_dir().string());
    EXPECT_EQ(calls()[0].filter.toStdString(), "Vavoroziziv Uzizevirar calibrations (*.dod)");
    EXPECT_FALSE(ctx().settings.contains("last_dod_out_dir"));
    EXPECT_TRUE(asked_.empty());

    seams_.dialogs->file_lists.push_back({"/a/room.dod", "/b/desk.dod"});
    launchers()._on_load_dod_clicked();
    EXPECT_EQ(asked_, (Strings{"room.dod", "desk.dod"}));
    launchers()._on_load_dod_clicked();
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].dir_or_text.toStdString(), "/b");
}

TEST_F(LaunchersToolsTest, TheUserFolderTestComparesResolvedComponents) {
    const fs::path folder = kits::user_dod_dir();
    fs::create_directories(folder / "vendor");
    const fs::path sibling = folder.parent_path() / (folder.filename().string() + "2");
    fs::create_directories(sibling);
    const fs::path link = seams_.dir / "link";
    fs::create_directory_symlink(folder / "vendor", link);
    struct Row {
        fs::path path;
        bool inside;
    };
    const Row rows[] = {
        {folder, true},
        {folder / "vendor" / "deep" / "x.dod", true},  // not there yet
        {link / "x.dod", true},
        {folder / ".." / (folder.filename().string() + "2") / "x.dod", false},
        {sibling / "x.dod", false},
        {folder.parent_path(), false},
        {seams_.dir / "x.dod", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(LaunchersSlice::_in_user_dod_dir(row.path), row.inside);
    }
}

}  // namespace
}  // namespace tarkel::gui::testing
