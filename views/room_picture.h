#pragma once
#include "views/room_plan.h"  // ScenePoint

#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QVector3D>

#include <memory>

namespace Qt3DCore {
class QEntity;
}

// Pictures of a Qt 3D scene without a window: the scene drawn through a frame graph of its own
// into textures of an offscreen surface and captured as an image, in an aspect engine of its own.
// Tests, the screenshot tool and the windows' picture scenes use it where a shown 3-D window
// would draw nothing a grab can see:
//
//     if (!gl_available()) ...                       // no OpenGL here: say so, draw nothing
//     RoomPicture picture(root);                     // root: a parentless scene root
//     QImage image = picture.render({.position = scene_vector(LISTENER),
//                                    .view_center = scene_vector(LISTENER) + QVector3D(0, 0, 1)},
//                                   QSize(640, 360));
//
// Rendering needs OpenGL 3.3 core: the first render makes that the application's default surface
// format when it asks for less, as the scene's material shaders fail under older versions. GUI
// thread only; the application must exist.
namespace tarkel::views {

/// Whether this process can have an OpenGL context (on the offscreen platform only with an X
/// display to reach). The one such test of the program.
[[nodiscard]] bool gl_available();

/// The plan's point as the scene's vector.
[[nodiscard]] inline QVector3D scene_vector(const room::ScenePoint& p) { return {p.x, p.y, p.z}; }

/// Where the camera stands and looks, in scene coordinates; `fov_deg` is the vertical field of
/// view, `aspect` the lens's width over height.
struct CameraPose {
    QVector3D position;
    QVector3D view_center;
    QVector3D up{0, 1, 0};
    float fov_deg = 70.0f;
    float aspect = 16.0f / 9.0f;
};

class RoomPicture {
public:
    /// Holds `scene`, a root entity without a parent, under the picture's own frame graph for the
    /// picture's lifetime and hands it back without a parent when destroyed. The scene must not be
    /// in another aspect engine meanwhile; the caller keeps owning it and may change it between
    /// renders (a marker lit, say).
    explicit RoomPicture(Qt3DCore::QEntity* scene);
    ~RoomPicture();
    RoomPicture(const RoomPicture&) = delete;
    RoomPicture& operator=(const RoomPicture&) = delete;

    /// The scene seen from `pose` at `size` pixels, near plane 0.03, far plane 40 (metres), on the
    /// clear colour (20, 22, 26). Asks for captures until one shows more than the clear colour, as
    /// the first may hold that alone. Throws tarkel::Error "no OpenGL context for the room picture"
    /// when gl_available() is false, and "the room picture did not render" when 50 captures showed
    /// nothing drawn.
    [[nodiscard]] QImage render(const CameraPose& pose, QSize size);

private:
    struct Graph;
    std::unique_ptr<Graph> graph_;
};

}  // namespace tarkel::views
