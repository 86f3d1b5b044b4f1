/*
 * Drives a LookView by direct calls and by synthetic Qt events, then reads the result back through
 * its axes, angles, field of view and the camera and head poses derived from it. A Probe hands the
 * view two callbacks and records what comes through them, so a test can check both where the view
 * points and how often it reported. Events go through sendEvent, which returns after the handler
 * has run, so checks follow at once without an event loop. Accumulated turns are compared with a
 * JSON fixture, other results with values worked out by hand.
 */
#include "views/look_view.h"

#include "ambisonics/window_model.h"
#include "foundation/error.h"
#include "tarkel_test_paths.h"
#include "views/room_plan.h"
#include "views/tests/qt_test_support.h"

#include <gtest/gtest.h>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <cmath>
#include <numbers>
#include <vector>

namespace tarkel::views {
namespace {

using namespace tarkel::views::testing;
using ambisonics::DRAG_RAD_PER_PX;
constexpr double pi = std::numbers::pi;
// The orientation is a float quaternion: a few turns leave it some 1e-6 off the exact rotation.
constexpr double TOL = 1e-4;

// The turns make_look_view_fixtures.py computed with scipy's rotations.
const QJsonArray& sequences() {
    // Loaded on the first call and kept for the process, so the returned reference stays valid
    // while a caller loops over it. If the file cannot be opened the lambda throws, the static
    // stays uninitialised and the next call tries again.
    static const QJsonArray loaded = [] {
        QFile file(TARKEL_TEST_SOURCE_DIR "/views/tests/fixtures/look_view_fixtures.json");
        if (!file.open(QIODevice::ReadOnly)) throw tarkel::Error("cannot read the look view fixtures");
        // Malformed JSON or a missing key raises nothing here. It gives an empty array, which the
        // test that uses the sequences rejects before its loop.
        return QJsonDocument::fromJson(file.readAll()).object()["sequences"].toArray();
    }();
    return loaded;
}

// Compares with a fixture vector stored as a JSON array of three numbers. The label carries the
// sequence and the axis, since the same check runs for many steps.
void expect_near(QVector3D actual, const QJsonValue& expected, const std::string& what) {
    const QJsonArray e = expected.toArray();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], e[c].toDouble(), TOL) << what << " component " << c;
}

void expect_near(QVector3D actual, QVector3D expected) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], TOL) << "component " << c;
}

/// An angle in degrees compared modulo a full turn, so -180 and 180 agree.
void expect_angle(double actual, double expected, const std::string& what) {
    // std::remainder brings the difference into -180 to 180: for -179.999 against 180 it is
    // -359.999, which becomes 0.001 and passes, where a plain difference would fail.
    EXPECT_NEAR(std::remainder(actual - expected, 360.0), 0.0, 1e-2) << what << ": " << actual << " vs " << expected;
}

/// A view whose callbacks count, and which records what reached `on_key`. Qt 3D 6.4 leaks its
/// render aspect's node managers when a Qt3DWindow is destroyed, so the tests' views live to the
/// end of the process, reachable from here; nothing calls them after their probe is gone.
struct Probe {
    int changes = 0;
    // Raw pointers to events that live on the sender's stack. Once key() has returned they may be
    // counted but not dereferenced.
    std::vector<QKeyEvent*> keys;
    // Declared after the counter and the key list, so both are initialised before the view gets
    // callbacks that write to them.
    LookView& view = *new LookView([this] { ++changes; }, [this](QKeyEvent* ev) { keys.push_back(ev); });
    Probe() { kept().push_back(&view); }
    // The callbacks hold this Probe's address, so a copy would share the view while its reports
    // still went to the first Probe. Deleting the copy also keeps the compiler from supplying a
    // move.
    Probe(const Probe&) = delete;
    static std::vector<LookView*>& kept() {
        static std::vector<LookView*> views;
        return views;
    }

