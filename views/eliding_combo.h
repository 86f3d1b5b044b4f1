#pragma once
#include <QtWidgets/QProxyStyle>  // base of ElidingComboStyle

class QComboBox;
class QStyleOptionComboBox;

// A drop-down narrower than its current text (a long device name in a row laid out at its least
// width) would cut the text off mid-letter; these make it end in "…" instead and put the whole
// text in the drop-down's tool tip.
namespace tarkel::views {

/// Shortens `option`'s current text with a trailing ellipsis to the width of its edit field as
/// `style` lays out `widget`'s face. GUI thread.
void elide_combo_text(QStyleOptionComboBox& option, const QStyle& style, const QWidget* widget);

/// A style over the application's that draws a drop-down's current text elided.
class ElidingComboStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

/// The eliding style whose drop-downs open their list below the face, as wide as the face, rather
/// than Qt's popup form over it: that form measures every item's text to size itself and walks
/// every row, which for a list of thousands took the window's thread past 100 ms.
class ElidingListStyle : public ElidingComboStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
};

/// How a drop-down opens: Qt's own way for the style, or as a list below its face (ElidingListStyle).
enum class ComboList { style_default, below_face };

/// Gives `combo` the eliding style (one instance for the whole program, of each kind) and keeps its
/// tool tip on its whole current text (tip_current_text). GUI thread, once the application exists.
void elide_current_text(QComboBox& combo, ComboList list = ComboList::style_default);

/// Keeps `combo`'s tool tip on its whole current text, for a drop-down that elides by itself: the
/// current item's own tool tip (Qt::ToolTipRole) where it has one, for items whose text is itself
/// cut, else its text.
void tip_current_text(QComboBox& combo);

}  // namespace tarkel::views
