#pragma once
#include "gui/model/kit_catalog.h"  // KitCatalog held by value
#include "gui/model/owner_key.h"    // the pane owners' keys

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>  // base class

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EchoReferencePane;
class ProcessorPane;
class QEvent;
class QLabel;
class QPushButton;
class QStandardItem;
class QVBoxLayout;

namespace tarkel::views {
class CascadingComboBox;
class DisplayPane;
class NoWheelComboBox;
}  // namespace tarkel::views

namespace tarkel::gui {

/// The state of a recorder slot: no take yet (or the last one failed), a take being captured, a
/// take held. The main window sets it; "recording" freezes the slot until the take ends.
enum class RecorderState { idle, recording, recorded };

class FileRowActions;
class PanesSlice;
class RecorderSlice;

namespace testing {
class FileWidgetProbe;
}

}  // namespace tarkel::gui

/// The bordered block of one loaded recording or one recorder slot in the main window's file list.
/// Its header row holds the bold name, the kit drop-down, the tool buttons (DoA, Ambisonics,
/// Transcription, hidden until the main window shows them), on a loaded recording the Section
/// drop-down, Duplicate and Swap Recording, on a recorder slot Record and Export, then "+ Add Track"
/// and the close button; below a separator, the panes column: the echo-reference pane (hidden until
/// the main window shows it) over one track pane per kit mode.
///
/// The block decides nothing: every user action leaves it as a signal whose first argument is
/// file_path() read at the moment it fires, so a block re-pointed with set_file_path() reports the
/// new key at once. The main window fills and drives it through the operations below. Controls of
/// the other role (a slot's Record and Export, a recording's section drop-down, Duplicate and Swap
/// Recording) are null, and every operation that touches them skips them.
///
/// The kit drop-down keeps kit ids as its item texts and shows display names (KitCatalog); two
/// locks may hold it, each setting its own flag, and _refresh_hw_combo_enabled() alone writes its
/// enabled state from both.
///
/// Outside any namespace, so that tr() uses the context "FileWidget" in which its texts are
/// catalogued. GUI thread only.
class FileWidget : public QFrame {
    Q_OBJECT
public:
    /// A block for `file_path` (the registry key) showing `basename`, whose kit drop-down holds
    /// `hardware_labels` (the first current) and whose track panes offer `sample_rates_hz` (none or
    /// empty: 16000, 32000 and 48000 Hz). `is_recorder` makes a recorder slot. A loaded recording's
    /// name shows `tooltip` (none or empty: `file_path`); a slot's name has no tooltip. Built as a
    /// child of `parent` when one is given. Emits nothing.
    FileWidget(QString file_path, const QString& basename, const QStringList& hardware_labels,
               const std::optional<std::vector<int>>& sample_rates_hz = std::nullopt, bool is_recorder = false,
               const std::optional<QString>& tooltip = std::nullopt,
               tarkel::gui::KitCatalog catalog = tarkel::gui::program_kit_catalog(), QWidget* parent = nullptr);

    // ---- identity ----

    /// The registry key every signal carries.
    [[nodiscard]] const QString& file_path() const { return file_path_; }
    /// Re-points the block (Swap Recording): every later signal carries `file_path`.
    void set_file_path(QString file_path) { file_path_ = std::move(file_path); }
    [[nodiscard]] bool is_recorder() const { return is_recorder_; }
    /// Shows `basename` in bold, literally (a file name is never markup).
    void set_basename(const QString& basename);
    /// A loaded recording's name tooltip becomes `path`; a slot's stays empty.
    void set_source_path(const QString& path);

    // ---- controls the main window reaches ----
    // Const on a const block: a slice shown the block reads its controls and changes none of them;
    // the files slice, which keeps the blocks writable, writes them.

    [[nodiscard]] const tarkel::views::CascadingComboBox* hardware_combo() const { return hardware_combo_; }
    [[nodiscard]] tarkel::views::CascadingComboBox* hardware_combo() { return hardware_combo_; }
    [[nodiscard]] const QPushButton* doa_btn() const { return doa_btn_; }
    [[nodiscard]] QPushButton* doa_btn() { return doa_btn_; }
    [[nodiscard]] const QPushButton* ambisonics_btn() const { return ambisonics_btn_; }
    [[nodiscard]] QPushButton* ambisonics_btn() { return ambisonics_btn_; }
    [[nodiscard]] const QPushButton* transcription_btn() const { return transcription_btn_; }
    [[nodiscard]] QPushButton* transcription_btn() { return transcription_btn_; }
    /// A recorder slot's Record / Stop and Export; null on a loaded recording.
    [[nodiscard]] const QPushButton* record_btn() const { return record_btn_; }
    [[nodiscard]] QPushButton* record_btn() { return record_btn_; }
    [[nodiscard]] const QPushButton* recorder_export_btn() const { return recorder_export_btn_; }
    [[nodiscard]] QPushButton* recorder_export_btn() { return recorder_export_btn_; }
    /// A loaded recording's Duplicate and Swap Recording; null on a recorder slot.
    [[nodiscard]] const QPushButton* duplicate_btn() const { return duplicate_btn_; }
    [[nodiscard]] QPushButton* duplicate_btn() { return duplicate_btn_; }
    [[nodiscard]] const QPushButton* swap_btn() const { return swap_btn_; }
    [[nodiscard]] QPushButton* swap_btn() { return swap_btn_; }
    /// Editable on a recorder slot, read-only on a loaded recording; hidden until the main window
    /// shows it. Writable through the recorder's key, which draws what it shows, and the panes
    /// slice's, which draws what every pane shows alike (see "panes" below).
    [[nodiscard]] const EchoReferencePane* echo_ref_pane() const { return echo_ref_pane_; }
    [[nodiscard]] EchoReferencePane* echo_ref_pane(tarkel::gui::OwnerKey<tarkel::gui::RecorderSlice>) const {
        return echo_ref_pane_;
    }
    [[nodiscard]] EchoReferencePane* echo_ref_pane(tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) const {
        return echo_ref_pane_;
    }

