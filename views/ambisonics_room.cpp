/*
 * Builds a room scene in metres, y up, under one root entity. build_room drives it: a single
 * Builder supplies shared unit meshes and cached materials, and the other functions place scaled
 * parts either in room coordinates or in a group that is moved and turned as a whole. Each sound
 * source gets a star whose SourceDot handle shows or hides it afterwards by changing its scale.
 * The nodes created on the way gather in the Builder's keep list, which build_room moves into the
 * Room as its last step.
 */
#include "views/ambisonics_room.h"

#include "ambisonics/source_style.h"

#include <Qt3DCore/QAttribute>
#include <Qt3DCore/QBuffer>
#include <Qt3DCore/QEntity>
#include <Qt3DCore/QGeometry>
#include <Qt3DCore/QTransform>
#include <Qt3DExtras/QCuboidMesh>
#include <Qt3DExtras/QCylinderMesh>
#include <Qt3DExtras/QDiffuseSpecularMaterial>
#include <Qt3DExtras/QPlaneMesh>
#include <Qt3DExtras/QSphereMesh>
#include <Qt3DRender/QGeometryRenderer>
#include <Qt3DRender/QPointLight>
#include <QtCore/QByteArray>
#include <QtCore/QtEndian>
#include <QtGui/QColor>

#include <bit>
#include <cmath>
#include <numbers>

