/*
 * Runs the modal dialog that plays a recording or a live capture while the user looks around a 3-D
 * room. Head pose flows one way: the view calls back, _apply_camera copies its pose to the Qt 3D
 * camera and its matrix to the player, and the heading line follows. Playback calls are handed
 * callbacks from _outcome, each stamped with a rising operation number; a failure returns through
 * the mailbox and is shown only if no newer operation has begun. With OpenGL the view is made in
 * the first showEvent, so code that uses it has to accept a null view until then.
 */
#include "views/ambisonics_window.h"

#include "ambisonics/ambisonics_player.h"
#include "ambisonics/head.h"
#include "ambisonics/view_renderer.h"
#include "foundation/console.h"
#include "foundation/translated_text.h"
#include "views/cascading_combo_box.h"
#include "views/look_view.h"
#include "views/room_picture.h"  // gl_available
#include "views/selector_roles.h"
#include "views/slot_guard.h"

#include <Qt3DCore/QEntity>
#include <Qt3DExtras/QForwardRenderer>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QCameraLens>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace amb = tarkel::ambisonics;
using tarkel::foundation::fill;
using tarkel::foundation::qt_text;
using tarkel::views::connect_guarded;
using tarkel::views::guarded;

// Shared by all windows of the process: a constructor applies it to its new player and
// _on_render_changed writes it, so the next window opens in the mode chosen last.
std::string AmbisonicsWindow::_last_render_mode{amb::RENDER_BINAURAL};

namespace {

// The status line's looks: pale for hints on how to use the window, the text colour for a reason
// it cannot play (named, not left to an empty sheet, which a widget not yet polished ignores).
const QLatin1String HINT_STYLE("color: palette(mid);");
const QLatin1String REASON_STYLE("color: palette(window-text);");

std::shared_ptr<amb::ViewRenderer> renderer_of(const tarkel::views::AmbisonicsServices& services) {
    if (services.make_renderer) return services.make_renderer();
    return std::make_shared<amb::ViewRenderer>();
}

// The Audio dropdown holds each item's choice as a list (kind, start, end), which compares by value.
QVariant choice_data(const amb::AudioChoice& choice) {
    // The order kind, start, end is the format choice_of reads back, so the two functions have to
    // change together.
    return QVariantList{qt_text(choice.kind), QVariant::fromValue<qlonglong>(choice.start),
                        QVariant::fromValue<qlonglong>(choice.end)};
}

// With no item selected, currentData() gives an invalid QVariant, which converts to an empty list.
// Its size is 0 and not 3, so the answer is "no choice" rather than a choice filled with zeros.
std::optional<amb::AudioChoice> choice_of(const QVariant& data) {
    const QVariantList list = data.toList();
    if (list.size() != 3) return std::nullopt;
    return amb::AudioChoice{list[0].toString().toStdString(), list[1].toLongLong(), list[2].toLongLong()};
}

}  // namespace

// The track is prepared as an argument of the other constructor, so that work is finished before
// any widget or player exists, and an exception from it leaves no half-built window.
AmbisonicsWindow::AmbisonicsWindow(QWidget* parent, Track track, std::vector<amb::InputChoice> inputs,
                                   std::vector<amb::OutputChoice> outputs, int input_index, int output_index,
                                   tarkel::views::AmbisonicsServices services)
    : AmbisonicsWindow(parent, amb::prepare(std::move(track)), std::move(inputs), std::move(outputs), input_index,
                       output_index, std::move(services)) {}

