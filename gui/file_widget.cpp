/*
 * Builds and runs one recording's block: a header row with the kit drop-down and buttons, over a
 * column holding an Echo Reference pane and the processor panes. The constructor makes the
 * controls once; a user's action leaves as a signal carrying file_path_, and callers push state
 * back in through the setters. A recorder block has Record and Export, any other block has the
 * section list, Duplicate and Swap, so the controls of the other kind stay null and are tested
 * before use. Whether the kit drop-down and the tracks' remove buttons are enabled is worked out
 * afresh from stored lock flags and the pane count. Translated texts are written by
 * _retranslate_ui, which the constructor calls last and a language change calls again.
 */
#include "gui/file_widget.h"

#include "foundation/translated_text.h"
#include "kits/kit_registry.h"
#include "plugin_hosts/plugin.h"
#include "views/cascading_combo_box.h"
#include "views/echo_reference_pane.h"
#include "views/eliding_combo.h"
#include "views/painted_icons.h"
#include "views/processor_pane.h"
#include "views/quiet_fill.h"
#include "views/selector_roles.h"
#include "views/slot_guard.h"
#include "views/waveform_plot.h"

#include <QtCore/QEvent>
#include <QtCore/QSignalBlocker>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <string_view>

using tarkel::foundation::qt_text;

namespace {

using tarkel::gui::RecorderState;

// The DoA, Ambisonics, Transcription and Export buttons, and Record while idle: the ordinary face
// with room around the text and no hover or pressed tint.
const QString TOOL_BUTTON_QSS = QStringLiteral(
    "QPushButton { padding:4px 12px; }"
    "QPushButton:hover { background:palette(button); }"
    "QPushButton:pressed { background:palette(button); }");

// Record while a take is captured (red) and once one is held (green): flat fills that keep their
// colour when hovered or pressed.
QString filled_button_qss(const char* fill) {
    // One arg() call fills all three %1 places, so the normal, hovered and pressed faces get the
    // same colour.
    return QStringLiteral(
               "QPushButton { background:%1; color:white; font-weight:bold; padding:4px 12px; border:none; "
               "border-radius:3px; }"
               "QPushButton:hover { background:%1; }"
               "QPushButton:pressed { background:%1; }")
        .arg(QLatin1String(fill));
}

// "<b>" + the name + "</b>": the name is escaped, so a file called "<i>x</i>.wav" shows as such.
QString bold_name(const QString& basename) {
    return QStringLiteral("<b>") + basename.toHtmlEscaped() + QStringLiteral("</b>");
}

// The first SECTION_SHOWN_CHARS characters of `name` and "…" when it has more, counted in code
// points as the sidecar reader counts them; only those are walked, however long the name.
QString shown_section_name(const QString& name) {
    constexpr auto most = static_cast<qsizetype>(FileWidget::SECTION_SHOWN_CHARS);
    if (name.size() <= most) return name;  // no more code points than UTF-16 units
    // `end` is an index in UTF-16 units while `chars` counts code points: a high surrogate
    // followed by a low one moves it by 2, anything else, a lone surrogate included, by 1. The cut
    // therefore cannot fall inside a pair. Were the limit 3, "a😀bc" would step 1, 3, 4 and show as
    // "a😀b…".
    qsizetype end = 0;
    for (qsizetype chars = 0; chars < most && end < name.size(); ++chars)
        end += name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate() ? 2 : 1;
    // A name can have more units than the limit and still no more code points: with a limit of 3,
    // "a😀b" has 4 units but 3 code points, so the walk reaches its end and it is shown whole,
    // without "…".
    if (end == name.size()) return name;
    return name.left(end) + QStringLiteral("…");
}

// Made without a parent; the block becomes its parent once the header row holding it is added to
// the outer layout.
QPushButton* tool_button(const QString& text = {}) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(TOOL_BUTTON_QSS);
    return button;
}

}  // namespace

