#include "views/transcript_row.h"

#include "foundation/translated_text.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tarkel::views {
using foundation::html_escaped;

TranscriptRow::TranscriptRow(const QString& label, const QString& settings)
    : name_(new QLabel), score_(new QLabel), text_(new QLabel) {
    setFrameShape(QFrame::NoFrame);
    name_->setTextFormat(Qt::RichText);
    name_->setWordWrap(true);
    QFont score_font = score_->font();
    score_font.setStyleHint(QFont::Monospace);
    score_font.setPointSize(score_font.pointSize() + _SCORE_PT_BUMP);
    score_->setFont(score_font);
    score_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 10);
    column->setSpacing(3);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(name_, 1);
    head->addWidget(score_, 0);
    column->addLayout(head);
    column->addWidget(text_);
    set_label(label, settings);
}

void TranscriptRow::set_label(const QString& label, const QString& settings) {
    QString line = QStringLiteral("<b>") + html_escaped(label.toStdString()) + QStringLiteral("</b>");
    // The settings wrap under the name on a narrow row rather than being elided: no hover could
    // reveal the rest.
    if (!settings.isEmpty()) line += QStringLiteral("&nbsp;&nbsp;&nbsp;") + html_escaped(settings.toStdString());
    name_->setText(line);
}

void TranscriptRow::set_transcript(const QString& text, const std::optional<QString>& html) {
    muted_ = false;
    text_->setStyleSheet(QString());
    if (html && !html->isEmpty()) {
        text_->setTextFormat(Qt::RichText);
        text_->setText(*html);
    } else {
        text_->setTextFormat(Qt::PlainText);
        text_->setText(text);
    }
}

void TranscriptRow::set_muted(const QString& message) {
    muted_ = true;
    waiting_ = false;
    score_->setStyleSheet(QString());
    score_->setText(QString());
    // Grey, not red: it tells about the track, it is no fault of the window.
    text_->setStyleSheet(QStringLiteral("color: palette(mid); font-style: italic;"));
    text_->setText(message);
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
