#pragma once
#include "signal/audio_buffer.h"  // AudioBuffer in the signature of set_audio
#include "views/display_pane.h"   // base class

#include <QtCore/QString>

#include <optional>

class QEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tarkel::views::testing {
class EchoReferencePaneProbe;
}

/// The Echo Reference track of a file widget: the far-end signal the AEC Speaker plays into the
/// room while a take is recorded, which an echo-cancelling mode reads as its loopback channel. A
/// control row (title, the reference's name, and on an editable pane the load and sample buttons
/// and the clear button) over the plot or a placeholder. Nothing is rendered into it: it shows the
/// audio it is given and reports its buttons and plot clicks as signals.
///
/// Editable (a recorder slot's pane): the user picks the audio Record plays, from a file or from
/// `sample_menu`, which the pane's owner fills each time it is about to show. Read-only (a loaded
/// recording's pane): the file's own reference column, and no buttons.
///
/// Outside any namespace, so that tr() uses the context "EchoReferencePane" in which its texts
/// are catalogued. GUI thread only.
class EchoReferencePane : public tarkel::views::DisplayPane {
    Q_OBJECT
public:
    /// The waveform colour of the pane's plot.
    static constexpr const char* COLOR = "#b0b0b0";

    /// What the placeholder says: no reference chosen or present, or a file with too few columns
    /// to hold one.
    enum class PlaceholderKind { empty, missing };

    /// A pane without a parent whose id comes from the track panes' counter; `editable` shows the
    /// load and sample buttons, gives the load button its status tip, picks the "empty" text and
    /// lets set_reference_name show the clear button. Emits nothing.
    explicit EchoReferencePane(bool editable);

    /// Its controls, const on a const pane: a reader of the pane changes none of them.
    [[nodiscard]] const QPushButton* load_btn() const { return load_btn_; }
    [[nodiscard]] QPushButton* load_btn() { return load_btn_; }
    [[nodiscard]] const QPushButton* clear_btn() const { return clear_btn_; }
    [[nodiscard]] QPushButton* clear_btn() { return clear_btn_; }
    [[nodiscard]] const QToolButton* sample_btn() const { return sample_btn_; }
    [[nodiscard]] QToolButton* sample_btn() { return sample_btn_; }
    /// The ready-made clips; filled by the pane's owner, never by the pane.
    [[nodiscard]] const QMenu* sample_menu() const { return sample_menu_; }
    [[nodiscard]] QMenu* sample_menu() { return sample_menu_; }

    /// Shows `name` as plain text (none: empty) with `tooltip` (none: no tooltip). The clear
    /// button shows exactly when the pane is editable and `name` is not none, even an empty one.
    void set_reference_name(const std::optional<QString>& name, const std::optional<QString>& tooltip = std::nullopt);
    /// Shows the reference at `sample_rate` Hz, the whole signal valid, in the stored view mode and
    /// linked to the stored leader; none or no samples show the "empty" placeholder, plot cleared.
    void set_audio(const std::optional<tarkel::signal::AudioBuffer>& mono, int sample_rate);
    /// The "missing" placeholder, plot cleared: a loaded file with too few columns for a reference.
    void show_missing();
    /// Enables or disables the load, sample and clear buttons, shown or not; off while the slot
    /// records, since the take's reference is then what plays.
    void set_controls_enabled(bool enabled);
    /// While a file becomes the pane's reference: "Reading {name}…" and a bar at `percent` (0 to
    /// 100) in the control row, beside whatever the plot shows meanwhile; none hides both.
    void set_reading(const std::optional<QString>& name, int percent = 0);

    /// Applies every text in the present language, the placeholder's by its kind.
    void _retranslate_ui();
    /// Sets the placeholder's text for its kind and the pane's flavour.
    void _apply_placeholder();
    /// Sets the reading line's text for the file being read.
    void _retranslate_reading();

signals:
    void load_requested();
    void clear_requested();

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class tarkel::views::testing::EchoReferencePaneProbe;

    bool editable_;
    QLabel* title_;
    QLabel* name_label_;
    QPushButton* load_btn_;
    QPushButton* clear_btn_;
    QToolButton* sample_btn_;
    QMenu* sample_menu_;  // owned by sample_btn_
    QLabel* reading_label_;
    QProgressBar* reading_bar_;
    std::optional<QString> reading_name_;  // the file being read, none while none is
    PlaceholderKind placeholder_kind_ = PlaceholderKind::empty;
};
