#include "ambisonics/window_model.h"
#include "audio/sound_file.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/transcript_sidecar.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/ambisonics_room.h"
#include "views/ambisonics_window.h"
#include "views/room_picture.h"
#include "foundation/error.h"

#include <Qt3DCore/QEntity>
#include <QtGui/QPainter>
#include <QtWidgets/QLayout>

#include <filesystem>
#include <memory>

namespace tarkel::tools {

namespace {

namespace amb = ambisonics;

// The Pellow demo take beside the program, with its sections and source spans.
std::shared_ptr<const amb::AmbisonicsTrack> demo_take() {
    const std::filesystem::path wav = std::filesystem::path("assets/demo/pellow_demo.wav");
    int rate = 0;
    signal::AudioBuffer capsules = audio::read_sound_file(wav, &rate);
    std::vector<amb::Section> sections;
    for (const auto& section : gui::read_label_sections(wav, rate).value_or(std::vector<gui::AudacitySection>{}))
        sections.emplace_back(section.name, section.start_sample, section.end_sample);
    return std::make_shared<const amb::AmbisonicsTrack>("pellow_demo", std::move(capsules), rate, std::move(sections),
                                                        gui::_load_source_spans(wav, rate));
}

// The window over the demo take as it opens: "360 Distractor", binaural, facing the talker; the
// room painted where the view shows, seen from the window's camera with its playing sources lit.
QImage window_scene() {
    auto window = std::make_unique<AmbisonicsWindow>(nullptr, demo_take(), std::vector<amb::InputChoice>{},
                                                     std::vector<amb::OutputChoice>{{"Headphones", std::nullopt}});
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Unshown, the window makes no 3-D view of its own (an unshown one would bring Qt 3D down
    // once the picture's renderer runs): the room picture stands in for it.
    window->layout()->activate();
    QImage image = window->grab().toImage();
    Qt3DCore::QEntity root;
    views::room::Room room = views::room::build_room(&root);
    for (const std::string& name : window->playing_sources()) room.dots.find(name)->set_lit(true);
    const QRect area = window->view_area();
    if (area.width() < 2 || area.height() < 2) throw Error("the Ambisonics window laid out no room view");
    using views::room::LISTENER;
    views::CameraPose pose{.position = LISTENER, .view_center = LISTENER + QVector3D(0, 0, -1)};
    pose.aspect = static_cast<float>(area.width()) / static_cast<float>(area.height());
    QImage picture;
    {
        views::RoomPicture renderer(&root);
        picture = renderer.render(pose, area.size());
    }
    QPainter painter(&image);
    painter.drawImage(area.topLeft(), picture);
    painter.end();
    window->close();
    return image;
}

}  // namespace

std::vector<PictureScene> ambisonics_window_scenes() {
    return {{"ambisonics_window", [] { return window_scene(); }}};
}

}  // namespace tarkel::tools
