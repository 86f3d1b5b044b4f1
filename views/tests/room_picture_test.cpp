// The measurement room rendered on OpenGL (llvmpipe) under a private X server: what shows where the
// camera's projection puts it. Its own program: the X server must be up before the application
// exists.
#include "views/room_picture.h"

#include "foundation/error.h"
#include "views/ambisonics_room.h"
#include "views/room_plan.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/room_render_support.h"
#include "views/tests/scene_inspect.h"
#include "views/tests/virtual_display.h"

#include <gtest/gtest.h>
#include <Qt3DCore/QEntity>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace tarkel::views;
using namespace tarkel::views::room;
using namespace tarkel::views::testing;
using Qt3DCore::QEntity;

// Why there is no X server to render on, or none when there is one.
std::optional<std::string> no_display;
// Registered during static initialisation, so the environment is in place before any test runs.
// GoogleTest takes ownership of the object, which is why it is created with a bare new and never
// deleted here.
[[maybe_unused]] const auto* const display =
    ::testing::AddGlobalTestEnvironment(new DisplayForEveryTest(no_display, DisplayPlatform::offscreen));

// Averages the 5 by 5 block around `centre`, so one odd pixel cannot decide a comparison. The loop
// bounds are fixed, so n ends at 25 and the division is never by zero; `centre` must lie at least
// 2 pixels inside the image.
double mean_lightness(const QImage& image, QPoint centre) {
    double sum = 0;
    int n = 0;
    for (int y = centre.y() - 2; y <= centre.y() + 2; ++y)
        for (int x = centre.x() - 2; x <= centre.x() + 2; ++x, ++n) sum += image.pixelColor(x, y).lightnessF();
    return sum / n;
}

class RoomPictureTest : public ::testing::Test {
protected:
    // The order matters: the display is checked before the application is made, and OpenGL is
    // asked about only once the application exists. GTEST_SKIP returns from SetUp, and the test
    // body then does not run.
    void SetUp() override {
        if (no_display) GTEST_SKIP() << *no_display;
        test_application();
        if (!gl_available()) GTEST_SKIP() << "no OpenGL on the virtual display";
    }
};

TEST_F(RoomPictureTest, LitLoudspeakerMarkerShowsWhereTheCameraProjectsIt) {
    QEntity* root = scene_root();
    Builder b(root);
    _shell(b);
    _fixtures(b);
    std::vector<SourceDot> dots;
    const auto positions = speaker_positions();
    // The dots keep the order of speaker_positions(), and the test below relies on its first entry
    // being front_left when it lights dots[0].
    for (const auto& [name, xz] : positions.items()) dots.push_back(_speaker(b, xz, name));
    RoomPicture picture(root);
    const FixtureView view = fixture_view("facing +z");
    const QPoint marker = view.pixel("front_left dot");

    const QImage dark = picture.render(view.pose, view.size);
    keep_picture(dark, "room_picture_speakers_dark");
    ASSERT_EQ(dark.size(), view.size);
    // The unlit picture is the baseline: with no orange in the 7 by 7 square around the marker,
    // orange found there later must come from lighting the dot.
    EXPECT_EQ(count_near(dark, marker, 3, orange), 0);

    dots[0].set_lit(true);
    const QImage lit = picture.render(view.pose, view.size);
    keep_picture(lit, "room_picture_speakers_front_left_lit");
    EXPECT_GT(count_near(lit, marker, 3, orange), 0) << "at " << marker.x() << ", " << marker.y();
    // Compares two surfaces within one picture, so no absolute brightness is assumed.
    EXPECT_LT(mean_lightness(lit, view.pixel("floor")), mean_lightness(lit, view.pixel("west wall")));
}

TEST_F(RoomPictureTest, CeilingPanelsShowNearWhiteOverhead) {
    QEntity* root = scene_root();
    Builder b(root);
    _shell(b);
    _fixtures(b);
    RoomPicture picture(root);
    const FixtureView view = fixture_view("facing up");
    const QImage image = picture.render(view.pose, view.size);
    keep_picture(image, "room_picture_ceiling");
    // The darkest channel decides, so a tint fails: (250, 245, 230) is rejected for its blue of
    // 230.
    const auto near_white = [](QColor c) { return std::min({c.red(), c.green(), c.blue()}) >= 235; };
    for (const char* panel : {"panel", "panel 3"}) {
        SCOPED_TRACE(panel);
        // Radius 2 gives a 5 by 5 square, so 25 means every pixel in it is near white.
        EXPECT_EQ(count_near(image, view.pixel(panel), 2, near_white), 25);
    }
    // The ceiling between the panels is lit paint, not a lamp.
    EXPECT_LT(count_pixels(image, near_white), image.width() * image.height() / 2);
}

TEST_F(RoomPictureTest, TalkerAndMouthSimulatorMarkersShowWhereTheCameraProjectsThem) {
    QEntity* root = scene_root();
    Room room = build_room(root);
    RoomPicture picture(root);

    const FixtureView talker = fixture_view("facing -z");
    const QPoint hats = talker.pixel("hats dot");
    const QImage dark = picture.render(talker.pose, talker.size);
    keep_picture(dark, "room_picture_talker_dark");
    EXPECT_EQ(count_near(dark, hats, 3, green), 0);
    room.dots.find("hats")->set_lit(true);
    const QImage lit = picture.render(talker.pose, talker.size);
    keep_picture(lit, "room_picture_talker_hats_lit");
    EXPECT_GT(count_near(lit, hats, 3, green), 0) << "at " << hats.x() << ", " << hats.y();
    // The talker's matte grey stands out dark against the lit paint of the wall behind it.
    EXPECT_LT(mean_lightness(lit, talker.pixel("face")) + 0.2, mean_lightness(lit, talker.pixel("east wall")));

    // The same RoomPicture now renders from a second pose. The hats dot stays lit, but its green
    // (hues 108 to 138) cannot count as purple (277 to 307).
    const FixtureView mouth = fixture_view("facing +z");
    const QPoint marker = mouth.pixel("mouth dot");
    room.dots.find("artificial_mouth")->set_lit(true);
    const QImage facing_mouth = picture.render(mouth.pose, mouth.size);
    keep_picture(facing_mouth, "room_picture_mouth_lit");
    EXPECT_GT(count_near(facing_mouth, marker, 3, purple), 0) << "at " << marker.x() << ", " << marker.y();
}

// A plain TEST without the fixture, so it also runs where the others skip. The probe is a separate
// process because a Qt application picks its platform when it is constructed.
TEST(RoomPictureWithoutDisplay, SaysThereIsNoOpenGlAndDrawsNothing) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    probe.setProcessEnvironment(environment);
    probe.start(ROOM_PICTURE_PROBE, QStringList());
    // Fails if the probe does not start or is still running after 60 seconds, which turns a
    // hanging render into a failure.
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The probe exits with 0 whether it renders or catches an exception, so the text decides: a
    // successful render would print "rendered" as the second line.
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(),
              "gl_available: false\nno OpenGL context for the room picture\n");
}

}  // namespace
