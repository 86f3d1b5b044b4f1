#include "tools/gui_screenshots/scenes.h"
#include "views/ambisonics_room.h"
#include "views/room_picture.h"
#include "views/room_plan.h"

#include <Qt3DCore/QEntity>

#include <vector>

namespace tarkel::tools {

namespace {

using views::room::Builder;
using views::room::SourceDot;

constexpr QSize PICTURE_SIZE(1280, 720);

// The shell, the ceiling lights and the four loudspeakers, every marker lit, seen from high in
// the corner behind the talker's right (the plan's north-east): each loudspeaker turned to the
// listening point, its stand on the floor, its marker on its tweeter.
QImage speakers() {
    Qt3DCore::QEntity root;
    Builder b(&root);
    views::room::_shell(b);
    views::room::_fixtures(b);
    const auto positions = views::room::speaker_positions();
    for (const auto& [name, xz] : positions.items()) views::room::_speaker(b, xz, name).set_lit(true);
    views::RoomPicture picture(&root);  // gone before the scene is
    return picture.render({.position = {0.2f, 2.5f, 4.7f}, .view_center = {1.6f, 0.6f, 1.7f}, .fov_deg = 70},
                          PICTURE_SIZE);
}

}  // namespace

std::vector<PictureScene> room_scenes() {
    return {
        {"ambisonics_room_speakers", speakers},
    };
}

}  // namespace tarkel::tools
