/*
 * Lays out a row of controls above a plot area that shows either a waveform or a placeholder
 * sentence. The owner pushes state in through the setters, and the load and clear buttons go out
 * again as signals, so nothing here opens or plays a file. The placeholder kind and the name being
 * read are stored rather than just written to their labels, because a language change rebuilds the
 * texts from them. Setters therefore store first and then call the matching text method.
 */
#include "views/echo_reference_pane.h"

#include "foundation/translated_text.h"
#include "views/processor_pane.h"
#include "views/slot_guard.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace {

constexpr int STACK_MIN_HEIGHT = 90;
constexpr int CLEAR_WIDTH = 28;
constexpr int READING_BAR_WIDTH = 120;

}  // namespace

// The widget pointers have no initialisers in the header, so the text pass comes last: it writes
// to the title, the buttons, the reading label and the placeholder, which must all exist by then.
EchoReferencePane::EchoReferencePane(bool editable) : DisplayPane(ProcessorPane::_take_next_id()), editable_(editable) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(2);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    title_ = new QLabel;
    row->addWidget(title_);
    name_label_ = new QLabel;
    name_label_->setTextFormat(Qt::PlainText);  // a file name from disk, never markup
    name_label_->setStyleSheet(QStringLiteral("color: palette(mid);"));
    // The stretch of 1 gives the row's spare width to the name, which keeps the buttons at the
    // right edge whether or not a name is shown.
    row->addWidget(name_label_, 1);
    reading_label_ = new QLabel;
    reading_label_->setTextFormat(Qt::PlainText);
    row->addWidget(reading_label_);
    reading_bar_ = new QProgressBar;
    reading_bar_->setRange(0, 100);
    reading_bar_->setFixedWidth(READING_BAR_WIDTH);
    row->addWidget(reading_bar_);
    reading_label_->hide();
    reading_bar_->hide();
    load_btn_ = new QPushButton;
    connect(load_btn_, &QPushButton::clicked, this, &EchoReferencePane::load_requested);
    row->addWidget(load_btn_);
    sample_btn_ = new QToolButton;
    sample_btn_->setPopupMode(QToolButton::InstantPopup);
    sample_btn_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sample_menu_ = new QMenu(sample_btn_);
    sample_btn_->setMenu(sample_menu_);
    row->addWidget(sample_btn_);
    clear_btn_ = new QPushButton(QString::fromUtf8("\u2715"));  // a glyph, the same in every language
    clear_btn_->setFixedWidth(CLEAR_WIDTH);
    connect(clear_btn_, &QPushButton::clicked, this, &EchoReferencePane::clear_requested);
    row->addWidget(clear_btn_);
    // A read-only pane has these buttons too, just hidden, so the setters and the text pass can
    // use them without a null check.
    load_btn_->setVisible(editable_);
    sample_btn_->setVisible(editable_);
    clear_btn_->hide();
    outer->addLayout(row);

    _build_stack(*outer, COLOR, STACK_MIN_HEIGHT);
    placeholder()->setWordWrap(true);
    placeholder()->setStyleSheet(QStringLiteral("color: #666; font-style: italic; font-size: 12pt;"));

    _retranslate_ui();
}

// A missing tooltip is written as an empty one, so the previous reference's tooltip does not
// linger on the new name.
void EchoReferencePane::set_reference_name(const std::optional<QString>& name, const std::optional<QString>& tooltip) {
    name_label_->setText(name.value_or(QString()));
    name_label_->setToolTip(tooltip.value_or(QString()));
    clear_btn_->setVisible(editable_ && name.has_value());
}

// The test for none must come first, since the frame count is read through the optional. When
// audio is shown the placeholder kind stays as it was; that does no harm, because both paths that
// bring the placeholder back set the kind first.
void EchoReferencePane::set_audio(const std::optional<tarkel::signal::AudioBuffer>& mono, int sample_rate) {
    if (!mono || mono->frames() == 0) {
        placeholder_kind_ = PlaceholderKind::empty;
        _apply_placeholder();
        _show_placeholder();
        return;
    }
    _show_audio(*mono, sample_rate, std::nullopt);
}

void EchoReferencePane::show_missing() {
    placeholder_kind_ = PlaceholderKind::missing;
    _apply_placeholder();
    _show_placeholder();
}

// The enabled state outlives hiding: a clear button disabled here while hidden is still disabled
// when set_reference_name shows it.
void EchoReferencePane::set_controls_enabled(bool enabled) {
    load_btn_->setEnabled(enabled);
    sample_btn_->setEnabled(enabled);
    clear_btn_->setEnabled(enabled);
}

void EchoReferencePane::set_reading(const std::optional<QString>& name, int percent) {
    reading_name_ = name;
    reading_label_->setVisible(name.has_value());
    reading_bar_->setVisible(name.has_value());
    // QProgressBar ignores a value outside its range and would keep the old one, hence the clamp:
    // 130 shows as 100 and -5 as 0.
    reading_bar_->setValue(std::clamp(percent, 0, 100));
    _retranslate_reading();
}

// ---- texts ----

void EchoReferencePane::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) tarkel::views::guarded([this] { _retranslate_ui(); });
    DisplayPane::changeEvent(event);
}

void EchoReferencePane::_retranslate_ui() {
    title_->setText(tr("AEC Speaker Playback (Echo Reference):"));
    load_btn_->setText(tr("Load Audio File…"));
    sample_btn_->setText(tr("Load Sample Audio"));
    // An instant-popup button draws its menu arrow over its text's corner without making room for
    // it: widen it by the arrow on each side, so the text stays centred and clear of the arrow.
    sample_btn_->setMinimumWidth(0);
    // The hint is read after the new text is set, so the width follows the language: a hint of 120
    // with an arrow of 12 gives 144.
    sample_btn_->setMinimumWidth(
        sample_btn_->sizeHint().width() +
        2 * sample_btn_->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, sample_btn_));
    sample_btn_->setStatusTip(tr("Pick a ready-made AEC Speaker Playback: speech or pink noise."));
    if (editable_)
        load_btn_->setStatusTip(
            tr("Pick the audio the AEC Speaker plays while you record. The echo-cancelling track removes it from "
               "the mics."));
    clear_btn_->setStatusTip(tr("Remove the AEC Speaker Playback."));
    _retranslate_reading();
    _apply_placeholder();
}

void EchoReferencePane::_retranslate_reading() {
    reading_label_->setText(reading_name_ ? tarkel::foundation::fill(tr("Reading {name}…"), {{"name", *reading_name_}})
                                          : QString());
}

// The missing kind is tested before the pane's flavour, so it gives the same sentence on an
// editable and a read-only pane.
void EchoReferencePane::_apply_placeholder() {
    // Derived from the kind every time, so a hidden "missing" text follows a language change too.
    if (placeholder_kind_ == PlaceholderKind::missing) {
        placeholder()->setText(tr("(this file has no AEC Speaker Playback channel)"));
    } else if (editable_) {
        placeholder()->setText(tr("(load the audio the AEC Speaker will play while you record)"));
    } else {
        placeholder()->setText(tr("(no AEC Speaker Playback)"));
    }
}
