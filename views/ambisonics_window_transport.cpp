// The Ambisonics window's running side: the transport row and seeking, the source dots and
// legend, the refresh tick, the view's keys and closing.
#include "views/ambisonics_window.h"

#include "ambisonics/ambisonics_player.h"
#include "foundation/translated_text.h"
#include "views/slot_guard.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace amb = tarkel::ambisonics;
using tarkel::foundation::qt_text;
using tarkel::views::guarded;

void AmbisonicsWindow::_update_transport() {
    const amb::TransportView shown =
        amb::transport_view(_source, _player->is_playing(), _player->length(), _player->position(), _scrubbing,
                            seek_slider->value(), !_inputs.empty(), !_outputs.empty());
    play_btn->setIcon(style()->standardIcon(shown.playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    play_btn->setToolTip(shown.playing ? tr("Pause") : tr("Play"));
    play_btn->setEnabled(shown.play_enabled);
    seek_slider->setEnabled(shown.seek_enabled);
    {
        // The slider's signals are held during the refresh, so nothing connected to it takes the
        // new range or value for a move by the user.
        const QSignalBlocker block(seek_slider);
        // The range goes first because QSlider clamps a value to the range it has at that moment.
        // With no slider_value the handle is not set.
        seek_slider->setRange(0, static_cast<int>(shown.slider_max));
        if (shown.slider_value) seek_slider->setValue(static_cast<int>(*shown.slider_value));
    }
    input_combo->setEnabled(shown.input_enabled);
    switch (shown.label) {
        case amb::TimeLabel::live:
            time_label->setText(tr("Live"));
            break;
        case amb::TimeLabel::live_stopped:
            time_label->setText(tr("Live (stopped)"));
            break;
        case amb::TimeLabel::times:
            time_label->setText(qt_text(shown.times));
            break;
    }
}

void AmbisonicsWindow::_on_seek_pressed() { _scrubbing = true; }

void AmbisonicsWindow::_on_seek_moved() { _update_transport(); }

// The slider is read before _update_transport(), which may move the handle. Dragging refreshes the
// row without touching the player; the seek happens here, once, on release.
void AmbisonicsWindow::_on_seek_released() {
    _scrubbing = false;
    _player->seek(amb::ms_to_frames(seek_slider->value()));
    _update_transport();
}

std::set<std::string, std::less<>> AmbisonicsWindow::playing_sources() const {
    return amb::playing_sources(_spans, _source, _scrubbing, seek_slider->value(), _player->position());
}

QRect AmbisonicsWindow::view_area() const { return _view_slot->geometry(); }

void AmbisonicsWindow::_update_sources() {
    auto playing = playing_sources();
    // An empty _lit forces a full pass. While the set stays the same the legend is not rewritten
    // either, so a change of _spans alone shows after _lit has been emptied.
    if (_lit && *_lit == playing) return;
    for (const auto& item : _dots.items()) _dots.find(item.first)->set_lit(playing.contains(item.first));
    sources_label->setVisible(!_spans.empty());
    sources_label->setText(qt_text(amb::legend_html(_spans, playing)));
    _lit = std::move(playing);
}

void AmbisonicsWindow::_tick() {
    // A finished part that still reports playing is paused here, before the transport row is
    // refreshed; a live source is left alone.
    if (_player->finished() && _player->is_playing() && !is_live_source()) _player->pause(_outcome());
    _update_transport();
    _update_sources();
}

void AmbisonicsWindow::_on_view_key(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Space)
        toggle_play();
    else if (event.key() == Qt::Key_Escape)
        close();
}

// The timer stops first, so that no tick asks a closed player for its position. This can run twice
// for one closing: QDialog::closeEvent() rejects a visible dialog, which leads to done().
void AmbisonicsWindow::_shut() {
    _timer->stop();
    ++_operation;  // what an earlier operation is told no longer concerns a closed window
    _player->close();
}

void AmbisonicsWindow::closeEvent(QCloseEvent* event) {
    guarded([this] { _shut(); });
    QDialog::closeEvent(event);
}

void AmbisonicsWindow::done(int result) {
    guarded([this] { _shut(); });
    QDialog::done(result);
}
