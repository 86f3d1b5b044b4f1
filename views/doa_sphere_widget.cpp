/*
 * Turns a direction reading into a painted scene: a device picture, a flat ellipse across it, and
 * a line with a dot at its end. Setters clean and store values, then ask for a repaint; they draw
 * nothing themselves. The paint handler works out the geometry afresh from the widget's current
 * size, projects the stored reading into it and draws from back to front, the legend last. Only
 * the scaled picture is kept between paints, under a key that tells when it is stale.
 */
#include "views/doa_sphere_widget.h"

#include "foundation/json_value.h"
#include "foundation/text.h"
#include "views/pellow_pixmap.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace {

using tarkel::foundation::Value;

// A display setting: a number as it is, a text holding a decimal number parsed, anything else the
// default.
double setting(const Value* config, std::string_view key, double fallback) {
    const Value* v = config ? config->get(key) : nullptr;
    if (!v) return fallback;
    if (v->is_number()) return v->as_real();
    if (v->is_text()) return tarkel::foundation::parse_real(v->as_text()).value_or(fallback);
    return fallback;
}

// fmod keeps the sign of its first argument, so a negative angle needs one more turn: -30 becomes
// 330, while 725 becomes 5. NaN passes through unchanged.
double reduce_360(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which would break the half-open
    // range, so it becomes 0.
    return r >= 360.0 ? 0.0 : r;
}

// min and max that keep the bound when the value is no number.
double at_most(double bound, double v) { return v < bound ? v : bound; }
double at_least(double bound, double v) { return v > bound ? v : bound; }

constexpr double DEG = std::numbers::pi / 180.0;

}  // namespace

// The settings are read only here and the pointer is not kept, so the record need not outlive the
// constructor.
DoaSphereWidget::DoaSphereWidget(QWidget* parent, const Value* viz_config) : QWidget(parent) {
    setMinimumSize(494, 390);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    device_scale_ = setting(viz_config, "device_scale", 1.0);
    ellipse_scale_ = setting(viz_config, "ellipse_scale", 1.0);
    image_rotation_deg_ = setting(viz_config, "image_rotation_deg", 0.0);
    azimuth_offset_deg_ = setting(viz_config, "azimuth_offset_deg", 0.0);
    pix_full_ = tarkel::views::_load_pellow_pixmap("pellow_front.png");
}

void DoaSphereWidget::_set_picture(const QPixmap& pix) {
    pix_full_ = pix;
    scaled_pix_cache_ = QPixmap();
    scaled_pix_key_.reset();
    update();
}

void DoaSphereWidget::set_doa(std::optional<double> azim_deg, std::optional<double> elev_deg, double intensity) {
    // Both angles are cleared together even when only one is missing, so the stored pair is either
    // complete or empty.
    if (!azim_deg || !elev_deg) {
        azim_deg_.reset();
        elev_deg_.reset();
    } else {
        // The offset goes in before the reduction and is not added again when painting: 350 with
        // an offset of 20 is stored as 10.
        azim_deg_ = reduce_360(*azim_deg + azimuth_offset_deg_);
        elev_deg_ = at_least(-90.0, at_most(90.0, *elev_deg));
    }
    intensity_ = at_least(0.0, at_most(1.0, intensity));
    update();
}

void DoaSphereWidget::set_three_d_mode(bool on) {
    if (on == three_d_mode_) return;
    three_d_mode_ = on;
    update();
}

DoaSphereWidget::Layout DoaSphereWidget::_layout() const {
    const double w = width(), h = height();
    // The floor of 80 pixels keeps a picture on screen for a zero or negative scale. At the
    // minimum width of 494 and scale 1 the width is about 286.5.
    const double device_w = std::max(w * 0.58 * device_scale_, 80.0);
    const double aspect = pix_full_.isNull() ? 0.5 : static_cast<double>(pix_full_.height()) / pix_full_.width();
    const double device_h = device_w * aspect;
    const double device_x = (w - device_w) / 2.0;
    // A picture too tall to be centred stays below the legend's strip at the top and runs off the
    // bottom instead.
    const double device_y = std::max(24.0, (h - device_h) / 2.0);
    const double ellipse_w = device_w * ELLIPSE_TO_DEVICE * ellipse_scale_;
    const double ellipse_h = ellipse_w / ALPHA;
    Layout out;
    out.cx = device_x + device_w / 2.0;
    out.cy = device_y + device_h * 0.45;
    out.device_rect = QRectF(device_x, device_y, device_w, device_h);
    out.ellipse_rect = QRectF(out.cx - ellipse_w / 2.0, out.cy - ellipse_h / 2.0, ellipse_w, ellipse_h);
    out.ex = ellipse_w / 2.0;
    out.ey = ellipse_h / 2.0;
    return out;
}

