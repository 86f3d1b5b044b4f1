/*
 * Checks the 3D room from the bottom up: the builder's meshes, materials, parts, rods and planes,
 * the plan's points, the star markers, then the furniture and the whole room. Expected positions
 * come from a JSON fixture computed apart from the C++ code. Many tests lean on creation order:
 * keep() lists the builder's nodes as they were made, so a test notes its size, makes a piece and
 * finds the new nodes by index from there. Adding, dropping or reordering a node in the room code
 * therefore shifts the counts and indices here.
 */
#include "views/ambisonics_room.h"

#include "ambisonics/source_style.h"
#include "foundation/error.h"
#include "tarkel_test_paths.h"
#include "views/room_picture.h"
#include "views/room_plan.h"
#include "views/tests/qt_test_support.h"
#include "views/tests/scene_inspect.h"

#include <gtest/gtest.h>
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
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QSignalSpy>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tarkel::views::room;
using namespace tarkel::views::testing;
using Qt3DCore::QEntity;
using Qt3DCore::QNode;

// The numbers make_room_fixtures.py computed from the plan with numpy.
const QJsonObject& fixtures() {
    // Read and parsed on the first call and shared by the later ones. A failed open throws out of
    // the initialiser, so nothing is stored and the next call tries again; each test that needs
    // the numbers then fails by itself.
    static const QJsonObject loaded = [] {
        QFile file(TARKEL_TEST_SOURCE_DIR "/views/tests/fixtures/room_fixtures.json");
        if (!file.open(QIODevice::ReadOnly)) throw tarkel::Error("cannot read the room fixtures");
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return loaded;
}

// A point is stored as [x, y, z]. The doubles are narrowed to the floats the scene works in, which
// is why comparisons against these points allow 1e-6 or more.
QVector3D json_point(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    return QVector3D(static_cast<float>(a[0].toDouble()), static_cast<float>(a[1].toDouble()),
                     static_cast<float>(a[2].toDouble()));
}

// The casts stand here so that callers can pass the plan's doubles; braces around a QVector3D
// refuse a double variable as a narrowing conversion.
QVector3D vec3(double x, double y, double z) {
    return QVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// The tolerance holds per axis, not for the distance between the points. EXPECT rather than ASSERT
// lets one failure show the error of the three components together.
void expect_near(QVector3D actual, QVector3D expected, double tolerance) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
}

// A scene root and its builder, made fresh for each test.
class RoomTest : public ::testing::Test {
protected:
    void SetUp() override { test_application(); }
    QEntity* root = scene_root();
    // Must stay below root: members are initialised in declaration order, and the builder is given
    // the root while it is constructed.
    Builder b{root};
};

TEST_F(RoomTest, BuilderRecordsTheStarThenTheSharedMeshes) {
    const std::vector<QNode*>& keep = b.keep();
    // The star comes first with five nodes: two attributes, the geometry, the vertex buffer and
    // the renderer. The three shared meshes follow. The star's own test below takes its attributes
    // and buffer from places 0, 1 and 3.
    ASSERT_EQ(keep.size(), 8u);
    EXPECT_NE(qobject_cast<Qt3DCore::QAttribute*>(keep[0]), nullptr);
    EXPECT_NE(qobject_cast<Qt3DCore::QAttribute*>(keep[1]), nullptr);
    EXPECT_NE(qobject_cast<Qt3DCore::QGeometry*>(keep[2]), nullptr);
    EXPECT_NE(qobject_cast<Qt3DCore::QBuffer*>(keep[3]), nullptr);
    EXPECT_EQ(keep[4], b.star());
    EXPECT_EQ(keep[5], b.cube());
    EXPECT_EQ(keep[6], b.sphere());
    EXPECT_EQ(keep[7], b.cyl());
    // keep() lists what the builder made; the root was handed in by the caller and stays out of
    // it.
    EXPECT_EQ(std::count(keep.begin(), keep.end(), root), 0);
    for (QNode* mesh : {static_cast<QNode*>(b.cube()), static_cast<QNode*>(b.sphere()), static_cast<QNode*>(b.cyl()),
                        static_cast<QNode*>(b.star())})
        EXPECT_EQ(mesh->parentNode(), root);
    // Qt parents a geometry without a parent to the renderer it is set on, so finding it under the
    // root shows that it was given its parent beforehand.
    EXPECT_EQ(b.star()->geometry()->parentNode(), root);
}

TEST_F(RoomTest, SharedMeshesAreUnitSizedAsTheirVerticesShow) {
    EXPECT_EQ(b.sphere()->rings(), 24);
    EXPECT_EQ(b.sphere()->slices(), 40);
    EXPECT_EQ(b.cyl()->slices(), 32);
    // One mesh with the corners its world box must have under an untransformed entity. The cube
    // has edge 1, the sphere radius 1, the cylinder radius 1 and length 1 along y; boxes and rods
    // rely on this when they use sizes in metres directly as a scale.
    struct Row {
        const char* name;
        Qt3DRender::QGeometryRenderer* mesh;
        QVector3D min;
        QVector3D max;
    };
    for (const Row& row : {Row{"cube", b.cube(), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
                           Row{"sphere", b.sphere(), {-1, -1, -1}, {1, 1, 1}},
                           Row{"cylinder", b.cyl(), {-1, -0.5f, -1}, {1, 0.5f, 1}}}) {
        SCOPED_TRACE(row.name);
        auto* holder = new QEntity(root);
        holder->addComponent(row.mesh);
        const Box box = world_aabb(holder);
        expect_near(box.min, row.min, 1e-5f);
        expect_near(box.max, row.max, 1e-5f);
    }
}

TEST_F(RoomTest, TwoBuildersShareNothing) {
    // A root of its own, as two builders on one root would mix their nodes in one scene. Asking
    // both for the same colour then shows that the store of finished materials belongs to the
    // builder and is not shared between scenes.
    Builder other(scene_root());
    b.material(0x123456);
    other.material(0x123456);
    const std::set<QNode*> mine(b.keep().begin(), b.keep().end());
    for (QNode* node : other.keep()) EXPECT_EQ(mine.count(node), 0u);
    EXPECT_NE(b.material(0x123456), other.material(0x123456));
}

TEST_F(RoomTest, MaterialsAreMadeOncePerLook) {
    using Call = std::function<Qt3DExtras::QDiffuseSpecularMaterial*(Builder&)>;
    // Two requests and whether they must yield the same material. They are kept as functions
    // because each row runs them on a new builder, where no earlier row has left a material
    // behind.
    struct Row {
        const char* name;
        Call first;
        Call second;
        bool same;
    };
    // Equality goes by the resulting values, not by how they were written: leaving the options out
    // equals naming the defaults. The differing rows change one value by a small step, such as
    // 0x336699 to 0x336698, so that similar looks are not merged.
    const std::vector<Row> rows = {
        {"equal values", [](Builder& s) { return s.material(0x336699, {.spec = 0.3}); },
         [](Builder& s) { return s.material(0x336699, {.spec = 0.3}); }, true},
        {"defaults named", [](Builder& s) { return s.material(0x336699); },
         [](Builder& s) { return s.material(0x336699, {.shine = 8.0, .spec = 0.05, .ambient = 0.22}); }, true},
        {"glow is spec 0, ambient 1", [](Builder& s) { return s.glow(0x336699); },
         [](Builder& s) { return s.material(0x336699, {.spec = 0.0, .ambient = 1.0}); }, true},
        {"other colour", [](Builder& s) { return s.material(0x336699); },
         [](Builder& s) { return s.material(0x336698); }, false},
        {"other shine", [](Builder& s) { return s.material(0x336699); },
         [](Builder& s) { return s.material(0x336699, {.shine = 9}); }, false},
        {"other spec", [](Builder& s) { return s.material(0x336699); },
         [](Builder& s) { return s.material(0x336699, {.spec = 0.06}); }, false},
        {"other ambient", [](Builder& s) { return s.material(0x336699); },
         [](Builder& s) { return s.material(0x336699, {.ambient = 0.23}); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QEntity* scene = scene_root();
        Builder fresh(scene);
        const std::size_t before = fresh.keep().size();
        auto* first = row.first(fresh);
        // The first request adds one node. The second adds none when the look is known and one
        // when it is new, so the total ends at before + 1 or before + 2.
        ASSERT_EQ(fresh.keep().size(), before + 1);
        EXPECT_EQ(fresh.keep().back(), first);
        EXPECT_EQ(first->parentNode(), scene);
        auto* second = row.second(fresh);
        EXPECT_EQ(first == second, row.same);
        EXPECT_EQ(fresh.keep().size(), before + (row.same ? 1 : 2));
    }
}

TEST_F(RoomTest, MaterialColoursFollowTheirValues) {
    const auto diffuse = [](Qt3DExtras::QDiffuseSpecularMaterial* m) { return m->diffuse().value<QColor>(); };
    const auto specular = [](Qt3DExtras::QDiffuseSpecularMaterial* m) { return m->specular().value<QColor>(); };

    auto* glow = b.glow(0x43A047);
    EXPECT_EQ(diffuse(glow).name(), "#43a047");
    // An ambient factor of 1 makes the ambient colour the full diffuse colour, so a glowing part
    // shows its colour even where no light reaches it.
    EXPECT_EQ(glow->ambient().rgb(), diffuse(glow).rgb());
    EXPECT_EQ(specular(glow).rgb(), QColor(Qt::black).rgb());

    EXPECT_EQ(diffuse(b.material(0x00FF00)).name(), "#00ff00");
    EXPECT_EQ(diffuse(b.material(0x0000FF)).name(), "#0000ff");
    EXPECT_EQ(diffuse(b.material(0)).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(b.material(0xFFFFFF, {.ambient = 0})->ambient().rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(specular(b.material(0xFFFFFF, {.spec = 0})).rgb(), QColor(Qt::black).rgb());

    // The ceiling lights' trim: #d8d8d8 at ambient 0.22 is a grey of 0.186, speculars 0.3, shine 40.
    auto* trim = b.material(0xD8D8D8, {.shine = 40, .spec = 0.3});
    // The product must keep its fraction. 0xD8 is 216, and 216 * 0.22 = 47.52; rounded to a whole
    // step of 255 it would be 47 or 48, about 0.002 off and far outside the tolerance. QColor
    // itself holds 16 bits a channel, which is fine enough.
    EXPECT_NEAR(trim->ambient().redF(), 0xD8 / 255.0 * 0.22, 1e-4);
    EXPECT_NEAR(trim->ambient().blueF(), 0xD8 / 255.0 * 0.22, 1e-4);
    EXPECT_NEAR(specular(trim).greenF(), 0.3, 1e-4);
    EXPECT_EQ(trim->shininess(), 40.0f);
}

TEST_F(RoomTest, PartHoldsMeshMaterialAndItsOwnTransform) {
    auto* mat = b.material(0x808080);
    const std::size_t before = b.keep().size();
    QEntity* part = b.part(root, b.cube(), mat, {1, 2, 3});
    // A part adds two nodes, its entity and then its transform. Mesh and material are shared and
    // were recorded when they were made, so they do not appear again.
    ASSERT_EQ(b.keep().size(), before + 2);
    EXPECT_EQ(b.keep()[before], part);
    const auto components = part->components();
    ASSERT_EQ(components.size(), 3);
    EXPECT_EQ(components[0], b.cube());
    EXPECT_EQ(components[1], mat);
    auto* transform = qobject_cast<Qt3DCore::QTransform*>(components[2]);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(b.keep()[before + 1], transform);
    // The transform belongs to this entity alone; one shared with another part would move both.
    EXPECT_EQ(transform->parentNode(), part);
    EXPECT_EQ(transform->scale3D(), QVector3D(1, 1, 1));
    EXPECT_TRUE(transform->rotation().isIdentity());
    EXPECT_EQ(transform->translation(), QVector3D(1, 2, 3));
}

TEST_F(RoomTest, GroupsHangUnderTheRootAndTurnTheirParts) {
    const QVector3D p(1.5f, 0.25f, 2.0f);
    QEntity* turned = b.group(p, 90);
    QEntity* part = b.part(turned, b.cube(), b.material(0x808080), {1, 0, 0});
    // A right-handed quarter turn about y takes +x to -z. The part at (1, 0, 0) in the group
    // therefore lands at (1.5, 0.25, 1.0), which also shows that the group's turn comes before its
    // shift.
    expect_near(world_point(part), p + QVector3D(0, 0, -1), 1e-6f);
    EXPECT_TRUE(transform_of(b.group(p))->rotation().isIdentity());

    // A group asked for inside a group's work still hangs under the root.
    QEntity* second = b.group({0, 0, 0});
    EXPECT_EQ(turned->parentNode(), root);
    EXPECT_EQ(second->parentNode(), root);
    // A group carries a transform and nothing else, so it draws nothing and merely places its
    // children.
    EXPECT_EQ(turned->components().size(), 1);
}

TEST_F(RoomTest, BoxesTakeTheirSizeAsScale) {
    auto* mat = b.material(0x808080);
    // The shared cube has edge 1, so its scale is the box's size and its translation the box's
    // centre: a width of 0.2 at x = 1 covers 0.9 to 1.1.
    QEntity* box = b.box(root, mat, {1, 0.5f, 2}, {0.2f, 0.02f, 0.2f});
    EXPECT_EQ(transform_of(box)->translation(), QVector3D(1, 0.5f, 2));
    EXPECT_EQ(transform_of(box)->scale3D(), QVector3D(0.2f, 0.02f, 0.2f));
    EXPECT_TRUE(transform_of(box)->rotation().isIdentity());
    const Box extent = world_aabb(box);
    expect_near(extent.min, {0.9f, 0.49f, 1.9f}, 1e-6f);
    expect_near(extent.max, {1.1f, 0.51f, 2.1f}, 1e-6f);
    EXPECT_EQ(mesh_of(b.box(root, mat, {0, 0, 0}, {1, 1, 1})), b.cube());
}

TEST_F(RoomTest, RodsRunBetweenTheirEnds) {
    auto* mat = b.material(0x808080);
    // A rod is the unit cylinder put at the midpoint of its ends, with its length as the y scale
    // and its radius as the x and z scale. Here the ends differ by 0.5 in y, so the centre is at
    // 0.25 and no turn is needed.
    QEntity* vertical = b.rod(root, mat, {1, 0, 2}, {1, 0.5f, 2}, 0.01);
    EXPECT_EQ(transform_of(vertical)->translation(), QVector3D(1, 0.25f, 2));
    EXPECT_EQ(transform_of(vertical)->scale3D(), QVector3D(0.01f, 0.5f, 0.01f));
    EXPECT_TRUE(transform_of(vertical)->rotation().isIdentity());

    QEntity* across = b.rod(root, mat, {0, 0, 0}, {1, 0, 0}, 0.02);
    EXPECT_EQ(transform_of(across)->translation(), QVector3D(0.5f, 0, 0));
    EXPECT_EQ(transform_of(across)->scale3D(), QVector3D(0.02f, 1, 0.02f));
    QVector3D axis;
    float angle = 0;
    transform_of(across)->rotation().getAxisAndAngle(&axis, &angle);
    // The cylinder lies along y, so a rod along +x needs +y turned onto +x. That is 90 degrees
    // about -z by the right-hand rule.
    expect_near(axis, {0, 0, -1}, 1e-6f);
    EXPECT_NEAR(angle, 90.0f, 1e-4f);
    expect_near(world_aabb(across).min, {0, -0.02f, -0.02f}, 1e-6f);
    expect_near(world_aabb(across).max, {1, 0.02f, 0.02f}, 1e-6f);

    // Swapping the ends points the cylinder the other way but fills the same space. Place, scale
    // and box are compared and the rotation is left out, because that one does differ.
    QEntity* backwards = b.rod(root, mat, {1, 0, 0}, {0, 0, 0}, 0.02);
    EXPECT_EQ(transform_of(backwards)->translation(), transform_of(across)->translation());
    EXPECT_EQ(transform_of(backwards)->scale3D(), transform_of(across)->scale3D());
    expect_near(world_aabb(backwards).min, world_aabb(across).min, 1e-6f);
    expect_near(world_aabb(backwards).max, world_aabb(across).max, 1e-6f);
    EXPECT_EQ(mesh_of(backwards), b.cyl());

    const std::size_t before = b.keep().size();
    // Two equal ends give no direction to turn to. The rod must still be made, with its usual two
    // nodes and a y scale of 0, so that it is invisible and the places of later nodes in keep() do
    // not shift.
    QEntity* flat = b.rod(root, mat, {1, 1, 1}, {1, 1, 1}, 0.01);
    EXPECT_EQ(b.keep().size(), before + 2);
    EXPECT_EQ(transform_of(flat)->scale3D().y(), 0.0f);
}

TEST_F(RoomTest, PlanesHaveMeshesOfTheirOwnUnderTheRoot) {
    auto* mat = b.material(0x808080);
    QEntity* group = b.group({1, 0, 1}, 30);
    b.box(group, mat, {0, 0, 0}, {1, 1, 1});
    const std::size_t before = b.keep().size();
    // Made right after a group with a box in it, to show that a plane hangs under the root
    // regardless. The half turn about x flips the side it faces and leaves its extent unchanged.
    QEntity* plane = b.plane(mat, {1, 2, 3}, 2.81, 4.88, _rx(180));
    // Three nodes, with the mesh ahead of the entity and its transform. A plane's size is set on
    // its mesh and its scale stays at 1, so planes of different sizes cannot share a mesh as boxes
    // do.
    ASSERT_EQ(b.keep().size(), before + 3);
    auto* mesh = qobject_cast<Qt3DExtras::QPlaneMesh*>(b.keep()[before]);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(b.keep()[before + 1], plane);
    EXPECT_EQ(plane->parentNode(), root);
    EXPECT_EQ(mesh_of(plane), mesh);
    EXPECT_FLOAT_EQ(mesh->width(), 2.81f);
    EXPECT_FLOAT_EQ(mesh->height(), 4.88f);
    EXPECT_EQ(transform_of(plane)->scale3D(), QVector3D(1, 1, 1));
    const Box extent = world_aabb(plane);
    expect_near(extent.size(), {2.81f, 0, 4.88f}, 1e-5f);
    EXPECT_NE(mesh_of(b.plane(mat, {0, 0, 0}, 1, 1, QQuaternion())), mesh);
}

TEST(RoomPlan, PointsAgreeWithTheIndependentComputation) {
    const QJsonObject& f = fixtures();
    expect_near(tarkel::views::scene_vector(LISTENER), json_point(f["listener"]), 1e-6f);
    const auto [mx, my, mz] = artificial_mouth_position();
    const QJsonArray mouth = f["artificial_mouth"].toArray();
    EXPECT_NEAR(mx, mouth[0].toDouble(), 1e-6);
    EXPECT_NEAR(my, mouth[1].toDouble(), 1e-6);
    EXPECT_NEAR(mz, mouth[2].toDouble(), 1e-6);

    // Not const, because the entry for front_left is overwritten further down to see whether a
    // second call is affected.
    auto positions = speaker_positions();
    const QJsonArray expected = f["speakers"].toArray();
    ASSERT_EQ(positions.size(), 4u);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const auto& [name, point] = positions.items()[i];
        const QJsonObject row = expected[static_cast<int>(i)].toObject();
        SCOPED_TRACE(name);
        EXPECT_EQ(name, row["name"].toString().toStdString());
        EXPECT_NEAR(point.x, row["x"].toDouble(), 1e-6);
        EXPECT_NEAR(point.z, row["z"].toDouble(), 1e-6);
        // The loudspeakers stand on a circle of 1.6 m around the crossing. This limit can be far
        // tighter than the ones above, since the distance is worked out in doubles and not
        // compared with a number from the fixture.
        EXPECT_NEAR(std::hypot(point.x - CROSSING.x, point.z - CROSSING.z), 1.6, 1e-12);
    }
    // Each call computes afresh: a caller's change stays its own.
    positions.set("front_left", {0, 0});
    EXPECT_NEAR(speaker_positions().find("front_left")->x, expected[0].toObject()["x"].toDouble(), 1e-12);
}

TEST(RoomPlan, MouthsAreSeenFromTheListenerAtTheirElevations) {
    const auto [mx, my, mz] = artificial_mouth_position();
    const double points[2][3] = {{CROSSING.x, MOUTH_HEIGHT, MOUTH_Z}, {mx, my, mz}};
    const QJsonArray views = fixtures()["views_from_listener"].toArray();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject row = views[i].toObject();
        SCOPED_TRACE(row["what"].toString().toStdString());
        // The listener's coordinates are widened to double before the subtraction, so that
        // rounding to float is not added a second time.
        const double dy = points[i][1] - double{LISTENER.y};
        const double dz = points[i][2] - double{LISTENER.z};
        EXPECT_EQ(points[i][0], CROSSING.x);
        EXPECT_NEAR(dz, row["along_z"].toDouble(), 1e-6);
        // The elevation is the angle above the horizontal. The magnitude of dz is used because one
        // may look either way along z: a point 0.1 m higher at dz = -1 is at 5.7 degrees, where
        // the signed value would give 174.3. Leaving x out is sound since both points share the
        // crossing's x, as checked above.
        EXPECT_NEAR(std::atan2(dy, std::abs(dz)) * 180 / std::numbers::pi, row["elevation_deg"].toDouble(), 1e-4);
    }
    EXPECT_NEAR(LISTENER.z, (MOUTH_Z + MS_Z) / 2, 1e-6);
}

TEST(RoomPlan, TurnsAboutXAndZAreInDegreesRightHanded) {
    for (const QJsonValue& value : fixtures()["turns"].toArray()) {
        const QJsonObject row = value.toObject();
        const double deg = row["deg"].toDouble();
        SCOPED_TRACE((row["axis"].toString() + " " + QString::number(deg)).toStdString());
        // A fixture axis other than "x" is taken as z. Right-handed means that _rx(90) takes +y to
        // +z and _rz(90) takes +x to +y.
        const QQuaternion turn = row["axis"].toString() == "x" ? _rx(deg) : _rz(deg);
        expect_near(turn.rotatedVector(json_point(row["vector"])), json_point(row["turned"]), 1e-6f);
    }
}

// The star's vertex buffer, byte for byte, and the triangles it makes.
TEST_F(RoomTest, StarMeshIsSixtyVertexRecords) {
    // Ten segments run around the star's rim. Each gives one triangle in front and one behind, so
    // there are 10 * 2 * 3 = 60 records of six floats, 24 bytes apiece.
    const Qt3DCore::QGeometry* geometry = b.star()->geometry();
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(b.star()->primitiveType(), Qt3DRender::QGeometryRenderer::Triangles);
    const auto attributes = geometry->attributes();
    ASSERT_EQ(attributes.size(), 2);
    EXPECT_EQ(attributes[0], b.keep()[0]);
    EXPECT_EQ(attributes[1], b.keep()[1]);
    const QString names[2] = {Qt3DCore::QAttribute::defaultPositionAttributeName(),
                              Qt3DCore::QAttribute::defaultNormalAttributeName()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(attributes[i]->name(), names[i]);
        EXPECT_EQ(attributes[i]->attributeType(), Qt3DCore::QAttribute::VertexAttribute);
        EXPECT_EQ(attributes[i]->vertexBaseType(), Qt3DCore::QAttribute::Float);
        EXPECT_EQ(attributes[i]->vertexSize(), 3u);
        // Position and normal lie interleaved in one buffer: positions start at byte 0 and normals
        // at byte 12, and both step 24 bytes to the next record.
        EXPECT_EQ(attributes[i]->byteOffset(), 12u * i);
        EXPECT_EQ(attributes[i]->byteStride(), 24u);
        EXPECT_EQ(attributes[i]->count(), 60u);
        EXPECT_EQ(attributes[i]->buffer(), b.keep()[3]);
    }

    const QByteArray bytes = attributes[0]->buffer()->data();
    ASSERT_EQ(bytes.size(), 1440);
    const auto record_bytes = [&](int record, int from, int count) {
        return QByteArray(bytes.constData() + 24 * record + from, count);
    };
    // Records 0 and 3 are the centre, opening the front and the back triangle of the first
    // segment. The 20 zero bytes are the position and the normal's x and y; comparing bytes also
    // tells 0 from -0, which a float comparison would not. The last four bytes hold the normal's
    // z.
    EXPECT_EQ(record_bytes(0, 0, 20), QByteArray(20, '\0'));
    EXPECT_EQ(record_bytes(0, 20, 4), QByteArray::fromHex("0000803F"));
    EXPECT_EQ(record_bytes(3, 0, 20), QByteArray(20, '\0'));
    EXPECT_EQ(record_bytes(3, 20, 4), QByteArray::fromHex("000080BF"));
    // In doubles the cosine of pi/2 is about 6e-17 and not 0. Pinning its bytes fixes how the
    // corner is computed: in double, then narrowed; an angle held in float would give about -4e-8
    // instead.
    EXPECT_EQ(record_bytes(1, 0, 4), QByteArray::fromHex("32318D24"));  // cos(pi/2) as a float

    // Copied out with memcpy, since reading floats through a cast char pointer would break the
    // aliasing rules.
    const auto floats = [&](int record) {
        std::array<float, 6> v;
        std::memcpy(v.data(), bytes.constData() + 24 * record, 24);
        return v;
    };
    EXPECT_FLOAT_EQ(floats(1)[1], 1.0f);
    // A segment has six records, so record 6 * 5 + 1 = 31 is corner 5 in its front triangle.
    // Corners are 36 degrees apart starting at the top, which puts it at 270 degrees, on the inner
    // radius of 0.42.
    EXPECT_FLOAT_EQ(floats(31)[0], -7.715275e-17f);  // corner 5, the lowest inner corner
    EXPECT_FLOAT_EQ(floats(31)[1], -0.42f);
    // The last segment closes the rim: corner 9, corner 0 in front; corner 0, corner 9 behind.
    const auto xy = [&](int record) { return std::pair{floats(record)[0], floats(record)[1]}; };
    // Record 55 is 6 * 9 + 1 and record 50 is 6 * 8 + 2. The comparisons are exact on purpose: the
    // rim must come back to corner 0 itself, as a corner computed one full turn later could differ
    // in its last bits and leave a gap.
    EXPECT_EQ(xy(55), xy(50));  // corner 9, where segment 8 ended
    EXPECT_EQ(xy(56), xy(1));
    EXPECT_EQ(xy(58), xy(1));
    EXPECT_EQ(xy(59), xy(55));

    for (int t = 0; t < 20; ++t) {
        SCOPED_TRACE("triangle " + std::to_string(t));
        const auto p0 = floats(3 * t), p1 = floats(3 * t + 1), p2 = floats(3 * t + 2);
        const float nz = p0[5];
        // Even triangles face +z and odd ones -z, so the flat star is there from either side.
        EXPECT_EQ(nz, t % 2 == 0 ? 1.0f : -1.0f);
        EXPECT_EQ(p1[5], nz);
        EXPECT_EQ(p2[5], nz);
        for (const auto& p : {p0, p1, p2}) EXPECT_TRUE(p[2] == 0 && p[3] == 0 && p[4] == 0);
        // The z part of the cross product of two edges is positive for a counter-clockwise
        // triangle. In triangle 0 the edges from the centre go to (0, 1) and about (-0.247,
        // 0.340): 0 * 0.340 - 1 * (-0.247) = 0.247. Behind, both the winding and nz change sign,
        // so the product stays positive.
        const float cross_z = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
        EXPECT_GT(cross_z * nz, 0.0f);  // counter-clockwise seen from the side the normal faces
    }
}

TEST_F(RoomTest, MarkerIsMadeDarkAndSwitchedByScaleAlone) {
    SourceDot dot = _dot(b, root, "hats", {1, 2, 3}, 0.01);
    auto* entity = qobject_cast<QEntity*>(dot.transform()->parentNode());
    ASSERT_NE(entity, nullptr);
    // The entity and its transform are the last two nodes recorded; the glow material comes before
    // them.
    EXPECT_EQ(b.keep()[b.keep().size() - 2], entity);
    EXPECT_EQ(b.keep().back(), dot.transform());
    EXPECT_EQ(entity->parentNode(), root);
    EXPECT_EQ(mesh_of(entity), b.star());
    EXPECT_FALSE(dot.lit());
    EXPECT_EQ(dot.transform()->scale3D(), QVector3D(0, 0, 0));
    EXPECT_EQ(dot.transform()->translation(), QVector3D(1, 2, 3));
    // Dark means a scale of 0 and not a disabled entity. Code that looks at whether the entity is
    // enabled learns nothing about the light.
    EXPECT_TRUE(entity->isEnabled());

    // Counts the scale's change signals: 1 after the first switch on, still 1 after the repeat,
    // then 2 and again 2 for off. Setting the state a marker already has must not cause another
    // change in the scene.
    QSignalSpy scale_changes(dot.transform(), &Qt3DCore::QTransform::scale3DChanged);
    dot.set_lit(true);
    EXPECT_TRUE(dot.lit());
    EXPECT_EQ(dot.transform()->scale3D(), QVector3D(0.01f, 0.01f, 0.01f));
    EXPECT_EQ(scale_changes.count(), 1);
    dot.set_lit(true);
    EXPECT_EQ(scale_changes.count(), 1);
    dot.set_lit(false);
    EXPECT_EQ(dot.transform()->scale3D(), QVector3D(0, 0, 0));
    EXPECT_EQ(scale_changes.count(), 2);
    dot.set_lit(false);
    EXPECT_EQ(scale_changes.count(), 2);
    EXPECT_TRUE(entity->isEnabled());

    // Lit, its top point stands one radius above the centre, in the parent's x-y plane.
    dot.set_lit(true);
    const Box extent = world_aabb(entity);
    EXPECT_NEAR(extent.max.y(), 2.01f, 1e-6f);
    EXPECT_NEAR(extent.size().z(), 0.0f, 1e-7f);
}

TEST_F(RoomTest, MarkersGlowInTheirSourcesColours) {
    for (const auto& style : tarkel::ambisonics::SOURCE_STYLE) {
        SCOPED_TRACE(std::string(style.name));
        auto* entity = qobject_cast<QEntity*>(_dot(b, root, style.name, {0, 0, 0}, 0.02).transform()->parentNode());
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(mesh_of(entity), b.star());
        // An rgb value carries alpha in its top byte, 0xFF for an opaque colour. The mask removes
        // it, so 0xFF43A047 compares as 0x43A047 with a style's plain colour.
        EXPECT_EQ(material_of(entity)->diffuse().value<QColor>().rgb() & 0xFFFFFF, style.color);
        EXPECT_EQ(material_of(entity)->ambient().rgb() & 0xFFFFFF, style.color);
    }
    const std::size_t before = b.keep().size();
    // A name without a style throws before a node is made. The unchanged count shows that no
    // half-built marker stays behind in the scene.
    EXPECT_THROW(_dot(b, root, "subwoofer", {0, 0, 0}, 0.02), tarkel::Error);
    EXPECT_EQ(b.keep().size(), before);
}

// ---- the shell, the ceiling lights and the loudspeakers ----

QVector3D json_vector(const QJsonObject& row, const char* key) { return json_point(row[key]); }

TEST_F(RoomTest, ShellFacesInwardWithItsBoardsAlongTheWalls) {
    const std::size_t before = b.keep().size();
    _shell(b);
    EXPECT_EQ(b.keep().size(), before + 35);  // 4 materials, 7 plane meshes, 12 entities with transforms
    const std::vector<Part> parts = find_parts(root);
    ASSERT_EQ(parts.size(), 12u);
    for (const Part& part : parts) EXPECT_EQ(part.entity->parentNode(), root);

    // In the order made: six planes, four boards, the corner wall, the corner board.
    const std::vector<const Part*> faces = {&parts[0], &parts[1], &parts[2], &parts[3],
                                            &parts[4], &parts[5], &parts[10]};
    const std::vector<const Part*> boards = {&parts[6], &parts[7], &parts[8], &parts[9], &parts[11]};
    const QJsonArray face_rows = fixtures()["shell_faces"].toArray();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const QJsonObject row = face_rows[static_cast<int>(i)].toObject();
        SCOPED_TRACE(row["name"].toString().toStdString());
        ASSERT_EQ(faces[i]->kind, MeshKind::plane);
        const Qt3DCore::QTransform* t = transform_of(faces[i]->entity);
        expect_near(t->translation(), json_vector(row, "centre"), 1e-6f);
        // A plane mesh faces along its own +y, so turning (0, 1, 0) by the plane's rotation gives
        // the direction it faces in the room.
        expect_near(t->rotation().rotatedVector({0, 1, 0}), json_vector(row, "normal"), 1e-6f);
    }
    const auto* corner_wall = qobject_cast<Qt3DExtras::QPlaneMesh*>(mesh_of(faces[6]->entity));
    // The corner wall cuts the corner at 45 degrees: 0.7071 is the diagonal over 0.5 m along
    // either wall.
    EXPECT_NEAR(corner_wall->width(), 0.7071068f, 1e-6f);
    EXPECT_NEAR(corner_wall->height(), 2.7f, 1e-6f);

    const QJsonArray board_rows = fixtures()["shell_boards"].toArray();
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const QJsonObject row = board_rows[static_cast<int>(i)].toObject();
        SCOPED_TRACE(row["name"].toString().toStdString());
        ASSERT_EQ(boards[i]->kind, MeshKind::cube);
        const Qt3DCore::QTransform* t = transform_of(boards[i]->entity);
        expect_near(t->translation(), json_vector(row, "centre"), 1e-6f);
        expect_near(t->scale3D(), json_vector(row, "size"), 1e-6f);
        // The first four boards run along the room's axes and need no turn. The fifth follows the
        // slanted wall: a turn of -45 degrees about y takes its length from +x to halfway between
        // +x and +z.
        EXPECT_EQ(t->rotation().isIdentity(), i < 4);
    }
    // The corner board runs along the corner wall's foot.
    expect_near(transform_of(boards[4]->entity)->rotation().rotatedVector({1, 0, 0}), {0.7071068f, 0, 0.7071068f},
                1e-6f);

    // Four materials: the floor's, the ceiling's, one for the five walls and one for the boards.
    const auto material = [](const Part* part) { return material_of(part->entity); };
    EXPECT_EQ(faces[0]->diffuse.name(), "#4a505c");
    EXPECT_EQ(faces[1]->diffuse.name(), "#e8e8e6");
    // Pointers are compared, not colours, because two equal materials would look the same and
    // still be two nodes.
    for (const Part* wall : {faces[3], faces[4], faces[5], faces[6]}) EXPECT_EQ(material(wall), material(faces[2]));
    EXPECT_EQ(faces[2]->diffuse.name(), "#e2ded6");
    for (const Part* board : boards) EXPECT_EQ(material(board), material(boards[0]));
    EXPECT_EQ(boards[0]->diffuse.name(), "#5a5650");
    EXPECT_EQ(boards[0]->shininess, 20.0f);
}

TEST_F(RoomTest, CeilingLightsHangUnderTheirPanels) {
    const std::size_t before = b.keep().size();
    _fixtures(b);
    ASSERT_EQ(b.keep().size(), before + 2 + 4 * 7);  // two materials; per fixture two boxes and a light
    const QJsonArray lights = fixtures()["lights"].toArray();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("fixture " + std::to_string(i + 1));
        // Seven nodes a fixture: trim and transform, panel and transform, then the light's entity,
        // the light and its transform. Hence the offsets 0, 2, 4, 5 and 6; the third fixture
        // starts at before + 2 + 14.
        const std::size_t at = before + 2 + 7 * static_cast<std::size_t>(i);
        auto* trim = qobject_cast<QEntity*>(b.keep()[at]);
        auto* panel = qobject_cast<QEntity*>(b.keep()[at + 2]);
        auto* entity = qobject_cast<QEntity*>(b.keep()[at + 4]);
        auto* light = qobject_cast<Qt3DRender::QPointLight*>(b.keep()[at + 5]);
        auto* transform = qobject_cast<Qt3DCore::QTransform*>(b.keep()[at + 6]);
        ASSERT_TRUE(trim && panel && entity && light && transform);
        EXPECT_EQ(entity->parentNode(), root);
        EXPECT_EQ(entity->components(), (Qt3DCore::QComponentVector{light, transform}));
        EXPECT_EQ(light->color(), QColor(255, 246, 232));
        EXPECT_FLOAT_EQ(light->intensity(), 0.2f);
        // The three factors divide the intensity by 1 + 0.05 d + 0.03 d * d. At 2 m that is 1.22,
        // so 0.2 falls to about 0.164.
        EXPECT_FLOAT_EQ(light->constantAttenuation(), 1.0f);
        EXPECT_FLOAT_EQ(light->linearAttenuation(), 0.05f);
        EXPECT_FLOAT_EQ(light->quadraticAttenuation(), 0.03f);
        expect_near(transform->translation(), json_point(lights[i]), 1e-6f);

        // The trim meets the ceiling; the lit panel shows 3 mm below it, framed by 3 cm of trim.
        const Box trim_box = world_aabb(trim);
        const Box panel_box = world_aabb(panel);
        EXPECT_NEAR(trim_box.max.y(), 2.7f, 1e-6f);
        EXPECT_NEAR(trim_box.min.y() - panel_box.min.y(), 0.003f, 1e-6f);
        EXPECT_NEAR(panel_box.min.x() - trim_box.min.x(), 0.03f, 1e-6f);
        EXPECT_NEAR(trim_box.max.z() - panel_box.max.z(), 0.03f, 1e-6f);
        // Ambient equal to diffuse marks the panel as a glowing part: it looks lit by itself,
        // whatever the point lights do to it.
        EXPECT_EQ(material_of(panel)->ambient().rgb(), material_of(panel)->diffuse().value<QColor>().rgb());
    }
}

// The four loudspeakers as the room build places them, each turned towards the listening point.
TEST_F(RoomTest, LoudspeakersFaceTheListenerWithTheirTweetersAtMouthHeight) {
    const QJsonArray rows = fixtures()["loudspeakers"].toArray();
    const auto positions = speaker_positions();
    int i = 0;
    for (const auto& [name, xz] : positions.items()) {
        // The index is raised here already, so i == 1 in the count below means the first
        // loudspeaker: 28 + 6 + 1 = 35 nodes. The later ones find the shared materials in place
        // and add 29.
        const QJsonObject row = rows[i++].toObject();
        SCOPED_TRACE(name);
        const std::size_t before = b.keep().size();
        const SourceDot dot = _speaker(b, xz, name);
        // A group, five parts, the stand's seven and the marker: 14 nodes with their transforms,
        // and the materials new to the scene: the first loudspeaker's five and its stand's metal,
        // and each marker's own colour.
        EXPECT_EQ(b.keep().size() - before, 28u + (i == 1 ? 6u : 0u) + 1u);
        EXPECT_FALSE(dot.lit());

        auto* marker = qobject_cast<QEntity*>(dot.transform()->parentNode());
        auto* group = qobject_cast<QEntity*>(marker->parentNode());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->parentNode(), root);
        // A loudspeaker looks along its group's +z. The yaw is then atan2(x, z), which is 0 for +z
        // and 90 for +x; a y part of 0 shows that the group is turned without being tilted.
        const QVector3D front = transform_of(group)->rotation().rotatedVector({0, 0, 1});
        EXPECT_NEAR(std::atan2(front.x(), front.z()) * 180 / std::numbers::pi, row["yaw_deg"].toDouble(), 1e-4);
        EXPECT_NEAR(front.y(), 0.0f, 1e-7f);

        const std::vector<Part> parts = find_parts(group);
        // The parts come in the order they were made: the loudspeaker's five, the stand's seven,
        // the marker. That puts the dome at index 4 and the marker at the end.
        ASSERT_EQ(parts.size(), 1u + 4u + 7u + 1u);
        EXPECT_EQ(parts[4].kind, MeshKind::sphere);  // the tweeter's dome
        // Float transforms in a frame some metres from the origin: a few 1e-7 m.
        expect_near(world_point(parts[4].entity), json_vector(row, "tweeter"), 1e-5f);
        expect_near(world_point(marker), json_vector(row, "dot"), 1e-5f);
        EXPECT_EQ(parts.back().entity, marker);
    }
}

