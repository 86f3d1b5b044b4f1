#pragma once
#include <QtWidgets/QLabel>  // base of StatusHint

class QStatusBar;

// The status bar's permanent hint on its right: a standing hint ("Drag .wav or .flac onto the
// window to load") or the status tip of the widget under the pointer. A message too long to end
// left of it would be cut where the hint begins ("… so the vide"), so the standing hint gives way
// to it, and comes back when the message ends or the bar is wide enough; a status tip, which the
// user's pointer asked for, keeps its place.
//
//     auto* hint = new StatusHint(status_bar);   // added as the bar's permanent widget
//     hint->set_hint(tr("Drag .wav or .flac onto the window to load"));
//     hint->show_tip(event->tip());                // empty: the standing hint again
//
// GUI thread only.
namespace tarkel::views {

class StatusHint : public QLabel {
    Q_OBJECT
public:
    /// Made as `bar`'s permanent widget, watching its messages and its width.
    explicit StatusHint(QStatusBar* bar);

    /// The standing hint, shown while no status tip is.
    void set_hint(const QString& hint);
    /// Shows a status tip in place of the standing hint; an empty one brings the hint back.
    void show_tip(const QString& tip);
    /// Whether the standing hint is out of the way of the bar's message: hidden, as nothing but
    /// fit() makes it.
    [[nodiscard]] bool giving_way() const { return isHidden(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QStatusBar* bar_;
    QString hint_;
    QString tip_;
};

}  // namespace tarkel::views