    void press(Qt::MouseButton button, QPointF at) { mouse(QEvent::MouseButtonPress, button, at); }
    // The position defaults to the origin, usually far from the last move. The tests expect no
    // report from a release, so the view must not treat that distance as a last drag step.
    void release(Qt::MouseButton button, QPointF at = {}) { mouse(QEvent::MouseButtonRelease, button, at); }
    void double_click(Qt::MouseButton button) { mouse(QEvent::MouseButtonDblClick, button, {}); }
    void move(QPointF at) { mouse(QEvent::MouseMove, Qt::NoButton, at); }
    // Sends one event with the same point as local and global position. A move carries no held
    // buttons even in mid-drag, so the view has to remember the drag from the press and cannot
    // read it from the move event.
    void mouse(QEvent::Type type, Qt::MouseButton button, QPointF at) {
        QMouseEvent ev(type, at, at, button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &ev);
    }
    // The vertical step comes first because most tests need nothing else. Only the angle delta is
    // filled, in Qt's eighths of a degree, so 120 is one notch of an ordinary wheel; the pixel
    // delta stays null.
    void wheel(int dy, int dx = 0) {
        QWheelEvent ev({10, 10}, {10, 10}, {}, QPoint(dx, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &ev);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent ev(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&view, &ev);
    }
    Qt::CursorShape cursor() const { return view.cursor().shape(); }
};

/// The view's (pan, tilt, roll) after one turn of the given radians from the level start.
LookView::Angles after_turn(double pan, double tilt, double roll) {
    Probe p;
    p.view.turn(pan, tilt, roll);
    return p.view.angles();
}

class LookViewTest : public ::testing::Test {
protected:
    // A QWindow needs a QGuiApplication, and SetUp runs before the test body constructs its first
    // Probe.
    void SetUp() override { test_application(); }
};

// Checks the start pose, then disturbs orientation and zoom together so that reset has to restore
// both. The count of 4 is the empty turn, the real turn, the wheel step and the reset;
// construction itself reports nothing.
TEST_F(LookViewTest, StartsLevelFacingTheTalkerAndResetsThere) {
    Probe p;
    EXPECT_EQ(p.changes, 0);
    const auto level = [&p] {
        const LookView::Axes a = p.view.axes();
        expect_near(a.front, {0, 0, -1});
        expect_near(a.left, {-1, 0, 0});
        expect_near(a.up, {0, 1, 0});
        const LookView::Angles e = p.view.angles();
        EXPECT_NEAR(e.pan, 0, TOL);
        EXPECT_NEAR(e.tilt, 0, TOL);
        EXPECT_NEAR(e.roll, 0, TOL);
        EXPECT_EQ(p.view.fov, 70.0);
    };
    level();
    p.view.turn();  // no angle: renormalised only, still reported
    EXPECT_EQ(p.changes, 1);
    level();
    p.view.turn(0.3, -0.2, 1.0);
    p.wheel(240);
    p.view.reset();
    EXPECT_EQ(p.changes, 4);
    level();
    p.view.reset();  // reported also when nothing changes
    EXPECT_EQ(p.changes, 5);
}

// The steps of a sequence accumulate on one view and are compared after each turn, so an error in
// the order of composition shows at the step where it first matters. Each sequence starts from a
// new level view.
TEST_F(LookViewTest, TurnsMatchAnIndependentRotation) {
    // Without this an empty fixture would skip the loop and the test would pass having compared
    // nothing.
    ASSERT_FALSE(sequences().isEmpty());
    for (const QJsonValue& sequence : sequences()) {
        const std::string name = sequence["name"].toString().toStdString();
        Probe p;
        int calls = 0;
        for (const QJsonValue& step : sequence["steps"].toArray()) {
            const QJsonArray t = step["turn"].toArray();
            p.view.turn(t[0].toDouble(), t[1].toDouble(), t[2].toDouble());
            EXPECT_EQ(p.changes, ++calls) << name;
            const LookView::Axes a = p.view.axes();
            expect_near(a.front, step["front"], name + " front");
            expect_near(a.left, step["left"], name + " left");
            expect_near(a.up, step["up"], name + " up");
            const LookView::Angles e = p.view.angles();
            const QJsonArray angles = step["angles"].toArray();
            // Angles go through the modulo comparison because rounding in the quaternion can put a
            // half turn on either side of ±180.
            expect_angle(e.pan, angles[0].toDouble(), name + " pan");
            expect_angle(e.tilt, angles[1].toDouble(), name + " tilt");
            expect_angle(e.roll, angles[2].toDouble(), name + " roll");
        }
    }
}

// Radians go in and degrees come out. The cases with several angles also pin that turn() composes
// pan, tilt and roll in the order in which angles() takes them apart; otherwise the triple would
// come back changed.
TEST_F(LookViewTest, OneTurnFromTheLevelStartReadsBack) {
    // The last case reads back as about -114.6, -68.8 and 171.9 degrees. Tilt stays inside ±90 and
    // the other two inside ±180, where one triple stands for one orientation; a steeper tilt could
    // read back as a different triple for the same pose.
    const struct {
        double pan, tilt, roll;
        LookView::Angles angles;
    } cases[] = {
        {pi / 2, 0, 0, {90, 0, 0}},
        {0, pi / 6, 0, {0, 30, 0}},
        {0, 0, pi / 6, {0, 0, 30}},
        {pi / 6, pi / 9, pi / 18, {30, 20, 10}},
        {-2.0, -1.2, 3.0, {-2.0 * 180 / pi, -1.2 * 180 / pi, 3.0 * 180 / pi}},
    };
    for (const auto& c : cases) {
        const LookView::Angles e = after_turn(c.pan, c.tilt, c.roll);
        EXPECT_NEAR(e.pan, c.angles.pan, 1e-3) << c.pan;
        EXPECT_NEAR(e.tilt, c.angles.tilt, 1e-3) << c.tilt;
        EXPECT_NEAR(e.roll, c.angles.roll, 1e-3) << c.roll;
    }
}

TEST_F(LookViewTest, LeftDragPansAndTiltsByEachMove) {
    Probe p;
    p.move({50, 50});  // no drag yet
    EXPECT_EQ(p.changes, 0);
    p.press(Qt::LeftButton, {100, 100});
    EXPECT_EQ(p.cursor(), Qt::ClosedHandCursor);
    EXPECT_EQ(p.changes, 0);
    p.move({108, 104});  // 8 px right, 4 down: 2° left, 1° up
    EXPECT_EQ(p.changes, 1);
    EXPECT_NEAR(p.view.angles().pan, 2.0, TOL);
    EXPECT_NEAR(p.view.angles().tilt, 1.0, TOL);
    p.move({108, 104});  // a move of nothing still turns, by nothing
    EXPECT_EQ(p.changes, 2);

    // A path in small steps adds up to the whole displacement since the press.
    Probe q;
    q.press(Qt::LeftButton, {0, 0});
    // Half-pixel moves of 0.125° each. Were each displacement cut to whole pixels, the forty steps
    // would add up to nothing.
    for (int i = 1; i <= 40; ++i) q.move({i * 0.5, 0});
    EXPECT_EQ(q.changes, 40);
    // 20 px at 0.25° per pixel is 5°. The tolerance is wider than TOL because rounding gathers
    // over the turns.
    EXPECT_NEAR(q.view.angles().pan, 20 * 0.25, 1e-3);  // forty float turns
    q.release(Qt::LeftButton);
    EXPECT_EQ(q.cursor(), Qt::ArrowCursor);
    q.move({80, 80});
    EXPECT_EQ(q.changes, 40);
    q.release(Qt::LeftButton);  // no drag: nothing
    EXPECT_EQ(q.changes, 40);
}

TEST_F(LookViewTest, RightDragRollsAndTakesOverALeftDrag) {
    Probe p;
    p.press(Qt::LeftButton, {10, 10});
    // Were the first press still the origin, the move to x = 54 would count as 44 px and roll by
    // 11° instead of 1°.
    p.press(Qt::RightButton, {50, 50});  // the drag restarts as a roll from here
    p.move({54, 60});                    // 4 px right: 1° left; 10 px down does nothing
    const LookView::Angles e = p.view.angles();
    EXPECT_NEAR(e.roll, -1.0, TOL);
    EXPECT_NEAR(e.pan, 0.0, TOL);
    EXPECT_NEAR(e.tilt, 0.0, TOL);
    p.release(Qt::LeftButton);  // not the drag's button
    EXPECT_EQ(p.cursor(), Qt::ClosedHandCursor);
    // Four more pixels from the previous move, not from the press, bring the roll from -1° to -2°.
    // That the drag goes on shows the left release was ignored.
    p.move({58, 60});
    EXPECT_NEAR(p.view.angles().roll, -2.0, TOL);
    p.release(Qt::RightButton);
    EXPECT_EQ(p.cursor(), Qt::ArrowCursor);
    const int changes = p.changes;
    p.move({90, 90});  // the left button may still be held: no drag any more
    EXPECT_EQ(p.changes, changes);
}

TEST_F(LookViewTest, MiddleButtonAndRightDoubleClickDoNothing) {
    Probe p;
    p.press(Qt::MiddleButton, {0, 0});
    EXPECT_EQ(p.cursor(), Qt::ArrowCursor);
    p.move({40, 40});
    p.release(Qt::MiddleButton);
    p.double_click(Qt::RightButton);
    EXPECT_EQ(p.changes, 0);
    p.view.turn(0.5);
    // Only the double-click event is sent, without the press and release that Qt delivers ahead of
    // it on a real double click.
    p.double_click(Qt::LeftButton);
    EXPECT_EQ(p.changes, 2);  // the turn and one reset
    EXPECT_NEAR(p.view.angles().pan, 0.0, TOL);
}

// A step of 120 changes the field of view by 5°, and 60 by 2.5°. The result is held between 30 and
// 95: from 92 a step outwards would give 97 and stops at 95. These values are exact in a double,
// so equality is tested without a tolerance.
TEST_F(LookViewTest, WheelZoomsWithinItsLimitsAndAlwaysReports) {
    const struct {
        double from;
        int dy, dx;
        double to;
    } cases[] = {
        {70, 120, 0, 65}, {70, -120, 0, 75}, {70, 60, 0, 67.5},
        {30, 120, 0, 30}, {92, -120, 0, 95}, {70, 0, 120, 70},  // horizontal scrolling leaves the zoom alone
    };
    for (const auto& c : cases) {
        Probe p;
        // Writing the field directly reports nothing, so the single change counted below belongs
        // to the wheel event.
        p.view.fov = c.from;
        p.wheel(c.dy, c.dx);
        EXPECT_EQ(p.view.fov, c.to) << c.from << " " << c.dy;
        EXPECT_EQ(p.changes, 1);
        expect_near(p.view.axes().front, {0, 0, -1});
    }
}

// The modifiers vary from case to case to show that they do not affect the turn. A key that turns
// the view must not reach on_key as well, hence the check that the list is empty.
TEST_F(LookViewTest, KeysTurnByFiveDegreesAndPassTheRestOn) {
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        LookView::Angles angles;
    } cases[] = {
        {Qt::Key_Left, Qt::NoModifier, {5, 0, 0}},    {Qt::Key_Right, Qt::ShiftModifier, {-5, 0, 0}},
        {Qt::Key_Up, Qt::ControlModifier, {0, 5, 0}}, {Qt::Key_Down, Qt::NoModifier, {0, -5, 0}},
        {Qt::Key_Q, Qt::ShiftModifier, {0, 0, -5}},   {Qt::Key_E, Qt::AltModifier, {0, 0, 5}},
    };
    for (const auto& c : cases) {
        Probe p;
        p.key(c.key, c.modifiers);
        EXPECT_EQ(p.changes, 1) << c.key;
        EXPECT_TRUE(p.keys.empty()) << c.key;
        const LookView::Angles e = p.view.angles();
        EXPECT_NEAR(e.pan, c.angles.pan, TOL) << c.key;
        EXPECT_NEAR(e.tilt, c.angles.tilt, TOL) << c.key;
        EXPECT_NEAR(e.roll, c.angles.roll, TOL) << c.key;
    }

