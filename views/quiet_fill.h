#pragma once
#include <QtCore/QObject>

namespace tarkel::views {

/// Blocks a widget's signals for a programmatic fill and unblocks them on every way out, whatever
/// they were on entry: a caller that blocked them around the fill must not leave them blocked for
/// good. (QSignalBlocker restores the entry state instead.)
///
///     const QuietFill quiet(*combo);
///     combo->clear();
///     combo->addItems(names);
class QuietFill {
public:
    explicit QuietFill(QObject& widget) : widget_(widget) { widget_.blockSignals(true); }
    ~QuietFill() { widget_.blockSignals(false); }
    QuietFill(const QuietFill&) = delete;
    QuietFill& operator=(const QuietFill&) = delete;

private:
    QObject& widget_;
};

}  // namespace tarkel::views