// An absent sample rate list and an empty one mean the same: the plug-in hosts' supported rates
// are used, and add_proc_pane hands the result to each pane. An absent or empty tooltip falls back
// to the file path, and a recorder block ignores it, having no tooltip on its name.
FileWidget::FileWidget(QString file_path, const QString& basename, const QStringList& hardware_labels,
                       const std::optional<std::vector<int>>& sample_rates_hz, bool is_recorder,
                       const std::optional<QString>& tooltip, tarkel::gui::KitCatalog catalog, QWidget* parent)
    : QFrame(parent),
      catalog_(std::move(catalog)),
      file_path_(std::move(file_path)),
      sample_rates_hz_(sample_rates_hz && !sample_rates_hz->empty()
                           ? *sample_rates_hz
                           : std::vector<int>(tarkel::plugin_hosts::SUPPORTED_SAMPLE_RATES.begin(),
                                              tarkel::plugin_hosts::SUPPORTED_SAMPLE_RATES.end())),
      is_recorder_(is_recorder) {
    using tarkel::views::CascadingComboBox;
    using tarkel::views::NoWheelComboBox;

    setFrameShape(QFrame::Box);
    setLineWidth(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(4);

    // Every control gets its items before its signal is connected, so building a block reports nothing.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    name_label_ = new QLabel(bold_name(basename));
    name_label_->setTextFormat(Qt::RichText);
    if (!is_recorder_) name_label_->setToolTip(tooltip && !tooltip->isEmpty() ? *tooltip : file_path_);
    header->addWidget(name_label_);

    if (!is_recorder_) {
        section_label_ = new QLabel;
        section_combo_ = new NoWheelComboBox;
        // Its face is sized from a fixed length and its list from one row, never from every name:
        // Qt would lay each of them out on the window's thread, and a label file may hold 10,000.
        // The style first: the list takes its scroll bar from the style it is made under.
        tarkel::views::elide_current_text(*section_combo_, tarkel::views::ComboList::below_face);
        section_combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        section_combo_->setMinimumContentsLength(SECTION_FACE_CHARS);
        if (auto* list = qobject_cast<QListView*>(section_combo_->view())) list->setUniformItemSizes(true);
        // Its rows end in "…" as its face does, so a row reads as the start of its name.
        section_combo_->view()->setTextElideMode(Qt::ElideRight);
        // The index is the row, which is also the position in the names last given to
        // set_sections.
        connect(section_combo_, &QComboBox::currentIndexChanged, this,
                [this](int index) { emit section_changed(file_path_, index); });
        // Hidden explicitly, so that showing the block does not bring them up; set_sections shows
        // them once there are names. They join the header further down, after the tool buttons.
        section_label_->hide();
        section_combo_->hide();
    }

    hw_label_ = new QLabel;
    header->addWidget(hw_label_);
    hardware_combo_ = new CascadingComboBox;
    // The rows hold the raw kit labels, and those are what selected_hardware, hardware_changed and
    // the catalogue look-ups work with. The catalogue's display label serves for display alone, so
    // it must not be passed back as a kit label.
    hardware_combo_->set_display_fn(
        [this](const QString& label) { return qt_text(catalog_.display_label(label.toStdString())); });
    hardware_combo_->addItems(hardware_labels);
    _apply_tarkel_variant_tags();
    // Connected after the photo paths are written: QComboBox announces its current text again
    // whenever the current row's data changes, which would report the first kit as a change.
    _apply_kit_icons();
    connect(hardware_combo_, &QComboBox::currentTextChanged, this,
            [this](const QString& label) { emit hardware_changed(file_path_, label); });
    hardware_combo_->refresh_display_width();
    header->addWidget(hardware_combo_);

    doa_btn_ = tool_button(QStringLiteral("DoA"));  // the same in every language
    ambisonics_btn_ = tool_button();
    transcription_btn_ = tool_button();
    connect(doa_btn_, &QPushButton::clicked, this, [this] { emit doa_clicked(file_path_); });
    connect(ambisonics_btn_, &QPushButton::clicked, this, [this] { emit ambisonics_clicked(file_path_); });
    connect(transcription_btn_, &QPushButton::clicked, this, [this] { emit transcription_clicked(file_path_); });
    // An explicit hide() outlasts the showing of the block: each button appears only when its own
    // set_..._button_visible(true) is called.
    for (QPushButton* button : {doa_btn_, ambisonics_btn_, transcription_btn_}) {
        button->hide();
        header->addWidget(button);
    }
    if (section_combo_) {
        header->addSpacing(4);
        header->addWidget(section_label_);
        header->addWidget(section_combo_);
    }
    header->addStretch();

    if (is_recorder_) {
        record_btn_ = new QPushButton;
        // Besides the face this records the idle state, which _retranslate_ui at the end of the
        // constructor reads to write the button's text.
        _apply_record_btn_style(RecorderState::idle);
        connect(record_btn_, &QPushButton::clicked, this, [this] { emit record_clicked(file_path_); });
        header->addWidget(record_btn_);
        recorder_export_btn_ = tool_button();
        // Off until enable_recorder_export(true); going back to idle or recorded in
        // set_recorder_state does not turn it on.
        recorder_export_btn_->setEnabled(false);
        connect(recorder_export_btn_, &QPushButton::clicked, this, [this] { emit export_wav_clicked(file_path_); });
        header->addWidget(recorder_export_btn_);
    } else {
        duplicate_btn_ = new QPushButton;
        duplicate_btn_->setIcon(tarkel::views::duplicate_icon(*duplicate_btn_));
        connect(duplicate_btn_, &QPushButton::clicked, this, [this] { emit duplicate_requested(file_path_); });
        header->addWidget(duplicate_btn_);
        swap_btn_ = new QPushButton;
        connect(swap_btn_, &QPushButton::clicked, this, [this] { emit swap_requested(file_path_); });
    }
    add_track_btn_ = new QPushButton;
    connect(add_track_btn_, &QPushButton::clicked, this, [this] { emit add_processor_clicked(file_path_); });
    header->addWidget(add_track_btn_);
    if (swap_btn_) header->addWidget(swap_btn_);  // between "+ Add Track" and the close button
    remove_file_btn_ = new QPushButton;
    // Sized before it has a text: a square-ish button whatever the "×" measures in the font.
    remove_file_btn_->setFixedWidth(remove_file_btn_->sizeHint().height() + 10);
    connect(remove_file_btn_, &QPushButton::clicked, this, [this] { emit remove_requested(file_path_); });
    header->addWidget(remove_file_btn_);
    outer->addLayout(header);

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    outer->addWidget(separator);

    // The stretch of 1 gives spare height to this column, while the header and the separator above
    // it keep their own.
    procs_layout_ = new QVBoxLayout;
    procs_layout_->setSpacing(4);
    outer->addLayout(procs_layout_, 1);
    echo_ref_pane_ = new EchoReferencePane(is_recorder_);
    // First in the column though hidden, so the tracks that add_proc_pane appends come below it
    // whenever it is shown. shown_panes lists them in the same order.
    echo_ref_pane_->hide();
    procs_layout_->addWidget(echo_ref_pane_, 1);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Has to come last: it writes to the labels and buttons common to both kinds of block without
    // testing them for null, and its export text reads the selected kit.
    _retranslate_ui();
}

// ---- identity ----

void FileWidget::set_basename(const QString& basename) { name_label_->setText(bold_name(basename)); }

// Changes the tooltip only. file_path_, the key sent with the block's signals, stays as it was, so
// listeners still recognise the block.
void FileWidget::set_source_path(const QString& path) {
    if (!is_recorder_) name_label_->setToolTip(path);
}

// ---- kit drop-down ----

void FileWidget::set_hardware_options(const QStringList& labels, const std::optional<std::vector<bool>>& enabled) {
    // Read before clear() empties the list, since the previous choice is kept where the new rows
    // still offer it. The quiet below lasts to the end of the method, so a choice that does change
    // is not reported by hardware_changed; a caller who cares has to compare selected_hardware()
    // before and after.
    const QString prev = hardware_combo_->currentText();
    // Unblocked at the end whatever the state on entry, so a caller's stray block cannot leave the
    // block deaf to the user's picks.
    const tarkel::views::QuietFill quiet(*hardware_combo_);
    hardware_combo_->clear();
    hardware_combo_->addItems(labels);
    // The tags, photo paths and flags are data on the rows, so they went with clear() and are
    // written again for the new ones. This and the enabling come before rebuild_menu, so that the
    // menu is built from finished rows.
    _apply_tarkel_variant_tags();
    _apply_kit_icons();
    _apply_kit_dev_flags();
    // Flags beyond the last row are ignored, as _kit_item gives null there.
    if (enabled)
        for (std::size_t i = 0; i < enabled->size(); ++i)
            if (QStandardItem* item = _kit_item(static_cast<int>(i))) item->setEnabled((*enabled)[i]);
    hardware_combo_->rebuild_menu();
    hardware_combo_->refresh_display_width();

    // A row without a flag stays enabled but is never chosen.
    const auto offered = [&](qsizetype i) {
        return !enabled || (i < static_cast<qsizetype>(enabled->size()) && (*enabled)[static_cast<std::size_t>(i)]);
    };
    // The previous kit wins if it is still offered, otherwise the first offered row. With rows A,
    // B, C, flags false, false, true and B chosen before, B is refused and C is taken. If nothing
    // is offered, target stays -1 and the current row is left as the refill made it.
    qsizetype target = -1;
    if (const qsizetype i = labels.indexOf(prev); i >= 0 && offered(i)) target = i;
    for (qsizetype i = 0; target < 0 && i < labels.size(); ++i)
        if (offered(i)) target = i;
    if (target >= 0) hardware_combo_->setCurrentIndex(static_cast<int>(target));
}

QStringList FileWidget::hardware_options() const {
    QStringList labels;
    for (int i = 0; i < hardware_combo_->count(); ++i) labels << hardware_combo_->itemText(i);
    return labels;
}

QString FileWidget::selected_hardware() const { return hardware_combo_->currentText(); }

// Selects the row whose raw label matches exactly, case included, and returns false with nothing
// changed when there is none. A greyed row is enabled for good, not just for this selection.
// Unlike set_hardware_options and set_hardware_locked, a change made here does go out as
// hardware_changed.
bool FileWidget::set_selected_hardware(const QString& label) {
    const int idx = hardware_combo_->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx < 0) return false;
    // QComboBox announces its current text again whenever the current row's data changes, so a
    // greyed row enabled as it becomes current would report the kit twice (or, already current,
    // once for no change). Enabled first, without a signal, the selection announces it once.
    if (QStandardItem* item = _kit_item(idx); item && !item->isEnabled()) {
        const QSignalBlocker quiet(hardware_combo_);  // keeps a caller's block in place
        item->setEnabled(true);
    }
    hardware_combo_->setCurrentIndex(idx);
    return true;
}