AmbisonicsWindow::AmbisonicsWindow(QWidget* parent, amb::PreparedTrack prepared, std::vector<amb::InputChoice> inputs,
                                   std::vector<amb::OutputChoice> outputs, int input_index, int output_index,
                                   tarkel::views::AmbisonicsServices services)
    : QDialog(parent),
      _track(std::move(prepared.track)),
      _inputs(std::move(inputs)),
      _outputs(std::move(outputs)),
      _player(std::make_unique<amb::AmbisonicsPlayer>(services.audio_backend, renderer_of(services))),
      _parts(std::move(prepared.parts)),
      _front(prepared.front) {
    // Qt deletes the window once it is closed, so it has to be created with new, and a pointer
    // kept by the caller is dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1100, 720);
    // Has to come before _construct: _fill_render_combo selects its row from the mode the player's
    // renderer reports, and does so with signals blocked, so a mode set later would leave the
    // dropdown showing the wrong row.
    _player->set_render_mode(_last_render_mode);
    if (_front) tarkel::foundation::write_err(amb::talker_line(*_front) + "\n");
    _spans = amb::build_schedule(_track.get());
    _construct(input_index, output_index);
}

// The mailbox closes first because the functions posted to it hold this window's pointer, and
// closing the player may still report a failure. The timer stops before the player closes, so no
// tick falls into the shutdown.
AmbisonicsWindow::~AmbisonicsWindow() {
    _mailbox.close();
    if (_timer) _timer->stop();
    _player->close();
}

// The order matters: the widgets have to exist before _retranslate_ui writes their texts and fills
// two of the dropdowns, and the handlers called at the end read those dropdowns.
void AmbisonicsWindow::_construct(int input_index, int output_index) {
    _build_ui(input_index, output_index);
    _retranslate_ui();
    _timer = new QTimer(this);
    _timer->setInterval(amb::TICK_MS);
    connect_guarded(_timer, &QTimer::timeout, this, [this] { _tick(); });
    _timer->start();
    _space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect_guarded(_space, &QShortcut::activated, this, [this] { toggle_play(); });
    // The audio list was filled with its signals blocked and the slider was set before its signal
    // was connected, so neither handler has run yet. Calling them by hand loads the first choice
    // and gives the player its starting gain.
    _on_source_changed();
    _on_gain_changed(volume_slider->value());
    // With OpenGL this returns at once, as there is no view yet, and showEvent repeats it. Without
    // OpenGL it gives the player its first orientation.
    _apply_camera();
    _update_sources();
}

const std::string& AmbisonicsWindow::last_render_mode() { return _last_render_mode; }

