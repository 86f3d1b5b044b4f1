#pragma once
#include <QtGui/QIcon>  // returned by value

class QWidget;

// Small glyphs painted at run time instead of loaded from image files, so they take the palette's
// text colour (light and dark themes alike) and the style's small-icon size. Every glyph is drawn
// on a transparent square as the outline of a few strokes; nothing is filled and nothing is
// cached, so a caller that wants a new palette's colour builds the icon again. GUI thread.
namespace tarkel::views {

/// The duplicate glyph (two overlapping sheets, the front one down and to the right, the back
/// sheet's hidden corner left out) at `widget`'s small-icon size in its palette's text colour, with
/// a disabled pixmap of its own in the Disabled text colour: the style's automatic greying is not
/// used, since it left the glyph black on some platforms.
[[nodiscard]] QIcon duplicate_icon(const QWidget& widget);

/// The download glyph (an arrow down onto an open tray) at `widget`'s small-icon size in its
/// palette's text colour: an entry not on this machine yet, fetched on first use (a sample, a
/// speech model). One pixmap; the style derives the disabled and selected looks from it.
[[nodiscard]] QIcon download_icon(const QWidget& widget);

}  // namespace tarkel::views
