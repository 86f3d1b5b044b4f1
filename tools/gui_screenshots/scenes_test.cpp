// The scenes as the tool arranges them, in this process, so their widgets can be read: a window
// scene with a block shows the file list, the echo-reference slot offers its kit's mode, the
// configured track pane draws its plot, and a picture does not depend on how fast the build runs.
#include "tools/gui_screenshots/scenes.h"

#include "gui/file_widget.h"
#include "gui/launchers_slice.h"
#include "gui/tests/main_window_probe.h"
#include "views/cascading_combo_box.h"
#include "views/doa_camera_widget.h"
#include "views/doa_camera_window.h"
#include "views/doa_sphere_widget.h"
#include "views/doa_sphere_window.h"
#include "views/plot_painter.h"
#include "views/processor_pane.h"
#include "views/tests/doa_sphere_window_probe.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string_view>
#include <thread>

namespace tarkel::tools {
namespace {

const Scene& scene_named(std::string_view name) {
    for (const Scene& scene : scenes())
        if (scene.name == name) return scene;
    throw Error("no scene " + std::string(name));
}

// A fresh window at the tool's default size with `scene` arranged, then `look` at it.
void on_scene(std::string_view name, const std::function<void(gui::testing::MainWindowProbe&)>& look) {
    views::testing::test_application();
    views::set_plot_defaults();  // as the tool does before its first plot
    SceneWindow shown(scene_named(name));
    look(shown.probe);
}

QImage file_area(gui::testing::MainWindowProbe& probe) { return probe.ui().files_stack_host->grab().toImage(); }

// The input_devices picture opens the Input list: its devices stand below the toolbar, the Quonn
// board's row in the highlight colour with its submenu of rates open.
TEST(Scenes, TheInputDevicesPictureShowsTheOpenList) {
    views::testing::test_application();
    const auto scene = std::ranges::find(picture_scenes(), std::string_view("input_devices"), &PictureScene::name);
    ASSERT_NE(scene, picture_scenes().end());
    const QImage picture = scene->draw().image;
    ASSERT_FALSE(picture.isNull());
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    // The toolbar row ends about 50 px down; the open list's rows lie under it.
    const QRect below_toolbar(0, 60, picture.width(), picture.height() - 60);
    const int row_pixels = views::testing::count_pixels(
        picture, [&](QColor c) { return views::testing::near(c, highlight, 30); }, below_toolbar);
    EXPECT_GT(row_pixels, 150 * 15) << "the board's row, at least 150 by 15 px";
}

TEST(Scenes, EveryWindowSceneWithABlockShowsTheFileList) {
    QImage empty;
    on_scene("empty", [&](gui::testing::MainWindowProbe& probe) { empty = file_area(probe); });
    for (const Scene& scene : scenes()) {
        on_scene(scene.name, [&](gui::testing::MainWindowProbe& probe) {
            if (probe.files().blocks().empty()) return;
            SCOPED_TRACE(std::string(scene.name));
            EXPECT_EQ(probe.ui().files_stack_host->currentIndex(), 1) << "the file list, not the drop hint";
            const QImage area = file_area(probe);
            ASSERT_EQ(area.size(), empty.size());
            int differ = 0;
            for (int y = 0; y < area.height(); y += 2)
                for (int x = 0; x < area.width(); x += 2) differ += area.pixel(x, y) != empty.pixel(x, y);
            EXPECT_GT(differ, area.width() * area.height() / 4 / 50) << "its file area looks like the empty window's";
        });
    }
}

TEST(Scenes, TheEchoReferenceSlotOffersItsKitsModeAndCanRecord) {
    on_scene("echo_reference_slot", [](gui::testing::MainWindowProbe& probe) {
        const FileWidget& slot = *probe.files().blocks().back();
        ASSERT_FALSE(slot.processor_panes().empty());
        const ProcessorPane& track = *slot.processor_panes().front();
        EXPECT_EQ(track.option_combo()->currentText(), "Cancel");
        EXPECT_TRUE(slot.record_btn()->isEnabled());
    });
}

// The loaded calibration is the kit the recording's drop-down shows, in its text's pixels: they
// reach well beyond those of the short "External".
TEST(Scenes, TheLoadedCalibrationIsTheKitTheDropDownShows) {
    on_scene("calibration_loaded", [](gui::testing::MainWindowProbe& probe) {
        EXPECT_EQ(probe.window().statusBar()->currentMessage().toStdString(),
                  "Calibration loaded: Tarkel > Vavoroziziv Uzizevirar > Bench 7, Vavoroziziv Uzizevirar > Desk");
        FileWidget& block = last_block(probe);
        views::CascadingComboBox& kits = *block.hardware_combo();
        EXPECT_TRUE(kits.currentText().contains("Bench 7")) << kits.currentText().toStdString();
        const auto ink_right = [&kits] {
            const QImage picture = kits.grab().toImage();
            const QColor ground = kits.palette().color(QPalette::Button);
            int right = -1;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width() - 30; ++x) {  // the arrow left out
                    const QColor c = picture.pixelColor(x, y);
                    if (std::abs(c.lightness() - ground.lightness()) > 80) right = std::max(right, x);
                }
            return right;
        };
        const int calibrated = ink_right();
        ASSERT_TRUE(block.set_selected_hardware("External"));
        views::testing::pump_for(std::chrono::milliseconds(20));
        EXPECT_GT(calibrated, ink_right() + 40);
    });
}

// The slot shows its DoA button, and the camera window it opened draws the clip's frame: the
// mirrored "L" white at the picture's right, grey around it.
TEST(Scenes, TheLiveDoaWindowShowsTheSlotsButtonAndTheClipInItsWindow) {
    on_scene("live_doa_window", [](gui::testing::MainWindowProbe& probe) {
        FileWidget& slot = *probe.blocks().back();
        ASSERT_TRUE(slot.doa_btn()->isVisible());
        const QImage button = slot.doa_btn()->grab().toImage();
        EXPECT_GT(views::testing::count_pixels(button, [](QColor c) { return c.lightness() < 128; }), 20);
        const QPointer<QWidget>* found = probe.launchers().doa_windows().find(slot.file_path().toStdString());
        ASSERT_TRUE(found && *found);
        auto* window = qobject_cast<views::DoaCameraWindow*>(found->data());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        const QImage picture = window->camera_canvas().grab().toImage();
        const int w = picture.width();
        const int h = picture.height();
        const QRect right(w / 2, 0, w / 2, h);
        const QRect left(0, 0, w / 2, h);
        auto white = [](QColor c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
        auto grey = [](QColor c) { return std::abs(c.red() - 60) < 12 && std::abs(c.green() - 60) < 12; };
        EXPECT_GT(views::testing::count_pixels(picture, white, right), w * h / 200);
        EXPECT_LT(views::testing::count_pixels(picture, white, left), w * h / 2000);
        EXPECT_GT(views::testing::count_pixels(picture, grey, picture.rect()), w * h / 2);
    });
}

// Below its row, the configured pane is its plot: the plot's dark ground, not a placeholder.
TEST(Scenes, TheConfiguredTrackPaneDrawsItsPlot) {
    views::testing::test_application();
    views::set_plot_defaults();
    for (const PictureScene& scene : picture_scenes()) {
        if (scene.name != "track_panes") continue;
        const QImage picture = scene.draw().image;
        const QRect lower(40, picture.height() / 2 + 50, picture.width() - 80, picture.height() / 2 - 70);
        const int dark = views::testing::count_pixels(
            picture, [](QColor c) { return c.name() == "#1e1e1e"; }, lower);
        EXPECT_GT(dark, lower.width() * lower.height() / 3);
        return;
    }
    FAIL() << "no track_panes picture";
}

// Holds each event of the GUI thread 2 ms, as a slow build does.
class EventDelay final : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    }
};