// Makes the widgets without their translatable texts, which _retranslate_ui supplies so that a
// language change can redo them. Signals are connected at the end, after the starting values are
// set, so that setting up runs no handler on a half-built window.
void AmbisonicsWindow::_build_ui(int input_index, int output_index) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);

    auto* controls = new QHBoxLayout;
    _audio_label = new QLabel;
    audio_combo = new QComboBox;
    audio_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _input_label = new QLabel;
    input_combo = new QComboBox;
    input_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    input_combo->setMaximumWidth(320);
    for (const amb::InputChoice& input : _inputs) input_combo->addItem(qt_text(input.label()));
    // An index outside the list is clamped: with three inputs, 7 selects row 2 and -1 selects row
    // 0. An empty list is left alone and its current row stays -1, which _current_input reads as
    // no input.
    if (!_inputs.empty())
        input_combo->setCurrentIndex(std::max(0, std::min(input_index, static_cast<int>(_inputs.size()) - 1)));
    _output_label = new QLabel;
    output_combo = new QComboBox;
    output_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    output_combo->setMaximumWidth(320);
    for (const amb::OutputChoice& output : _outputs) output_combo->addItem(qt_text(output.label()));
    if (!_outputs.empty())
        output_combo->setCurrentIndex(std::max(0, std::min(output_index, static_cast<int>(_outputs.size()) - 1)));
    _render_label = new QLabel;
    render_combo = new tarkel::views::CascadingComboBox;
    _volume_label = new QLabel;
    volume_slider = new QSlider(Qt::Horizontal);
    // The range has to be set before the value: a QSlider limits its value to the range in force,
    // which starts as 0 to 99, so a negative gain set first would turn into 0.
    volume_slider->setRange(amb::GAIN_DB_RANGE.first, amb::GAIN_DB_RANGE.second);
    volume_slider->setValue(amb::GAIN_DB_DEFAULT);
    volume_slider->setFixedWidth(110);
    _volume_value = new QLabel;
    _volume_value->setMinimumWidth(48);
    reset_btn = new QPushButton;
    for (QWidget* w : std::initializer_list<QWidget*>{_audio_label, audio_combo, _input_label, input_combo,
                                                      _output_label, output_combo, _render_label, render_combo})
        controls->addWidget(w);
    controls->addSpacing(8);
    controls->addWidget(_volume_label);
    controls->addWidget(volume_slider);
    controls->addWidget(_volume_value);
    controls->addStretch();
    controls->addWidget(reset_btn);
    outer->addLayout(controls);

    // The room's place: the view's container, made with the view; or the line saying why there is
    // none. Without OpenGL the view is made now and never shown, so the head logic still runs.
    _view_slot = new QVBoxLayout;
    _view_slot->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(_view_slot, 1);
    // With OpenGL the line stays empty and keeps the room's place until the view replaces it.
    _gl = tarkel::views::gl_available();
    _placeholder = new QLabel;
    _placeholder->setAlignment(Qt::AlignCenter);
    _placeholder->setMinimumSize(480, 300);
    _view_slot->addWidget(_placeholder);
    if (!_gl) {
        tarkel::foundation::write_err("[ambisonics] 3-D view unavailable: no OpenGL context\n");
        _build_view();
    }

    auto* transport = new QHBoxLayout;
    play_btn = new QToolButton;
    play_btn->setIconSize(QSize(22, 22));
    play_btn->setAutoRaise(false);
    time_label = new QLabel;
    time_label->setMinimumWidth(110);
    seek_slider = new QSlider(Qt::Horizontal);
    seek_slider->setObjectName("seek_slider");
    heading_label = new QLabel;
    heading_label->setMinimumWidth(240);
    heading_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    transport->addWidget(play_btn);
    transport->addWidget(time_label);
    transport->addWidget(seek_slider, 1);
    sources_label = new QLabel;
    sources_label->setTextFormat(Qt::RichText);
    transport->addWidget(sources_label);
    transport->addWidget(heading_label);
    outer->addLayout(transport);

    status_label = new QLabel;
    // Failure texts from the audio side are shown here. As plain text they appear exactly as
    // received; a QLabel left to its default would read text that looks like markup as rich text.
    status_label->setTextFormat(Qt::PlainText);
    status_label->setStyleSheet(HINT_STYLE);
    status_label->setWordWrap(true);
    outer->addWidget(status_label);
    for (QLabel* plain : {_audio_label, _input_label, _output_label, _render_label, _volume_label, _volume_value,
                          time_label, heading_label})
        plain->setTextFormat(Qt::PlainText);

    // The dropdown handlers ignore the signal's row and read the current item themselves, which is
    // why they can also be called directly, as _construct does.
    connect_guarded(audio_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_source_changed(); });
    connect_guarded(input_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_input_changed(); });
    connect_guarded(output_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_output_changed(); });
    connect_guarded(render_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_render_changed(); });
    connect_guarded(volume_slider, &QSlider::valueChanged, this, [this](int db) { _on_gain_changed(db); });
    connect_guarded(reset_btn, &QPushButton::clicked, this, [this] {
        if (view) view->reset();
    });
    connect_guarded(play_btn, &QToolButton::clicked, this, [this] { toggle_play(); });
    connect_guarded(seek_slider, &QSlider::sliderPressed, this, [this] { _on_seek_pressed(); });
    connect_guarded(seek_slider, &QSlider::sliderReleased, this, [this] { _on_seek_released(); });
    connect_guarded(seek_slider, &QSlider::sliderMoved, this, [this](int) { _on_seek_moved(); });
    // The output row was selected before its signal was connected, so the player has to be told
    // the first device here.
    _player->set_output_device(_current_output());
}

