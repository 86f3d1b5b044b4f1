#include "views/look_view.h"

#include "ambisonics/window_model.h"
#include "views/room_plan.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <utility>

namespace tarkel::views {

namespace {

/// The right-handed rotation by `radians` about `axis`.
QQuaternion about(const QVector3D& axis, double radians) {
    return QQuaternion::fromAxisAndAngle(axis, static_cast<float>(room::degrees(radians)));
}

/// One key press's turn: 5°.
const double KEY_STEP = room::radians(5.0);
/// The wheel's angle delta of one notch, and the zoom it makes (degrees).
constexpr double WHEEL_NOTCH = 120.0;
constexpr double FOV_PER_NOTCH = 5.0;

}  // namespace

LookView::LookView(OnChange on_change, OnKey on_key)
    : orientation(), fov(ambisonics::FOV_DEFAULT), on_change_(std::move(on_change)), on_key_(std::move(on_key)) {}

void LookView::turn(double pan, double tilt, double roll) {
    QQuaternion o = orientation;
    // The pan multiplies from the left, so it turns about the room's vertical whatever the tilt
    // and roll; tilt and roll multiply from the right, about the view's own axes.
    if (pan != 0.0) o = about(UP, pan) * o;
    if (tilt != 0.0) o = o * about(RIGHT, tilt);
    if (roll != 0.0) o = o * about(SIGHT, roll);
    orientation = o.normalized();
    on_change_();
}

void LookView::reset() {
    orientation = QQuaternion();
    fov = ambisonics::FOV_DEFAULT;
    on_change_();
}

LookView::Axes LookView::axes() const {
    return {orientation.rotatedVector({0, 0, -1}), orientation.rotatedVector({-1, 0, 0}),
            orientation.rotatedVector(UP)};
}

LookView::Angles LookView::angles() const {
    const QVector3D e = orientation.toEulerAngles();
    return {e.y(), e.x(), -e.z()};
}

void LookView::mousePressEvent(QMouseEvent* ev) {
    if (ev->button() != Qt::LeftButton && ev->button() != Qt::RightButton) return;
    drag_ = ev->position();
    drag_button_ = ev->button();
    setCursor(Qt::ClosedHandCursor);
}

void LookView::mouseMoveEvent(QMouseEvent* ev) {
    if (!drag_) return;
    const QPointF p = ev->position();
    const QPointF d = p - *drag_;
    // Each move turns by the movement since the previous event, so the turns add up to the path.
    drag_ = p;
    if (drag_button_ == Qt::RightButton)
        turn(0.0, 0.0, -d.x() * ambisonics::DRAG_RAD_PER_PX);
    else
        turn(d.x() * ambisonics::DRAG_RAD_PER_PX, d.y() * ambisonics::DRAG_RAD_PER_PX);
}

void LookView::mouseReleaseEvent(QMouseEvent* ev) {
    if (!drag_ || ev->button() != drag_button_) return;
    drag_.reset();
    drag_button_ = Qt::NoButton;
    unsetCursor();
}

void LookView::mouseDoubleClickEvent(QMouseEvent* ev) {
    if (ev->button() == Qt::LeftButton) reset();
}

void LookView::wheelEvent(QWheelEvent* ev) {
    const double steps = ev->angleDelta().y() / WHEEL_NOTCH;
    fov = std::clamp(fov - FOV_PER_NOTCH * steps, ambisonics::FOV_RANGE.first, ambisonics::FOV_RANGE.second);
    on_change_();
}

void LookView::keyPressEvent(QKeyEvent* ev) {
    // The modifiers are not read: Shift+Q rolls as Q does.
    switch (ev->key()) {
        case Qt::Key_Left:
            turn(KEY_STEP);
            break;
        case Qt::Key_Right:
            turn(-KEY_STEP);
            break;
        case Qt::Key_Up:
            turn(0.0, KEY_STEP);
            break;
        case Qt::Key_Down:
            turn(0.0, -KEY_STEP);
            break;
        case Qt::Key_Q:
            turn(0.0, 0.0, -KEY_STEP);
            break;
        case Qt::Key_E:
            turn(0.0, 0.0, KEY_STEP);
            break;
        default:
            on_key_(ev);
            break;
    }
}

std::array<double, 3> _to_field(const QVector3D& v) { return {-v.z(), -v.x(), v.y()}; }

CameraPose camera_pose(const LookView& view) {
    const LookView::Axes a = view.axes();
    return {.position = scene_vector(room::LISTENER),
            .view_center = scene_vector(room::LISTENER) + a.front,
            .up = a.up,
            .fov_deg = static_cast<float>(view.fov)};
}

std::array<std::array<double, 3>, 3> head_matrix(const LookView& view) {
    const LookView::Axes a = view.axes();
    return {_to_field(a.front), _to_field(a.left), _to_field(a.up)};
}

}  // namespace tarkel::views
