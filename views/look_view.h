#pragma once
#include "views/room_picture.h"  // CameraPose

#include <Qt3DExtras/Qt3DWindow>  // LookView's base
#include <QtCore/QPointF>
#include <QtGui/QQuaternion>
#include <QtGui/QVector3D>

#include <array>
#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// The Ambisonics window's free-look 3-D view: it stands at the listener's place and only turns
// (pan about the room's vertical, tilt about its own horizontal, roll about its line of sight)
// and zooms. Its orientation is a quaternion, so turns combine freely, over the top included.
// Every change of orientation or field of view calls `on_change` once, after the new values are
// stored; the owner then moves the camera and the sound field (camera_pose, head_matrix).
//
//     LookView view([&] { apply(camera_pose(view), head_matrix(view)); }, [&](QKeyEvent* ev) { ... });
//
// Input: a left drag pans and tilts with the scene following the cursor, a right drag rolls, a
// left double-click faces the talker again, the wheel zooms, the arrow keys, Q and E turn by 5°
// whatever the modifiers; every other key goes to `on_key`. GUI thread only. Safe to make and to
// feed events without OpenGL as long as it is never shown.
namespace tarkel::views {

class LookView : public Qt3DExtras::Qt3DWindow {
public:
    using OnChange = std::function<void()>;
    using OnKey = std::function<void(QKeyEvent*)>;

    /// View coordinates' up (the pan axis when taken as a scene direction), right (the tilt axis)
    /// and line of sight (the roll axis).
    static inline const QVector3D UP{0, 1, 0};
    static inline const QVector3D RIGHT{1, 0, 0};
    static inline const QVector3D SIGHT{0, 0, -1};

    /// Level, facing the talker, at the default field of view; calls neither callable.
    LookView(OnChange on_change, OnKey on_key);

    /// The rotation from view to scene coordinates; unit length after every turn.
    QQuaternion orientation;
    /// The field of view (degrees) the camera is given.
    double fov;

    struct Axes {
        QVector3D front, left, up;
    };
    struct Angles {
        double pan, tilt, roll;  // degrees: pan left, tilt up, roll right positive
    };

    /// Turns by the given radians (pan about the room's vertical, then tilt about the view's
    /// right, then roll about its line of sight), renormalises, then calls `on_change`.
    void turn(double pan = 0.0, double tilt = 0.0, double roll = 0.0);
    /// Level, facing the talker, default field of view; then `on_change`. A drag goes on.
    void reset();
    /// The view's front, left and up in scene coordinates.
    [[nodiscard]] Axes axes() const;
    /// The turn from the level start in degrees (the Euler angles of the orientation).
    [[nodiscard]] Angles angles() const;

protected:
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void mouseDoubleClickEvent(QMouseEvent* ev) override;
    void wheelEvent(QWheelEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;

private:
    std::optional<QPointF> drag_;  // pointer at the press or the latest move of the drag
    Qt::MouseButton drag_button_ = Qt::NoButton;
    OnChange on_change_;
    OnKey on_key_;
};

/// A scene direction in the sound field's (front, left, up) frame: (-v.z, -v.x, v.y).
[[nodiscard]] std::array<double, 3> _to_field(const QVector3D& v);

/// Where the camera stands and looks for the view: at the listener's place, one metre along the
/// view's front, rolled with its up, at its field of view.
[[nodiscard]] CameraPose camera_pose(const LookView& view);

/// The head orientation for the player: rows the view's front, left and up in the sound field's
/// frame.
[[nodiscard]] std::array<std::array<double, 3>, 3> head_matrix(const LookView& view);

}  // namespace tarkel::views
