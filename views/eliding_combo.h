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

/// Gives `combo` the eliding style (one instance for the whole program) and keeps its tool tip
/// on its whole current text. GUI thread, once the application exists.
void elide_current_text(QComboBox& combo);

/// Keeps `combo`'s tool tip on its whole current text, for a drop-down that elides by itself.
void tip_current_text(QComboBox& combo);

}  // namespace tarkel::views
