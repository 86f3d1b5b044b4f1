// The user manual's figures drawn as the tool draws them, in this process, so that what they show
// can be read: each names a scene and a region the scene marks, the region holds the widgets its
// caption describes whole, a figure's margin shows nothing of the widgets round its part, no text
// is cut at its edge, and no figure shows a test fixture's name or a temporary folder.
#include "tools/gui_screenshots/scenes.h"

#include "foundation/file_io.h"
#include "gui/tests/main_window_probe.h"
#include "views/plot_painter.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/virtual_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tarkel::tools {
namespace {

// The listening room's figure renders on OpenGL, which the offscreen platform reaches only through
// an X display: a private one, as the tool's, started before the application that reads DISPLAY,
// in place of any the test's environment names.
class DisplayForTheRoom final : public ::testing::Environment {
public:
    void SetUp() override {
        if (display_.start()) ::unsetenv("DISPLAY");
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
        {"live_recording_take#recorder", {"HDA Intel PCH", "Stop", "Export Raw Audio", "Add Track"}},
        {"menu_help_open#menu", {"User Manuals", "View Logs"}},
        {"ambisonics_window#left", {"360 Distractor", "Binaural"}},
        // The figure is the tab's picture, drawn where its label places it: no widget text.
        {"polar_window_quad#figure", {}},
    };
    return held;
}

// Two pixels a shade apart at most: the steps of a widget's gradient, not the edge of another.
bool same_shade(QRgb a, QRgb b) {
    constexpr int SHADE = 12;
    return std::abs(qRed(a) - qRed(b)) <= SHADE && std::abs(qGreen(a) - qGreen(b)) <= SHADE &&
           std::abs(qBlue(a) - qBlue(b)) <= SHADE;
}

// The first pixel of the margin between `part` and the figure `figure` of it that breaks the line
// it lies on across the margin (from the part's edge out to the figure's): there a widget or a
// window round the part begins, and the figure shows a sliver of it. A frame or a grid line that
// runs straight out of the part, or the background's gradient, keeps each line one shade.
std::optional<QPoint> sliver_in_margin(const QImage& image, const QRect& part, const QRect& figure) {
    const auto along = [&](QPoint from, QPoint step, int length) -> std::optional<QPoint> {
        for (int i = 1; i < length; ++i)
            if (!same_shade(image.pixel(from), image.pixel(from + i * step))) return from + i * step;
        return std::nullopt;
    };
    for (int y = figure.top(); y <= figure.bottom(); ++y) {
        if (const auto left = along({part.left() - 1, y}, {-1, 0}, part.left() - figure.left())) return left;
        if (const auto right = along({part.right() + 1, y}, {1, 0}, figure.right() - part.right())) return right;
    }
    for (int x = part.left(); x <= part.right(); ++x) {
        if (const auto above = along({x, part.top() - 1}, {0, -1}, part.top() - figure.top())) return above;
        if (const auto below = along({x, part.bottom() + 1}, {0, 1}, figure.bottom() - part.bottom())) return below;
    }
    return std::nullopt;
}

// What the margin check meets in a part of a window: a plain ground, a gradient and a frame line
// running out of the part pass; a neighbour's edge, a line along the margin or another window's
// corner is a sliver.
TEST(ManualFigures, AFiguresMarginShowsASliverOfAnyWidgetThatBeginsInIt) {
    const QRect part(20, 20, 40, 20);
    const QRect figure = part.adjusted(-6, -6, 6, 6);
    const QRgb ground = qRgb(239, 239, 239);
    const QRgb edge = qRgb(96, 96, 96);
    const struct {
        const char* what;
        std::function<void(QImage&)> draw;
        bool sliver;
    } cases[] = {
        {"a plain ground", [](QImage&) {}, false},
        {"a gradient down the window",
         [](QImage& image) {
             for (int y = 0; y < image.height(); ++y)
                 for (int x = 0; x < image.width(); ++x)
                     image.setPixel(x, y, qRgb(250 - y / 4, 250 - y / 4, 250 - y / 4));
         },
         false},
        {"a frame line across the part and its margin",
         [&](QImage& image) {
             for (int x = 0; x < image.width(); ++x) image.setPixel(x, 30, edge);
         },
         false},
        {"a neighbour's edge two pixels right of the part",
         [&](QImage& image) {
             for (int y = 25; y < 35; ++y) image.setPixel(part.right() + 3, y, edge);
         },
         true},
        {"a frame line along the margin above the part",
         [&](QImage& image) {
             for (int x = 0; x < image.width(); ++x) image.setPixel(x, part.top() - 4, edge);
         },
         true},
        {"the corner of a window behind",
         [&](QImage& image) {
             for (int y = figure.bottom() - 1; y <= figure.bottom(); ++y)
                 for (int x = figure.left(); x < figure.left() + 3; ++x) image.setPixel(x, y, edge);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(ground);
        c.draw(image);
        EXPECT_EQ(sliver_in_margin(image, part, figure).has_value(), c.sliver);
    }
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
            const Region& region = picture.region(figure.region);
            const QRect shown = region.figure();
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_TRUE(picture.image.rect().contains(shown)) << "the figure lies inside the picture";
            EXPECT_TRUE(shown.contains(region.rect)) << "the figure holds its part whole";
            // A part of a window shows its margin on its own ground, and cuts no text at its edge;
            // the figure of a window drawn over another is that window alone.
            if (!region.window) {
                if (const auto sliver = sliver_in_margin(picture.image, region.rect, shown))
                    ADD_FAILURE() << "the margin shows a sliver of a widget round the part at " << sliver->x() << ","
                                  << sliver->y();
                for (const ShownText& text : picture.texts)
                    if (text.rect.intersects(shown) && !shown.contains(text.rect) && !text.rect.contains(shown))
                        ADD_FAILURE() << "the figure's edge cuts \"" << text.text.toStdString() << "\"";
            }
            const auto held = held_texts().find(figure.name());
            EXPECT_NE(held, held_texts().end()) << "each region says what it must hold";
            if (held == held_texts().end()) continue;
            ++checked;
            for (const QString& text : held->second) {
                SCOPED_TRACE(text.toStdString());
                bool inside = false;
                for (const ShownText& shown_text : picture.texts)
                    if (shown_text.text.contains(text) && region.rect.contains(shown_text.rect)) inside = true;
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