TEST(Scenes, ASlowEventLoopGivesTheSamePicture) {
    QImage quick;
    on_scene("track_blocks", [&](gui::testing::MainWindowProbe& probe) { quick = file_area(probe); });
    EventDelay delay;
    QCoreApplication::instance()->installEventFilter(&delay);
    QImage slow;
    on_scene("track_blocks", [&](gui::testing::MainWindowProbe& probe) { slow = file_area(probe); });
    QCoreApplication::instance()->removeEventFilter(&delay);
    EXPECT_TRUE(quick == slow) << "the picture depends on the event loop's speed";
}

// The plane-wave recording's talker (azimuth 35, elevation 10: x 0.565, y 0.174, z 0.807) tracked
// by the shipped module through the broker puts the green dot where the calibration projects it.
TEST(Scenes, TheLiveCameraWindowsDotSitsOnTheTalker) {
    views::testing::test_application();
    QPointF expected;
    bool status_hidden = false;
    const Picture drawn = doa_camera_window_live([&](views::DoaCameraWindow& window) {
        views::DoaCameraWidget& canvas = window.camera_canvas();
        const doa::Pixel pixel = canvas.core()._project(0.5648625214636233, 0.17364817766693036, 0.8067072841115989);
        // The window point whose frame pixel is nearest the projection.
        double best = 1e9;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (const auto at = canvas._frame_pixel_at(QPointF(x, y))) {
                    const double d = std::hypot(at->first - pixel.x, at->second - pixel.y);
                    if (d < best) {
                        best = d;
                        expected = QPointF(canvas.mapTo(&window, QPoint(x, y)));
                    }
                }
        status_hidden = window.findChildren<QLabel*>().front()->isHidden();
    });
    const QImage& picture = drawn.image;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.green() > 200 && c.red() < 60 && c.blue() < 60) sx += x, sy += y, ++n;
        }
    ASSERT_GT(n, 50) << "a green dot";
    EXPECT_LT(std::hypot(sx / n - expected.x(), sy / n - expected.y()), 8.0)
        << "dot at " << sx / n << ", " << sy / n << "; talker at " << expected.x() << ", " << expected.y();
    EXPECT_TRUE(status_hidden) << "no status line";
}

