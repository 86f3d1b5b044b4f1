#include "views/transcript_row.h"

#include "foundation/translated_text.h"

#include <QtCore/QEvent>
#include <QtCore/QStringView>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tarkel::views {
using foundation::html_escaped;

// A selectable wrapping label of transcript text that remembers its height at the last few widths
// it was asked for: the box layouts ask each label's minimum height for its width at every pass
// without keeping it, and a long wrapped text is laid out anew at each such question, so every
// piece added to a row laid out all the pieces before it again.
class TranscriptLabel : public QLabel {
public:
    TranscriptLabel() {
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    void show_text(const QString& text, Qt::TextFormat format) {
        heights_.clear();
        setTextFormat(format);
        setText(text);
    }
    void show_text(const QString& text) { show_text(text, textFormat()); }
    // Every piece the same preferred width: a row's size hint is its pieces' height at the widest
    // piece's preferred width, so one piece a pixel wider than those before it laid every piece
    // out again at a width none is shown at (60 ms at an hour's transcript).
    [[nodiscard]] QSize sizeHint() const override {
        return {fontMetrics().averageCharWidth() * PREFERRED_CHARS, QLabel::sizeHint().height()};
    }
    [[nodiscard]] int heightForWidth(int width) const override {
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const int height = QLabel::heightForWidth(width);
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.emplace_back(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // A new font or style sheet wraps the text anew.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
        QLabel::changeEvent(event);
    }

private:
    static constexpr int PREFERRED_CHARS = 40;
    mutable std::vector<std::pair<int, int>> heights_;
};

QStringList _transcript_pieces(const QString& text, bool html, qsizetype size) {
    // The spaces a cut may fall on: in markup, those outside tags and span elements.
    std::vector<qsizetype> spaces;
    bool in_tag = false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (html && c == u'<') {
            in_tag = true;
            if (QStringView(text).mid(i, 6) == u"</span")
                --depth;
            else if (QStringView(text).mid(i, 5) == u"<span")
                ++depth;
        } else if (in_tag) {
            in_tag = c != u'>';
        } else if (c == u' ' && depth == 0) {
            spaces.push_back(i);
        }
    }
    const auto sentence_end = [&](qsizetype space) {
        const QChar before = space > 0 ? text[space - 1] : QChar();
        return before == u'.' || before == u'?' || before == u'!';
    };
    QStringList pieces;
    qsizetype start = 0;
    auto next = spaces.begin();
    while ((next = std::lower_bound(next, spaces.end(), start + size)) != spaces.end()) {
        auto cut = next;
        for (auto at = next; at != spaces.end() && *at <= start + size + size / 2; ++at)
            if (sentence_end(*at)) {
                cut = at;
                break;
            }
        pieces.push_back(text.mid(start, *cut - start));
        start = *cut + 1;
        next = cut + 1;
    }
    pieces.push_back(text.mid(start));
    return pieces;
}

TranscriptRow::TranscriptRow(const QString& label, const QString& settings)
    : name_(new QLabel),
      score_(new QLabel),
      text_(new TranscriptLabel),
      pieces_(new QVBoxLayout),
      piece_timer_(new QTimer(this)) {
    setFrameShape(QFrame::NoFrame);
    name_->setTextFormat(Qt::RichText);
    name_->setWordWrap(true);
    QFont score_font = score_->font();
    score_font.setStyleHint(QFont::Monospace);
    score_font.setPointSize(score_font.pointSize() + _SCORE_PT_BUMP);
    score_->setFont(score_font);
    score_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    piece_timer_->setSingleShot(true);
    piece_timer_->setInterval(0);
    connect(piece_timer_, &QTimer::timeout, this, &TranscriptRow::show_next_piece);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 10);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(name_, 1);
    head->addWidget(score_, 0);
    column->addLayout(head);
    // The pieces of a long transcript follow one another as its lines do.
    pieces_->setContentsMargins(0, 0, 0, 0);
    pieces_->setSpacing(0);
    pieces_->addWidget(text_);
    column->addLayout(pieces_);
    set_label(label, settings);
}

void TranscriptRow::set_label(const QString& label, const QString& settings) {
    QString line = QStringLiteral("<b>") + html_escaped(label.toStdString()) + QStringLiteral("</b>");
    // The settings wrap under the name on a narrow row rather than being elided: no hover could
    // reveal the rest.
    if (!settings.isEmpty()) line += QStringLiteral("&nbsp;&nbsp;&nbsp;") + html_escaped(settings.toStdString());
    name_->setText(line);
}

