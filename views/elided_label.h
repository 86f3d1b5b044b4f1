#pragma once
#include <QtCore/QString>
#include <QtWidgets/QLabel>  // base class

// A one-line label that cuts its text at the right with "…" when its row is too narrow, instead of
// widening the row. It asks for the room of its whole text, lets a crowded layout squeeze it to
// nothing, and shows as much of the text as the width it gets allows; the whole text stays in its
// tooltip. The text is plain: it may carry names that come from plug-ins.
//
// A line whose figures must stay readable names the one part that may be cut instead: only that
// part shrinks to "…", and the label asks for the room of the rest as its least width.
//
//     auto* summary = new ElidedLabel;
//     row->addWidget(summary, 1);
//     summary->set_full_text("48 kHz · Denoiser: On");
//     progress->set_full_text("transcribing 1/2: ", "Delay and Sum", "   12 s of 40 s");
//
// GUI thread only.
namespace tarkel::views {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    /// Takes the whole text (an empty one clears it), puts it in the tooltip, asks the layout for
    /// a new geometry and shows the elided form for the present width.
    void set_full_text(const QString& text);
    /// The whole text `before` + `cut` + `after`, of which only `cut` is shortened (to "…" at the
    /// least); the rest is cut at the right only when the label is narrower than its least width.
    void set_full_text(const QString& before, const QString& cut, const QString& after);
    /// The whole text, as last given to set_full_text.
    [[nodiscard]] const QString& full_text() const { return full_; }

    /// The whole text's advance by one line of the label's font.
    [[nodiscard]] QSize sizeHint() const override;
    /// By one line, no width, or the room of the parts that are never cut and an "…".
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* ev) override;

private:
    // The shown text changes only here, after set_full_text and after every resize; a change of
    // font alone keeps the present elision until then.
    void _refresh_elide();

    QString full_;
    // The parts kept whole around the part that may be cut; both empty: the whole text may be.
    QString before_, after_;
};

}  // namespace tarkel::views
