// The user manual's figures drawn as the tool draws them, in this process, so that what they show
// can be read: each names a scene and a region the scene marks, the region holds the widgets its
// caption describes whole, a figure of a window over another shows nothing of the window behind,
// and no figure shows a test fixture's name or a temporary folder.
#include "tools/gui_screenshots/scenes.h"
#include "tools/user_manual/figure_crop.h"

#include "foundation/file_io.h"
#include "gui/tests/main_window_probe.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::tools {
namespace {

// The listening room's figure renders on OpenGL, which the offscreen platform reaches only through
// an X display: a private one, started before the application that reads DISPLAY.
class DisplayForTheRoom final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) (void)display_.start();
    }

private:
    views::testing::VirtualDisplay display_;
};
[[maybe_unused]] const auto* const room_display = ::testing::AddGlobalTestEnvironment(new DisplayForTheRoom);

// A figure line of the manual: its scene, and the region it shows ("" for the whole picture).
struct Figure {
    std::string scene;
    std::string region;
    [[nodiscard]] std::string name() const { return region.empty() ? scene : scene + "#" + region; }
};

// Every figure line of the manual, "![caption](scene.png)" or "![caption](scene.png#region)".
std::vector<Figure> manual_figures() {
    std::istringstream text(foundation::read_file(USER_MANUAL));
    std::vector<Figure> figures;
    for (std::string row; std::getline(text, row);) {
        const auto open = row.find("](");
        if (!row.starts_with("![") || open == std::string::npos || !row.ends_with(")")) continue;
        const std::string target = row.substr(open + 2, row.size() - open - 3);
        const auto png = target.find(".png");
        if (png == std::string::npos) continue;
        const std::string rest = target.substr(png + 4);
        figures.push_back({target.substr(0, png), rest.starts_with("#") ? rest.substr(1) : std::string()});
    }
    return figures;
}

// The scene's picture as the tool takes it: a window scene on a fresh window at the tool's
// default size, a picture scene drawn.
Picture scene_picture(const std::string& name) {
    views::testing::test_application();
    views::set_plot_defaults();
    for (const Scene& scene : scenes())
        if (scene.name == name) {
            SceneWindow shown(scene);
            return window_picture(scene, shown.probe);
        }
    for (const PictureScene& scene : picture_scenes())
        if (scene.name == name) return scene.draw();
    throw Error("no scene " + name);
}

// What each region must hold whole, by the texts of its widgets: the first line and the buttons of
// a dialog, a table's first and last figure columns, a menu's first and last entries.
const std::map<std::string, std::vector<QString>>& held_texts() {
    static const std::map<std::string, std::vector<QString>> held = {
        {"dunt_update_no_image#dialog",
         {"To update the Dunt", "No bundled Dunt firmware image", "Connect to Dunt", "Update Dunt", "Close"}},
        {"apply_doa_result#dialog", {"pellow_demo.wav — ", "Scored against pellow_demo.txt", "Wrote:", "OK"}},
        {"shipped_benchmarks_window#platforms", {"All", "Platform", "Board", "MCPS / CPU Freq", "Xtensa HiFi 5"}},
        {"shipped_benchmarks_window#memory", {"stand-in", "Heap (KiB)", "Total RAM (KiB)"}},
        {"shipped_stand_in_costs#costs", {"Latency", "CPU", "RAM", "stand-in", "CPU Benchmarks"}},
        {"shipped_stand_in_costs#header", {"tarkel_quad_demo.wav", "Tarkel Quad", "Transcription"}},
        {"shipped_stand_in_costs#right_end", {"+ Add Track", "Swap Recording"}},
        {"shipped_kit_drop_down#popup", {"Tarkel Quad", "Modules Tarkel (Tolkar)"}},
        {"live_recording_take#recorder", {"Stop", "Export Raw Audio", "Export Track"}},
        {"menu_help_open#menu", {"User Manuals", "View Logs"}},
        {"ambisonics_window#left", {"360 Distractor", "Binaural"}},
        // The figure is the tab's picture, drawn where its label places it: no widget text.
        {"polar_window_quad#figure", {}},
    };
    return held;
}

// Texts of the tests' fakes and fixtures, which no figure of the program's own manual may show.
const std::vector<QString> FIXTURE_TEXTS = {"Grellis Boom", "Vimbel Desk",   "Tolkar 4-Mic",     "Tolkar 6-Mic",
                                            "Lab Boards",   "MVDR",          "Diagonal Loading", "RT1062",
                                            "STM32H743",    "RA6M5",         "Array A",          "Adaptive Beam",
                                            "/home/user",   "/recordings/",  "take.wav",         "ID 9",
                                            "dod_scene_",   "measured cost", "Pellow (B-format)"};

TEST(ManualFigures, EachRegionHoldsItsWidgetsWholeAndNoFigureShowsAFixtureOrATemporaryFolder) {
    const std::vector<Figure> figures = manual_figures();
    ASSERT_GE(figures.size(), 19u) << "the manual's figure lines";
    std::map<std::string, Picture> drawn;
    std::size_t checked = 0;
    for (const Figure& figure : figures) {
        SCOPED_TRACE(figure.name());
        if (!drawn.contains(figure.scene)) drawn.emplace(figure.scene, scene_picture(figure.scene));
        const Picture& picture = drawn.at(figure.scene);
        ASSERT_FALSE(picture.image.isNull());
        ASSERT_FALSE(picture.texts.empty()) << "the scene reads what its widgets show";
        if (!figure.region.empty()) {
            const QRect region = picture.region(figure.region).rect;
            EXPECT_FALSE(region.isEmpty());
            EXPECT_TRUE(picture.image.rect().contains(region)) << "the region lies inside the picture";
            // The figure of a window drawn over another (a dialog, a menu, a figure) shows that
            // window alone, its margin on the window's own edge: nothing of the window behind.
            const QRect within = picture.region(figure.region).within;
            if (!within.isEmpty())
                EXPECT_TRUE(within.contains(figure_crop(region, picture.image.rect())))
                    << "the window behind shows round it";
            const auto held = held_texts().find(figure.name());
            EXPECT_NE(held, held_texts().end()) << "each region says what it must hold";
            if (held == held_texts().end()) continue;
            ++checked;
            // A window's figure holds its widgets that run to its own edge (a menu's entries).
            const QRect holding = within.isEmpty() ? region : within;
            for (const QString& text : held->second) {
                SCOPED_TRACE(text.toStdString());
                bool inside = false;
                for (const ShownText& shown : picture.texts)
                    if (shown.text.contains(text) && holding.contains(shown.rect)) inside = true;
                EXPECT_TRUE(inside) << "the text's widget lies whole inside the region";
            }
        }
        // The data folder is the run's own (the build's, for the manual); any other temporary
        // folder is one a scene made up.
        const QString data_home = QString::fromLocal8Bit(std::getenv("XDG_DATA_HOME"));
        const QString temp = QString::fromStdString(std::filesystem::temp_directory_path().string());
        for (const ShownText& shown : picture.texts) {
            QString text = shown.text;
            if (!data_home.isEmpty()) text.replace(data_home, "<data>");
            EXPECT_FALSE(text.contains(temp) || text.contains("/tmp")) << text.toStdString();
            for (const QString& fixture : FIXTURE_TEXTS) EXPECT_FALSE(text.contains(fixture)) << text.toStdString();
        }
    }
    EXPECT_EQ(checked, held_texts().size()) << "every region listed is one the manual shows";
}

}  // namespace
}  // namespace tarkel::tools
