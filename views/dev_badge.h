#pragma once
#include <QtCore/QSize>
#include <QtCore/QString>

class QColor;
class QFont;
class QFontMetrics;
class QPixmap;

// The "DEV" chip: the one mark of a kit, mode or parameter that only the development release
// channel shows, a rounded 1 px outline around the bold 7 pt text "DEV" in a text colour of the
// drawing widget. Every place that draws it (the selector's closed face, its popup rows, the track
// settings' parameter labels) takes the pixmap from dev_badge_pixmap, the room from dev_badge_size
// and the left edge from dev_badge_x, so the gap after a name is the same everywhere.
//
//     const QPixmap chip = dev_badge_pixmap(font(), palette().color(QPalette::Text), devicePixelRatioF());
//     painter.drawPixmap(QPointF(dev_badge_x(QFontMetrics(font()), x, name), y), chip);
//
// GUI thread only (the pixmap cache is not locked).
namespace tarkel::views {

/// The chip's text, the same in every interface language.
inline const QString DEV_BADGE_TEXT = QStringLiteral("DEV");
/// Point size of the chip font.
inline constexpr int DEV_BADGE_PT = 7;
/// Logical pixels between the text and the chip's left and right edges.
inline constexpr int DEV_BADGE_PAD_X = 4;
/// Logical pixels above and below the chip font's line box.
inline constexpr int DEV_BADGE_PAD_Y = 1;
/// Logical pixels from the name's last inked pixel to the chip; also the room size hints reserve
/// between a name's advance and its chip.
inline constexpr int DEV_BADGE_GAP = 10;

/// A copy of `base` at DEV_BADGE_PT points, bold, not italic; every other attribute kept.
[[nodiscard]] QFont dev_badge_font(const QFont& base);

/// The chip's logical size for `base`: the advance of "DEV" in the chip font + 2 × DEV_BADGE_PAD_X
/// wide, the chip font's line height + 2 × DEV_BADGE_PAD_Y high.
[[nodiscard]] QSize dev_badge_size(const QFont& base);

/// The chip for `base`'s family in `color` (alpha included) at `dpr` device pixels per logical
/// pixel: ⌈logical size × dpr⌉ pixels carrying the ratio `dpr`, transparent inside. A ratio that is
/// not finite and positive is taken as 1. Cached by (family, RGBA, ratio to two decimals): the
/// first rendering for a key is returned for every later request with that key, and the cache is
/// emptied when the application quits. Needs a QGuiApplication.
[[nodiscard]] QPixmap dev_badge_pixmap(const QFont& base, const QColor& color, double dpr = 1.0);

/// The chip's left edge after `text` drawn from x = `origin` in `fm`'s font: origin + the text's
/// advance − the last character's right bearing when it is positive + DEV_BADGE_GAP, so the gap is
/// measured from the last inked pixel; origin + DEV_BADGE_GAP for an empty text.
[[nodiscard]] double dev_badge_x(const QFontMetrics& fm, double origin, const QString& text);

}  // namespace tarkel::views
