#pragma once
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QPixmap>      // the device picture and its scaled copy held by value
#include <QtWidgets/QWidget>  // DoaSphereWidget's base

#include <cstdint>
#include <optional>
#include <tuple>

class QPainter;

namespace tarkel::foundation {
class Value;
}

/// The drawing area of the DoA sphere window: the Pellow device's picture (or a rounded grey
/// placeholder when none is shipped), the horizon of the direction sphere as a wide flat ellipse
/// across it, and the latest direction as a red line from the centre to a red dot; a legend names
/// the marker. One reading at a time, no history. Azimuth 0 is at the ellipse's bottom point
/// (nearest the viewer), 90 at its left end: it grows clockwise on screen. Elevation is the
/// reading's, positive downward: straight above the kit (-90) lifts the dot from the centre by 0.8
/// of the horizontal semi-axis, straight below (+90) lowers it as far. The far half (90 < azimuth
/// < 270) is dashed and drawn at 0.7 of the intensity. Outside any namespace, so that tr() uses
/// the context "DoaSphereWidget". GUI thread only.
class DoaSphereWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double ALPHA = 7.0;                ///< the ellipse's width over its height
    static constexpr double ELLIPSE_TO_DEVICE = 0.867;  ///< ellipse width over the picture's width
    static constexpr double ELEV_LIFT = 0.8;            ///< full lift over the horizontal semi-axis
    static QColor bg_colour() { return QColor("#f3f5f8"); }
    static QColor ellipse_colour() { return QColor(220, 70, 70, 160); }
    static QColor line_colour() { return QColor(200, 30, 30); }
    static QColor dot_fill_colour() { return QColor(255, 80, 80); }
    static QColor dot_ring_colour() { return QColor(180, 0, 0); }
    static QColor label_colour() { return QColor("#1d2230"); }
    static QColor placeholder_colour() { return QColor("#5a5f6b"); }

    /// Where everything sits at the current size.
    struct Layout {
        QRectF device_rect;
        QRectF ellipse_rect;
        double cx = 0, cy = 0, ex = 0, ey = 0;
    };

    /// `viz_config` (a keyed record, or null) may give "device_scale", "ellipse_scale",
    /// "image_rotation_deg" and "azimuth_offset_deg", each a number or a text holding one; anything
    /// else keeps that one's default (1, 1, 0, 0) without a message. Loads "pellow_front.png" once.
    explicit DoaSphereWidget(QWidget* parent = nullptr, const tarkel::foundation::Value* viz_config = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {546, 416}; }

    /// The reading to show: the azimuth plus the offset reduced into [0, 360), the elevation clamped
    /// to [-90, 90] (NaN gives 90), the intensity to [0, 1] (NaN gives 1). A none angle takes the
    /// direction away (the intensity is stored all the same). Schedules a repaint.
    void set_doa(std::optional<double> azim_deg, std::optional<double> elev_deg, double intensity = 1.0);
    /// Schedules a repaint; the view keeps no trail.
    void clear_trail() { update(); }
    /// Whether the elevation moves the dot; a repaint only when it changes.
    void set_three_d_mode(bool on);

    [[nodiscard]] Layout _layout() const;
    [[nodiscard]] static QPointF _project(double azim_deg, double elev_deg, double cx, double cy, double ex, double ey);
    /// 90 < azimuth (reduced into [0, 360)) < 270.
    [[nodiscard]] static bool _is_behind(double azim_deg);

    [[nodiscard]] std::optional<double> azim_deg() const { return azim_deg_; }
    [[nodiscard]] std::optional<double> elev_deg() const { return elev_deg_; }
    [[nodiscard]] double intensity() const { return intensity_; }
    [[nodiscard]] bool three_d_mode() const { return three_d_mode_; }
    [[nodiscard]] double device_scale() const { return device_scale_; }
    [[nodiscard]] double ellipse_scale() const { return ellipse_scale_; }
    [[nodiscard]] double image_rotation_deg() const { return image_rotation_deg_; }
    [[nodiscard]] double azimuth_offset_deg() const { return azimuth_offset_deg_; }
    /// How often the device picture was scaled for drawing (tests).
    [[nodiscard]] int picture_scalings() const { return picture_scalings_; }
    /// Replaces the device picture as if it had been loaded (tests and the screenshot tool).
    void _set_picture(const QPixmap& pix);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _paint_legend(QPainter& p) const;

    double device_scale_ = 1.0;
    double ellipse_scale_ = 1.0;
    double image_rotation_deg_ = 0.0;
    double azimuth_offset_deg_ = 0.0;
    std::optional<double> azim_deg_, elev_deg_;
    bool three_d_mode_ = true;
    double intensity_ = 1.0;
    QPixmap pix_full_;
    QPixmap scaled_pix_cache_;
    std::optional<std::tuple<int, int, double, std::int64_t>> scaled_pix_key_;
    int picture_scalings_ = 0;
};