namespace tarkel::views::room {

using Qt3DCore::QEntity;

namespace {

QVector3D vec(double x, double y, double z) {
    return QVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Appends one float in the little-endian byte order of the star's vertex records.
void put_float(QByteArray& bytes, double value) {
    const quint32 word = qToLittleEndian(std::bit_cast<quint32>(static_cast<float>(value)));
    bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
}

// The legs of a stand in group `g`: three rods 120° apart from a hub on the column's axis (x = 0,
// z = axis_z) down to the floor `reach` from that axis, the first straight back (-z), each with a
// flattened sphere as its foot, centred `pad_y` up with the semi-axes `pad`.
struct Legs {
    double axis_z;
    double hub_y;
    // Measured horizontally, so a rod is longer than this: its length also covers the drop from
    // hub_y to the floor.
    double reach;
    double radius;
    double pad_y;
    // Half extents along x, y and z, because the shared sphere has radius 1.
    QVector3D pad;
};
// Works in the group's own coordinates and takes y = 0 as the floor, so it suits only groups whose
// origin stands on the floor.
void three_legs(Builder& b, QEntity* g, Qt3DRender::QMaterial* metal, const Legs& legs) {
    const QVector3D hub = vec(0, legs.hub_y, legs.axis_z);
    for (int k = 0; k < 3; ++k) {
        // The angles come out as -90°, 30° and 150°. With a reach of 0.3 the feet stand at (0,
        // -0.3), (0.26, 0.15) and (-0.26, 0.15) in x and z from the axis.
        const double a = radians(-90.0 + 120.0 * k);
        const QVector3D foot = vec(legs.reach * std::cos(a), 0.0, legs.reach * std::sin(a) + legs.axis_z);
        b.rod(g, metal, hub, foot, legs.radius);
        // The pad covers the rod's end, which is centred on the floor plane. With pad_y and the
        // vertical semi-axis both 0.008, the pad just touches the floor.
        b.part(g, b.sphere(), metal, QVector3D(foot.x(), static_cast<float>(legs.pad_y), foot.z()), legs.pad);
    }
}

}  // namespace

// The cube, sphere, cylinder and star are created once and shared by the parts, so a part's scale
// is its real size: full edge lengths for the cube, semi-axes for the sphere, and radius, length,
// radius for the cylinder, whose axis is y. Changing a mesh's dimensions here would resize
// everything built from it.
Builder::Builder(Qt3DCore::QEntity* root) : root_(root) {
    cube_ = new Qt3DExtras::QCuboidMesh(root_);
    sphere_ = new Qt3DExtras::QSphereMesh(root_);
    sphere_->setRings(24);
    sphere_->setSlices(40);
    cyl_ = new Qt3DExtras::QCylinderMesh(root_);
    cyl_->setRadius(1.0f);
    cyl_->setLength(1.0f);
    cyl_->setSlices(32);
    // This call appends the star's own nodes to keep_, which is why the star is not among the
    // pushes below.
    star_ = _star_mesh(root_, keep_);
    keep_.push_back(cube_);
    keep_.push_back(sphere_);
    keep_.push_back(cyl_);
}

// Asking again for the same colour and finish returns the same material object, so altering a
// returned material changes every part that wears it.
Qt3DExtras::QDiffuseSpecularMaterial* Builder::material(std::uint32_t color, Finish finish) {
    const auto key = std::make_tuple(color, finish.shine, finish.spec, finish.ambient);
    if (auto found = mats_.find(key); found != mats_.end()) return found->second;
    // fromRgb ignores the top byte and makes the colour opaque, so 0xRRGGBB values without an
    // alpha work.
    const QColor diffuse = QColor::fromRgb(static_cast<QRgb>(color));
    auto* mat = new Qt3DExtras::QDiffuseSpecularMaterial(root_);
    // The ambient colour is the diffuse colour dimmed by the finish's factor: a channel of 0.5
    // with ambient 0.3 gives 0.15, the light the surface shows where no lamp reaches it.
    const auto scaled = [&](float channel) { return static_cast<float>(channel * finish.ambient); };
    mat->setAmbient(QColor::fromRgbF(scaled(diffuse.redF()), scaled(diffuse.greenF()), scaled(diffuse.blueF())));
    const auto spec = static_cast<float>(finish.spec);
    mat->setSpecular(QColor::fromRgbF(spec, spec, spec));
    mat->setShininess(static_cast<float>(finish.shine));
    mat->setDiffuse(diffuse);
    mats_.emplace(key, mat);
    keep_.push_back(mat);
    return mat;
}

// Full ambient keeps the part at its own colour even when it is turned away from the lamps, and
// zero specular leaves no highlight on it.
Qt3DExtras::QDiffuseSpecularMaterial* Builder::glow(std::uint32_t color) {
    return material(color, {.spec = 0.0, .ambient = 1.0});
}

// Position and rotation are relative to `parent`. The scale acts first, along the mesh's own axes,
// then the rotation, then the translation; for a cylinder turned by _rx(90), scale y is therefore
// its thickness along z. Only the entity and its transform are new here, so only they go into
// keep_; the mesh and material were recorded by whoever created them.
Qt3DCore::QEntity* Builder::part(Qt3DCore::QEntity* parent, Qt3DCore::QComponent* mesh, Qt3DRender::QMaterial* mat,
                                 QVector3D pos, QVector3D scale, std::optional<QQuaternion> rot) {
    auto* entity = new Qt3DCore::QEntity(parent);
    auto* transform = new Qt3DCore::QTransform(entity);
    transform->setTranslation(pos);
    transform->setScale3D(scale);
    if (rot) transform->setRotation(*rot);
    entity->addComponent(mesh);
    entity->addComponent(mat);
    entity->addComponent(transform);
    keep_.push_back(entity);
    keep_.push_back(transform);
    return entity;
}

// A positive yaw turns the group's +z towards +x: 0° faces +z and 90° faces +x. The group itself
// draws nothing; parts parented to it move and turn with it.
Qt3DCore::QEntity* Builder::group(QVector3D pos, double yaw_deg) {
    auto* entity = new Qt3DCore::QEntity(root_);
    auto* transform = new Qt3DCore::QTransform(entity);
    transform->setTranslation(pos);
    transform->setRotation(QQuaternion::fromAxisAndAngle(QVector3D(0, 1, 0), static_cast<float>(yaw_deg)));
    entity->addComponent(transform);
    keep_.push_back(entity);
    keep_.push_back(transform);
    return entity;
}

Qt3DCore::QEntity* Builder::box(Qt3DCore::QEntity* parent, Qt3DRender::QMaterial* mat, QVector3D center, QVector3D size,
                                std::optional<QQuaternion> rot) {
    return part(parent, cube_, mat, center, size, rot);
}

// The unit cylinder is centred on its origin and stands along y, so it is moved to the midpoint of
// a and b, stretched to their distance and turned from +y onto their direction.
Qt3DCore::QEntity* Builder::rod(Qt3DCore::QEntity* parent, Qt3DRender::QMaterial* mat, QVector3D a, QVector3D b,
                                double radius) {
    const QVector3D v = b - a;
    const QQuaternion rot = QQuaternion::rotationTo(QVector3D(0, 1, 0), v.normalized());
    const QVector3D mid = (a + b) * 0.5f;
    const auto r = static_cast<float>(radius);
    return part(parent, cyl_, mat, mid, QVector3D(r, v.length(), r), rot);
}

// Unlike the other shapes, a plane gets a mesh of its own with the size set on it, and its scale
// stays 1. Unrotated it lies in xz facing +y, with width along x and height along z. It hangs from
// the root, so centre and rotation are in room coordinates.
Qt3DCore::QEntity* Builder::plane(Qt3DRender::QMaterial* mat, QVector3D center, double width, double height,
                                  QQuaternion rot) {
    auto* mesh = new Qt3DExtras::QPlaneMesh(root_);
    mesh->setWidth(static_cast<float>(width));
    mesh->setHeight(static_cast<float>(height));
    keep_.push_back(mesh);
    return part(root_, mesh, mat, center, {1, 1, 1}, rot);
}

// Makes a flat star in the xy plane, tips at radius 1, visible from both sides. Each rim edge
// forms one triangle with the centre for the front and one for the back. Vertices are repeated
// rather than indexed, because the two faces need opposite normals at the same points.
Qt3DRender::QGeometryRenderer* _star_mesh(Qt3DCore::QNode* parent, std::vector<Qt3DCore::QNode*>& keep) {
    // The rim in double precision, angles not reduced to one turn, so the floats written are those
    // of cos and sin at the very angles named (corner 0's x is cos(pi/2), not 0).
    struct Corner {
        double x;
        double y;
    };
    std::vector<Corner> rim;
    // Even corners are tips and odd ones the notches between them; the walk starts at the top and
    // runs counterclockwise seen from +z.
    for (int k = 0; k < 2 * STAR_POINTS; ++k) {
        const double r = k % 2 == 0 ? 1.0 : STAR_INNER;
        const double theta = (std::numbers::pi / 2) + ((k * std::numbers::pi) / STAR_POINTS);
        rim.push_back({r * std::cos(theta), r * std::sin(theta)});
    }
    QByteArray bytes;
    // One record is six floats, position then normal, 24 bytes in all; the attribute offsets and
    // stride below depend on this layout.
    const auto vertex = [&bytes](Corner point, double nz) {
        for (double value : {point.x, point.y, 0.0, 0.0, 0.0, nz}) put_float(bytes, value);
    };
    const Corner centre{0.0, 0.0};
    for (std::size_t k = 0; k < rim.size(); ++k) {
        const Corner a = rim[k];
        // The modulo joins the last corner back to the first and so closes the star.
        const Corner c = rim[(k + 1) % rim.size()];
        vertex(centre, 1.0);
        vertex(a, 1.0);
        vertex(c, 1.0);
        // The back triangle takes a and c in reverse order, so its winding agrees with the -z
        // normal and it is not culled when seen from behind.
        vertex(centre, -1.0);
        vertex(c, -1.0);
        vertex(a, -1.0);
    }
    // Counts vertices, not floats: were there 5 points, the rim would have 10 corners, giving 60
    // vertices and 1440 bytes.
    const auto count = static_cast<unsigned>(6 * rim.size());

    auto* geometry = new Qt3DCore::QGeometry(parent);
    auto* buffer = new Qt3DCore::QBuffer(geometry);
    buffer->setData(bytes);
    for (const auto& [name, offset] : {std::pair{Qt3DCore::QAttribute::defaultPositionAttributeName(), 0u},
                                       std::pair{Qt3DCore::QAttribute::defaultNormalAttributeName(), 12u}}) {
        auto* attribute = new Qt3DCore::QAttribute(geometry);
        attribute->setName(name);
        attribute->setAttributeType(Qt3DCore::QAttribute::VertexAttribute);
        attribute->setVertexBaseType(Qt3DCore::QAttribute::Float);
        attribute->setVertexSize(3);
        attribute->setBuffer(buffer);
        attribute->setByteOffset(offset);
        attribute->setByteStride(24);
        attribute->setCount(count);
        geometry->addAttribute(attribute);
        keep.push_back(attribute);
    }
    auto* mesh = new Qt3DRender::QGeometryRenderer(parent);
    mesh->setPrimitiveType(Qt3DRender::QGeometryRenderer::Triangles);
    mesh->setGeometry(geometry);
    keep.push_back(geometry);
    keep.push_back(buffer);
    keep.push_back(mesh);
    return mesh;
}

// Keeps the transform by pointer without owning it, so the scene must outlive the handle. set_lit
// returns early when the state is unchanged, so the call below shrinks the star only if lit_ is
// initialised to true.
SourceDot::SourceDot(Qt3DCore::QTransform* transform, double radius)
    : transform_(transform), size_(vec(radius, radius, radius)) {
    set_lit(false);
}

void SourceDot::set_lit(bool on) {
    if (on == lit_) return;
    lit_ = on;
    // A zero scale collapses the star to a point, so nothing is drawn while its entity and
    // components stay in place; lighting it restores the size kept from construction.
    transform_->setScale3D(on ? size_ : QVector3D(0, 0, 0));
}

// The radius reaches the star's tips, and the star faces along its parent's z axis, so in a
// speaker's or mouth's group it looks the way the device does.
SourceDot _dot(Builder& b, Qt3DCore::QEntity* parent, std::string_view source, QVector3D pos, double radius) {
    const std::uint32_t color = ambisonics::source_style(source).color;
    auto* mat = b.glow(color);
    Qt3DCore::QEntity* entity = b.part(parent, b.star(), mat, pos, vec(radius, radius, radius));
    // front() needs at least one transform on the entity; part() adds exactly one.
    return SourceDot(entity->componentsOfType<Qt3DCore::QTransform>().front(), radius);
}

// Planes are seen from their +y side, so each one is rotated until that side looks into the room.
void _shell(Builder& b) {
    QEntity* root = b.root();
    auto* floor = b.material(0x4A505C, {.spec = 0.0, .ambient = 0.3});
    b.plane(floor, vec(ROOM_W / 2, 0.0, ROOM_L / 2), ROOM_W, ROOM_L, QQuaternion());
    auto* ceil = b.material(0xE8E8E6, {.spec = 0.0, .ambient = 0.4});
    // Half a turn about x makes the ceiling face down.
    b.plane(ceil, vec(ROOM_W / 2, ROOM_H, ROOM_L / 2), ROOM_W, ROOM_L, _rx(180));
    auto* paint = b.material(0xE2DED6, {.spec = 0.02, .ambient = 0.32});
    b.plane(paint, vec(ROOM_W / 2, ROOM_H / 2, 0.0), ROOM_W, ROOM_H, _rx(90));      // east, facing +z
    b.plane(paint, vec(ROOM_W / 2, ROOM_H / 2, ROOM_L), ROOM_W, ROOM_H, _rx(-90));  // west, facing -z
    // Turning about z stands the mesh's width upright, so the room's height is passed as the width
    // here, whereas the two walls above are turned about x and take it as the height.
    b.plane(paint, vec(0.0, ROOM_H / 2, ROOM_L / 2), ROOM_H, ROOM_L, _rz(-90));     // north, facing +x
    b.plane(paint, vec(ROOM_W, ROOM_H / 2, ROOM_L / 2), ROOM_H, ROOM_L, _rz(90));   // south, facing -x
    auto* skirting = b.material(0x5A5650, {.shine = 20, .spec = 0.1});
    const double t = 0.015;
    const double hgt = 0.09;
    // Centres sit half a thickness in from the wall, so a 0.015 board fills 0 to 0.015 with its
    // back in the wall's plane.
    b.box(root, skirting, vec(ROOM_W / 2, hgt / 2, t / 2), vec(ROOM_W, hgt, t));
    b.box(root, skirting, vec(ROOM_W / 2, hgt / 2, ROOM_L - t / 2), vec(ROOM_W, hgt, t));
    b.box(root, skirting, vec(t / 2, hgt / 2, ROOM_L / 2), vec(t, hgt, ROOM_L));
    b.box(root, skirting, vec(ROOM_W - t / 2, hgt / 2, ROOM_L / 2), vec(t, hgt, ROOM_L));

    // The corner wall stands up facing +z, then swings 45° clockwise seen from above, so its width
    // runs along (1, 0, 1)/sqrt 2 and its face looks along (-1, 0, 1)/sqrt 2.
    const double span = CHAMFER * std::sqrt(2.0);
    const QQuaternion turn = QQuaternion::fromAxisAndAngle(QVector3D(0, 1, 0), -45.0f);
    // The right-hand factor acts first: the plane is stood up, then swung. The wall bridges
    // (ROOM_W - CHAMFER, 0) and (ROOM_W, CHAMFER) in x and z, hence its centre half a CHAMFER from
    // each side.
    b.plane(paint, vec(ROOM_W - CHAMFER / 2, ROOM_H / 2, CHAMFER / 2), span, ROOM_H, turn * _rx(90));
    // Its board's back face lies in the wall's plane: the centre moves half a board's thickness
    // along the wall's inward normal.
    const double inset = t / 2 / std::sqrt(2.0);
    // The shift is 0.0075 / 1.414, about 0.0053 along each of x and z.
    b.box(root, skirting, vec(ROOM_W - CHAMFER / 2 - inset, hgt / 2, CHAMFER / 2 + inset), vec(span, hgt, t), turn);
}

// Places four ceiling lamps at the quarter points of the room. The visible panels give no light
// themselves; a separate point light hangs under each one.
void _fixtures(Builder& b) {
    QEntity* root = b.root();
    auto* lamp = b.glow(0xFFFBF2);
    auto* trim = b.material(0xD8D8D8, {.shine = 40, .spec = 0.3});
    for (const double x : {ROOM_W * 0.25, ROOM_W * 0.75}) {
        for (const double z : {ROOM_L * 0.25, ROOM_L * 0.75}) {
            b.box(root, trim, vec(x, ROOM_H - 0.006, z), vec(0.64, 0.012, 1.24));
            // The panel spans 0.011 to 0.015 below the ceiling and the trim ends at 0.012, so the
            // panel shows 3 mm proud without sharing a face with the trim.
            b.box(root, lamp, vec(x, ROOM_H - 0.013, z), vec(0.58, 0.004, 1.18));
            auto* entity = new QEntity(root);
            auto* light = new Qt3DRender::QPointLight(entity);
            light->setColor(QColor(255, 246, 232));
            light->setIntensity(0.2f);
            light->setConstantAttenuation(1.0f);
            light->setLinearAttenuation(0.05f);
            // Brightness falls as intensity / (1 + 0.05 d + 0.03 d²); at d = 2 that is 0.2 / 1.22,
            // about 0.16.
            light->setQuadraticAttenuation(0.03f);
            auto* transform = new Qt3DCore::QTransform(entity);
            transform->setTranslation(vec(x, ROOM_H - 0.35, z));
            entity->addComponent(light);
            entity->addComponent(transform);
            // These nodes bypass part() and group(), so they have to be recorded by hand.
            b.keep().push_back(entity);
            b.keep().push_back(light);
            b.keep().push_back(transform);
        }
    }
}

// The group's origin is the cabinet's centre and its +z points at the listener. Only yaw is
// applied, so the cabinet stays level whatever the listener's height.
SourceDot _speaker(Builder& b, FloorPoint xz, std::string_view source) {
    const double dx = double{LISTENER.x} - xz.x;
    const double dz = double{LISTENER.z} - xz.z;
    // x comes first in atan2 because yaw is counted from +z towards +x: a listener straight along
    // +x gives atan2(1, 0), which is 90°.
    QEntity* g = b.group(vec(xz.x, SPEAKER_HEIGHT, xz.z), degrees(std::atan2(dx, dz)));
    b.box(g, b.material(0x26282C, {.shine = 20, .spec = 0.15}), vec(0, 0, 0),
          vec(SPEAKER_SIZE[0], SPEAKER_SIZE[1], SPEAKER_SIZE[2]));
    const double face = SPEAKER_SIZE[2] / 2;
    // The disc is 2 mm thick and centred 1 mm out, so its back touches the cabinet. The darker
    // disc after it ends at 3.5 mm against 2 mm here, which keeps their front faces apart.
    b.part(g, b.cyl(), b.material(0x3A3C40, {.shine = 12, .spec = 0.1}), vec(0, WOOFER_Y, face + 0.001),
           vec(0.083, 0.002, 0.083), _rx(90));
    b.part(g, b.cyl(), b.material(0x121315, {.spec = 0.05}), vec(0, WOOFER_Y, face + 0.0025), vec(0.068, 0.002, 0.068),
           _rx(90));
    // The waveguide is an elliptical disc: turned onto z, its third scale becomes its half-height.
    b.part(g, b.cyl(), b.material(0x323438, {.shine = 40, .spec = 0.3}), vec(0, TWEETER_Y, face + 0.001),
           vec(0.1, 0.002, 0.052), _rx(90));
    b.part(g, b.sphere(), b.material(0x18191B, {.shine = 60, .spec = 0.5}), vec(0, TWEETER_Y, face + 0.002),
           vec(0.013, 0.013, 0.006));
    _speaker_stand(b, g);
    // The dome bulges to 8 mm in front of the cabinet (0.002 + 0.006), so the star at 9 mm clears
    // it.
    return _dot(b, g, source, vec(0, TWEETER_Y, face + 0.009), 0.024);
}

// Heights here are relative to the cabinet's centre, so the floor lies at -SPEAKER_HEIGHT. Calling
// it with a group that stands on the floor would sink the stand.
void _speaker_stand(Builder& b, QEntity* g) {
    auto* metal = b.material(0x1E2023, {.shine = 36, .spec = 0.35});
    const double floor = -SPEAKER_HEIGHT;
    const double top = -SPEAKER_SIZE[1] / 2;  // the cabinet's underside
    const double plate = 0.012;
    const double base = 0.014;
    const double foot = 0.02;
    b.box(g, metal, vec(0, top - plate / 2, 0), vec(0.2, plate, 0.24));
    const double col_top = top - plate;
    // The column fills what the plates and feet leave: SPEAKER_HEIGHT less half the cabinet's
    // height less 0.046. That has to stay positive.
    const double col_bottom = floor + foot + base;
    b.box(g, metal, vec(0, (col_top + col_bottom) / 2, 0), vec(0.06, col_top - col_bottom, 0.06));
    b.box(g, metal, vec(0, floor + foot + base / 2, 0), vec(0.3, base, 0.3));
    for (const int sx : {-1, 1})
        for (const int sz : {-1, 1})
            b.part(g, b.cyl(), metal, vec(sx * 0.12, floor + foot / 2, sz * 0.12), vec(0.012, foot, 0.012));
}

void _head_simulator(Builder& b, FloorPoint xz) {
    QEntity* g = b.group(vec(xz.x, 0.0, xz.z));  // not turned: its +x is the talker's left
    auto* grey = b.material(0x8C8F94, {.shine = 10, .spec = 0.05, .ambient = 0.42});
    auto* plate = b.material(0x979A9F, {.shine = 10, .spec = 0.05, .ambient = 0.42});
    auto* mark = b.material(0x2E3034, {.spec = 0.0, .ambient = 0.3});
    auto* hole = b.material(0x0E0F10, {.spec = 0.0, .ambient = 0.1});
    auto* box = b.material(0xA9ACB0, {.shine = 14, .spec = 0.08, .ambient = 0.42});
    auto* panel = b.material(0x9A9DA1, {.shine = 12, .spec = 0.06, .ambient = 0.42});
    auto* label = b.material(0xF0F0EE, {.shine = 30, .spec = 0.2, .ambient = 0.6});
    auto* metal = b.material(0x2C2E32, {.shine = 40, .spec = 0.4});

    // The head: an egg of two ellipsoids, a crosshair on the face at ear height, the mouth below
    // it, and on each side an ear plate with its pinna and ear opening.
    const double hy = EAR_HEIGHT;
    b.part(g, b.sphere(), grey, vec(0, hy + 0.025, -0.004), vec(0.078, 0.118, 0.098));
    b.part(g, b.sphere(), grey, vec(0, hy - 0.045, 0.0), vec(0.058, 0.072, 0.07));
    // At ear height the upper ellipsoid's surface reaches z = 0.092, so bars spanning 0.0925 to
    // 0.0945 lie just in front of the face. Reshaping the head means moving them too.
    b.box(g, mark, vec(0, hy, 0.0935), vec(0.034, 0.0022, 0.002));
    b.box(g, mark, vec(0, hy, 0.0935), vec(0.0022, 0.034, 0.002));
    const double my = hy - MOUTH_DROP;
    const double mz = MOUTH_FRONT;
    b.part(g, b.cyl(), grey, vec(0, my, mz - 0.002), vec(0.017, 0.006, 0.0095), _rx(90));
    // Its front is at mz + 0.003, 2 mm ahead of the lips' front at mz + 0.001, so the dark opening
    // stays visible.
    b.part(g, b.cyl(), hole, vec(0, my, mz), vec(0.0125, 0.006, 0.0062), _rx(90));
    for (const int side : {-1, 1}) {
        // The quarter turn about z lays the cylinder's axis along x, so the plate lies flat
        // against the side of the head.
        b.part(g, b.cyl(), plate, vec(side * 0.0765, hy + 0.002, -0.006), vec(0.036, 0.006, 0.036), _rz(90));
        b.part(g, b.sphere(), grey, vec(side * 0.085, hy + 0.002, -0.013), vec(0.009, 0.03, 0.018));
        b.part(g, b.sphere(), hole, vec(side * 0.0895, hy - 0.002, -0.007), vec(0.0035, 0.008, 0.0065));
    }

    // The neck on a yoke block, and two shoulder wings falling away at 17° to either side, sized
    // so the unit spans HMS_UNIT: its outer upper edges at half its width.
    const double crown = hy + 0.025 + 0.118;
    // The crown repeats the centre and semi-axis of the upper ellipsoid; changing that sphere
    // without it would detach the unit's height from the head.
    const double base = crown - HMS_UNIT[1];
    const double top = hy - 0.15;
    const double depth = HMS_UNIT[2];
    // The neck spans hy - 0.155 to hy - 0.065, reaching 5 mm into the block below and well into
    // the lower ellipsoid, so no gap shows.
    b.part(g, b.cyl(), grey, vec(0, (top + hy - 0.07) / 2, -0.004), vec(0.058, hy - 0.07 - top + 0.01, 0.052));
    const double plate_t = 0.03;
    const double cw = 0.19;
    b.box(g, grey, vec(0, (top + base + plate_t) / 2, 0), vec(cw, top - base - plate_t, depth));
    const double wt = 0.07;
    const double th = radians(17.0);
    // Solved from cw/2 + wl cos 17° + wt sin 17° = HMS_UNIT[0]/2, the x of the outer upper edge.
    const double wl = (HMS_UNIT[0] / 2 - cw / 2 - wt * std::sin(th)) / std::cos(th);
    for (const int side : {-1, 1}) {
        // Half the length along the slope and half the thickness across it lead from the block's
        // upper edge to the wing's centre.
        const double cx = cw / 2 + wl / 2 * std::cos(th) + wt / 2 * std::sin(th);
        const double cy = top - wl / 2 * std::sin(th) - wt / 2 * std::cos(th);
        // The sign follows the side: the +x wing turns by -17° and the -x wing by +17°, so both
        // outer ends drop.
        b.box(g, grey, vec(side * cx, cy, 0), vec(wl, wt, depth), _rz(-side * degrees(th)));
    }

    // The torso box under the unit, hung from the top of the head, on a tripod.
    b.box(g, grey, vec(0, base + plate_t / 2, 0), vec(TORSO_BOX[0], plate_t, depth));
    b.part(g, b.cyl(), label, vec(0, top - 0.04, depth / 2 + 0.001), vec(0.011, 0.002, 0.011), _rx(90));
    // Since base + HMS_UNIT[1] is the crown, the box's underside ends up exactly HMS_ON_TORSO_H
    // below the crown.
    const double box_top = base + HMS_UNIT[1] + TORSO_BOX[1] - HMS_ON_TORSO_H;
    const double box_bottom = box_top - TORSO_BOX[1];
    // Puts the box's front 0.04 ahead of the unit's front, whatever the box's depth.
    const double bz = depth / 2 - TORSO_BOX[2] / 2 + 0.04;
    const double front = bz + TORSO_BOX[2] / 2;
    b.box(g, box, vec(0, (box_top + box_bottom) / 2, bz), vec(TORSO_BOX[0], TORSO_BOX[1], TORSO_BOX[2]));
    b.box(g, panel, vec(0, box_bottom + 0.16, front + 0.002), vec(0.32, 0.25, 0.004));
    b.box(g, hole, vec(0, box_top - 0.05, front + 0.0025), vec(0.08, 0.018, 0.003));
    b.box(g, metal, vec(0, box_bottom - 0.01, bz), vec(0.2, 0.02, 0.2));
    // The column stops at the mount block's underside and starts at 0.32, below the legs' hub at
    // 0.36, so the legs meet inside it.
    b.rod(g, metal, vec(0, 0.32, bz), vec(0, box_bottom - 0.02, bz), 0.022);
    three_legs(
        b, g, metal,
        {.axis_z = bz, .hub_y = 0.36, .reach = 0.3, .radius = 0.012, .pad_y = 0.01, .pad = vec(0.02, 0.012, 0.02)});
}

// The group stands on the floor, unlike a speaker's, so y here is a room height and three_legs can
// be used directly.
SourceDot _artificial_mouth(Builder& b) {
    const auto [x, y, z] = artificial_mouth_position();
    const double dx = double{LISTENER.x} - x;
    const double dz = double{LISTENER.z} - z;
    // On the floor below the lip plane's centre, turned about +y only: the axis stays level.
    QEntity* g = b.group(vec(x, 0.0, z), degrees(std::atan2(dx, dz)));
    auto* body = b.material(0x34373B, {.shine = 28, .spec = 0.25});
    auto* metal = b.material(0x2C2E32, {.shine = 40, .spec = 0.4});
    const double r = MOUTH_SIM_DIAMETER / 2;
    const double length = MOUTH_SIM_LENGTH;
    const double lip = MOUTH_SIM_LIP;
    const double back = -lip - length;  // the housing's rear face; the lip plane is z = 0
    // Three coaxial cylinders along the group's +z: the housing behind the lip plane, the lip ring
    // in front of it, and the dark opening covering the ring's middle 1 mm proud of the plane.
    b.part(g, b.cyl(), body, vec(0, y, (back - lip) / 2), vec(r, length, r), _rx(90));
    b.part(g, b.cyl(), b.material(0x5A5D62, {.shine = 40, .spec = 0.4}), vec(0, y, -lip / 2), vec(0.019, lip, 0.019),
           _rx(90));
    b.part(g, b.cyl(), b.material(0x0E0F10, {.spec = 0.0, .ambient = 0.1}), vec(0, y, 0.0005),
           vec(MOUTH_SIM_OPENING / 2, 0.001, MOUTH_SIM_OPENING / 2), _rx(90));

    // Its stand, under the middle of the housing: a mount block, a column and three legs on pads.
    const double mid = (back - lip) / 2;
    b.box(g, metal, vec(0, y - r - 0.01, mid), vec(0.03, 0.02, 0.04));
    // The block above touches the housing's underside, and this column ends where the block does.
    b.rod(g, metal, vec(0, 0.2, mid), vec(0, y - r - 0.02, mid), 0.01);
    three_legs(b, g, metal,
               {.axis_z = mid,
                .hub_y = 0.22,
                .reach = 0.16,
                .radius = 0.007,
                .pad_y = 0.008,
                .pad = vec(0.014, 0.008, 0.014)});
    // The opening's front is at z = 0.001, so the star floats 2 mm ahead of it.
    return _dot(b, g, "artificial_mouth", vec(0, y, 0.003), 0.012);
}

Room build_room(QEntity* root) {
    Builder b(root);
    _shell(b);
    _fixtures(b);
    _head_simulator(b, TALKER_POS);
    Room room;
    // 5 mm in front of the talker's mouth, under the root rather than in the talker's group.
    room.dots.set("hats", _dot(b, b.root(), "hats",
                               vec(TALKER_POS.x, EAR_HEIGHT - MOUTH_DROP, (TALKER_POS.z + MOUTH_FRONT) + 0.005), 0.01));
    // A named variable keeps the positions alive for the whole loop over items().
    const auto positions = speaker_positions();
    for (const auto& [name, xz] : positions.items()) room.dots.set(name, _speaker(b, xz, name));
    room.dots.set("artificial_mouth", _artificial_mouth(b));
    // This must stay the last use of the builder: nodes added after the move would be absent from
    // room.keep.
    room.keep = std::move(b.keep());
    return room;
}

// Positive angles turn +y towards +z, so 90 makes a plane face +z and lays a cylinder's axis along
// z.
QQuaternion _rx(double deg) { return QQuaternion::fromAxisAndAngle(QVector3D(1, 0, 0), static_cast<float>(deg)); }

// Positive angles turn +x towards +y, so 90 takes +y to -x and -90 takes it to +x.
QQuaternion _rz(double deg) { return QQuaternion::fromAxisAndAngle(QVector3D(0, 0, 1), static_cast<float>(deg)); }

}  // namespace tarkel::views::room