// Runs once per window: from _build_ui when there is no OpenGL, otherwise from the first
// showEvent. Only with OpenGL is the view wrapped in a container and put on screen.
void AmbisonicsWindow::_build_view() {
    view = std::make_unique<tarkel::views::LookView>(
        [this] { guarded([this] { _apply_camera(); }); },
        [this](QKeyEvent* event) { guarded([this, event] { _on_view_key(*event); }); });
    view->defaultFrameGraph()->setClearColor(QColor(20, 22, 26));
    // The root is made without a parent, as build_room expects, and is filled before
    // setRootEntity, so the view receives a complete scene.
    _root = new Qt3DCore::QEntity;
    tarkel::views::room::Room room = tarkel::views::room::build_room(_root);
    // The markers in _dots point at transforms that are listed among these nodes, so the two
    // members belong together and stay for as long as the room is shown.
    _scene_nodes = std::move(room.keep);
    _dots = std::move(room.dots);
    // The scene is in metres, so anything nearer than 3 cm or farther than 40 m is cut off. The
    // field of view is only a starting value; _apply_camera replaces it with the view's own.
    view->camera()->lens()->setPerspectiveProjection(static_cast<float>(amb::FOV_DEFAULT), 16.0f / 9.0f, 0.03f, 40.0f);
    view->setRootEntity(_root);
    if (_gl) {
        _container = QWidget::createWindowContainer(view.get(), this);
        _container->setMinimumSize(480, 300);
        _container->setFocusPolicy(Qt::StrongFocus);
        // Deleting the label also takes it out of the layout, leaving its place to the container.
        // The pointer may be null from here on: _retranslate_ui uses it only when _gl is false,
        // the case in which the label stays.
        delete _placeholder;
        _placeholder = nullptr;
        _view_slot->addWidget(_container);
    }
}

void AmbisonicsWindow::showEvent(QShowEvent* event) {
    guarded([this] {
        // Qt sends a show event every time the window is shown; testing the view limits the build
        // to the first one.
        if (!_gl || view) return;
        // Made on the first show: an OpenGL view that is never shown brings Qt 3D down.
        _build_view();
        _apply_camera();
        // What _lit holds dates from before the room existed, while the new markers all start
        // dark. Emptying it first makes _update_sources begin afresh instead of from a state these
        // markers were never given. If nothing was held, there is nothing to repeat.
        const auto lit = _lit;
        _lit.reset();
        if (lit) _update_sources();
    });
    QDialog::showEvent(event);
}

// Runs at construction and again on each language change, possibly during playback, so it has to
// be repeatable: the two dropdowns it refills keep their selection and their handlers do not run.
void AmbisonicsWindow::_retranslate_ui() {
    const std::string name = _track ? _track->name : std::string();
    const QString title = tr("Ambisonics");
    setWindowTitle(name.empty() ? title : title + QString::fromUtf8(" \u2014 ") + qt_text(name));
    _audio_label->setText(tr("Audio:"));
    _input_label->setText(tr("Input:"));
    _output_label->setText(tr("Output:"));
    _render_label->setText(tr("Rendering:"));
    _fill_render_combo();
    _volume_label->setText(tr("Volume:"));
    reset_btn->setText(tr("Reset View"));
    reset_btn->setToolTip(tr("Face the talker again (or double-click the room)."));
    output_combo->setToolTip(
        tr("Where the sound plays. Use headphones: the sound turns with the view, as if you "
           "stood where the microphone stood."));
    input_combo->setToolTip(tr("The live Pellow capture used when Audio is set to Live Input."));
    if (!_gl) _placeholder->setText(tr("The 3-D view needs OpenGL, which is not available here."));
    _fill_audio_combo();
    _update_volume_label();
    _update_heading();
    _update_transport();
    _set_hint();
}