TranscriptText cut_transcript(QString whole, Qt::TextFormat format) {
    TranscriptText cut{std::move(whole), format, {}};
    cut.pieces = cut.whole.size() > TranscriptRow::_PIECE_CHARS
                     ? _transcript_pieces(cut.whole, format == Qt::RichText, TranscriptRow::_PIECE_CHARS)
                     : QStringList{cut.whole};
    return cut;
}

void TranscriptRow::set_transcript(const QString& text, const std::optional<QString>& html) {
    const bool rich = html && !html->isEmpty();
    const QString& whole = rich ? *html : text;
    const Qt::TextFormat format = rich ? Qt::RichText : Qt::PlainText;
    // Compared before it is cut: a rescore sets every row again.
    if (!showing(whole, format)) show_transcript(cut_transcript(whole, format));
}

void TranscriptRow::set_transcript(const TranscriptText& transcript) {
    if (!showing(transcript.whole, transcript.format)) show_transcript(transcript);
}

bool TranscriptRow::showing(const QString& whole, Qt::TextFormat format) const {
    // Laying an unchanged long text out again would cost as much as the first time.
    return !muted_ && shown_ && shown_->second == format && shown_->first == whole;
}

void TranscriptRow::show_transcript(const TranscriptText& transcript) {
    muted_ = false;
    drop_pieces();
    text_->setStyleSheet(QString());
    pending_ = transcript.pieces;
    text_->show_text(pending_.isEmpty() ? transcript.whole : pending_.takeFirst(), transcript.format);
    if (!pending_.isEmpty()) piece_timer_->start();
    shown_.emplace(transcript.whole, transcript.format);
}

void TranscriptRow::show_next_piece() {
    if (pending_.isEmpty()) return;
    auto* piece = new TranscriptLabel;
    piece->show_text(pending_.takeFirst(), shown_ ? shown_->second : Qt::PlainText);
    pieces_->addWidget(piece);
    more_.push_back(piece);
    if (!pending_.isEmpty()) piece_timer_->start();
}

void TranscriptRow::drop_pieces() {
    piece_timer_->stop();
    pending_.clear();
    for (QLabel* piece : more_) delete piece;
    more_.clear();
    shown_.reset();
}

QLabel& TranscriptRow::text_label() const { return *text_; }

std::vector<QLabel*> TranscriptRow::transcript_labels() const {
    std::vector<QLabel*> labels{text_};
    labels.insert(labels.end(), more_.begin(), more_.end());
    return labels;
}

void TranscriptRow::set_muted(const QString& message) {
    drop_pieces();
    muted_ = true;
    waiting_ = false;
    score_->setStyleSheet(QString());
    score_->setText(QString());
    // Grey, not red: it tells about the track, it is no fault of the window.
    text_->setStyleSheet(QStringLiteral("color: palette(mid); font-style: italic;"));
    text_->show_text(message);
}

void TranscriptRow::set_score(const QString& text, bool best, const QString& tooltip) {
    waiting_ = false;
    score_->setStyleSheet(QString());
    score_->setToolTip(tooltip);
    if (text.isEmpty()) {
        score_->setText(QString());
        return;
    }
    score_->setTextFormat(Qt::RichText);
    const QString shown = html_escaped(text.toStdString());
    score_->setText(best ? QStringLiteral("<b>") + shown + QStringLiteral("</b>") : shown);
}

void TranscriptRow::set_score_waiting() {
    waiting_ = true;
    score_->setStyleSheet(QStringLiteral("color: palette(mid);"));
}

RowSeparator::RowSeparator() {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Plain);
    setFixedHeight(1);
    setStyleSheet(QStringLiteral("color: palette(midlight);"));
}

std::pair<QString, QString> _diff_colours(const QWidget& widget) {
    // The light theme's amber and red go muddy on a dark window, and the reverse.
    if (widget.palette().color(QPalette::Window).lightness() < 128)
        return {QStringLiteral("#ffb454"), QStringLiteral("#ff6b6b")};
    return {QStringLiteral("#b26a00"), QStringLiteral("#c0392b")};
}

}  // namespace tarkel::views