// With ex 100, azimuth 90 and elevation -30, theta is 0, so the dot lies 86.6 left of the centre
// and 40 above it.
QPointF DoaSphereWidget::_project(double azim_deg, double elev_deg, double cx, double cy, double ex, double ey) {
    const double theta = (azim_deg - 90.0) * DEG, e = elev_deg * DEG;
    // The reading counts elevation positive downward, as the screen counts y: a source below the
    // kit goes down the picture, one above it up.
    return {cx - ex * std::cos(theta) * std::cos(e),
            cy - ey * std::sin(theta) * std::cos(e) + ex * ELEV_LIFT * std::sin(e)};
}

bool DoaSphereWidget::_is_behind(double azim_deg) {
    const double a = reduce_360(azim_deg);
    // Exactly 90 and 270 count as the front half.
    return a > 90.0 && a < 270.0;
}

void DoaSphereWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), bg_colour());
    const Layout l = _layout();
    const bool behind = !azim_deg_ || _is_behind(*azim_deg_);

    if (!pix_full_.isNull()) {
        const int tgt_w = static_cast<int>(l.device_rect.width()), tgt_h = static_cast<int>(l.device_rect.height());
        // The pixmap's cacheKey changes with its content, so repaints at an unchanged size reuse
        // the smooth scaling, which is costly.
        const auto key = std::tuple{tgt_w, tgt_h, image_rotation_deg_, static_cast<std::int64_t>(pix_full_.cacheKey())};
        if (!scaled_pix_key_ || *scaled_pix_key_ != key) {
            scaled_pix_cache_ = pix_full_.scaled(tgt_w, tgt_h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled_pix_key_ = key;
            ++picture_scalings_;
        }
        const bool rotated = image_rotation_deg_ != 0.0;
        if (rotated) {
            p.save();
            // Rotates about the picture's centre instead of the widget's origin; the restore
            // afterwards keeps the ellipse, dot and legend unrotated.
            p.translate(l.device_rect.center());
            p.rotate(image_rotation_deg_);
            p.translate(-l.device_rect.center());
        }
        p.drawPixmap(l.device_rect.topLeft(), scaled_pix_cache_);
        if (rotated) p.restore();
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(placeholder_colour());
        p.drawRoundedRect(l.device_rect, 24.0, 24.0);
    }

    p.setPen(QPen(ellipse_colour(), 6.0));
    // Without this the placeholder's grey brush would still be set and fill the ellipse.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(l.ellipse_rect);

    if (azim_deg_ && elev_deg_) {
        // Flat mode puts the dot on the ellipse itself; the stored elevation is untouched, so
        // switching back shows it without a new reading.
        const double el_eff = three_d_mode_ ? *elev_deg_ : 0.0;
        const QPointF dot = _project(*azim_deg_, el_eff, l.cx, l.cy, l.ex, l.ey);
        p.setOpacity(behind ? intensity_ * 0.7 : intensity_);
        QPen pen(line_colour(), 3.0, Qt::SolidLine);
        if (behind) {
            pen.setStyle(Qt::DashLine);
            // Qt measures dashes in pen widths, so 4 at width 3 gives dashes of 12 pixels.
            pen.setDashPattern({4.0, 4.0});
        }
        p.setPen(pen);
        p.drawLine(QPointF(l.cx, l.cy), dot);
        p.setBrush(dot_fill_colour());
        p.setPen(QPen(dot_ring_colour(), 2.0));
        p.drawEllipse(dot, 8.0, 8.0);
        // The legend shares this painter and would otherwise fade with the reading's intensity.
        p.setOpacity(1.0);
    }
    _paint_legend(p);
}

void DoaSphereWidget::_paint_legend(QPainter& p) const {
    p.setBrush(dot_fill_colour());
    p.setPen(QPen(dot_ring_colour(), 1.0));
    p.drawEllipse(QPointF(18.0, 18.0), 6.0, 6.0);
    p.setPen(label_colour());
    p.setFont(font());
    p.drawText(QPointF(30.0, 23.0), tr("Auto-steered"));
}
