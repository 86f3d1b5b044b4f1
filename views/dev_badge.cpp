#include "views/dev_badge.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tarkel::views {
namespace {

// (font family, RGBA, ratio in hundredths): the point size and weight of the base font are not
// part of it, because the chip font has a size and weight of its own.
using BadgeKey = std::tuple<QString, QRgb, long>;

// Made on first use, after the application exists, and emptied when it quits, so no pixmap
// outlives the application. Never evicted in between: the key space is a few families, the few
// text colours of a palette and one or two ratios.
std::map<BadgeKey, QPixmap>& badge_cache() {
    static std::map<BadgeKey, QPixmap> cache;
    static const bool cleared_at_quit = [] {
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { cache.clear(); });
        return true;
    }();
    (void)cleared_at_quit;
    return cache;
}

}  // namespace

QFont dev_badge_font(const QFont& base) {
    QFont font(base);
    font.setPointSize(DEV_BADGE_PT);
    font.setBold(true);
    font.setItalic(false);
    return font;
}

QSize dev_badge_size(const QFont& base) {
    const QFontMetrics fm(dev_badge_font(base));
    return {fm.horizontalAdvance(DEV_BADGE_TEXT) + 2 * DEV_BADGE_PAD_X, fm.height() + 2 * DEV_BADGE_PAD_Y};
}

QPixmap dev_badge_pixmap(const QFont& base, const QColor& color, double dpr) {
    if (!std::isfinite(dpr) || dpr <= 0.0) dpr = 1.0;
    auto& cache = badge_cache();
    const BadgeKey key{base.family(), color.rgba(), std::lround(dpr * 100.0)};
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;

    const QSize size = dev_badge_size(base);
    const int w_px = static_cast<int>(std::ceil(size.width() * dpr));
    const int h_px = static_cast<int>(std::ceil(size.height() * dpr));
    QPixmap pixmap(w_px, h_px);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    // The logical drawing area is at most one device pixel larger than the logical size.
    const double lw = w_px / dpr, lh = h_px / dpr;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.0));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1 px line on pixel centres, so it stays crisp.
    painter.drawRoundedRect(QRectF(0.5, 0.5, lw - 1.0, lh - 1.0), 3.0, 3.0);
    painter.setFont(dev_badge_font(base));
    painter.drawText(QRectF(0.0, 0.0, lw, lh), Qt::AlignCenter, DEV_BADGE_TEXT);
    painter.end();
    return cache.emplace(key, pixmap).first->second;
}

double dev_badge_x(const QFontMetrics& fm, double origin, const QString& text) {
    if (text.isEmpty()) return origin + DEV_BADGE_GAP;
    const double bearing = std::max(0.0, static_cast<double>(fm.rightBearing(text.back())));
    return origin + fm.horizontalAdvance(text) - bearing + DEV_BADGE_GAP;
}

}  // namespace tarkel::views