void AmbisonicsWindow::_fill_audio_combo() {
    const std::optional<amb::AudioChoice> current = _source;
    // Clearing and refilling moves the current row. Unblocked, each move would run
    // _on_source_changed, which closes the player, so a language change would interrupt the sound.
    const QSignalBlocker block(audio_combo);
    audio_combo->clear();
    for (const amb::PlayablePart& part : _parts)
        audio_combo->addItem(part.name ? qt_text(*part.name) : tr("Whole Recording"),
                             choice_data({std::string(amb::FILE_TAG), part.start, part.end}));
    // Live input has no extent, so its start and end are both 0; _on_source_changed reads them for
    // file choices only.
    if (!_inputs.empty()) audio_combo->addItem(tr("Live Input"), choice_data({std::string(amb::LIVE_TAG), 0, 0}));
    // On the first fill nothing is chosen yet, so the first item whose text begins with
    // DEFAULT_SECTION wins; later the item whose data equals the present choice does. Without a
    // match row 0 is taken, and an empty list gets -1.
    int index = 0;
    for (int i = 0; i < audio_combo->count(); ++i) {
        const bool match = current ? choice_of(audio_combo->itemData(i)) == current
                                   : audio_combo->itemText(i).startsWith(qt_text(amb::DEFAULT_SECTION));
        if (match) {
            index = i;
            break;
        }
    }
    audio_combo->setCurrentIndex(audio_combo->count() ? index : -1);
}

void AmbisonicsWindow::_fill_render_combo() {
    const std::array<std::pair<std::string_view, QString>, 3> texts{{
        {amb::RENDER_BEAM, tr("Mono Beam")},
        {amb::RENDER_STEREO, tr("Stereo Beam Pair")},
        {amb::RENDER_BINAURAL, tr("Binaural")},
    }};
    // Goes row by row with texts above: the loop pairs the two by index, so a mode added or moved
    // in one has to be added or moved in the other.
    const std::array<QString, 3> descriptions{
        tr("One beam aimed where you look, the same\nsignal in both ears, like Linear Fixed.\nClearest, but sounds "
           "don't move left/right."),
        tr("Two beams 45° left and right of where you\nlook, one per ear, like a stereo mic pair.\nSounds keep their "
           "left / right place."),
        tr("The whole sound field as a head hears it:\nsounds keep their direction all around.\nThe most spatial, and "
           "the least clear."),
    };
    // The mode is asked of the renderer, not of the dropdown, whose rows are about to be cleared.
    // A mode that is not in the list makes findData return -1, which becomes row 0.
    const QString mode = qt_text(amb::render_mode_text(_player->renderer().mode()));
    // Unblocked, the first addItem would make row 0 current, and _on_render_changed would then
    // store Mono Beam both in the player and as the mode for later windows.
    const QSignalBlocker block(render_combo);
    render_combo->clear();
    for (std::size_t row = 0; row < texts.size(); ++row) {
        render_combo->addItem(texts[row].second, qt_text(texts[row].first));
        render_combo->setItemData(render_combo->count() - 1, descriptions[row], tarkel::views::DescriptionRole);
    }
    render_combo->setCurrentIndex(std::max(0, render_combo->findData(mode)));
    render_combo->rebuild_menu();
}

void AmbisonicsWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) guarded([this] { _retranslate_ui(); });
    QDialog::changeEvent(event);
}

// The rows were added in the order of _outputs and are not refilled, so the row is also the index.
// With no outputs the row is -1 and the result is empty.
std::optional<int> AmbisonicsWindow::_current_output() const {
    const int i = output_combo->currentIndex();
    if (i < 0 || i >= static_cast<int>(_outputs.size())) return std::nullopt;
    return _outputs[static_cast<std::size_t>(i)].device();
}