    Probe p;
    // Built here and not through key(), so that the event is still alive when its address is
    // compared: on_key must receive the very event that was sent.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QCoreApplication::sendEvent(&p.view, &space);
    ASSERT_EQ(p.keys.size(), 1U);
    EXPECT_EQ(p.keys[0], &space);
    EXPECT_EQ(p.changes, 0);
    p.key(Qt::Key_Left);
    p.key(Qt::Key_Left);  // an auto-repeat is one more press
    EXPECT_NEAR(p.view.angles().pan, 10.0, TOL);
}

TEST_F(LookViewTest, CameraAndHeadFollowTheView) {
    const auto expect_rows = [](const std::array<std::array<double, 3>, 3>& m,
                                const std::array<std::array<double, 3>, 3>& expected) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], expected[r][c], TOL) << r << "," << c;
    };
    Probe p;
    CameraPose pose = camera_pose(p.view);
    expect_near(pose.position, tarkel::views::scene_vector(room::LISTENER));
    // One unit ahead of the listener along the front axis: the listener's z of 2.58575 less 1.
    // After the quarter turn to the left the unit comes off x instead, 1.33 to 0.33.
    expect_near(pose.view_center, {1.33f, 1.0710383f, 1.58575f});
    expect_near(pose.up, {0, 1, 0});
    EXPECT_EQ(pose.fov_deg, 70.0f);
    expect_rows(head_matrix(p.view), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});

    p.view.turn(pi / 2);
    expect_near(camera_pose(p.view).view_center, {0.33f, 1.0710383f, 2.58575f});
    // The rows are the view's front, left and up in field axes. After a quarter turn left the
    // front is the old left (0, 1, 0), and the left is the old back (-1, 0, 0). A transposed
    // matrix would swap the signs and fail.
    expect_rows(head_matrix(p.view), {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});

    Probe tilted;
    tilted.view.turn(0, pi / 6);
    const double c30 = std::sqrt(3.0) / 2;
    // Tilted up by 30°, the front is (cos 30°, 0, sin 30°) and the up axis leans back to (-sin
    // 30°, 0, cos 30°). The left axis is the axis of the turn and stays put.
    expect_rows(head_matrix(tilted.view), {{{c30, 0, 0.5}, {0, 1, 0}, {-0.5, 0, c30}}});
    const auto before = head_matrix(tilted.view);
    tilted.wheel(120);  // a zoom step changes only the field of view
    EXPECT_EQ(camera_pose(tilted.view).fov_deg, 65.0f);
    EXPECT_EQ(head_matrix(tilted.view), before);
    // The same up axis in scene coordinates: leaning back is +z there, since the level view faces
    // -z.
    expect_near(camera_pose(tilted.view).up, {0, static_cast<float>(c30), 0.5f});

    // Scene directions and their field counterparts: front -z becomes x, left -x becomes y, up y
    // becomes z. The last pair, scene right, checks that the sign carries through.
    const std::array<std::pair<QVector3D, std::array<double, 3>>, 4> fields{
        {{{0, 0, -1}, {1, 0, 0}}, {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, -1, 0}}}};
    for (const auto& [scene, field] : fields) EXPECT_EQ(_to_field(scene), field);
}

}  // namespace
}  // namespace tarkel::views
