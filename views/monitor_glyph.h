#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>  // returned by value

#include <array>
#include <functional>
#include <optional>
#include <string_view>

// The face of a track pane's live-monitor button: the microphone emoji where an installed font
// draws it, else the letter "L". Scanning every font family costs 0.1 to 0.3 s, so the answer is
// decided once per run, the usual emoji families first and every family only when none of them
// draws the glyph.
namespace tarkel::views {

/// U+1F3A4 MICROPHONE, one code point without a variation selector, in UTF-8.
inline constexpr std::string_view MIC_GLYPH = "\xF0\x9F\x8E\xA4";
inline constexpr char32_t MIC_GLYPH_CODE = 0x1F3A4;
/// The families tried first, those of them installed and in this order.
inline constexpr std::array<std::string_view, 10> EMOJI_FAMILIES = {
    "Segoe UI Emoji", "Segoe UI Symbol",     "Apple Color Emoji", "Noto Color Emoji", "Noto Emoji",
    "Twemoji",        "Twitter Color Emoji", "JoyPixels",         "EmojiOne Color",   "Symbola"};

/// How the face decision sees the fonts.
struct FontProbe {
    /// Every installed family, in the font database's order.
    std::function<QStringList()> installed_families;
    /// Whether the font that `family` resolves to draws `code`.
    std::function<bool(const QString& family, char32_t code)> supports;
};

/// What the font scan decided: whether a font draws the glyph (none until scanned) and the first
/// family that does, the one the button draws with (empty when none does).
struct MicGlyphScan {
    std::optional<bool> available;
    QString family;
};

/// MIC_GLYPH when `scan` says a font draws it, else "L". While `scan.available` is none it is
/// decided through `probe` first and kept there; after that the probe is never asked again.
[[nodiscard]] QString monitor_button_text(MicGlyphScan& scan, const FontProbe& probe);

/// The face over the installed fonts, decided on the first call of the run. GUI thread, once the
/// application exists.
[[nodiscard]] QString monitor_button_text();

/// The glyph's pixel size on the 22 px button: the face fills most of its 20 px inside the border.
inline constexpr int MIC_GLYPH_PIXELS = 16;

/// The font for the face of monitor_button_text() on the button, from the button's own `base`:
/// the family the scan found at MIC_GLYPH_PIXELS, so that font matching cannot hand the glyph to
/// a family that draws it smaller; `base` unchanged for the letter. GUI thread, after the scan.
[[nodiscard]] QFont monitor_button_font(const QFont& base);

}  // namespace tarkel::views