std::optional<amb::InputChoice> AmbisonicsWindow::_current_input() const {
    const int i = input_combo->currentIndex();
    if (i < 0 || i >= static_cast<int>(_inputs.size())) return std::nullopt;
    return _inputs[static_cast<std::size_t>(i)];
}

void AmbisonicsWindow::_on_source_changed() {
    const std::optional<amb::AudioChoice> chosen = choice_of(audio_combo->currentData());
    // Has to be read before close, which ends playback. Since the player is stopped by then, the
    // toggle_play at the end starts the new choice instead of stopping it.
    const bool was_playing = _player->is_playing();
    _player->close(_outcome());
    _source = chosen;
    if (_source && _source->kind == amb::FILE_TAG) {
        const auto start = static_cast<std::size_t>(_source->start);
        const auto end = static_cast<std::size_t>(_source->end);
        // rows takes a first row and a count, not an end: a part from 48000 to 144000 is asked for
        // as (48000, 96000).
        _player->load(_track->capsules.rows(start, end - start));
        // The offset belongs to the recording, so it is used for file choices only, with 0 when
        // none was found. The other branch sets it back to 0, or live input would keep the
        // recording's offset.
        _player->set_front_offset(_front.value_or(0.0));
    } else {
        _player->set_front_offset(0.0);
    }
    _update_transport();
    _set_hint();
    if (was_playing) toggle_play();
}

void AmbisonicsWindow::_on_input_changed() {
    // Without a running capture there is nothing to do: toggle_play reads the selected input when
    // it next starts one.
    if (!_player->is_live()) return;
    _player->stop_live(_outcome());
    toggle_play();
}

void AmbisonicsWindow::_on_output_changed() {
    // A running capture is stopped, given the new device and started again, in that order, because
    // toggle_play would only stop a player still running. Otherwise the player takes the device
    // directly and reports a failure through the outcome.
    if (_player->is_live()) {
        _player->stop_live(_outcome());
        _player->set_output_device(_current_output());
        toggle_play();
        return;
    }
    _player->set_output_device(_current_output(), _outcome());
    _update_transport();
}

void AmbisonicsWindow::_on_render_changed() {
    const QString key = render_combo->currentData().toString();
    // With no row selected the data converts to an empty string; the player and the remembered
    // mode then stay as they are.
    if (key.isEmpty()) return;
    _player->set_render_mode(key.toStdString());
    _last_render_mode = key.toStdString();
}

void AmbisonicsWindow::_on_gain_changed(int db) {
    _player->set_gain_db(db);
    _update_volume_label();
}

void AmbisonicsWindow::_update_volume_label() {
    const int db = volume_slider->value();
    // The sign is written for zero too: "+0 dB".
    _volume_value->setText(fill(tr("{db:+d} dB"), {{"db", (db >= 0 ? "+" : "") + std::to_string(db)}}));
}

bool AmbisonicsWindow::is_live_source() const { return amb::is_live_source(_source); }

// Decides from the player's present state: one that is playing is stopped whatever is selected, so
// a caller that wants a restart has to stop it first. The transport is refreshed on every path,
// including those that start nothing.
void AmbisonicsWindow::toggle_play() {
    if (_player->is_playing()) {
        _player->close(_outcome());
    } else if (_outputs.empty()) {
        // Play is disabled then; the Space key lands here too and starts nothing.
    } else if (is_live_source()) {
        // A failure, told at once or later, comes back through the outcome.
        if (const auto input = _current_input()) (void)_player->start_live(*input, _outcome());
    } else if (_source) {
        (void)_player->play(_outcome());
    }
    _update_transport();
}

// Making a callback already counts as a new operation: the number rises here, not when the
// callback runs. If operation 4 fails after a callback for 5 was made, _on_outcome drops the
// failure. Ask for one only when handing it to the player. Success posts nothing.
std::function<void(const std::optional<std::string>&)> AmbisonicsWindow::_outcome() {
    return [post = _mailbox.poster(), this, operation = ++_operation](const std::optional<std::string>& failure) {
        if (failure) post([this, operation, failure] { _on_outcome(operation, failure); });
    };
}

