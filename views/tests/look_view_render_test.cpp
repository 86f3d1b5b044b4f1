// The free-look view shown for real on a private X server (xcb, OpenGL on llvmpipe): the pose it
// hands the camera shows the room's lit sources where numpy's projection of that pose puts them.
// Its own program: the platform and the X server are chosen before the application exists.
#include "views/ambisonics_room.h"
#include "views/look_view.h"
#include "views/room_plan.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/room_render_support.h"
#include "views/tests/virtual_display.h"

#include <gtest/gtest.h>
#include <Qt3DCore/QEntity>
#include <Qt3DExtras/QForwardRenderer>
#include <Qt3DRender/QCamera>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <string>

namespace {

using namespace tarkel::views;
using namespace tarkel::views::testing;

std::optional<std::string> no_display;
[[maybe_unused]] const auto* const display =
    ::testing::AddGlobalTestEnvironment(new DisplayForEveryTest(no_display, DisplayPlatform::xcb));

/// What the shown view has on screen once `drawn` holds for it (a window not yet drawn grabs
/// black), or the last grab after a bound.
QImage grab_when(LookView& view, const std::function<bool(const QImage&)>& drawn) {
    QImage image;
    pump_until(
        [&] {
            image = view.screen()->grabWindow(view.winId()).toImage();
            return !image.isNull() && drawn(image);
        },
        std::chrono::seconds(30));
    return image;
}

TEST(LookViewOnScreen, TheCameraShowsTheSourceTheViewFaces) {
    if (no_display) GTEST_SKIP() << *no_display;
    test_application();
    if (!gl_available()) GTEST_SKIP() << "no OpenGL on the virtual display";

    // Never deleted: Qt 3D 6.4 leaks its render aspect's node managers when the window goes.
    auto* root = new Qt3DCore::QEntity;
    room::Room room = room::build_room(root);
    for (const char* name : {"hats", "artificial_mouth"}) room.dots.find(name)->set_lit(true);
    LookView* view = nullptr;
    view = new LookView(
        [&view] {
            const CameraPose pose = camera_pose(*view);
            Qt3DRender::QCamera* camera = view->camera();
            camera->setPosition(pose.position);
            camera->setViewCenter(pose.view_center);
            camera->setUpVector(pose.up);
            camera->setFieldOfView(pose.fov_deg);
        },
        [](QKeyEvent*) {});
    view->defaultFrameGraph()->setClearColor(QColor(20, 22, 26));
    view->camera()->lens()->setPerspectiveProjection(70.0f, 16.0f / 9.0f, 0.03f, 40.0f);
    view->setRootEntity(root);
    view->resize(640, 360);
    view->reset();  // the start pose, through on_change
    view->show();
    ASSERT_TRUE(pump_until([&] { return view->isExposed(); }));

    const FixtureView talker = fixture_view("facing -z");
    const QPoint hats = talker.pixel("hats dot");
    const QImage facing_talker = grab_when(*view, [&](const QImage& image) {
        return count_pixels(image, [](QColor c) { return c.lightnessF() > 0.4; }) > 10000;  // the lit walls
    });
    keep_picture(facing_talker, "look_view_facing_talker");
    ASSERT_EQ(facing_talker.size(), talker.size);
    EXPECT_GT(count_near(facing_talker, hats, 3, green), 0) << "at " << hats.x() << ", " << hats.y();

    view->turn(std::numbers::pi);
    const FixtureView mouth = fixture_view("facing +z");
    const QPoint marker = mouth.pixel("mouth dot");
    const QImage facing_mouth =
        grab_when(*view, [&](const QImage& image) { return count_near(image, marker, 3, purple) > 0; });
    keep_picture(facing_mouth, "look_view_facing_mouth");
    EXPECT_GT(count_near(facing_mouth, marker, 3, purple), 0) << "at " << marker.x() << ", " << marker.y();
    EXPECT_EQ(count_near(facing_mouth, hats, 3, green), 0);
}

}  // namespace