    // ---- kit drop-down ----

    /// Refills the drop-down with `labels`, in order, duplicates included, with its signals blocked
    /// (and unblocked at the end, whatever they were on entry), so it never emits hardware_changed;
    /// the caller reads selected_hardware() afterwards. `enabled` holds one flag per label: a false
    /// flag greys the row out in place; flags past the last row are ignored and rows without one stay
    /// enabled. The previous label stays current when it is still offered with a true flag (or no
    /// flags are given), else the first label with a true flag becomes current, else the first row
    /// stays current, greyed. The drop-down's own enabled state is left to the locks.
    void set_hardware_options(const QStringList& labels,
                              const std::optional<std::vector<bool>>& enabled = std::nullopt);
    /// The drop-down's labels (kit ids) in row order.
    [[nodiscard]] QStringList hardware_options() const;
    /// The current row's item text, the kit id (not its display name); "" with no current row.
    [[nodiscard]] QString selected_hardware() const;
    /// Makes the first row whose text is exactly `label` current, enabling it if a refill greyed it
    /// out; false, with nothing changed, when no row has it. Not blocked: a changed current text
    /// emits hardware_changed unless the caller blocks the drop-down's signals.
    bool set_selected_hardware(const QString& label);
    /// The force lock: with a label, pins the drop-down to it (selected without a signal when a row
    /// has it; the lock holds either way); with none, releases it and keeps the selection.
    void set_hardware_locked(const std::optional<QString>& locked_label);
    /// Sets the recording lock from the main window's own answer to whether this slot records now,
    /// healing a missed set_recorder_state transition.
    void reconcile_hw_recording_lock(bool is_recording);

    // ---- recorder slot and tool buttons ----

    /// The state whose face Record shows; none on a loaded recording.
    [[nodiscard]] std::optional<tarkel::gui::RecorderState> record_state() const { return record_state_; }
    /// Applies `state` to a recorder slot: Record's face, the kit drop-down's recording lock, the
    /// echo-reference controls, Export (disabled when recording; only enable_recorder_export
    /// enables it), "+ Add Track", the close button, every track's gain and mode, and the remove
    /// buttons. "recording" freezes them all; "recorded" and "idle" release them. Nothing on a
    /// loaded recording.
    void set_recorder_state(tarkel::gui::RecorderState state);
    /// Labels Export for what it writes: with the DoA camera video when the slot's kit has a DoA
    /// camera. The main window calls it whenever the slot's kit changes.
    void _refresh_export_btn_text();
    void set_record_enabled(bool enabled);
    void enable_recorder_export(bool enabled);
    void set_add_track_enabled(bool enabled);
    /// Swap Recording, then Duplicate.
    void set_recording_actions_enabled(bool enabled);
    void set_doa_button_visible(bool visible);
    void set_ambisonics_button_visible(bool visible);
    void set_ambisonics_enabled(bool enabled);
    void set_transcription_button_visible(bool visible);
    /// What the block's own buttons do and whether they show (gui/file_row_actions.h): the set the
    /// main window hands every block; null until then and once the set is gone.
    void set_row_actions(tarkel::gui::FileRowActions* actions) { row_actions_ = actions; }
    [[nodiscard]] tarkel::gui::FileRowActions* row_actions() const { return row_actions_; }

    // ---- panes and sections ----
    // A block's panes are not the block's to write. Its track panes are the panes slice's, which
    // alone adds, removes and fills them and draws what every pane shares (the view mode, the
    // playhead, the lock line, the time axis's link); its echo-reference pane is the recorder's.
    // Each is reached writable through its owner's key alone, whatever the block's constness; to
    // anyone else the block hands its panes out const.

