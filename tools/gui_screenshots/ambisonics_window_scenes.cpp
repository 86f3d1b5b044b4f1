#include "ambisonics/window_model.h"
#include "audio/sound_file.h"
#include "audio/tests/fake_backend.h"
#include "foundation/error.h"
#include "foundation/runtime_paths.h"
#include "gui/model/label_sidecar.h"
#include "gui/model/transcript_sidecar.h"
#include "tools/gui_screenshots/scenes.h"
#include "views/ambisonics_preparation_dialog.h"
#include "views/ambisonics_room.h"
#include "views/ambisonics_window.h"
#include "views/room_picture.h"

#include <Qt3DCore/QEntity>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

namespace tarkel::tools {

namespace {

namespace amb = ambisonics;

// The Pellow demo take among the shipped files (beside the program, whatever the current folder),
// with its sections and source spans.
std::shared_ptr<const amb::AmbisonicsTrack> demo_take() {
    const std::optional<std::filesystem::path> found =
        foundation::find_shipped_file(std::filesystem::path("assets") / "demo" / "pellow_demo.wav");
    if (!found) throw Error("the Pellow demo take is not among the shipped files");
    const std::filesystem::path& wav = *found;
    int rate = 0;
    signal::AudioBuffer capsules = audio::read_sound_file(wav, &rate);
    std::vector<amb::Section> sections;
    for (const auto& section : gui::read_label_sections(wav, rate).value_or(std::vector<gui::AudacitySection>{}))
        sections.emplace_back(section.name, section.start_sample, section.end_sample);
    return std::make_shared<const amb::AmbisonicsTrack>("pellow_demo", std::move(capsules), rate, std::move(sections),
                                                        gui::_load_source_spans(wav, rate));
}

// The window as it stands now grabbed, the room painted where the view shows, seen from the
// window's camera with the window's playing sources lit. Unshown, the window makes no 3-D view of
// its own (an unshown one would bring Qt 3D down once the picture's renderer runs): the room
// picture stands in for it.
QImage composed(AmbisonicsWindow& window) {
    window.layout()->activate();
    QImage image = window.grab().toImage();
    Qt3DCore::QEntity root;
    views::room::Room room = views::room::build_room(&root);
    for (const std::string& name : window.playing_sources()) room.dots.find(name)->set_lit(true);
    const QRect area = window.view_area();
    if (area.width() < 2 || area.height() < 2) throw Error("the Ambisonics window laid out no room view");
    const QVector3D listener = views::scene_vector(views::room::LISTENER);
    views::CameraPose pose{.position = listener, .view_center = listener + QVector3D(0, 0, -1)};
    pose.aspect = static_cast<float>(area.width()) / static_cast<float>(area.height());
    QImage picture;
    {
        views::RoomPicture renderer(&root);
        picture = renderer.render(pose, area.size());
    }
    QPainter painter(&image);
    painter.drawImage(area.topLeft(), picture);
    painter.end();
    return image;
}

std::unique_ptr<AmbisonicsWindow> demo_window(views::AmbisonicsServices services = {},
                                              std::vector<amb::OutputChoice> outputs = std::vector<amb::OutputChoice>{
                                                  {"Headphones", std::nullopt}}) {
    // A scene that plays nothing still needs a backend for the player: one that is never opened.
    if (!services.audio_backend) services.audio_backend = std::make_shared<audio::testing::FakeBackend>();
    auto window = std::make_unique<AmbisonicsWindow>(nullptr, demo_take(), std::vector<amb::InputChoice>{},
                                                     std::move(outputs), 0, 0, std::move(services));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

// The window over the demo take as it opens: "360 Distractor", binaural, facing the talker. Its
// region "left": the top row up to Rendering's list over the room, cut there, down to the play
// button and the time line. The window is drawn as wide as brings the time line's end under
// Rendering's list, so that the sources' legend after it starts past the figure.
Picture window_scene() {
    auto window = demo_window();
    const auto lists = window->findChildren<QComboBox*>();
    auto* seek = window->findChild<QSlider*>("seek_slider");
    if (lists.isEmpty() || !seek) throw Error("the Ambisonics window lacks its lists or its seek bar");
    const auto right_end = [&](const QWidget& part) { return part.mapTo(window.get(), QPoint(part.width(), 0)).x(); };
    window->layout()->activate();
    int lists_end = 0;
    for (const QComboBox* list : lists) lists_end = std::max(lists_end, right_end(*list));
    window->resize(window->width() + lists_end - 1 - right_end(*seek), window->height());
    Picture picture(composed(*window));
    picture.read(*window);
    std::vector<const QWidget*> parts{seek};
    for (const QComboBox* list : lists)
        if (list->isVisibleTo(window.get())) parts.push_back(list);
    for (const QToolButton* play : window->findChildren<QToolButton*>())  // the window's one tool button
        if (play->isVisibleTo(window.get())) parts.push_back(play);
    picture.mark("left", *window, parts);
    window->close();
    return picture;
}

// The window on a machine without any audio device: Play greyed, the reason in the status line in
// the normal text colour (hints on using the window stay pale).
QImage no_output_scene() {
    auto window = demo_window({}, {});
    QImage image = composed(*window);
    window->close();
    return image;
}

// The same part playing on a fake headphone output, its handle dragged two seconds in, where the
// talker and the front-left speaker both play: their dots lit, their legend dots filled.
QImage playing_scene() {
    auto backend = std::make_shared<audio::testing::FakeBackend>();
    backend->table = audio::testing::linux_device_table();
    auto window = demo_window({.audio_backend = backend, .make_renderer = {}});
    window->toggle_play();
    auto* seek = window->findChild<QSlider*>("seek_slider");
    if (!seek) throw Error("the Ambisonics window has no seek bar");
    seek->setSliderDown(true);
    seek->setSliderPosition(2000);
    seek->setSliderDown(false);
    // One tick of the window's own timer brings the dots and the legend to the new playhead.
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();
    QImage image = composed(*window);
    window->close();
    return image;
}

// The demo take being prepared for the window, 40 % done, over the main window it opens from.
Picture preparing_scene() {
    ShownWindow shown(QSize(1280, 800));
    AmbisonicsPreparationDialog dialog(shown.window.get(), "pellow_demo");
    dialog.show();
    dialog.set_fraction(0.4);
    views::testing::pump_for(std::chrono::milliseconds(50));
    return centred_over(*shown.window, dialog);
}

// The calibration tables being read before the window opens: the busy bar.
Picture reading_tables_scene() {
    ShownWindow shown(QSize(1280, 800));
    AmbisonicsPreparationDialog dialog(shown.window.get(), "pellow_demo");
    dialog.show();
    dialog.show_reading_tables();
    views::testing::pump_for(std::chrono::milliseconds(300));
    return centred_over(*shown.window, dialog);
}

}  // namespace

std::vector<PictureScene> ambisonics_window_scenes() {
    return {{"ambisonics_window", [] { return window_scene(); }},
            {"ambisonics_window_playing", [] { return playing_scene(); }},
            {"ambisonics_window_no_output", [] { return no_output_scene(); }},
            {"ambisonics_preparing", [] { return preparing_scene(); }},
            {"ambisonics_reading_tables", [] { return reading_tables_scene(); }}};
}

}  // namespace tarkel::tools