void AmbisonicsWindow::_on_outcome(std::uint64_t operation, const std::optional<std::string>& failure) {
    // A later operation has its own outcome: this one's failure no longer says what the player does.
    if (!failure || operation != _operation) return;
    // A live start whose capture or output failed leaves nothing open.
    _player->stop_live();
    // The message stays until _set_hint next writes this label, after another audio choice or a
    // language change.
    status_label->setText(fill(tr("Audio device error: {error}"), {{"error", *failure}}));
    tarkel::foundation::write_err("[ambisonics] " + *failure + "\n");
    _update_transport();
}

void AmbisonicsWindow::_set_hint() {
    // If both a source and an output are missing, this test fails and the line below names the
    // missing source.
    if (_source && _outputs.empty()) {
        status_label->setStyleSheet(REASON_STYLE);
        status_label->setText(
            tr("Nothing to play on: no audio output device. Connect headphones or speakers, then "
               "open this window again."));
        return;
    }
    status_label->setStyleSheet(HINT_STYLE);
    status_label->setText(_source ? tr("Drag to look around, right-drag (or Q / E) to roll, scroll to zoom, "
                                       "double-click to face the talker. Listen on headphones: the sound turns "
                                       "with the view.")
                                  : tr("Nothing to play: no recording and no live input."));
}

// Camera and player take their pose from the same view in one call, which keeps picture and sound
// turning together.
void AmbisonicsWindow::_apply_camera() {
    if (!view) return;
    const tarkel::views::CameraPose pose = tarkel::views::camera_pose(*view);
    Qt3DRender::QCamera* camera = view->camera();
    camera->setPosition(pose.position);
    camera->setViewCenter(pose.view_center);
    camera->setUpVector(pose.up);
    camera->setFieldOfView(pose.fov_deg);
    // The flat matrix is filled row by row: row 1, column 2 goes to 3 * 1 + 2 = 5. Swapping the
    // indices would give the transpose, which for a rotation is the opposite turn.
    const auto rows = tarkel::views::head_matrix(*view);
    amb::Mat3 head;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) head.values[3 * r + c] = rows[r][c];
    _player->set_orientation(head);
    _update_heading();
}

void AmbisonicsWindow::_update_heading() {
    // Before the view is made (with OpenGL, until the first show) it faces the talker.
    const auto angles = view ? view->angles() : tarkel::views::LookView::Angles{0.0, 0.0, 0.0};
    QStringList parts;
    for (const amb::HeadingPart& part : amb::heading_parts(angles.pan, angles.tilt, angles.roll)) {
        QString text;
        // Each case has a whole phrase, so a translation can place the number and the direction as
        // its grammar needs. There is no default: a turn added to amb::Turn without a case here
        // would show as empty text.
        switch (part.turn) {
            case amb::Turn::pan_left:
                text = tr("Pan {deg}° left");
                break;
            case amb::Turn::pan_right:
                text = tr("Pan {deg}° right");
                break;
            case amb::Turn::tilt_up:
                text = tr("Tilt {deg}° up");
                break;
            case amb::Turn::tilt_down:
                text = tr("Tilt {deg}° down");
                break;
            case amb::Turn::roll_right:
                text = tr("Roll {deg}° right");
                break;
            case amb::Turn::roll_left:
                text = tr("Roll {deg}° left");
                break;
        }
        parts << fill(text, {{"deg", part.degrees}});
    }
    // A pan_left part of "30" and a tilt_up part of "10" read "Pan 30° left · Tilt 10° up"; no
    // parts at all means the view faces the talker.
    heading_label->setText(parts.isEmpty() ? tr("Facing the talker") : parts.join(QString::fromUtf8(" \u00b7 ")));
}
