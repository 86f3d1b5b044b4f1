#include "tools/gui_screenshots/scenes.h"
#include "views/ambisonics_room.h"
#include "views/room_picture.h"
#include "views/room_plan.h"

#include <Qt3DCore/QEntity>

#include <string_view>
#include <vector>

namespace tarkel::tools {

namespace {

using views::room::Builder;
using views::room::SourceDot;

constexpr QSize PICTURE_SIZE(1280, 720);
// High in the corner the talker faces (the plan's north-west), looking across the room.
const views::CameraPose HIGH_WEST_CORNER{
    .position = {0.25f, 2.45f, 4.65f}, .view_center = {1.45f, 0.75f, 2.2f}, .fov_deg = 50};

// The shell, the ceiling lights and the four loudspeakers, every marker lit: each loudspeaker
// turned to the listening point, its stand on the floor, its marker on its tweeter.
QImage speakers() {
    Qt3DCore::QEntity root;
    Builder b(&root);
    views::room::_shell(b);
    views::room::_fixtures(b);
    const auto positions = views::room::speaker_positions();
    for (const auto& [name, xz] : positions.items()) views::room::_speaker(b, xz, name).set_lit(true);
    views::RoomPicture picture(&root);  // gone before the scene is
    return picture.render(HIGH_WEST_CORNER, PICTURE_SIZE);
}

// The whole room with `lit` markers lit, seen from `pose`.
QImage room_with(const std::vector<std::string_view>& lit, const views::CameraPose& pose) {
    Qt3DCore::QEntity root;
    views::room::Room room = views::room::build_room(&root);
    for (std::string_view name : lit) room.dots.find(name)->set_lit(true);
    views::RoomPicture picture(&root);  // gone before the scene is
    return picture.render(pose, PICTURE_SIZE);
}

}  // namespace

std::vector<PictureScene> room_scenes() {
    static const QVector3D listener = views::scene_vector(views::room::LISTENER);
    return {
        {"ambisonics_room_speakers", speakers},
        // From the listening point facing the talker, its marker lit before its mouth.
        {"ambisonics_room_talker",
         [] { return room_with({"hats"}, {.position = listener, .view_center = listener + QVector3D(0, 0, -1)}); }},
        // Facing the other way, the mouth simulator's opening towards the camera, its marker lit.
        {"ambisonics_room_mouth",
         [] {
             return room_with({"artificial_mouth"},
                              {.position = listener, .view_center = listener + QVector3D(0, 0, 1)});
         }},
        // The whole room from high in the corner the talker faces, every marker lit.
        {"ambisonics_room_overview",
         [] {
             return room_with({"hats", "front_left", "front_right", "rear_left", "rear_right", "artificial_mouth"},
                              HIGH_WEST_CORNER);
         }},
    };
}

}  // namespace tarkel::tools
