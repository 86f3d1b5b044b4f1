/*
 * Finds an installed font family that draws the microphone and keeps the answer in one file-wide
 * scan record. The argument-free text function fills that record through Qt's font database, and
 * the font function only reads it. Asking for the font before the text therefore returns the base
 * font unchanged.
 */
#include "views/monitor_glyph.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QRawFont>

#include <algorithm>

namespace tarkel::views {
namespace {

// The run's answer: not scanned until the first pane asks.
MicGlyphScan _mic_glyph_scan;

// The first of `families` whose font draws the microphone.
std::optional<QString> first_drawing(const QStringList& families, const FontProbe& probe) {
    const auto found = std::find_if(families.begin(), families.end(),
                                    [&](const QString& family) { return probe.supports(family, MIC_GLYPH_CODE); });
    return found == families.end() ? std::nullopt : std::optional(*found);
}

std::optional<QString> family_drawing_mic(const FontProbe& probe) {
    const QStringList installed = probe.installed_families();
    QStringList emoji;
    for (const std::string_view family : EMOJI_FAMILIES) {
        const QString name = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
        if (installed.contains(name, Qt::CaseSensitive)) emoji << name;
    }
    // A hit here spares probing every family. After a miss, the second pass covers all installed
    // families, the emoji ones included.
    if (std::optional<QString> found = first_drawing(emoji, probe)) return found;
    return first_drawing(installed, probe);
}

}  // namespace

QString monitor_button_text(MicGlyphScan& scan, const FontProbe& probe) {
    // Tests whether an answer exists, not whether it is true: a stored false also counts as
    // decided, so an unsuccessful scan is not repeated.
    if (!scan.available) {
        const std::optional<QString> family = family_drawing_mic(probe);
        scan.available = family.has_value();
        scan.family = family.value_or(QString());
    }
    return *scan.available ? QString::fromUtf8(MIC_GLYPH.data(), static_cast<qsizetype>(MIC_GLYPH.size()))
                           : QStringLiteral("L");
}

QString monitor_button_text() {
    static const FontProbe font_database{
        [] { return QFontDatabase::families(); },
        [](const QString& family, char32_t code) {
            return QRawFont::fromFont(QFont(family)).supportsCharacter(static_cast<uint>(code));
        },
    };
    return monitor_button_text(_mic_glyph_scan, font_database);
}

QFont monitor_button_font(const QFont& base) {
    // False covers both a scan that has not run and one that found nothing, so an empty family
    // name is not set on the font.
    if (!_mic_glyph_scan.available.value_or(false)) return base;
    QFont font = base;
    font.setFamilies({_mic_glyph_scan.family});
    font.setPixelSize(MIC_GLYPH_PIXELS);
    return font;
}

}  // namespace tarkel::views