    /// A new track pane below the others, drawn in `color` ("#rrggbb"), or when none in the next
    /// colour of views::PANE_COLORS, which advances the rotation. Its signals are the caller's to
    /// connect.
    ProcessorPane* add_proc_pane(const std::optional<std::string>& color,
                                 tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>);
    /// Takes the track pane with this id out of the column and deletes it from the event loop;
    /// false, with nothing changed, when the block has none.
    bool remove_proc_pane(int proc_id, tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>);
    /// The track panes in the order they were added.
    [[nodiscard]] std::vector<const ProcessorPane*> processor_panes() const;
    [[nodiscard]] std::vector<ProcessorPane*> processor_panes(tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) const;
    /// Every pane the block shows, in display order: the echo-reference pane while it is visible
    /// relative to the block, then the track panes.
    [[nodiscard]] std::vector<const tarkel::views::DisplayPane*> display_panes() const;
    [[nodiscard]] std::vector<tarkel::views::DisplayPane*> display_panes(
        tarkel::gui::OwnerKey<tarkel::gui::PanesSlice>) const;
    /// Fills the Section drop-down with `names` and selects `default_idx` (clamped to the list) and
    /// shows it, or clears and hides it for an empty list. A name of more than SECTION_SHOWN_CHARS
    /// characters shows its first ones and "…", the whole name its tool tip (and the drop-down's
    /// while current). Never emits section_changed; nothing on a recorder slot.
    void set_sections(const QStringList& names, int default_idx);
    /// The most characters of a section name the Section drop-down shows, and the characters its
    /// face is sized for (each as wide as an "X", so most names fit whole).
    static constexpr std::size_t SECTION_SHOWN_CHARS = 48;
    static constexpr int SECTION_FACE_CHARS = 24;

    /// The palette position of the next automatically coloured pane; Duplicate hands it on to the copy.
    [[nodiscard]] int color_idx() const { return color_idx_; }
    void set_color_idx(int color_idx) { color_idx_ = color_idx; }

    /// Applies every text of the block in the present language.
    void _retranslate_ui();

signals:
    /// The kit drop-down's current text changed; `label` is the kit id.
    void hardware_changed(const QString& file_path, const QString& label);
    void remove_requested(const QString& file_path);
    void add_processor_clicked(const QString& file_path);
    void record_clicked(const QString& file_path);
    void export_wav_clicked(const QString& file_path);
    void doa_clicked(const QString& file_path);
    void ambisonics_clicked(const QString& file_path);
    void transcription_clicked(const QString& file_path);
    /// The Section drop-down's current index changed, to `section_idx`.
    void section_changed(const QString& file_path, int section_idx);
    void duplicate_requested(const QString& file_path);
    void swap_requested(const QString& file_path);

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class tarkel::gui::testing::FileWidgetProbe;

    // Stores `state` and gives Record that state's text and style sheet.
    void _apply_record_btn_style(tarkel::gui::RecorderState state);
    // The single writer of the kit drop-down's enabled state: enabled exactly when no lock holds.
    void _refresh_hw_combo_enabled();
    // Each pane's remove button enabled unless it is the only pane or a recording runs, and its tooltip.
    void _refresh_remove_btn_states();
    void _apply_remove_btn_tooltips();
    // Writes each kit row's submenu path under VariantKeyRole (cleared for a top-level row).
    void _apply_tarkel_variant_tags();
    // Writes each kit row's photo path under KitImagePathRole ("" for a kit without one).
    void _apply_kit_icons();
    // Writes each kit row's development-only mark under DevOnlyRole.
    void _apply_kit_dev_flags();
    // display_panes, writable.
    [[nodiscard]] std::vector<tarkel::views::DisplayPane*> shown_panes() const;
    // The model item of kit row `i`; null when the model has none.
    [[nodiscard]] QStandardItem* _kit_item(int i) const;

    tarkel::gui::KitCatalog catalog_;
    QString file_path_;
    std::vector<int> sample_rates_hz_;  // never empty: what every new pane offers
    std::vector<ProcessorPane*> proc_panes_;
    int color_idx_ = 0;
    bool is_recorder_;

    QLabel* name_label_;
    QLabel* section_label_ = nullptr;                          // loaded recording only
    tarkel::views::NoWheelComboBox* section_combo_ = nullptr;  // loaded recording only
    QLabel* hw_label_;
    tarkel::views::CascadingComboBox* hardware_combo_;
    bool hw_recording_lock_ = false;  // the slot is recording
    bool hw_force_lock_ = false;      // the main window pins the drop-down to one label
    bool recording_lock_ = false;     // pane remove buttons held while recording
    QPushButton* doa_btn_;
    QPushButton* ambisonics_btn_;
    QPushButton* transcription_btn_;
    QPushButton* record_btn_ = nullptr;           // recorder slot only
    QPushButton* recorder_export_btn_ = nullptr;  // recorder slot only
    QPushButton* duplicate_btn_ = nullptr;        // loaded recording only
    QPushButton* swap_btn_ = nullptr;             // loaded recording only
    QPushButton* add_track_btn_;
    QPushButton* remove_file_btn_;
    QVBoxLayout* procs_layout_;
    EchoReferencePane* echo_ref_pane_;
    std::optional<tarkel::gui::RecorderState> record_state_;  // recorder slot only
    tarkel::gui::FileRowActions* row_actions_ = nullptr;
};
