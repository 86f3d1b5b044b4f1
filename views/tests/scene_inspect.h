#pragma once
#include <Qt3DCore/QAttribute>
#include <Qt3DCore/QBuffer>
#include <Qt3DCore/QEntity>
#include <Qt3DCore/QGeometry>
#include <Qt3DCore/QGeometryView>
#include <Qt3DCore/QTransform>
#include <Qt3DExtras/QCuboidMesh>
#include <Qt3DExtras/QCylinderMesh>
#include <Qt3DExtras/QDiffuseSpecularMaterial>
#include <Qt3DExtras/QPlaneMesh>
#include <Qt3DExtras/QSphereMesh>
#include <Qt3DRender/QGeometryRenderer>
#include <QtCore/QtEndian>
#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// Reading a Qt 3D scene back without rendering it: where each entity stands in the root's frame,
// the vertices Qt's meshes hold, the box an entity's mesh fills, and every visible part with its
// mesh and material. A scene is never given to an aspect engine here, so Qt's own world matrices
// stay unset; the helpers compose the transforms themselves, as the renderer would.
namespace tarkel::views::testing {

/// A new parentless root entity for a test's scene, kept until the process ends. Scenes are never
/// deleted in tests: Qt 3D 6.4's QDiffuseSpecularMaterial makes three texture parameters without a
/// parent and frees none it set no texture on, so each deleted material would leave 1.5 KB of Qt's
/// own for the leak check to report. A kept scene stays reachable, and a node of ours made without
/// a parent is still reported.
inline Qt3DCore::QEntity* scene_root() {
    static auto* const roots = new std::vector<Qt3DCore::QEntity*>;  // never destroyed, so never freed
    return roots->emplace_back(new Qt3DCore::QEntity);
}

inline Qt3DCore::QTransform* transform_of(const Qt3DCore::QEntity* entity) {
    const auto transforms = entity->componentsOfType<Qt3DCore::QTransform>();
    return transforms.isEmpty() ? nullptr : transforms.front();
}

/// The entity's frame in the frame of the top of its tree: the product of QTransform::matrix() of
/// the entity and of every entity above it, outermost first.
inline QMatrix4x4 world_matrix(const Qt3DCore::QEntity* entity) {
    QMatrix4x4 world;
    for (const Qt3DCore::QNode* node = entity; node; node = node->parentNode())
        if (const auto* above = qobject_cast<const Qt3DCore::QEntity*>(node))
            if (const auto* transform = transform_of(above)) world = transform->matrix() * world;
    return world;
}

/// Where `local`, a point of the entity's own frame, lies in the top frame.
inline QVector3D world_point(const Qt3DCore::QEntity* entity, QVector3D local = {}) {
    return world_matrix(entity).map(local);
}

inline Qt3DRender::QGeometryRenderer* mesh_of(const Qt3DCore::QEntity* entity) {
    const auto meshes = entity->componentsOfType<Qt3DRender::QGeometryRenderer>();
    return meshes.isEmpty() ? nullptr : meshes.front();
}

inline Qt3DExtras::QDiffuseSpecularMaterial* material_of(const Qt3DCore::QEntity* entity) {
    const auto materials = entity->componentsOfType<Qt3DExtras::QDiffuseSpecularMaterial>();
    return materials.isEmpty() ? nullptr : materials.front();
}

/// A mesh's geometry: its own, or (Qt's ready-made meshes) its view's.
inline Qt3DCore::QGeometry* geometry_of(const Qt3DRender::QGeometryRenderer* mesh) {
    if (mesh->geometry()) return mesh->geometry();
    return mesh->view() ? mesh->view()->geometry() : nullptr;
}

/// The positions the mesh's vertex buffer holds, in the mesh's own frame, in buffer order (indices
/// are not followed). Qt's meshes fill their buffers when their settings are made.
inline std::vector<QVector3D> mesh_vertices(const Qt3DRender::QGeometryRenderer* mesh) {
    std::vector<QVector3D> points;
    const Qt3DCore::QGeometry* geometry = geometry_of(mesh);
    if (!geometry) return points;
    for (const Qt3DCore::QAttribute* attribute : geometry->attributes()) {
        if (attribute->name() != Qt3DCore::QAttribute::defaultPositionAttributeName()) continue;
        const QByteArray data = attribute->buffer()->data();
        const unsigned stride = attribute->byteStride() ? attribute->byteStride() : 4 * attribute->vertexSize();
        for (unsigned i = 0; i < attribute->count(); ++i) {
            float xyz[3];
            for (int c = 0; c < 3; ++c) {
                std::uint32_t word;
                std::memcpy(&word, data.constData() + attribute->byteOffset() + i * stride + 4 * c, 4);
                xyz[c] = std::bit_cast<float>(qFromLittleEndian(word));
            }
            points.emplace_back(xyz[0], xyz[1], xyz[2]);
        }
    }
    return points;
}

/// An axis-aligned box in the top frame.
struct Box {
    QVector3D min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::max()};
    QVector3D max{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                  std::numeric_limits<float>::lowest()};
    [[nodiscard]] QVector3D centre() const { return (min + max) / 2; }
    [[nodiscard]] QVector3D size() const { return max - min; }
};

