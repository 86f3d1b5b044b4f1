#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QFrame>  // base class

#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace tarkel::views {

class TranscriptLabel;

/// A transcript cut as a row shows it: the whole text in its format, and the pieces it is shown
/// in (_transcript_pieces at TranscriptRow::_PIECE_CHARS; the whole text alone when that is
/// short). Plain data, made on any thread: a scoring worker cuts a long marked-up transcript so
/// that the GUI thread only hands it to the row.
struct TranscriptText {
    QString whole;
    Qt::TextFormat format = Qt::PlainText;
    QStringList pieces;
};

/// `whole` in `format` (Qt::PlainText or Qt::RichText) cut into the pieces a row shows.
[[nodiscard]] TranscriptText cut_transcript(QString whole, Qt::TextFormat format);

/// One track's row in the transcription window: a paragraph block whose head line holds the
/// track's name and settings on the left and its score on the right (so the scores of all rows
/// form a column down the right edge), over the transcript as wrapping prose or a grey note
/// saying why there is none. A passive widget: the window changes it only through the setters.
/// Outside text is HTML-escaped wherever it goes into rich text. GUI thread only.
class TranscriptRow : public QFrame {
    Q_OBJECT
public:
    /// Points by which the score is set larger than the label font.
    static constexpr int _SCORE_PT_BUMP = 1;

    /// An empty row showing `label` and `settings` (set_label), not muted; without a parent.
    explicit TranscriptRow(const QString& label, const QString& settings = {});

    /// The name line: "<b>label</b>", then, when `settings` is not empty, three non-breaking
    /// spaces and the settings in normal weight.
    void set_label(const QString& label, const QString& settings = {});
    /// Characters of transcript beyond which it is shown in pieces of about this many, one more
    /// piece at each turn of the event loop: a wrapped label is laid out whole at every layout
    /// pass, about 10 ms per thousand characters of marked-up text, so an hour's transcript in
    /// one label held the window for a second.
    static constexpr qsizetype _PIECE_CHARS = 600;

    /// Shows the transcript in the normal style: `html` as rich text when given and not empty,
    /// else `text` as plain text. A long one shows its first piece now (in text_label()), the
    /// others over the next turns of the event loop, each in a label of its own under the one
    /// before. The transcript shown already is left as it is.
    void set_transcript(const QString& text, const std::optional<QString>& html = std::nullopt);
    /// The same for a transcript cut already (cut_transcript), shown as it was cut.
    void set_transcript(const TranscriptText& transcript);
    /// Empties the score text (its tooltip stays) and shows `message` grey and italic.
    void set_muted(const QString& message);
    /// Sets the score's tooltip; an empty `text` empties the score, any other is shown escaped,
    /// in bold when `best`. Leaves the transcript's state alone.
    void set_score(const QString& text, bool best = false, const QString& tooltip = {});
    /// Greys the score shown, which a new one will replace; the next set_score shows it normally.
    void set_score_waiting();
    /// Whether the score shown is greyed by set_score_waiting.
    [[nodiscard]] bool score_waiting() const { return waiting_; }

    /// Whether the row shows a note rather than a transcript.
    [[nodiscard]] bool muted() const { return muted_; }
    [[nodiscard]] QLabel& name_label() const { return *name_; }
    [[nodiscard]] QLabel& score_label() const { return *score_; }
    [[nodiscard]] QLabel& text_label() const;
    /// The labels showing the transcript, in order: text_label(), then one per further piece.
    [[nodiscard]] std::vector<QLabel*> transcript_labels() const;
    /// Whether pieces of the transcript are still to be shown.
    [[nodiscard]] bool transcript_pending() const { return !pending_.isEmpty(); }

private:
    [[nodiscard]] bool showing(const QString& whole, Qt::TextFormat format) const;
    void show_transcript(const TranscriptText& transcript);
    void show_next_piece();
    void drop_pieces();

    QLabel* name_;
    QLabel* score_;
    TranscriptLabel* text_;
    QVBoxLayout* pieces_;  // text_, then the further pieces' labels
    std::vector<TranscriptLabel*> more_;
    QStringList pending_;  // pieces still to show, in order
    QTimer* piece_timer_;
    std::optional<std::pair<QString, Qt::TextFormat>> shown_;  // the transcript set, whole
    bool muted_ = false;
    bool waiting_ = false;
};

/// `text` cut at spaces into pieces of at least `size` characters (the last one may be shorter),
/// each cut just after a sentence's end (". ", "? ", "! ") when one comes within half a piece of
/// the size, else at the first space there; the spaces cut at are dropped, so joining the pieces
/// with single spaces gives `text` again. With `html` no cut falls inside a tag or inside a span
/// element, so every piece is whole markup.
[[nodiscard]] QStringList _transcript_pieces(const QString& text, bool html, qsizetype size);

/// The one-pixel hairline between two rows, in the palette's midlight colour: a widget of its own
/// so that none follows the last row.
class RowSeparator : public QFrame {
    Q_OBJECT
public:
    RowSeparator();
};

/// The colours of the diff marks for `widget`'s window, first for text heard but not in the
/// reference, second for reference text not heard: "#ffb454" and "#ff6b6b" when the lightness of
/// the palette's Window colour (current group) is below 128, else "#b26a00" and "#c0392b".
[[nodiscard]] std::pair<QString, QString> _diff_colours(const QWidget& widget);

}  // namespace tarkel::views