void FileWidget::set_hardware_locked(const std::optional<QString>& locked_label) {
    // Kept apart from the recording lock, so that releasing one does not undo the other. No label
    // releases this lock and leaves the selection alone. A label that is not in the list still
    // locks the drop-down, on the kit it already shows.
    hw_force_lock_ = locked_label.has_value();
    if (locked_label) {
        const int idx = hardware_combo_->findText(*locked_label, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // The locked kit is chosen by the caller, not the user, so it is not reported as
        // hardware_changed.
        const tarkel::views::QuietFill quiet(*hardware_combo_);
        if (idx >= 0) hardware_combo_->setCurrentIndex(idx);
    }
    _refresh_hw_combo_enabled();
}

// Sets only the recording half of the lock; unlike set_recorder_state it leaves the tracks and
// buttons alone and works on either kind of block.
void FileWidget::reconcile_hw_recording_lock(bool is_recording) {
    hw_recording_lock_ = is_recording;
    _refresh_hw_combo_enabled();
}

// The one place that enables or disables the drop-down. If a recording ends while
// set_hardware_locked still holds a kit, the flags are false and true, and the drop-down stays
// disabled.
void FileWidget::_refresh_hw_combo_enabled() { hardware_combo_->setEnabled(!(hw_recording_lock_ || hw_force_lock_)); }

// The row's item, or null when i is past the last row or the model is not a standard item model;
// callers test for null.
QStandardItem* FileWidget::_kit_item(int i) const {
    auto* items = qobject_cast<QStandardItemModel*>(hardware_combo_->model());
    return items && i < items->rowCount() ? items->item(i) : nullptr;
}

// Gives each row the key of the submenu it belongs to. Writing row data can make the combo
// announce its current text again, so this runs either before the signal is connected, as in the
// constructor, or under the quiet in set_hardware_options.
void FileWidget::_apply_tarkel_variant_tags() {
    using tarkel::kits::GROUP_LEVEL_SEP;
    const std::string dod_prefix = std::string(tarkel::kits::DOD_FAMILY) + std::string(GROUP_LEVEL_SEP);
    for (int i = 0; i < hardware_combo_->count(); ++i) {
        const std::string label = hardware_combo_->itemText(i).toStdString();
        const std::string family = catalog_.split_family_variant(label).first;
        QVariant key;  // none: a top-level row
        // The tests go from the most specific to the least: a plug-in build first, then the
        // DOD_FAMILY prefix, then a family whose variants are grouped. The first that matches
        // decides the key, so changing their order can move rows to another submenu.
        if (const auto version = catalog_.plugin_family_version(label)) {
            // One submenu per plug-in build, one level deeper for a group that has levels.
            const std::string group = catalog_.plugin_family_group(label).value_or("");
            std::string text = *version;
            // Only the group's first level goes into the key. Version "1.2" with a group of "A",
            // separator, "B" gives "1.2", separator, "A"; with a group of just "A", or none, the
            // key is "1.2".
            if (const std::size_t sep = group.find(GROUP_LEVEL_SEP); sep != std::string::npos)
                text += std::string(GROUP_LEVEL_SEP) + group.substr(0, sep);
            key = qt_text(text);
        } else if (label.starts_with(dod_prefix)) {
            key = qt_text(tarkel::kits::DOD_FAMILY);
        } else if (catalog_.family_variants_in_tarkel(family)) {
            key = qt_text(catalog_.display_label(family));
        }
        // Written for rows without a key too: an invalid QVariant is what marks a top-level row.
        hardware_combo_->setItemData(i, key, tarkel::views::VariantKeyRole);
    }
}

// Stores the path of each kit's photo on its row, not the picture itself. The catalogue is asked
// with the raw label, so this has to follow addItems.
void FileWidget::_apply_kit_icons() {
    for (int i = 0; i < hardware_combo_->count(); ++i) {
        QStandardItem* item = _kit_item(i);
        if (!item) continue;
        const auto path = catalog_.kit_image_path(hardware_combo_->itemText(i).toStdString());
        // Every row gets a text, the empty one included, so every row draws as a kit row.
        item->setData(path ? QString::fromStdString(path->string()) : QString(), tarkel::views::KitImagePathRole);
    }
}

void FileWidget::_apply_kit_dev_flags() {
    for (int i = 0; i < hardware_combo_->count(); ++i)
        if (QStandardItem* item = _kit_item(i))
            item->setData(catalog_.kit_is_dev_only(hardware_combo_->itemText(i).toStdString()),
                          tarkel::views::DevOnlyRole);
}

// ---- recorder slot and tool buttons ----

void FileWidget::_apply_record_btn_style(RecorderState state) {
    // Remembered because the button's text depends on it: after a language change _retranslate_ui
    // calls this again with the same state.
    record_state_ = state;
    if (!record_btn_) return;
    switch (state) {
        case RecorderState::recording:
            record_btn_->setText(tr("■ Stop"));
            record_btn_->setStyleSheet(filled_button_qss("#cc4444"));
            break;
        // The text is the same as when idle; the green fill alone tells that a take is held.
        case RecorderState::recorded:
            record_btn_->setText(tr("● Record"));
            record_btn_->setStyleSheet(filled_button_qss("#2e7d32"));
            break;
        case RecorderState::idle:
            record_btn_->setText(tr("● Record"));
            record_btn_->setStyleSheet(TOOL_BUTTON_QSS);
            break;
    }
}

// Puts the whole recorder block in step with the recorder. While a take is captured, the kit, the
// echo reference controls, the export, adding and closing, and each track's gain, source and
// remove button are off. Any other state turns them on again, apart from the export, which waits
// for enable_recorder_export, and whatever another rule holds back. Does nothing on a block
// without a Record button.
void FileWidget::set_recorder_state(RecorderState state) {
    if (!record_btn_) return;
    const bool recording = state == RecorderState::recording;
    _apply_record_btn_style(state);
    // Only the recording flag changes, so a kit locked through set_hardware_locked stays locked
    // when the take ends.
    hw_recording_lock_ = recording;
    _refresh_hw_combo_enabled();
    echo_ref_pane_->set_controls_enabled(!recording);
    if (recording && recorder_export_btn_) recorder_export_btn_->setEnabled(false);
    // Must be set before _refresh_remove_btn_states below, which reads it.
    recording_lock_ = recording;
    // Set from the recording state alone, so a caller who wants the button off for another reason
    // has to call set_add_track_enabled(false) again after this.
    add_track_btn_->setEnabled(!recording);
    remove_file_btn_->setEnabled(!recording);
    for (ProcessorPane* pane : proc_panes_) {
        pane->set_gain_enabled(!recording);
        pane->set_source_enabled(!recording);
    }
    _refresh_remove_btn_states();
}

void FileWidget::_refresh_export_btn_text() {
    if (!recorder_export_btn_) return;
    // The wording follows the kit selected at the time of the call: one with a DoA camera also
    // exports its video and sync file.
    if (is_recorder_ && catalog_.kit_has_doa_camera(selected_hardware().toStdString())) {
        recorder_export_btn_->setText(tr("Export Raw Audio and Video…"));
        recorder_export_btn_->setStatusTip(
            tr("Save the raw multichannel recording to disk, together with the DoA camera video and its sync file. "
               "The tracks' processed outputs are not saved here -- use each track's own Export Track for those."));
    } else {
        recorder_export_btn_->setText(tr("Export Raw Audio…"));
        recorder_export_btn_->setStatusTip(
            tr("Save the raw multichannel recording to disk. The file holds the chosen hardware's channel count (6 "
               "for Grellis, 2 for VMQ2210, 12 for External). The tracks' processed outputs are not saved here -- use "
               "each track's own Export Track for those."));
    }
}

// Has no effect on a block that is not a recorder, so callers need not ask which kind they hold;
// the same goes for enable_recorder_export.
void FileWidget::set_record_enabled(bool enabled) {
    if (record_btn_) record_btn_->setEnabled(enabled);
}

void FileWidget::enable_recorder_export(bool enabled) {
    if (recorder_export_btn_) recorder_export_btn_->setEnabled(enabled);
}

void FileWidget::set_add_track_enabled(bool enabled) { add_track_btn_->setEnabled(enabled); }

// The reverse case: Swap and Duplicate are missing on a recorder block, where this does nothing.
void FileWidget::set_recording_actions_enabled(bool enabled) {
    if (swap_btn_) swap_btn_->setEnabled(enabled);
    if (duplicate_btn_) duplicate_btn_->setEnabled(enabled);
}

void FileWidget::set_doa_button_visible(bool visible) { doa_btn_->setVisible(visible); }

void FileWidget::set_ambisonics_button_visible(bool visible) { ambisonics_btn_->setVisible(visible); }

void FileWidget::set_ambisonics_enabled(bool enabled) { ambisonics_btn_->setEnabled(enabled); }

void FileWidget::set_transcription_button_visible(bool visible) { transcription_btn_->setVisible(visible); }

// ---- panes and sections ----

ProcessorPane* FileWidget::add_proc_pane(const std::optional<std::string>& color,
                                         tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) {
    // A given colour is used as it is and does not advance color_idx_. Otherwise the palette is
    // taken in turn and wraps round: with 4 colours, an index of 5 picks entry 1. Removing a track
    // does not turn the index back, so the next one gets the next colour rather than the freed
    // one.
    std::string pane_color;
    if (color) {
        pane_color = *color;
    } else {
        const auto& palette = tarkel::views::PANE_COLORS;
        pane_color = std::string(palette[static_cast<std::size_t>(color_idx_) % palette.size()]);
        ++color_idx_;
    }
    // Built inside the block, so its controls take the window's style sheet as they are made
    // rather than all over again as the finished pane joins the block.
    auto* pane = new ProcessorPane(pane_color, sample_rates_hz_, procs_layout_->parentWidget());
    procs_layout_->addWidget(pane, 1);
    proc_panes_.push_back(pane);
    // Adding a second track makes the first one removable again, so the buttons of all tracks are
    // refreshed.
    _refresh_remove_btn_states();
    return pane;
}

bool FileWidget::remove_proc_pane(int proc_id, tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) {
    // Returns false, with nothing changed, when no track has this id. The rule that a recording
    // keeps one track is not tested here; _refresh_remove_btn_states upholds it by disabling the
    // button.
    const auto it = std::find_if(proc_panes_.begin(), proc_panes_.end(),
                                 [&](ProcessorPane* pane) { return pane->proc_id() == proc_id; });
    if (it == proc_panes_.end()) return false;
    // Copied out because erase() below invalidates the iterator.
    ProcessorPane* pane = *it;
    procs_layout_->removeWidget(pane);
    pane->hide();  // out of the column at once, though deleted only from the event loop
    // The pane lives on until control is back in the event loop, so code still running in it, such
    // as a click handler, can finish. It leaves proc_panes_ now, so the lists handed out from here
    // on no longer contain it.
    pane->deleteLater();
    proc_panes_.erase(it);
    // After the erase, as it counts the tracks that are left.
    _refresh_remove_btn_states();
    return true;
}

// Without a PanesSlice key a caller gets const panes; the overload below, which asks for the key,
// gives mutable ones. Both return a copy of the list, so later additions and removals do not show
// in it, and its pointers must not be kept past a pane's removal.
std::vector<const ProcessorPane*> FileWidget::processor_panes() const {
    return {proc_panes_.begin(), proc_panes_.end()};
}

std::vector<ProcessorPane*> FileWidget::processor_panes(tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) const {
    return proc_panes_;
}

std::vector<const tarkel::views::DisplayPane*> FileWidget::display_panes() const {
    const std::vector<tarkel::views::DisplayPane*> panes = shown_panes();
    return {panes.begin(), panes.end()};
}

std::vector<tarkel::views::DisplayPane*> FileWidget::display_panes(
    tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) const {
    return shown_panes();
}

std::vector<tarkel::views::DisplayPane*> FileWidget::shown_panes() const {
    std::vector<tarkel::views::DisplayPane*> panes;
    // isVisibleTo(this) asks whether the pane would show if the block did. isVisible() would be
    // false while the block or its window is hidden, and the echo pane would drop out of the list.
    if (echo_ref_pane_->isVisibleTo(this)) panes.push_back(echo_ref_pane_);
    panes.insert(panes.end(), proc_panes_.begin(), proc_panes_.end());
    return panes;
}

void FileWidget::_refresh_remove_btn_states() {
    const bool only_one = proc_panes_.size() == 1;
    // Off for a lone track and during a recording, on otherwise. Removing one of two tracks leaves
    // a count of 1, which disables the button of the one that remains.
    for (ProcessorPane* pane : proc_panes_) pane->remove_btn()->setEnabled(!only_one && !recording_lock_);
    _apply_remove_btn_tooltips();
}

void FileWidget::_apply_remove_btn_tooltips() {
    const QString tooltip =
        proc_panes_.size() == 1 ? tr("Each recording keeps at least one track") : tr("Remove this track");
    for (ProcessorPane* pane : proc_panes_) pane->remove_btn()->setToolTip(tooltip);
}

void FileWidget::set_sections(const QStringList& names, int default_idx) {
    // A recorder block has no section list, so the call is ignored there.
    if (!section_combo_) return;
    {
        // Filling the list and choosing the default send no section_changed; a caller that sets
        // the sections has to apply the default section itself. The inner braces end the quiet
        // once the rows are in place.
        const tarkel::views::QuietFill quiet(*section_combo_);
        section_combo_->clear();
        if (!names.isEmpty()) {
            QStringList shown;
            shown.reserve(names.size());
            for (const QString& name : names) shown.append(shown_section_name(name));
            section_combo_->addItems(shown);
            // Only a name that was cut gets its full text as a tooltip; the rest can already be
            // read whole.
            for (qsizetype i = 0; i < names.size(); ++i)
                if (shown[i] != names[i]) section_combo_->setItemData(static_cast<int>(i), names[i], Qt::ToolTipRole);
            // An index out of range goes to the nearest row: with 3 names, 7 becomes 2 and -1
            // becomes 0. This has to stay inside the non-empty test, since with no names the upper
            // bound would be -1, below the lower one, which std::clamp does not allow.
            section_combo_->setCurrentIndex(std::clamp(default_idx, 0, static_cast<int>(names.size()) - 1));
        }
    }
    section_label_->setVisible(!names.isEmpty());
    section_combo_->setVisible(!names.isEmpty());
}

// ---- texts ----

void FileWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) tarkel::views::guarded([this] { _retranslate_ui(); });
    QFrame::changeEvent(event);
}