/// The box that the vertices of the entity's mesh fill, through the entity's world matrix.
inline Box world_aabb(const Qt3DCore::QEntity* entity) {
    Box box;
    const QMatrix4x4 world = world_matrix(entity);
    for (const QVector3D& local : mesh_vertices(mesh_of(entity))) {
        const QVector3D p = world.map(local);
        for (int c = 0; c < 3; ++c) {
            box.min[c] = std::min(box.min[c], p[c]);
            box.max[c] = std::max(box.max[c], p[c]);
        }
    }
    return box;
}

enum class MeshKind { cube, sphere, cylinder, plane, custom };

inline MeshKind kind_of(const Qt3DRender::QGeometryRenderer* mesh) {
    if (qobject_cast<const Qt3DExtras::QCuboidMesh*>(mesh)) return MeshKind::cube;
    if (qobject_cast<const Qt3DExtras::QSphereMesh*>(mesh)) return MeshKind::sphere;
    if (qobject_cast<const Qt3DExtras::QCylinderMesh*>(mesh)) return MeshKind::cylinder;
    if (qobject_cast<const Qt3DExtras::QPlaneMesh*>(mesh)) return MeshKind::plane;
    return MeshKind::custom;
}

/// One visible node: an entity with a mesh, what it is made of and where it stands.
struct Part {
    Qt3DCore::QEntity* entity;
    MeshKind kind;
    QColor diffuse;
    QColor ambient;
    float specular;  // the specular grey's level
    float shininess;
    QMatrix4x4 world;
};

/// Every entity under `top` (not `top` itself) that has a mesh, depth first with children in the
/// order they were made, which is the order of creation for a scene built group by group.
inline std::vector<Part> find_parts(const Qt3DCore::QEntity* top) {
    std::vector<Part> parts;
    const std::function<void(const Qt3DCore::QNode*)> visit = [&](const Qt3DCore::QNode* node) {
        for (Qt3DCore::QNode* child : node->childNodes()) {
            auto* entity = qobject_cast<Qt3DCore::QEntity*>(child);
            if (!entity) continue;
            if (Qt3DRender::QGeometryRenderer* mesh = mesh_of(entity)) {
                const auto* mat = material_of(entity);
                parts.push_back({entity, kind_of(mesh), mat ? mat->diffuse().value<QColor>() : QColor(),
                                 mat ? mat->ambient() : QColor(),
                                 mat ? static_cast<float>(mat->specular().value<QColor>().redF()) : 0.0f,
                                 mat ? mat->shininess() : 0.0f, world_matrix(entity)});
            }
            visit(entity);
        }
    };
    visit(top);
    return parts;
}

}  // namespace tarkel::views::testing
