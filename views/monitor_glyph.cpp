#include "views/monitor_glyph.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QRawFont>

#include <algorithm>

namespace tarkel::views {
namespace {

// The run's answer: none until the first pane asks.
std::optional<bool> _mic_glyph_available;

bool any_draws(const QStringList& families, const FontProbe& probe) {
    return std::any_of(families.begin(), families.end(),
                       [&](const QString& family) { return probe.supports(family, MIC_GLYPH_CODE); });
}

bool mic_glyph_drawable(const FontProbe& probe) {
    const QStringList installed = probe.installed_families();
    QStringList emoji;
    for (const std::string_view family : EMOJI_FAMILIES) {
        const QString name = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
        if (installed.contains(name, Qt::CaseSensitive)) emoji << name;
    }
    return any_draws(emoji, probe) || any_draws(installed, probe);
}

}  // namespace

QString monitor_button_text(std::optional<bool>& available, const FontProbe& probe) {
    if (!available) available = mic_glyph_drawable(probe);
    return *available ? QString::fromUtf8(MIC_GLYPH.data(), static_cast<qsizetype>(MIC_GLYPH.size()))
                      : QStringLiteral("L");
}

QString monitor_button_text() {
    static const FontProbe font_database{
        [] { return QFontDatabase::families(); },
        [](const QString& family, char32_t code) {
            return QRawFont::fromFont(QFont(family)).supportsCharacter(static_cast<uint>(code));
        },
    };
    return monitor_button_text(_mic_glyph_available, font_database);
}

}  // namespace tarkel::views