// The raw capsules of a plane wave from azimuth 45 on the horizon, through the broker into the
// shipped module's Standard estimator, put the red dot where the sphere draws that direction.
TEST(Scenes, TheLiveSphereWindowsDotSitsOnTheTalker) {
    views::testing::test_application();
    QPointF expected;
    QRect device;  // the picture's area, away from the legend's sample dot
    QString readout;
    const Picture drawn = doa_sphere_window([&](views::DoaWindow& window) {
        const DoaSphereWidget& sphere = window.sphere();
        const DoaSphereWidget::Layout at = sphere._layout();
        const QPointF point = DoaSphereWidget::_project(45.0, 0.0, at.cx, at.cy, at.ex, at.ey);
        expected = QPointF(sphere.mapTo(&window, point.toPoint()));
        device = at.device_rect.toRect().translated(sphere.mapTo(&window, QPoint(0, 0)));
        readout = views::testing::DoaWindowProbe(window).readout().text();
    });
    const QImage& picture = drawn.image;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x)
            if (views::testing::near(picture.pixelColor(x, y), DoaSphereWidget::dot_fill_colour(), 8))
                sx += x, sy += y, ++n;
    ASSERT_GT(n, 20) << "a red dot";
    EXPECT_LT(std::hypot(sx / n - expected.x(), sy / n - expected.y()), 6.0)
        << "dot at " << sx / n << ", " << sy / n << "; talker at " << expected.x() << ", " << expected.y();
    EXPECT_EQ(readout.toStdString(), "HORIZ:  45°    ELEV:  +0°");
}

// Two seconds after the stream's last block the sphere window's picture holds its red line over
// the top of the sphere, below the controls, and the readout where that block left it.
TEST(Scenes, TheStalledSphereWindowSaysSoOverItsSphere) {
    views::testing::test_application();
    QString line, readout;
    QRect status, sphere, controls;
    const Picture drawn = doa_sphere_window(
        [&](views::DoaWindow& window) {
            const views::testing::DoaWindowProbe probe(window);
            line = probe.status_label().text();
            if (!probe.status_label().isHidden()) status = probe.status_label().geometry();
            readout = probe.readout().text();
            sphere = window.sphere().geometry();
            controls = probe.algorithm().geometry();
        },
        true);
    const QImage& picture = drawn.image;
    EXPECT_EQ(line.toStdString(),
              "Mic stream failed: the input device stopped delivering sound — waiting for the device to come back…");
    ASSERT_FALSE(status.isEmpty()) << "the line is shown";
    EXPECT_TRUE(sphere.contains(status));
    EXPECT_LT(controls.bottom(), status.top());
    const auto red = [](QColor c) { return views::testing::near(c, QColor(0xc0, 0x39, 0x2b), 40); };
    EXPECT_GT(views::testing::count_pixels(picture.convertToFormat(QImage::Format_RGB32), red, status), 100);
    EXPECT_EQ(readout.toStdString(), "HORIZ:  45°    ELEV:  +0°");
}

}  // namespace
}  // namespace tarkel::tools
