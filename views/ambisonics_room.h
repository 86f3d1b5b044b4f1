#pragma once
#include "views/room_plan.h"  // FloorPoint, speaker_positions()

#include <QtGui/QQuaternion>
#include <QtGui/QVector3D>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace Qt3DCore {
class QComponent;
class QEntity;
class QNode;
class QTransform;
}  // namespace Qt3DCore
namespace Qt3DRender {
class QGeometryRenderer;
class QMaterial;
}  // namespace Qt3DRender
namespace Qt3DExtras {
class QCuboidMesh;
class QCylinderMesh;
class QDiffuseSpecularMaterial;
class QSphereMesh;
}  // namespace Qt3DExtras

// The 3-D model of the measurement room that the ambisonics window shows, built from Qt 3D's
// ready-made meshes and one star mesh of its own. One Builder per scene makes every node: it shares
// four unit meshes among all parts (a part's size lives in its transform's scale), one material per
// distinct look, and records every node it makes in `keep`, in the order made. Qt's parenting owns
// the nodes; `keep` only refers to them, and the scene's owner holds the list as long as the scene
// is shown:
//
//     Builder b(root);
//     auto* metal = b.material(0x1E2023, {.shine = 36, .spec = 0.35});
//     b.box(group, metal, {0, -0.1865f, 0}, {0.2f, 0.012f, 0.24f});
//
// Positions and scales are metres in the parent's frame (see room_plan.h), angles degrees, colours
// 0xRRGGBB. Nothing here checks its arguments or catches anything: a failure of Qt 3D ends the
// operation and goes to the caller, and the nodes made before it stay in `keep`. GUI thread only;
// nothing is locked. No OpenGL is needed to build or read a scene.
namespace tarkel::views::room {

/// The surface numbers of a material besides its colour; name any of them alone:
/// `b.material(0xD8D8D8, {.shine = 40, .spec = 0.3})`.
struct Finish {
    double shine = 8.0;     // shininess
    double spec = 0.05;     // grey level of the specular colour, 0 … 1
    double ambient = 0.22;  // share of the colour that shows without light
};

class Builder {
public:
    /// Makes the shared meshes under `root`: `cube` (Qt's unit cuboid), `sphere` (radius 1, 24
    /// rings, 40 slices), `cyl` (radius 1, length 1 along its own y, 32 slices) and `star`
    /// (_star_mesh), and records them: the star's five nodes, then cube, sphere and cyl. The root
    /// is the caller's and never enters `keep`.
    explicit Builder(Qt3DCore::QEntity* root);
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    /// The material of `color` with `finish`, made under the root the first time these four values
    /// are asked for (recorded in `keep`) and the same object ever after: diffuse `color`, ambient
    /// `color` times finish.ambient, specular grey finish.spec, shininess finish.shine.
    Qt3DExtras::QDiffuseSpecularMaterial* material(std::uint32_t color, Finish finish = {});
    /// The self-lit material of `color`: material(color) with spec 0 and ambient 1.
    Qt3DExtras::QDiffuseSpecularMaterial* glow(std::uint32_t color);

    /// An entity under `parent` with the components `mesh`, `mat` and a transform of its own
    /// (translation `pos`, scale `scale`, rotation `rot` when given), in that order; records the
    /// entity, then its transform. The transform scales along the mesh's own axes, then turns, then
    /// moves.
    Qt3DCore::QEntity* part(Qt3DCore::QEntity* parent, Qt3DCore::QComponent* mesh, Qt3DRender::QMaterial* mat,
                            QVector3D pos, QVector3D scale = {1, 1, 1}, std::optional<QQuaternion> rot = {});
    /// An entity under the root with only a transform: at `pos`, turned `yaw_deg` about +y (+90
    /// carries its +z onto +x). Parts hung under it stand and turn with it.
    Qt3DCore::QEntity* group(QVector3D pos, double yaw_deg = 0.0);

    /// A box of full extents `size` centred at `center`, on the shared cube.
    Qt3DCore::QEntity* box(Qt3DCore::QEntity* parent, Qt3DRender::QMaterial* mat, QVector3D center, QVector3D size,
                           std::optional<QQuaternion> rot = {});
    /// A cylinder of `radius` whose end faces are centred at `a` and `b`, on the shared cylinder,
    /// turned the shortest way from +y onto b - a. A rod of no length is flat, not an error.
    Qt3DCore::QEntity* rod(Qt3DCore::QEntity* parent, Qt3DRender::QMaterial* mat, QVector3D a, QVector3D b,
                           double radius);
    /// A `width` × `height` rectangle with a plane mesh of its own (recorded before the part),
    /// always under the root: Qt's plane lies in its x-z plane facing +y before `rot` turns it.
    Qt3DCore::QEntity* plane(Qt3DRender::QMaterial* mat, QVector3D center, double width, double height,
                             QQuaternion rot);