// Writes the texts that depend on the language. A new translated text belongs here rather than in
// the constructor, or it would keep its old language after a change. It can run any number of
// times, as it only overwrites.
void FileWidget::_retranslate_ui() {
    hw_label_->setText(tr("Tarkel:"));
    add_track_btn_->setText(tr("+ Add Track"));
    remove_file_btn_->setText(QString::fromUtf8("\u00d7"));  // a glyph, the same in every language
    remove_file_btn_->setToolTip(tr("Close this recording"));
    remove_file_btn_->setAccessibleName(tr("Close this recording"));
    if (swap_btn_) {
        swap_btn_->setText(tr("Swap Recording…"));
        swap_btn_->setStatusTip(
            tr("Swap this recording for another file, keeping the Tarkel and every track's settings. The file must "
               "suit them: same channel count, and a sample rate every track can still run at."));
    }
    if (duplicate_btn_) {
        duplicate_btn_->setAccessibleName(tr("Duplicate"));
        duplicate_btn_->setToolTip(tr("Duplicate this recording"));
        duplicate_btn_->setStatusTip(
            tr("Duplicate this recording: a copy with its Tarkel, section and every track's settings, added right "
               "below it."));
    }
    if (section_label_) section_label_->setText(tr("Section:"));
    if (section_combo_)
        section_combo_->setStatusTip(
            tr("Restrict every track of this recording to the selected section. Detected from a matching Audacity "
               "*_labels.txt next to the .wav."));
    doa_btn_->setStatusTip(
        tr("Open the DoA window for this recording — live while recording, or offline replay for a loaded recording "
           "that was saved with its DoA video."));
    ambisonics_btn_->setText(tr("Ambisonics"));
    ambisonics_btn_->setStatusTip(
        tr("Listen to this Pellow recording from inside a 3D view of the room, on headphones: the sound turns as you "
           "look around."));
    transcription_btn_->setText(tr("Transcription"));
    transcription_btn_->setStatusTip(
        tr("Transcribe every track of this recording, and score each one's word error rate against a reference "
           "text."));
    if (record_btn_) {
        record_btn_->setStatusTip(
            tr("Start capturing raw audio from the selected input device at its native rate. Records every device "
               "channel; Save trims to the chosen hardware's channel count."));
        // The Record text depends on the state as well as the language, so it goes back through
        // the function that knows both.
        if (record_state_) _apply_record_btn_style(*record_state_);
    }
    _refresh_export_btn_text();
    _apply_remove_btn_tooltips();
}