TEST_F(RoomTest, StandStacksFromTheFloorToTheCabinet) {
    QEntity* group = b.group(vec3(1.0, SPEAKER_HEIGHT, 2.0), 30);
    // Made before the stand, so it becomes part 0. It is centred on the group, whose origin is at
    // SPEAKER_HEIGHT, so its underside, where the top plate belongs, is 0.1805 m lower.
    auto* cabinet = b.box(group, b.material(0x26282C), {0, 0, 0}, {0.224f, 0.361f, 0.282f});
    std::size_t before = b.keep().size();
    _speaker_stand(b, group);
    EXPECT_EQ(b.keep().size(), before + 1 + 14);  // the metal, then seven parts with their transforms
    before = b.keep().size();
    _speaker_stand(b, b.group({0, 0, 0}));
    // The two extra nodes are the new group and its transform. The metal is not counted again
    // because the builder returns the one it made for the first stand.
    EXPECT_EQ(b.keep().size(), before + 2 + 14);  // a group of its own, no second metal

    std::vector<Part> parts = find_parts(group);
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(parts[0].entity, cabinet);
    const auto heights = [](const Part& part) {
        const Box box = world_aabb(part.entity);
        return std::pair{box.min.y(), box.max.y()};
    };
    const QJsonObject stack = fixtures()["stand_stack"].toObject();
    // A piece's name in the fixture and the parts it consists of. The fixture gives the lowest and
    // highest y of a piece, and the four feet share one pair.
    struct Row {
        const char* piece;
        std::vector<std::size_t> parts;
    };
    for (const Row& row : {Row{"cabinet", {0}}, Row{"top plate", {1}}, Row{"column", {2}}, Row{"base plate", {3}},
                           Row{"feet", {4, 5, 6, 7}}}) {
        SCOPED_TRACE(row.piece);
        const QJsonArray expected = stack[row.piece].toArray();
        for (std::size_t index : row.parts) {
            EXPECT_NEAR(heights(parts[index]).first, expected[0].toDouble(), 1e-6);
            EXPECT_NEAR(heights(parts[index]).second, expected[1].toDouble(), 1e-6);
        }
    }
    const QVector3D feet[4] = {{-0.12f, 0, -0.12f}, {-0.12f, 0, 0.12f}, {0.12f, 0, -0.12f}, {0.12f, 0, 0.12f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(parts[4 + k].kind, MeshKind::cylinder);
        // The part's own translation, so the feet are compared in the group's frame and the
        // group's turn of 30 degrees does not enter.
        const QVector3D at = transform_of(parts[4 + k].entity)->translation();
        EXPECT_NEAR(at.x(), feet[k].x(), 1e-7f);
        EXPECT_NEAR(at.z(), feet[k].z(), 1e-7f);
    }
    // mapVector leaves the shift out and normalising removes the scale, so what remains is the
    // direction of the part's y axis. The stand and cabinet must stay upright however the group is
    // turned.
    for (const Part& part : parts) expect_near(part.world.mapVector({0, 1, 0}).normalized(), {0, 1, 0}, 1e-6f);
}

// ---- the talker, the mouth simulator and the whole room ----

TEST_F(RoomTest, TalkerAndMouthSimulatorShareTheirOpeningsAndMetal) {
    std::size_t before = b.keep().size();
    // The talker has to be built first. The mouth simulator's count below expects the opening and
    // the metal to exist already; in the other order the new materials would be counted on the
    // other piece.
    _head_simulator(b, TALKER_POS);
    EXPECT_EQ(b.keep().size() - before, 68u);  // eight materials, 30 entities with their transforms
    // The group is the first node the call records, ahead of its eight materials, so the index
    // noted before the call finds it.
    auto* talker = qobject_cast<QEntity*>(b.keep()[before]);
    ASSERT_NE(talker, nullptr);
    EXPECT_EQ(talker->parentNode(), root);
    EXPECT_TRUE(transform_of(talker)->rotation().isIdentity());
    const std::vector<Part> talker_parts = find_parts(talker);
    ASSERT_EQ(talker_parts.size(), 29u);

    before = b.keep().size();
    const SourceDot dot = _artificial_mouth(b);
    // A group, three cylinders, eight stand parts and the marker, with their transforms; new
    // materials: the housing's, the lip ring's and the marker's (the opening and the metal are
    // the talker's).
    EXPECT_EQ(b.keep().size() - before, 29u);
    EXPECT_FALSE(dot.lit());
    auto* mouth = qobject_cast<QEntity*>(b.keep()[before]);
    ASSERT_NE(mouth, nullptr);
    const std::vector<Part> mouth_parts = find_parts(mouth);
    ASSERT_EQ(mouth_parts.size(), 12u);
    EXPECT_EQ(mouth_parts.back().entity, dot.transform()->parentNode());

    // The talker's mouth slot and the simulator's opening; the tripod's metal and the stand's.
    EXPECT_EQ(material_of(talker_parts[5].entity), material_of(mouth_parts[2].entity));
    EXPECT_EQ(material_of(talker_parts.back().entity), material_of(mouth_parts[3].entity));
    EXPECT_EQ(mouth_parts[2].diffuse.name(), "#0e0f10");
    EXPECT_EQ(mouth_parts[3].diffuse.name(), "#2c2e32");
}

// Where the pieces stand, as make_room_fixtures.py works them out from the same part sizes.
TEST_F(RoomTest, TalkerAndMouthSimulatorStandWhereThePlanPutsThem) {
    _head_simulator(b, TALKER_POS);
    (void)_artificial_mouth(b);
    const std::vector<Part> parts = find_parts(root);
    ASSERT_EQ(parts.size(), 29u + 12u);
    // Parts are listed in the order built, so the talker has 0 to 28 and the simulator's part i is
    // at 29 + i. Swapping the two builds above would make both helpers read the wrong piece.
    const auto talker = [&](std::size_t i) { return world_aabb(parts[i].entity); };
    const auto mouth = [&](std::size_t i) { return world_aabb(parts[29 + i].entity); };
    const QJsonObject f = fixtures()["talker_and_mouth"].toObject();
    const auto value = [&](const char* what) { return f[what].toDouble(); };
    const auto pair = [&](const char* what, int i) { return f[what].toArray()[i].toDouble(); };
    // Float transforms metres from the origin: a few 1e-7 m.
    constexpr double TOLERANCE = 2e-6;

    expect_near(mouth(0).centre(), json_point(f["mouth housing centre"]), TOLERANCE);
    // In its own group the housing's cylinder is laid from y onto z. The next check takes the
    // world matrix, which adds the group's turn, and so tells where the simulator points in the
    // room.
    expect_near(transform_of(parts[29].entity)->rotation().rotatedVector({0, 1, 0}), {0, 0, 1}, 1e-6f);
    expect_near(world_matrix(parts[29].entity).mapVector({0, 1, 0}).normalized(), json_point(f["mouth housing axis"]),
                1e-6f);
    EXPECT_NEAR(mouth(0).size().z(), value("mouth housing length"), TOLERANCE);
    // The lips are at the smallest z and the rear face at the largest, so the simulator opens
    // towards -z.
    EXPECT_NEAR(mouth(1).min.z(), value("lip plane z"), TOLERANCE);
    EXPECT_NEAR(mouth(0).max.z(), value("mouth rear face z"), TOLERANCE);
    for (std::size_t pad : {6u, 8u, 10u}) EXPECT_NEAR(mouth(pad).min.y(), value("mouth stand feet lowest"), TOLERANCE);

    EXPECT_NEAR(talker(0).max.y(), value("crown"), TOLERANCE);
    EXPECT_NEAR(talker(16).min.y(), pair("unit base plate", 0), TOLERANCE);
    EXPECT_NEAR(talker(16).max.y(), pair("unit base plate", 1), TOLERANCE);
    EXPECT_NEAR(talker(18).min.y(), pair("torso", 0), TOLERANCE);
    EXPECT_NEAR(talker(18).max.y(), pair("torso", 1), TOLERANCE);
    // The wings reach equally far to either side of the talker's centre line; one fixture value
    // serves for both, with the sign of the difference turned round.
    EXPECT_NEAR(talker(15).max.x() - TALKER_POS.x, value("wing outer upper x"), TOLERANCE);
    EXPECT_NEAR(TALKER_POS.x - talker(14).min.x(), value("wing outer upper x"), TOLERANCE);
    for (std::size_t foot : {24u, 26u, 28u}) EXPECT_NEAR(talker(foot).min.y(), value("tripod feet lowest"), TOLERANCE);
    // Three legs, one pointing straight back.
    EXPECT_NEAR(talker(24).centre().x(), TALKER_POS.x, TOLERANCE);
    // Straight back means the same x as the talker and a smaller z, as the talker's group is not
    // turned.
    EXPECT_LT(talker(24).centre().z(), TALKER_POS.z);
}

TEST_F(RoomTest, RoomBuildHandsBackItsNodesAndDarkMarkers) {
    QEntity* other = scene_root();
    Room room = build_room(other);
    std::vector<std::string> names;
    for (const auto& [name, dot] : room.dots.items()) names.push_back(name);
    // The order counts as well as the names: the markers are handed back as they were entered.
    EXPECT_EQ(names, (std::vector<std::string>{"hats", "front_left", "front_right", "rear_left", "rear_right",
                                               "artificial_mouth"}));
    EXPECT_EQ(std::count(room.keep.begin(), room.keep.end(), other), 0);
    for (const auto& [name, dot] : room.dots.items()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dot.lit());
        EXPECT_EQ(dot.transform()->scale3D(), QVector3D(0, 0, 0));
        auto* marker = qobject_cast<QEntity*>(dot.transform()->parentNode());
        ASSERT_NE(marker, nullptr);
        // Once in the list of nodes: a marker missing there would be unknown to the holder of the
        // room, and one listed twice would spoil the comparison of sizes below.
        EXPECT_EQ(std::count(room.keep.begin(), room.keep.end(), marker), 1);
        auto* parent = qobject_cast<QEntity*>(marker->parentNode());
        if (name == "hats") {
            // The talker's marker hangs directly under the root, so its translation is already its
            // place in the room. The others are placed relative to a group that carries the turn.
            EXPECT_EQ(parent, other);
            expect_near(transform_of(marker)->translation(), {1.33f, 1.1f, 2.4265f}, 1e-6f);
        } else {
            EXPECT_EQ(parent->parentNode(), other);  // a group of its own under the root
        }
        // Lit, the star faces its parent's +z.
        SourceDot lit = dot;
        // Switched on through a copy, since the loop's marker is const; the copy acts on the same
        // transform. It must be lit for the check because a scale of 0 maps the direction to a
        // null vector, which cannot be normalised. It is switched off again to leave the room
        // dark.
        lit.set_lit(true);
        expect_near(world_matrix(marker).mapVector({0, 0, 1}).normalized(),
                    world_matrix(parent).mapVector({0, 0, 1}).normalized(), 1e-6f);
        lit.set_lit(false);
    }

    // A second room on its own root shares no node and no material with the first.
    Room second = build_room(scene_root());
    const std::set<QNode*> first(room.keep.begin(), room.keep.end());
    // A set drops repeats, so equal sizes prove that no node was recorded twice.
    EXPECT_EQ(first.size(), room.keep.size());
    for (QNode* node : second.keep) EXPECT_EQ(first.count(node), 0u);
    // The same number of nodes again, materials included, means that the second room made its own
    // and took nothing over from the first.
    EXPECT_EQ(second.keep.size(), room.keep.size());
}

}  // namespace