    [[nodiscard]] Qt3DCore::QEntity* root() const { return root_; }
    /// Every node made for the scene, in the order made. Scene parts that make nodes of their own
    /// (the ceiling lights) append them here.
    [[nodiscard]] std::vector<Qt3DCore::QNode*>& keep() { return keep_; }
    [[nodiscard]] Qt3DExtras::QCuboidMesh* cube() const { return cube_; }
    [[nodiscard]] Qt3DExtras::QSphereMesh* sphere() const { return sphere_; }
    [[nodiscard]] Qt3DExtras::QCylinderMesh* cyl() const { return cyl_; }
    [[nodiscard]] Qt3DRender::QGeometryRenderer* star() const { return star_; }

private:
    Qt3DCore::QEntity* root_;
    std::vector<Qt3DCore::QNode*> keep_;
    Qt3DExtras::QCuboidMesh* cube_;
    Qt3DExtras::QSphereMesh* sphere_;
    Qt3DExtras::QCylinderMesh* cyl_;
    Qt3DRender::QGeometryRenderer* star_;
    // The material cache, keyed by (colour, shine, spec, ambient); only grows.
    std::map<std::tuple<std::uint32_t, double, double, double>, Qt3DExtras::QDiffuseSpecularMaterial*> mats_;
};

/// The flat star of every source marker: STAR_POINTS points, outer radius 1 and inner corners at
/// STAR_INNER in its x-y plane, one point up, drawn on both faces. A fan of triangles over the rim
/// (corner k at 90° + k·180°/STAR_POINTS), each segment giving three vertices facing +z and the
/// same three reversed facing -z; each vertex six little-endian floats (x, y, 0, 0, 0, ±1), 1440
/// bytes in all, no index buffer. Makes a geometry and a renderer under `parent`, the buffer and
/// the position (offset 0) and normal (offset 12) attributes under the geometry, and appends the
/// two attributes, the geometry, the buffer and the renderer to `keep`, in that order.
Qt3DRender::QGeometryRenderer* _star_mesh(Qt3DCore::QNode* parent, std::vector<Qt3DCore::QNode*>& keep);

/// The switch of one source marker: shows its star at full size or hides it by its transform's
/// scale alone. The entity stays enabled throughout, as Qt 3D may never draw an entity that was
/// disabled before the first frame and enabled later. Does not own the transform; the scene's
/// `keep` holds it.
class SourceDot {
public:
    /// The marker of `transform`, `radius` its star's outer radius; made dark.
    SourceDot(Qt3DCore::QTransform* transform, double radius);
    /// Shows (scale radius on every axis) or hides (scale 0) the star; writes nothing when `on` is
    /// the present state.
    void set_lit(bool on);
    [[nodiscard]] bool lit() const { return lit_; }
    [[nodiscard]] Qt3DCore::QTransform* transform() const { return transform_; }

private:
    Qt3DCore::QTransform* transform_;
    QVector3D size_;
    bool lit_ = true;
};

/// The marker of the sound source `source` (a name of ambisonics::SOURCE_STYLE): a star of outer
/// radius `radius` centred at `pos` in `parent`'s frame, facing its +z, self-lit in the source's
/// colour, returned dark. Throws tarkel::Error before making anything when the source is unknown.
SourceDot _dot(Builder& b, Qt3DCore::QEntity* parent, std::string_view source, QVector3D pos, double radius);

/// The room's shell: floor, ceiling, four walls and the wall across the cut-off corner, all facing
/// into the room, and a skirting board along the foot of each of the five walls. Four materials,
/// seven planes, five boxes, all directly under the root.
void _shell(Builder& b);
/// Four ceiling fixtures on a two-by-two grid, each a trim box flush with the ceiling, a self-lit
/// panel under it and a point light below the panel; the light's entity, light and transform are
/// recorded here.
void _fixtures(Builder& b);
/// One loudspeaker standing on its floor point `xz`: a group at the cabinet's centre turned about
/// +y to face LISTENER in plan, holding the cabinet, the woofer's two discs, the tweeter's
/// waveguide and dome, the stand and the marker of `source` on the tweeter (returned dark).
SourceDot _speaker(Builder& b, FloorPoint xz, std::string_view source);
/// The stand under a loudspeaker in its group `g` (origin at the cabinet's centre): top plate, a
/// square column, base plate and four feet on the floor, all of one metal.
void _speaker_stand(Builder& b, Qt3DCore::QEntity* g);

/// The talker standing on its floor point `xz`, facing +z (towards LISTENER) with its ear axis at
/// EAR_HEIGHT: a group, not turned, holding the head with its crosshair, mouth and ears, the neck
/// and sloped shoulders, the torso box and a tripod; 30 entities in eight materials.
void _head_simulator(Builder& b, FloorPoint xz);
/// The mouth simulator: a group on the floor under artificial_mouth_position(), turned so the
/// housing's axis points at LISTENER in plan, holding the housing, lip ring and opening, a stand of
/// its own on three legs, and the marker "artificial_mouth" on the lip ring (returned dark).
SourceDot _artificial_mouth(Builder& b);

/// What a room build leaves to its owner: every node made, in the order made (the root
/// excepted), to hold as long as the scene is shown; and each sound source's marker by name, in
/// the order hats, front_left, front_right, rear_left, rear_right, artificial_mouth, all dark.
struct Room {
    std::vector<Qt3DCore::QNode*> keep;
    foundation::OrderedMap<std::string, SourceDot> dots;
};

/// Fills `root` (a parentless entity) with the measurement room through one Builder: the shell,
/// the ceiling lights, the talker and its marker before its mouth, the four loudspeakers in the
/// order of speaker_positions() and the mouth simulator. Two calls on two roots share nothing.
[[nodiscard]] Room build_room(Qt3DCore::QEntity* root);

/// A turn by `deg` degrees about +x (right-handed: _rx(90) carries +y onto +z).
[[nodiscard]] QQuaternion _rx(double deg);
/// A turn by `deg` degrees about +z (right-handed: _rz(90) carries +x onto +y).
[[nodiscard]] QQuaternion _rz(double deg);

}  // namespace tarkel::views::room
