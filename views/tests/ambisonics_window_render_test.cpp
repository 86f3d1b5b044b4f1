// The Ambisonics window with OpenGL, on a private X server (xcb, llvmpipe): its 3-D view is made
// when the window is first shown, embedded where the room belongs, and draws the room there.
// Its own program: the platform and the X server are chosen before the application exists.
#include "ambisonics/tests/pass_through.h"
#include "audio/tests/fake_backend.h"
#include "views/ambisonics_window.h"
#include "views/look_view.h"
#include "views/room_picture.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/room_render_support.h"
#include "views/tests/virtual_display.h"

#include <gtest/gtest.h>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QLabel>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

namespace {

namespace amb = tarkel::ambisonics;
using namespace tarkel::views::testing;

std::optional<std::string> no_display;
[[maybe_unused]] const auto* const display =
    ::testing::AddGlobalTestEnvironment(new DisplayForEveryTest(no_display, DisplayPlatform::xcb));

QLabel* label_reading(QWidget& window, const QString& text) {
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

TEST(AmbisonicsWindowOnOpenGL, MakesItsViewWhenShownAndDrawsTheRoom) {
    ASSERT_FALSE(no_display) << *no_display;
    test_application();
    ASSERT_TRUE(tarkel::views::gl_available());
    std::vector<double> signal(48000, 0.0);
    signal[100] = 0.5;
    auto track = std::make_shared<const amb::AmbisonicsTrack>(
        "take_01", amb::testing::plane_wave(signal, 0.0, 0.3), 48000, std::vector<amb::Section>{},
        std::vector<amb::SourceSpan>{amb::SourceSpan("hats", 0, 48000), amb::SourceSpan("front_left", 0, 48000)});
    auto backend = std::make_shared<tarkel::audio::testing::FakeBackend>();
    tarkel::views::AmbisonicsServices services{backend, [] { return amb::testing::pass_through_renderer(true); }};
    auto renderer = amb::testing::pass_through_renderer(true);
    // Kept to the end of the run: a Qt 3D window's engine outlives it.
    auto* window = new AmbisonicsWindow(nullptr, amb::prepare(track, renderer.get()), {},
                                        {{"Headphones", std::nullopt}}, 0, 0, services);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Before the first show there is no view, and the room's place is kept free.
    EXPECT_EQ(window->findChildren<QWindow*>().size(), 0u);
    EXPECT_EQ(label_reading(*window, "The 3-D view needs OpenGL, which is not available here."), nullptr);
    window->show();
    ASSERT_TRUE(pump_until([&] { return window->isVisible(); }));
    // The container replaces the kept place at the next layout pass.
    pump_until([&] { return window->view_area().width() >= 480; });
    const QRect area = window->view_area();
    EXPECT_GE(area.width(), 480);
    EXPECT_GE(area.height(), 300);
    // The room drawn in the view's place: far more than the clear colour (20, 22, 26) there.
    QImage shot;
    const auto lit = [&](const QImage& image) {
        return count_pixels(
                   image, [](QColor c) { return c.lightness() > 90; }, area) > area.width() * area.height() / 4;
    };
    pump_until(
        [&] {
            shot = window->screen()->grabWindow(window->winId()).toImage();
            return !shot.isNull() && lit(shot);
        },
        std::chrono::seconds(30));
    keep_picture(shot, "ambisonics_window_gl");
    EXPECT_TRUE(lit(shot));
    EXPECT_NE(label_reading(*window, "Facing the talker"), nullptr);

    // Panned 135° left, front_left (about 143° left of the talker) is in sight with its orange
    // star lit, and the legend's filled dot has the same hue.
    tarkel::views::LookView* view = nullptr;
    for (QWindow* candidate : QGuiApplication::allWindows())
        if (auto* look = dynamic_cast<tarkel::views::LookView*>(candidate)) view = look;
    ASSERT_NE(view, nullptr);
    view->turn(135.0 * std::numbers::pi / 180.0);
    EXPECT_NE(label_reading(*window, QString::fromUtf8("Pan 135° left")), nullptr);
    const auto orange = [](QColor c) {
        return std::abs(c.hslHue() - QColor(0xfb8c00).hslHue()) <= 8 && c.hslSaturation() > 150 && c.lightness() > 60;
    };
    pump_until(
        [&] {
            shot = window->screen()->grabWindow(window->winId()).toImage();
            return !shot.isNull() && count_pixels(shot, orange, area) > 20;
        },
        std::chrono::seconds(30));
    keep_picture(shot, "ambisonics_window_gl_panned");
    EXPECT_GT(count_pixels(shot, orange, area), 20);
    const QRect transport(0, area.bottom() + 1, shot.width(), shot.height() - area.bottom() - 1);
    EXPECT_GT(count_pixels(shot, orange, transport), 4);
    window->close();
}

}  // namespace
